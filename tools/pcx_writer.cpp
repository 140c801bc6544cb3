// The PCX writer. Each plane of each line is encoded on its own, so no run
// crosses a plane or a line; lines are padded to an even number of bytes,
// as readers of the format expect.
#include "tools/pcx_writer.h"

#include "w16/atomic_file.h"

#include <cstdio>

namespace pcx {
namespace {

constexpr int kLongestRun = 63;

void PutShort(std::string& s, std::size_t at, int value) {
    s[at] = char(value & 0xFF);
    s[at + 1] = char((value >> 8) & 0xFF);
}

std::string Header(int width, int height, int planes, int bytesPerLine) {
    std::string h(128, '\0');
    h[0] = 10; // manufacturer
    h[1] = 5;  // version
    h[2] = 1;  // run-length encoding
    h[3] = 8;  // bits per pixel in each plane
    PutShort(h, 4, 0);
    PutShort(h, 6, 0);
    PutShort(h, 8, width - 1);
    PutShort(h, 10, height - 1);
    PutShort(h, 12, 72); // resolution
    PutShort(h, 14, 72);
    h[65] = char(planes);
    PutShort(h, 66, bytesPerLine);
    PutShort(h, 68, 1); // colour palette information
    return h;
}

// One plane of one line: runs of equal bytes, and single bytes below 0xC0
// as literals.
void EncodePlane(std::string& out, const uint8_t* bytes, int count) {
    int i = 0;
    while (i < count) {
        int run = 1;
        while (i + run < count && run < kLongestRun && bytes[i + run] == bytes[i])
            ++run;
        if (run > 1 || bytes[i] >= 0xC0)
            out += char(0xC0 + run);
        out += char(bytes[i]);
        i += run;
    }
}

int EvenBytesPerLine(int width) {
    return width + (width & 1);
}

} // namespace

std::string EncodeRgb(int width, int height, const std::vector<uint8_t>& rgb) {
    int bytesPerLine = EvenBytesPerLine(width);
    std::string out = Header(width, height, 3, bytesPerLine);
    std::vector<uint8_t> plane(std::size_t(bytesPerLine), 0);
    for (int y = 0; y < height; ++y) {
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < width; ++x)
                plane[std::size_t(x)] = rgb[(std::size_t(y) * width + x) * 3 + c];
            EncodePlane(out, plane.data(), bytesPerLine);
        }
    }
    return out;
}

std::string EncodeIndexed(int width, int height, const std::vector<uint8_t>& indices,
                          const std::vector<uint8_t>& palette) {
    int bytesPerLine = EvenBytesPerLine(width);
    std::string out = Header(width, height, 1, bytesPerLine);
    std::vector<uint8_t> line(std::size_t(bytesPerLine), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            line[std::size_t(x)] = indices[std::size_t(y) * width + x];
        EncodePlane(out, line.data(), bytesPerLine);
    }
    out += char(12);
    out.append(reinterpret_cast<const char*>(palette.data()), 768);
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    w16::AtomicFile file;
    std::string why;
    if (!file.Open(path, why))
        return false;
    if (!file.Write(bytes.data(), bytes.size())) {
        file.Abandon();
        return false;
    }
    return file.Commit(why);
}

} // namespace pcx
