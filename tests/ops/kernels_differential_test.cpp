// The tonal operations, mirrors, turns, Convolve and the median filter
// against plain references of their arithmetic, on every shape of the
// differential test and at every edge of their parameters.
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/tonal.h"
#include "tests/ops/differential.h"

#include <algorithm>

namespace difftest {
namespace {

using opstest::kWindow;

uint8_t Clamp(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Every byte of the rows, fill bytes included, through f.
Picture MapEveryByte(Picture p, const std::function<uint8_t(uint8_t)>& f) {
    for (uint8_t& b : p.bytes)
        b = f(b);
    return p;
}

Picture NegativeReference(const Picture& p) {
    return MapEveryByte(p, [](uint8_t b) { return uint8_t(255 - b); });
}

Picture BrightnessReference(const Picture& p, int16_t amount) {
    return MapEveryByte(p, [amount](uint8_t b) { return Clamp(int32_t(b) + amount); });
}

// ((b - 128) * f) div 65536 + 128 with f = 8388608 div (128 - amount), both
// truncating toward zero, as a 16-bit value; amount 128 is taken as 127.
Picture ContrastReference(const Picture& p, int16_t amount) {
    int32_t d = int16_t(128 - amount);
    if (d == 0)
        d = 1;
    const int32_t f = 8388608 / d;
    return MapEveryByte(
        p, [f](uint8_t b) { return Clamp(int16_t(((int32_t(b) - 128) * f) / 65536 + 128)); });
}

Picture GrayscaleReference(const Picture& p) {
    if (p.bpp == 1)
        return MapEveryByte(p, [&p](uint8_t b) {
            const PALETTEENTRY& e = p.palette[b];
            return uint8_t((int32_t(e.peRed) + e.peGreen + e.peBlue) / 3);
        });
    Picture gray = BlankPicture(p.width, p.height, 1);
    for (int32_t r = 0; r < p.height; ++r)
        for (int32_t c = 0; c < p.width; ++c)
            gray.At(r, c, 0) =
                uint8_t((int32_t(p.At(r, c, 0)) + p.At(r, c, 1) + p.At(r, c, 2)) / 3);
    return gray;
}

// Pixel (r, c) of the result is pixel source(r, c) of the picture.
Picture MovePixels(const Picture& p, int32_t width, int32_t height,
                   const std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)>& source) {
    Picture out = BlankPicture(width, height, p.bpp);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const auto [sr, sc] = source(r, c);
            for (int32_t k = 0; k < p.bpp; ++k)
                out.At(r, c, k) = p.At(sr, sc, k);
        }
    return out;
}

// Upside down: whole rows, fill bytes included, change places.
Picture FlipReference(const Picture& p) {
    Picture out = p;
    const size_t S = size_t(p.Stride());
    for (int32_t r = 0; r < p.height; ++r)
        std::copy_n(p.bytes.begin() + ptrdiff_t(size_t(p.height - 1 - r) * S), S,
                    out.bytes.begin() + ptrdiff_t(size_t(r) * S));
    return out;
}

// Moved pixels over the picture, whose fill bytes stay.
Picture InPlace(const Picture& p, const Picture& moved) {
    Picture out = p;
    for (int32_t r = 0; r < p.height; ++r)
        for (int32_t c = 0; c < p.width; ++c)
            for (int32_t k = 0; k < p.bpp; ++k)
                out.At(r, c, k) = moved.At(r, c, k);
    return out;
}

Picture MirrorLeftRightReference(const Picture& p) {
    return InPlace(p, MovePixels(p, p.width, p.height, [&p](int32_t r, int32_t c) {
                       return std::pair{r, p.width - 1 - c};
                   }));
}

Picture HalfTurnReference(const Picture& p) {
    return InPlace(p, MovePixels(p, p.width, p.height, [&p](int32_t r, int32_t c) {
                       return std::pair{p.height - 1 - r, p.width - 1 - c};
                   }));
}

// Old (r, c) goes to new row width - 1 - c, column r.
Picture ClockwiseReference(const Picture& p) {
    return MovePixels(p, p.height, p.width, [&p](int32_t r, int32_t c) {
        return std::pair{c, p.width - 1 - r};
    });
}

// Old (r, c) goes to new row c, column height - 1 - r.
Picture CounterClockwiseReference(const Picture& p) {
    return MovePixels(p, p.height, p.width, [&p](int32_t r, int32_t c) {
        return std::pair{p.height - 1 - c, r};
    });
}

// The coefficient in row i, column j of the kernel as listed (row 0 at the
// top of the screen) weighs the pixel j - 2 columns right of the target and
// i - 2 rows below it on the screen, which is i - 2 rows lower in memory
// (rows are stored bottom-up). Outside the pixels whose window fits, and in
// the fill bytes, the cleared block's 0 stays; a kernel without a non-zero
// coefficient computes nothing and leaves the whole block 0.
Picture ConvolveReference(const Picture& p, const int16_t* kernel, int16_t divisor,
                          int16_t offset) {
    if (p.width < 5 || p.height < 5)
        return p;
    Picture out = BlankPicture(p.width, p.height, p.bpp);
    if (std::all_of(kernel, kernel + KERNEL_TAPS, [](int16_t k) { return k == 0; }))
        return out;
    for (int32_t y = 2; y + 2 < p.height; ++y)
        for (int32_t x = 2; x + 2 < p.width; ++x)
            for (int32_t k = 0; k < p.bpp; ++k) {
                int32_t sum = 0;
                for (int32_t i = 0; i < 5; ++i)
                    for (int32_t j = 0; j < 5; ++j)
                        sum += int32_t(kernel[i * 5 + j]) * p.At(y + 2 - i, x + j - 2, k);
                const int32_t q = sum / divisor + offset;
                out.At(y, x, k) = q < 0 ? 0 : Clamp(q);
            }
    return out;
}

Picture MedianReference(const Picture& p) {
    if (p.width < 3 || p.height < 3)
        return p;
    Picture out = BlankPicture(p.width, p.height, p.bpp);
    for (int32_t y = 1; y + 1 < p.height; ++y)
        for (int32_t x = 1; x + 1 < p.width; ++x)
            for (int32_t k = 0; k < p.bpp; ++k) {
                uint8_t v[5] = {p.At(y - 1, x, k), p.At(y, x - 1, k), p.At(y, x, k),
                                p.At(y, x + 1, k), p.At(y + 1, x, k)};
                std::sort(v, v + 5);
                out.At(y, x, k) = v[2];
            }
    return out;
}

Picture Unchanged(const Picture& p) {
    return p;
}

std::string Signed(int v) {
    return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v);
}

TEST_P(DifferentialTest, GivesTheReferenceBytes) {
    ExpectSameAsReference(GetParam());
}

std::vector<Operation> TonalOperations() {
    std::vector<Operation> ops = {
        {"Negative", [](ImageRecord& i) { Negative(kWindow, i); }, NegativeReference, true},
        {"Grayscale", [](ImageRecord& i) { Grayscale(kWindow, i); }, GrayscaleReference, false},
    };
    for (int16_t a : {0, 1, -1, 27, -27, 254, -254, 255, -255, 300, -300, 32767, -32768})
        ops.push_back({"Brightness" + Signed(a), [a](ImageRecord& i) { Brightness(kWindow, a, i); },
                       [a](const Picture& p) { return BrightnessReference(p, a); }, true});
    for (int16_t a : {0, 30, -1, -100, 127, 128, 129, 200, 255, 256, 32767, -32768})
        ops.push_back({"Contrast" + Signed(a), [a](ImageRecord& i) { Contrast(kWindow, a, i); },
                       [a](const Picture& p) { return ContrastReference(p, a); }, true});
    return ops;
}

INSTANTIATE_TEST_SUITE_P(Tonal, DifferentialTest, ::testing::ValuesIn(TonalOperations()),
                         opstest::ByName());

std::vector<Operation> MoveOperations() {
    return {
        {"MirrorUpsideDown", [](ImageRecord& i) { Mirror(kWindow, MIRROR_HORIZONTAL_LINE, i); },
         FlipReference, true},
        {"MirrorLeftRight", [](ImageRecord& i) { Mirror(kWindow, MIRROR_VERTICAL_LINE, i); },
         MirrorLeftRightReference, true},
        {"MirrorOtherAxis", [](ImageRecord& i) { Mirror(kWindow, 2, i); }, Unchanged, true},
        {"HalfTurn", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_HALF, i); }, HalfTurnReference,
         true},
        {"HalfTurnAgain", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_HALF_AGAIN, i); },
         HalfTurnReference, true},
        {"Clockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_CLOCKWISE, i); },
         ClockwiseReference, false},
        {"CounterClockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_COUNTERCLOCKWISE, i); },
         CounterClockwiseReference, false},
        {"OtherTurn", [](ImageRecord& i) { QuarterTurn(kWindow, 6, i); }, Unchanged, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Moves, DifferentialTest, ::testing::ValuesIn(MoveOperations()),
                         opstest::ByName());

struct FilterCase {
    std::string name;
    std::vector<int16_t> kernel;
    int16_t divisor;
    int16_t offset;
};

std::vector<int16_t> KernelOf(const int16_t (&k)[KERNEL_TAPS]) {
    return std::vector<int16_t>(k, k + KERNEL_TAPS);
}

// A kernel with coefficient c at every tap.
std::vector<int16_t> Flat(int16_t c) {
    return std::vector<int16_t>(KERNEL_TAPS, c);
}

// A kernel whose only coefficient c sits at (row, col).
std::vector<int16_t> Single(int row, int col, int16_t c) {
    std::vector<int16_t> k(KERNEL_TAPS, 0);
    k[size_t(row * 5 + col)] = c;
    return k;
}

std::vector<Operation> FilterOperations() {
    // The demonstration's five with their divisors and offsets, each kernel
    // with divisors of both signs, powers of two and others, offsets at and
    // past the byte range, kernels whose sums leave 16 bits, and lone taps
    // in corners.
    std::vector<FilterCase> cases = {
        {"Gauss16", KernelOf(gaussKernel), 16, 0},
        {"Laplace1", KernelOf(laplaceKernel), 1, 0},
        {"Sharpen1", KernelOf(sharpenKernel), 1, 0},
        {"Emboss1Offset128", KernelOf(embossKernel), 1, 128},
        {"RingMinus16", KernelOf(ringKernel), -16, 0},
        {"GaussMinus1", KernelOf(gaussKernel), -1, 255},
        {"Gauss3", KernelOf(gaussKernel), 3, 0},
        {"LaplaceMinus7Offset100", KernelOf(laplaceKernel), -7, 100},
        {"Sharpen2OffsetMinus300", KernelOf(sharpenKernel), 2, -300},
        {"Emboss32767Offset32767", KernelOf(embossKernel), 32767, 32767},
        {"EmbossMinus32768OffsetMinus32768", KernelOf(embossKernel), -32768, -32768},
        {"Ring5Offset7", KernelOf(ringKernel), 5, 7},
        {"RingMinus1", KernelOf(ringKernel), -1, 0},
        {"Zeros", Flat(0), 1, 77},
        {"Flat5Divisor125", Flat(5), 125, 0},
        {"Flat6Divisor150", Flat(6), 150, 0},
        {"Flat1000Divisor7", Flat(1000), 7, 0},
        {"FlatMinus32768DivisorMinus32768", Flat(-32768), -32768, 0},
        {"Corner32767", Single(0, 0, 32767), 256, 0},
        {"CornerMinus1Offset255", Single(4, 4, -1), 1, 255},
        {"TopRight2Divisor2", Single(0, 4, 2), 2, 0},
    };
    std::vector<Operation> ops;
    for (const FilterCase& c : cases)
        ops.push_back(
            {"Convolve" + c.name,
             [c](ImageRecord& i) { Convolve(kWindow, c.kernel.data(), c.divisor, c.offset, i); },
             [c](const Picture& p) {
                 return ConvolveReference(p, c.kernel.data(), c.divisor, c.offset);
             },
             true});
    ops.push_back(
        {"Median", [](ImageRecord& i) { MedianFilter(kWindow, i); }, MedianReference, true});
    return ops;
}

INSTANTIATE_TEST_SUITE_P(Filters, DifferentialTest, ::testing::ValuesIn(FilterOperations()),
                         opstest::ByName());

} // namespace
} // namespace difftest
