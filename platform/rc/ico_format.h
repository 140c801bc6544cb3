// The .ico file layout, read without trusting the file: shared by the
// resource compiler, which refuses a file it could not show, and by the
// platform's decoder.
//
// An .ico file is a 6-byte directory header (reserved 0, type 1, count)
// followed by count 16-byte entries; each entry gives the image's width,
// height, colour count, bytes and file offset. An image is a 40-byte
// BITMAPINFOHEADER whose height counts both the colour rows and the mask
// rows, the colour table (for 8 bits or fewer), the colour rows and the
// 1-bit mask rows, every row bottom-up and padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace w16::ico {

struct Image {
    int width = 0;
    int height = 0;          // colour rows (half the header's height)
    int bitCount = 0;        // 1, 4, 8, 24 or 32
    std::size_t offset = 0;  // of the BITMAPINFOHEADER in the file
    std::size_t colours = 0; // entries of the colour table
    std::size_t colourRowBytes = 0;
    std::size_t maskRowBytes = 0;
    std::size_t tableOffset = 0;
    std::size_t colourOffset = 0;
    std::size_t maskOffset = 0;
};

inline unsigned Read16(const uint8_t* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
inline uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the directory and every image header; every byte an image needs
// lies inside the file. On failure, why names the fault.
inline bool ReadImages(const uint8_t* file, std::size_t size, std::vector<Image>& images,
                       std::string& why) {
    images.clear();
    if (size < 6 || Read16(file) != 0 || Read16(file + 2) != 1) {
        why = "not an icon file (no icon directory header)";
        return false;
    }
    unsigned count = Read16(file + 4);
    if (count == 0) {
        why = "the icon file holds no image";
        return false;
    }
    if (6 + std::size_t(count) * 16 > size) {
        why = "the icon directory is cut short";
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = file + 6 + i * 16;
        uint32_t bytes = Read32(e + 8);
        uint32_t at = Read32(e + 12);
        if (at > size || bytes > size - at || bytes < 40) {
            why = "icon image " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
        const uint8_t* h = file + at;
        Image img;
        img.offset = at;
        uint32_t headerSize = Read32(h);
        int32_t w = int32_t(Read32(h + 4));
        int32_t h2 = int32_t(Read32(h + 8));
        unsigned planes = Read16(h + 12);
        img.bitCount = int(Read16(h + 14));
        uint32_t compression = Read32(h + 16);
        uint32_t used = Read32(h + 32);
        if (headerSize != 40 || planes != 1 || compression != 0) {
            why = "icon image " + std::to_string(i + 1) + " is not an uncompressed bitmap";
            return false;
        }
        if (w < 1 || w > 256 || h2 < 2 || h2 > 512 || h2 % 2 != 0) {
            why = "icon image " + std::to_string(i + 1) + " has an impossible size";
            return false;
        }
        if (img.bitCount != 1 && img.bitCount != 4 && img.bitCount != 8 && img.bitCount != 24 &&
            img.bitCount != 32) {
            why = "icon image " + std::to_string(i + 1) + " has an unsupported depth";
            return false;
        }
        img.width = w;
        img.height = h2 / 2;
        std::size_t full = img.bitCount <= 8 ? std::size_t(1) << img.bitCount : 0;
        img.colours = used != 0 && used < full ? used : full;
        img.colourRowBytes = (std::size_t(img.width) * img.bitCount + 31) / 32 * 4;
        img.maskRowBytes = (std::size_t(img.width) + 31) / 32 * 4;
        img.tableOffset = at + 40;
        img.colourOffset = img.tableOffset + img.colours * 4;
        img.maskOffset = img.colourOffset + img.colourRowBytes * img.height;
        std::size_t end = img.maskOffset + img.maskRowBytes * img.height;
        if (end > std::size_t(at) + bytes) {
            why = "icon image " + std::to_string(i + 1) + " is shorter than its pixels";
            return false;
        }
        images.push_back(img);
    }
    return true;
}

} // namespace w16::ico
