// The picture kinds that zelkorin reads and writes through the system's
// libraries: JPEG, TIFF, WebP, GIF (jpeg_files.cpp, tiff_files.cpp,
// webp_files.cpp, gif_files.cpp; zelkorin reaches them through
// picture_module_loader.cpp), and the BMP and PCX files that the
// demonstration's own readers refuse (bmp_pcx_pictures.cpp). Each reader
// gives the picture as plain top-down rows; each writer takes them so.
#pragma once

#include "tools/picture_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A picture between a file and an image record: gray levels, palette
// indices or red, green, blue, 8 bits each, rows top-down and tightly
// packed.
struct PlainPicture {
    enum class Colours { Gray, Palette, Rgb };
    int width = 0, height = 0;
    Colours colours = Colours::Rgb;
    std::vector<uint8_t> palette; // Palette: red, green, blue of each entry
    std::vector<uint8_t> pixels;  // height rows of width * Channels() bytes

    int Channels() const { return colours == Colours::Rgb ? 3 : 1; }
};

// Reads the file at path of the kind into the picture; false with the
// reason in why. Metadata found is put in read.metadata, and what was
// dropped in read.warnings.
bool DecodeJpeg(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why);
bool DecodeTiff(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why);
bool DecodeWebp(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why);
bool DecodeGif(const std::string& path, PlainPicture& picture, PictureRead& read, std::string& why);
// BMP and PCX files of every depth and encoding the program does not read.
bool DecodeOtherBmpPcx(const std::string& path, PictureKind kind, PlainPicture& picture,
                       PictureRead& read, std::string& why);

// Writes the picture as a file of the kind to the stream; false with the
// reason in why.
bool EncodeJpeg(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why);
bool EncodeTiff(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why);
bool EncodeWebp(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why);
bool EncodePcx(const PlainPicture& picture, std::FILE* to, std::string& why);

// The picture in red, green, blue: gray and palette pictures expanded.
std::vector<uint8_t> RgbPixels(const PlainPicture& picture);
// Whether a picture of the size fits in a record (its sides are 16-bit);
// false with the reason in why.
bool PictureSizeUsable(long width, long height, std::string& why);
// Whether a text of the keyword is what the kinds without keywords keep as
// their one comment ("Comment", "Description" in any case).
bool IsCommentKeyword(const std::string& keyword);
// The 6 bytes before the EXIF block in a JPEG file's APP1 marker, which
// some writers of WebP files keep too.
inline constexpr char kExifMark[] = "Exif\0\0";
// Writes the bytes whole to the stream; false with the reason in why.
bool WritePictureBytes(std::FILE* to, const void* bytes, std::size_t size, std::string& why);
