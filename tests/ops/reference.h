// Plain references of the operations' arithmetic, byte by byte with plain
// indices and nothing fast: what the differential test holds the operations
// to, and what ops_bench checks each benchmarked result against once.
#pragma once

#include "image/image_record.h"

#include <cstdint>
#include <vector>

namespace difftest {

// A picture as plain bytes, laid out as a pixel block is: rows bottom-up,
// each RowBytes(width * bpp) long, fill bytes included. palette holds the
// 256 colours of an 8-bit picture (red, green, blue each) or is empty.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 1;
    std::vector<uint8_t> bytes;
    std::vector<PALETTEENTRY> palette;

    int32_t Stride() const { return RowBytes(width * bpp); }
    uint8_t& At(int32_t row, int32_t col, int32_t k) {
        return bytes[size_t(row) * size_t(Stride()) + size_t(col * bpp + k)];
    }
    uint8_t At(int32_t row, int32_t col, int32_t k) const {
        return bytes[size_t(row) * size_t(Stride()) + size_t(col * bpp + k)];
    }
};

// An all-zero picture of the size and depth.
Picture BlankPicture(int32_t width, int32_t height, int32_t bpp);

Picture NegativeReference(const Picture& p);
Picture BrightnessReference(const Picture& p, int16_t amount);
Picture ContrastReference(const Picture& p, int16_t amount);
// An 8-bit picture through its palette's plain averages.
Picture GrayscaleReference(const Picture& p);
Picture FlipReference(const Picture& p);
Picture MirrorLeftRightReference(const Picture& p);
Picture HalfTurnReference(const Picture& p);
Picture ClockwiseReference(const Picture& p);
Picture CounterClockwiseReference(const Picture& p);
// kernel: 25 coefficients in rows from the top as the kernel meets the
// displayed picture.
Picture ConvolveReference(const Picture& p, const int16_t* kernel, int16_t divisor, int16_t offset);
Picture MedianReference(const Picture& p);

} // namespace difftest
