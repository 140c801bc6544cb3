// JPEG through libjpeg-turbo, TIFF through libtiff, WebP through libwebp,
// GIF through giflib. zelkorin reaches these through the picture module
// (codec_module.cpp), so that a run that reads and writes none of these
// kinds loads none of their libraries; the library links them directly.
#include "tools/picture_codecs.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The texts that the kinds without keywords keep as their one comment.
bool IsComment(const std::string& keyword) {
    // The keyword is compared in lower case, so "Comment" and "DESCRIPTION" both count. The cast
    // matters because tolower is undefined for the negative values that a plain char can hold.
    std::string k;
    for (char c : keyword)
        k += char(std::tolower(static_cast<unsigned char>(c)));
    return k == "comment" || k == "description";
}

// Reads the file into memory for DecodeWebp, whose library decodes from a buffer. Whatever bytes
// held is replaced; on failure it may hold a part of the file.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        // A read broken off by a signal has taken nothing and is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The reason is taken before close, which may change errno.
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    close(fd);
    return true;
}

// ------------------------------------------------------------------ JPEG

struct JpegFailure {
    // The manager must stay the first member: libjpeg knows only its address, and KeepJpegError
    // casts that address back to the whole structure.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error_exit does not return. The message is formatted into the
// structure and control jumps to the setjmp in JpegRows or JpegWrite, where it becomes the
// caller's reason.
extern "C" void KeepJpegError(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    info->err->format_message(info, failure->message);
    std::longjmp(failure->back, 1);
}

// Replaces the handler that would print warnings and trace messages to the standard error stream;
// decoding goes on past them.
extern "C" void IgnoreJpegMessage(j_common_ptr, int) {}

// The two zero bytes belong to the mark, so its length is given as 6 wherever it is used; strlen
// would stop at 4, and sizeof would count the closing zero as well.
const char kExifMark[] = "Exif\0\0"; // 6 bytes before an APP1 EXIF block

// The decoding. Only trivially destructible objects are made between the
// setjmp and the jumps to it; the picture's vectors are sized before.
bool JpegRows(jpeg_decompress_struct& info, JpegFailure& failure, FILE* file, PlainPicture& picture,
              PictureMetadata& metadata, std::string& why) {
    std::vector<uint8_t> row;
    // The first call returns 0 and the work goes on. A fatal error in a later libjpeg call comes
    // back here with a value that is not 0, and the caller then releases the decoder and the file.
    if (setjmp(failure.back)) {
        why = failure.message;
        return false;
    }
    jpeg_stdio_src(&info, file);
    // Markers are kept only if asked for before the header is read: APP1 for EXIF, APP2 for the
    // colour profile, COM for comments. The limit 0xFFFF keeps them at full length.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The size from the header is checked before any buffer is made from it.
    if (!PictureSizeUsable(long(info.image_width), long(info.image_height), why))
        return false;
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so both kinds are asked for as CMYK and
    // converted in the row loop below. Gray stays one channel, and all else comes out as RGB.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    // The output colour space can be chosen only after the header is read and before decompression
    // starts, which fixes output_width and output_components.
    info.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = int(info.output_width);
    picture.height = int(info.output_height);
    picture.colours = gray ? PlainPicture::Colours::Gray : PlainPicture::Colours::Rgb;
    picture.pixels.resize(std::size_t(picture.width) * picture.height * picture.Channels());
    row.resize(std::size_t(info.output_width) * info.output_components);
    // Files written by Adobe's programs hold their CMYK inverted.
    const bool inverted = cmyk && info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // jpeg_read_scanlines moves output_scanline on, so the row number is taken before the
        // call.
        std::size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* out = &picture.pixels[y * std::size_t(picture.width) * picture.Channels()];
        // Gray and RGB rows already have the picture's layout of 1 or 3 bytes a pixel, so
        // row.size() is exactly one picture row.
        if (!cmyk) {
            std::memcpy(out, row.data(), row.size());
            continue;
        }
        // Each colour is its light times the light that black lets through, divided by 255 with
        // rounding: with 128 left of red and 128 left of black, (128 * 128 + 127) / 255 gives 64.
        for (std::size_t x = 0; x < std::size_t(picture.width); ++x) {
            unsigned c[4];
            for (int i = 0; i < 4; ++i)
                c[i] = inverted ? row[4 * x + i] : 255u - row[4 * x + i];
            // c holds 255 - C, 255 - M, 255 - Y, 255 - K.
            for (int i = 0; i < 3; ++i)
                out[3 * x + i] = uint8_t((c[i] * c[3] + 127) / 255);
        }
    }
    JOCTET* icc = nullptr;
    unsigned iccBytes = 0;
    // The library joins a profile that is spread over several APP2 markers into one block from
    // malloc, which has to be freed here. Without a profile the call returns false and icc stays
    // empty.
    if (jpeg_read_icc_profile(&info, &icc, &iccBytes)) {
        metadata.icc.assign(reinterpret_cast<const char*>(icc), iccBytes);
        std::free(icc);
    }
    // APP1 also carries other kinds of data, so the mark is checked, and more than 6 bytes are
    // needed for anything to follow it. The first EXIF block wins, while every comment marker
    // becomes a text of its own. Marker data has no closing zero, hence the lengths.
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
            std::memcmp(m->data, kExifMark, 6) == 0 && metadata.exif.empty())
            metadata.exif.assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
        else if (m->marker == JPEG_COM)
            metadata.texts.emplace_back(
                "Comment", std::string(reinterpret_cast<const char*>(m->data), m->data_length));
    }
    // Unit 0 gives only the shape of a pixel and is passed over. Unit 2 counts dots per
    // centimetre, so 118 becomes 118 * 2.54 = 299.72 per inch.
    if (info.saw_JFIF_marker && info.density_unit != 0 && info.X_density > 0) {
        double perInch = info.density_unit == 2 ? 2.54 : 1.0;
        metadata.xResolution = info.X_density * perInch;
        metadata.yResolution = info.Y_density * perInch;
    }
    // Finishing releases the saved markers, so the metadata must have been copied by now.
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

// Holds the file and the decoder while JpegRows works, so that both are released in one place
// whether the rows were read or an error jumped out.
bool DecodeJpeg(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    // The error manager must be in place before the decoder is created. jpeg_std_error fills in
    // the defaults, and the next lines replace the two that would end the process or print.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = KeepJpegError;
    failure.manager.emit_message = IgnoreJpegMessage;
    jpeg_create_decompress(&info);
    bool ok = JpegRows(info, failure, file, picture, read.metadata, why);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return ok;
}

namespace {

bool JpegWrite(jpeg_compress_struct& info, JpegFailure& failure, const PlainPicture& picture,
               const PictureWriteSettings& settings, std::string& why) {
    std::vector<uint8_t> row;
    // Works as in JpegRows: a fatal libjpeg error returns here with its message, and EncodeJpeg
    // releases the encoder.
    if (setjmp(failure.back)) {
        why = failure.message;
        return false;
    }
    const bool gray = picture.colours == PlainPicture::Colours::Gray;
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    // A palette picture counts as three channels, because it is expanded to RGB before its rows
    // are written.
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; quality and density
    // come after, or they would be overwritten.
    jpeg_set_defaults(&info);
    // A quality of 0 or less means that none was chosen and gives 92. TRUE holds the quantisation
    // tables to the values that baseline decoders accept.
    jpeg_set_quality(&info, settings.quality > 0 ? settings.quality : 92, TRUE);
    const PictureMetadata* m = settings.metadata;
    // Unit 1 is dots per inch, and the header holds whole numbers, so 299.72 is stored as 300.
    if (m != nullptr && m->xResolution > 0 && m->yResolution > 0) {
        info.write_JFIF_header = TRUE;
        info.density_unit = 1;
        info.X_density = UINT16(m->xResolution + 0.5);
        info.Y_density = UINT16(m->yResolution + 0.5);
    }
    // Extra markers have to be written after the start and before the first row; libjpeg refuses
    // them at any other time.
    jpeg_start_compress(&info, TRUE);
    if (m != nullptr) {
        // A marker's length field is 16 bits and counts its own 2 bytes, which leaves 65533 for
        // data, here the mark's 6 bytes and the EXIF block. A larger block is left out.
        if (!m->exif.empty() && m->exif.size() + 6 <= 65533) {
            std::string app1(kExifMark, 6);
            app1 += m->exif;
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                              unsigned(app1.size()));
        }
        // The library splits the profile over as many APP2 markers as it needs, so no size limit
        // is tested here.
        if (!m->icc.empty())
            jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(m->icc.data()),
                                   unsigned(m->icc.size()));
        // JPEG comments have no keyword, so only the texts that IsComment accepts are written, one
        // marker each; the others are dropped, as is a text too long for a marker.
        for (const auto& [keyword, text] : m->texts)
            if (IsComment(keyword) && text.size() <= 65533)
                jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()),
                                  unsigned(text.size()));
    }
    // Declared outside the if because pixels may point into it until the last row is written.
    std::vector<uint8_t> rgb;
    const uint8_t* pixels = picture.pixels.data();
    if (picture.colours == PlainPicture::Colours::Palette) {
        rgb = RgbPixels(picture);
        pixels = rgb.data();
    }
    const std::size_t rowBytes = std::size_t(picture.width) * info.input_components;
    // next_scanline is counted up by the library and serves as the row index. The const_cast is
    // there because libjpeg's row type is not const.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(pixels + info.next_scanline * rowBytes)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

// Writes to the caller's stream and leaves it open. The structure is destroyed on both outcomes
// before the stream's own state is judged.
bool EncodeJpeg(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = KeepJpegError;
    failure.manager.emit_message = IgnoreJpegMessage;
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, to);
    bool ok = JpegWrite(info, failure, picture, settings, why);
    jpeg_destroy_compress(&info);
    if (ok && std::ferror(to)) {
        // errno may be 0 by this time although the stream is marked as failed; EIO then gives the
        // message something to say.
        why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return ok;
}

// ------------------------------------------------------------------ TIFF

namespace {

// libtiff's messages for the file being read; the last error is the reason.
thread_local std::string tiffError;

// libtiff hands its messages over as a format and its arguments.
extern "C" __attribute__((format(printf, 2, 0))) void KeepTiffError(const char*, const char* format,
                                                                    va_list args) {
    // A longer message is cut at 299 characters. Each new message replaces the one before, so the
    // reason reported is the last one.
    char message[300];
    std::vsnprintf(message, sizeof message, format, args);
    tiffError = message;
}

extern "C" void IgnoreTiffWarning(const char*, const char*, va_list) {}

// Lets a unique_ptr own the TIFF handle, so that each of the many returns in DecodeTiff closes it.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Gray and palette pictures of 1 to 8 bits kept as their levels or indices,
// and gray ones of 16 bits reduced to the nearest 8-bit level, read strip by
// strip or tile by tile.
bool TiffIndexed(TIFF* tiff, uint32_t width, uint32_t height, int bits, bool invert,
                 PlainPicture& picture, std::string& why) {
    // The caller must have set picture.colours before, since it decides whether samples are levels
    // to be stretched or indices to be kept.
    picture.pixels.assign(std::size_t(width) * height, 0);
    // The highest value a sample can have, 15 for 4 bits; it serves both as the mask and as the
    // divisor for scaling.
    const unsigned levels = (1u << bits) - 1;
    const bool scale = picture.colours == PlainPicture::Colours::Gray;
    // Unpacks one strip or tile whose top left pixel belongs at x0, y0. Tiles reach past the right
    // and bottom edges and the last strip may be short, so whatever falls outside the picture is
    // skipped.
    auto put = [&](const uint8_t* packed, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                   std::size_t rowBytes) {
        for (uint32_t y = 0; y < h && y0 + y < height; ++y)
            for (uint32_t x = 0; x < w && x0 + x < width; ++x) {
                // Samples are packed from the high bit down. With 2 bits and x = 5, bit is 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
                std::size_t bit = std::size_t(x) * bits;
                unsigned v;
                if (bits == 16) {
                    // libtiff gives the samples in the machine's byte order.
                    uint16_t sample;
                    std::memcpy(&sample, &packed[y * rowBytes + bit / 8], 2);
                    // 65535 is 255 * 257, so dividing by 257 with 128 added gives the nearest
                    // 8-bit level: 65535 becomes 255 and 32896 becomes 128.
                    v = (unsigned(sample) + 128) / 257;
                } else {
                    v = (packed[y * rowBytes + bit / 8] >> (8 - bits - bit % 8)) & levels;
                    // Levels are stretched to the full range, so 7 of 15 becomes 7 * 255 / 15 =
                    // 119. Palette indices must stay as they are to find their colours.
                    if (scale)
                        v = v * 255 / levels;
                }
                // Comes after the stretching, as it needs levels from 0 to 255; where 0 means
                // white, it becomes 255.
                if (invert)
                    v = 255 - v;
                picture.pixels[std::size_t(y0 + y) * width + x0 + x] = uint8_t(v);
            }
    };
    if (TIFFIsTiled(tiff)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
        std::vector<uint8_t> tile(std::size_t(TIFFTileSize(tiff)));
        // Rows are filled up to whole bytes, and a tile's rows have the tile's full width even
        // where it passes the picture's edge.
        const std::size_t rowBytes = (std::size_t(tw) * bits + 7) / 8;
        for (uint32_t y = 0; y < height; y += th)
            for (uint32_t x = 0; x < width; x += tw) {
                // The tile is named by a pixel inside it, not by its number; the two zeros are the
                // depth and the sample plane.
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0) {
                    why = tiffError.empty() ? "a tile cannot be read" : tiffError;
                    return false;
                }
                put(tile.data(), x, y, tw, th, rowBytes);
            }
        return true;
    }
    uint32_t rowsPerStrip = height;
    // A file without this field gets a default close to the largest 32-bit number, meaning one
    // strip for all rows. Limiting it to the height keeps the step of y from running over.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, height);
    std::vector<uint8_t> strip(std::size_t(TIFFStripSize(tiff)));
    // A row of 10 pixels with 1 bit each takes (10 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes = (std::size_t(width) * bits + 7) / 8;
    for (uint32_t y = 0; y < height; y += rowsPerStrip) {
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, 0), strip.data(),
                                 tmsize_t(strip.size())) < 0) {
            why = tiffError.empty() ? "a strip cannot be read" : tiffError;
            return false;
        }
        put(strip.data(), 0, y, width, rowsPerStrip, rowBytes);
    }
    return true;
}

} // namespace

// Takes the metadata first, then one of three ways to the pixels: gray and palette pictures in
// simple layouts go through TiffIndexed, and everything else goes through libtiff's own conversion
// to RGBA.
bool DecodeTiff(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    // libtiff keeps its handlers for the whole process, so they are set before the file is opened.
    // The old message is cleared, or it could be given as the reason for this file.
    TIFFSetErrorHandler(KeepTiffError);
    TIFFSetWarningHandler(IgnoreTiffWarning);
    tiffError.clear();
    // The "m" asks libtiff to read the file instead of mapping it into memory.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "rm"));
    if (!tiff) {
        why = tiffError.empty() ? "not a TIFF file" : tiffError;
        return false;
    }
    TIFF* t = tiff.get();
    uint32_t width = 0, height = 0;
    // The starting values matter where a plain TIFFGetField finds no field and writes nothing: a
    // size left at 0 goes to PictureSizeUsable like any other.
    uint16_t bits = 1, samples = 1, photometric = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;
    if (!PictureSizeUsable(long(width), long(height), why))
        return false;
    picture.width = int(width);
    picture.height = int(height);

    PictureMetadata& m = read.metadata;
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // The resolution is taken only if both directions are given and the unit is a real length.
    // Values per centimetre are multiplied by 2.54, as in the JPEG reading.
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) && unit != RESUNIT_NONE) {
        double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        m.xResolution = xres * perInch;
        m.yResolution = yres * perInch;
    }
    uint32_t iccBytes = 0;
    void* icc = nullptr;
    // The profile and the texts below belong to libtiff and go away with the handle, so they are
    // copied.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc != nullptr)
        m.icc.assign(static_cast<const char*>(icc), iccBytes);
    for (auto [tag, keyword] :
         {std::pair{TIFFTAG_IMAGEDESCRIPTION, "Comment"}, std::pair{TIFFTAG_ARTIST, "Author"},
          std::pair{TIFFTAG_COPYRIGHT, "Copyright"}}) {
        const char* text = nullptr;
        if (TIFFGetField(t, tag, &text) && text != nullptr)
            m.texts.emplace_back(keyword, text);
    }

    // The remainder test leaves 1, 2, 4 and 8 bits, the depths at which no sample crosses a byte;
    // TiffIndexed's shift relies on that.
    const bool indexedShape = samples == 1 && bits <= 8 && (8 % bits) == 0;
    if ((indexedShape || (samples == 1 && bits == 16)) &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
        picture.colours = PlainPicture::Colours::Gray;
        return TiffIndexed(t, width, height, bits, photometric == PHOTOMETRIC_MINISWHITE, picture,
                           why);
    }
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (indexedShape && photometric == PHOTOMETRIC_PALETTE &&
        TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        picture.colours = PlainPicture::Colours::Palette;
        // The map has one entry for each possible index, 16 for 4 bits, so no index read from the
        // file can lie beyond the palette.
        const int entries = 1 << bits;
        // Colour maps hold 16 bits; a few old writers put 8 bits in them.
        bool eightBit = true;
        // One component above 255 proves 16-bit values for the whole map; only a map without any
        // is taken as 8-bit and copied unscaled.
        for (int i = 0; i < entries; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
                eightBit = false;
        for (int i = 0; i < entries; ++i)
            for (const uint16_t* c : {red, green, blue})
                picture.palette.push_back(uint8_t(eightBit ? c[i] : (c[i] + 128) / 257));
        return TiffIndexed(t, width, height, bits, false, picture, why);
    }
    // Every other kind through libtiff's RGBA reading, the alpha dropped.
    uint16_t extra = 0;
    uint16_t* extraKinds = nullptr;
    // Only a warning: the picture is still read, and its extra samples are left behind in the loop
    // at the end.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &extraKinds) && extra > 0)
        read.warnings.push_back("its alpha channel is dropped");
    std::vector<uint32_t> rgba(std::size_t(width) * height);
    char message[1024] = "";
    // Asked first because it puts the reason for an unsupported layout into message.
    if (!TIFFRGBAImageOK(t, message)) {
        why = message;
        return false;
    }
    // The top left orientation makes row 0 the top one, as PlainPicture's other readers give it;
    // libtiff's plain call would begin at the bottom. The last 0 lets reading continue after an
    // error in the data.
    if (!TIFFReadRGBAImageOriented(t, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        why = tiffError.empty() ? "the pixels cannot be read" : tiffError;
        return false;
    }
    picture.colours = PlainPicture::Colours::Rgb;
    picture.pixels.resize(rgba.size() * 3);
    // Each pixel is one packed 32-bit number. libtiff's macros pick the channels by value, so the
    // machine's byte order does not matter.
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        picture.pixels[3 * i] = uint8_t(TIFFGetR(rgba[i]));
        picture.pixels[3 * i + 1] = uint8_t(TIFFGetG(rgba[i]));
        picture.pixels[3 * i + 2] = uint8_t(TIFFGetB(rgba[i]));
    }
    return true;
}

bool EncodeTiff(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    // libtiff seeks in what it writes: the file is made in memory first,
    // then copied to the stream.
    FILE* memory = tmpfile();
    if (memory == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    TIFFSetErrorHandler(KeepTiffError);
    TIFFSetWarningHandler(IgnoreTiffWarning);
    tiffError.clear();
    // TIFFClose closes the descriptor it was given. Handing it a duplicate keeps the temporary
    // file open for reading it back.
    int fd = dup(fileno(memory));
    TIFF* t = TIFFFdOpen(fd, "output.tif", "w");
    if (t == nullptr) {
        why = tiffError.empty() ? "the TIFF file cannot be begun" : tiffError;
        // No handle was made, so nobody else will close the duplicate.
        close(fd);
        std::fclose(memory);
        return false;
    }
    const int channels = picture.Channels();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The predictor is a field of the LZW codec and is known to libtiff only after the compression
    // is set, so this order must stay.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Storing the differences between neighbours helps LZW with tones, but neighbouring palette
    // indices have no such relation, so they are written plainly.
    TIFFSetField(t, TIFFTAG_PREDICTOR,
                 picture.colours == PlainPicture::Colours::Palette ? PREDICTOR_NONE
                                                                   : PREDICTOR_HORIZONTAL);
    // The default strip size is worked out from the bytes in a row, which needs the width, depth
    // and channels set above.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint16_t> map(3 * 256, 0);
    switch (picture.colours) {
    case PlainPicture::Colours::Gray:
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        break;
    case PlainPicture::Colours::Rgb:
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        break;
    case PlainPicture::Colours::Palette:
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // libtiff wants all reds, then all greens, then all blues, while the palette holds them
        // colour by colour. Multiplying by 257 spreads 255 to 65535, which DecodeTiff turns back
        // exactly. Entries past the palette's end stay black.
        for (std::size_t i = 0; i < 256 && 3 * i + 2 < picture.palette.size(); ++i)
            for (int c = 0; c < 3; ++c)
                map[c * 256 + i] = uint16_t(picture.palette[3 * i + c] * 257);
        TIFFSetField(t, TIFFTAG_COLORMAP, &map[0], &map[256], &map[512]);
        break;
    }
    if (const PictureMetadata* m = settings.metadata) {
        if (m->xResolution > 0 && m->yResolution > 0) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, float(m->xResolution));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, float(m->yResolution));
        }
        if (!m->icc.empty())
            TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(m->icc.size()), m->icc.data());
        for (const auto& [keyword, text] : m->texts) {
            if (IsComment(keyword))
                TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, text.c_str());
            else if (keyword == "Author")
                TIFFSetField(t, TIFFTAG_ARTIST, text.c_str());
            else if (keyword == "Copyright")
                TIFFSetField(t, TIFFTAG_COPYRIGHT, text.c_str());
        }
    }
    const std::size_t rowBytes = std::size_t(picture.width) * channels;
    std::vector<uint8_t> row(rowBytes);
    bool ok = true;
    for (int y = 0; ok && y < picture.height; ++y) {
        // libtiff's predictor works in the row it is given.
        std::memcpy(row.data(), &picture.pixels[std::size_t(y) * rowBytes], rowBytes);
        ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
    }
    // TIFFClose returns no result, so the directory is written by a call of its own whose failure
    // can be seen.
    ok = ok && TIFFWriteDirectory(t);
    // Closing before the copy makes sure that everything libtiff held back is in the temporary
    // file.
    TIFFClose(t);
    if (!ok) {
        why = tiffError.empty() ? "the TIFF file cannot be written" : tiffError;
        std::fclose(memory);
        return false;
    }
    // The duplicate descriptor shares its position with this stream, which now stands where
    // libtiff left it, so reading has to go back to the start.
    std::rewind(memory);
    char buffer[65536];
    std::size_t got;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, memory)) > 0)
        ok = WritePictureBytes(to, buffer, got, why);
    std::fclose(memory);
    return ok;
}

// ------------------------------------------------------------------ WebP

bool DecodeWebp(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    // The decoder, the demuxer and the chunks all point into this buffer, so it must outlive them.
    std::string bytes;
    if (!ReadWhole(path, bytes, why))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    // Reads only the headers, which gives a size to check before memory is taken for the pixels.
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
        why = "not a WebP file the library can read";
        return false;
    }
    if (!PictureSizeUsable(features.width, features.height, why))
        return false;
    if (features.has_animation)
        read.warnings.push_back("only its first frame is read");
    picture.width = features.width;
    picture.height = features.height;
    picture.colours = PlainPicture::Colours::Rgb;
    picture.pixels.resize(std::size_t(picture.width) * picture.height * 3);
    WebPData whole{data, bytes.size()};
    WebPDemuxer* demux = WebPDemux(&whole);
    // Cleared so that a null fragment later shows that no frame was fetched and there is nothing
    // to release.
    WebPIterator frame{};
    // The whole file is decoded if the demuxer cannot be made or finds no frame.
    const uint8_t* frameData = data;
    std::size_t frameSize = bytes.size();
    // Frames are counted from 1. The simple decoder does not take animated files, so it is given
    // the first frame's own data.
    if (demux != nullptr && WebPDemuxGetFrame(demux, 1, &frame)) {
        frameData = frame.fragment.bytes;
        frameSize = frame.fragment.size;
    }
    // The buffer's size goes along so that the decoder fails instead of writing past it; the last
    // argument is the length of a row in bytes.
    bool ok = WebPDecodeRGBInto(frameData, frameSize, picture.pixels.data(), picture.pixels.size(),
                                picture.width * 3) != nullptr;
    if (demux != nullptr) {
        if (frame.fragment.bytes != nullptr)
            WebPDemuxReleaseIterator(&frame);
        WebPChunkIterator chunk;
        // The chunk's bytes belong to the demuxer's view of the file and are copied before the
        // iterator is released.
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            read.metadata.icc.assign(reinterpret_cast<const char*>(chunk.chunk.bytes),
                                     chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            std::string exif(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
            // Some writers keep the JPEG's "Exif\0\0" in front.
            if (exif.compare(0, 6, std::string(kExifMark, 6)) == 0)
                exif.erase(0, 6);
            // Kept without the mark, as DecodeJpeg keeps it, so EncodeJpeg can put the mark in
            // front without doubling it.
            read.metadata.exif = exif;
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
    }
    // Looked at only now, so that a failed decoding also passes through the release of the frame
    // and the demuxer.
    if (!ok) {
        why = "the WebP data cannot be decoded";
        return false;
    }
    if (features.has_alpha)
        read.warnings.push_back("its alpha channel is dropped");
    return true;
}

bool EncodeWebp(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    // Gray and palette pictures are expanded to RGB for the encoder; an RGB picture leaves this
    // empty and is read in place without a copy.
    std::vector<uint8_t> rgb =
        picture.colours == PlainPicture::Colours::Rgb ? std::vector<uint8_t>() : RgbPixels(picture);
    const uint8_t* pixels = rgb.empty() ? picture.pixels.data() : rgb.data();
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
        why = "WebP files hold at most " + std::to_string(WEBP_MAX_DIMENSION) +
              " pixels in each direction";
        return false;
    }
    // The encoder allocates the result, so every way out from here has to hand it to WebPFree.
    uint8_t* encoded = nullptr;
    // A quality of 0 or less gives 75 and has no effect when lossless is chosen. The encoder
    // reports failure as a size of 0.
    std::size_t size =
        settings.lossless
            ? WebPEncodeLosslessRGB(pixels, picture.width, picture.height, picture.width * 3,
                                    &encoded)
            : WebPEncodeRGB(pixels, picture.width, picture.height, picture.width * 3,
                            float(settings.quality > 0 ? settings.quality : 75), &encoded);
    if (size == 0) {
        why = "the WebP encoder failed";
        WebPFree(encoded);
        return false;
    }
    const PictureMetadata* m = settings.metadata;
    bool ok = true;
    // Without a profile or EXIF the encoder's output is already a complete file and is written as
    // it is; the container is built anew only to add chunks.
    if (m != nullptr && (!m->icc.empty() || !m->exif.empty())) {
        WebPMux* mux = WebPMuxNew();
        WebPData image{encoded, size}, out{nullptr, 0};
        // The 0 means that the mux does not copy the image but refers to encoded, which therefore
        // may be freed only after the mux is deleted.
        ok = mux != nullptr && WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK;
        if (ok && !m->icc.empty()) {
            WebPData icc{reinterpret_cast<const uint8_t*>(m->icc.data()), m->icc.size()};
            ok = WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK;
        }
        if (ok && !m->exif.empty()) {
            WebPData exif{reinterpret_cast<const uint8_t*>(m->exif.data()), m->exif.size()};
            ok = WebPMuxSetChunk(mux, "EXIF", &exif, 1) == WEBP_MUX_OK;
        }
        // Assembling writes the finished file into a new block in out. Each step runs only if
        // those before it succeeded, so out stays empty after a failure.
        ok = ok && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
        if (ok)
            ok = WritePictureBytes(to, out.bytes, out.size, why);
        else
            why = "the WebP file's metadata cannot be added";
        // Both calls accept the empty state that an earlier failure leaves, so they need no tests.
        WebPDataClear(&out);
        WebPMuxDelete(mux);
    } else {
        ok = WritePictureBytes(to, encoded, size, why);
    }
    WebPFree(encoded);
    return ok;
}

// ------------------------------------------------------------------- GIF

bool DecodeGif(const std::string& path, PlainPicture& picture, PictureRead& read,
               std::string& why) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        // GifErrorString gives null for a code it does not know, hence the second text.
        why = GifErrorString(error) ? GifErrorString(error) : "not a GIF file";
        return false;
    }
    // Reads all frames into memory at once. A file that ends well but holds no picture is treated
    // as a failure too.
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (!ok) {
        why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "no picture in the file";
        // A file cut short still gives the frames read before the end.
        ok = gif->ImageCount > 0 && gif->SavedImages[0].RasterBits != nullptr;
        // The decoder's complaint becomes a warning, and the first frame is used as far as it was
        // read.
        if (ok)
            read.warnings.push_back(why);
    }
    if (ok) {
        // The picture takes the frame's own size, not that of the GIF's screen, and the frame's
        // position on the screen is not used.
        const SavedImage& frame = gif->SavedImages[0];
        const GifImageDesc& d = frame.ImageDesc;
        // A frame's own colour table goes before the one shared by the file; either may be
        // missing, and without both the indices have no colours.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        ok = PictureSizeUsable(d.Width, d.Height, why) && map != nullptr;
        if (ok) {
            picture.width = d.Width;
            picture.height = d.Height;
            picture.colours = PlainPicture::Colours::Palette;
            // The table may have fewer than 256 colours, so the palette gets only as many as the
            // file gives.
            for (int i = 0; i < map->ColorCount; ++i) {
                picture.palette.push_back(map->Colors[i].Red);
                picture.palette.push_back(map->Colors[i].Green);
                picture.palette.push_back(map->Colors[i].Blue);
            }
            // giflib stores one index in each byte whatever the file's depth, so the frame is
            // exactly width times height bytes.
            picture.pixels.assign(std::size_t(d.Width) * d.Height, 0);
            // giflib's whole-file reading puts interlaced rows in order.
            std::memcpy(picture.pixels.data(), frame.RasterBits, picture.pixels.size());
            // Transparency is kept in a control block beside the frame, here that of frame 0. A
            // file without such a block makes the call fail, and there is nothing to warn about.
            GraphicsControlBlock control;
            if (DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK &&
                control.TransparentColor != NO_TRANSPARENT_COLOR)
                read.warnings.push_back("its transparent colour is dropped");
            if (gif->ImageCount > 1)
                read.warnings.push_back("only its first frame of " +
                                        std::to_string(gif->ImageCount) + " is read");
            // Only the extension blocks stored with the first frame are searched. Their bytes have
            // no closing zero, so the count sets the length.
            for (int i = 0; i < frame.ExtensionBlockCount; ++i)
                if (frame.ExtensionBlocks[i].Function == COMMENT_EXT_FUNC_CODE)
                    read.metadata.texts.emplace_back(
                        "Comment",
                        std::string(reinterpret_cast<const char*>(frame.ExtensionBlocks[i].Bytes),
                                    std::size_t(frame.ExtensionBlocks[i].ByteCount)));
        } else if (map == nullptr) {
            // A missing table is no matter of size, so it gets its own reason here.
            why = "the first picture has no colour table";
        }
    }
    // Closing frees the frames and colour tables, so it comes after all copying and runs on
    // success and failure alike.
    DGifCloseFile(gif, &error);
    return ok;
}
