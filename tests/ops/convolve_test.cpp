// Convolve and its core: the kernels on flat areas and single pixels, the
// orientation of the rows, truncation toward zero, the border, small
// pictures, and the exact division that stands for the per-pixel divide.
#include "ops/convolve.h"
#include "ops/exact_division.h"
#include "tests/ops/ops_test_support.h"

#include <random>

namespace {

using namespace opstest;

class Convolution : public OpsTest {};

// A gray picture, every byte surround; the pixels listed get their own.
struct Spot {
    int x, y; // screen coordinates: y counts from the top
    BYTE value;
};

ImageRecord GrayPicture(int16_t w, int16_t h, BYTE surround, std::vector<Spot> spots = {}) {
    ImageRecord image = NewImage(w, h, 8, 1, [&](int r, int c, int) {
        for (const Spot& s : spots)
            if (s.x == c && h - 1 - s.y == r)
                return s.value;
        return surround;
    });
    return image;
}

// The value at screen (x, y).
BYTE At(const ImageRecord& image, int x, int y) {
    return Pixel(image, image.height - 1 - y, x);
}

struct KernelCase {
    const char* name;
    const int16_t* kernel;
    int16_t divisor, offset;
    BYTE surround;
    std::vector<Spot> spots;
    int expected; // at the centre (4, 4) of a 9 x 9 picture
};

class KernelAtCentre : public Convolution, public ::testing::WithParamInterface<KernelCase> {};

TEST_P(KernelAtCentre, GivesTheValue) {
    const KernelCase& k = GetParam();
    ImageRecord image = GrayPicture(9, 9, k.surround, k.spots);
    Convolve(kWindow, k.kernel, k.divisor, k.offset, image);
    EXPECT_EQ(At(image, 4, 4), k.expected);
    EXPECT_EQ(image.modified, 1);
    FreeImage(image);
}

// One coefficient 1 at the centre, -1 there for the negative sums.
const int16_t kCentreOne[25] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const int16_t kCentreMinusOne[25] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Worked, KernelAtCentre,
    ::testing::Values(KernelCase{"GaussFlat", gaussKernel, 16, 0, 173, {}, 173},
                      KernelCase{"RingFlat", ringKernel, -16, 0, 173, {}, 173},
                      KernelCase{"LaplaceFlat", laplaceKernel, 1, 0, 173, {}, 0},
                      KernelCase{"EmbossFlat", embossKernel, 1, 128, 173, {}, 128},
                      KernelCase{"SharpenFlat", sharpenKernel, 1, 0, 173, {}, 173},
                      // 12 * 120 - 28 * 100 = -1360, and -1360 / -16 = 85.
                      KernelCase{"RingSpot", ringKernel, -16, 0, 100, {{4, 4, 120}}, 85},
                      // 5 * 200 - 4 * 100 = 600, written as 255.
                      KernelCase{"SharpenSpot", sharpenKernel, 1, 0, 100, {{4, 4, 200}}, 255},
                      // Truncation toward zero, shown through the offset: -1 / 16 is 0,
                      // 17 / -16 is -1, -17 / -16 is 1.
                      KernelCase{"MinusOneBy16", kCentreMinusOne, 16, 5, 1, {}, 5},
                      KernelCase{"SeventeenByMinus16", kCentreOne, -16, 10, 17, {}, 9},
                      KernelCase{"MinusSeventeenByMinus16", kCentreMinusOne, -16, 10, 17, {}, 11},
                      KernelCase{"SeventeenByMinus16Alone", kCentreOne, -16, 0, 17, {}, 0},
                      KernelCase{"MinusOneBy16Alone", kCentreMinusOne, 16, 0, 1, {}, 0},
                      // Emboss: 128 + lower right - upper left, as seen on the screen.
                      KernelCase{"EmbossLowerRight", embossKernel, 1, 128, 50, {{5, 5, 90}}, 168},
                      KernelCase{"EmbossUpperLeft", embossKernel, 1, 128, 50, {{3, 3, 90}}, 88},
                      KernelCase{
                          "EmbossUpperRightNotUsed", embossKernel, 1, 128, 50, {{5, 3, 90}}, 128}),
    ByName());

TEST_F(Convolution, KernelRowsMeetTheScreenRightWayUp) {
    // Row 0 of a kernel weighs the row two above the target on the screen;
    // met upside down, it would take the 33 two rows below.
    int16_t top[25] = {};
    top[2] = 1; // row 0, column 2
    ImageRecord image = GrayPicture(9, 9, 0, {{4, 2, 77}, {4, 6, 33}});
    Convolve(kWindow, top, 1, 0, image);
    EXPECT_EQ(At(image, 4, 4), 77);
    EXPECT_EQ(At(image, 4, 6), 0);
    FreeImage(image);
}

TEST_F(Convolution, FiveByFiveComputesOnlyTheCentre) {
    ImageRecord image = GrayPicture(5, 5, 160);
    Convolve(kWindow, gaussKernel, 16, 0, image);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(At(image, x, y), x == 2 && y == 2 ? 160 : 0) << x << "," << y;
    EXPECT_EQ(GlobalSize(image.bits), 8u * 5 + 1);
    FreeImage(image);
}

TEST_F(Convolution, BorderOfTwoStaysZero) {
    ImageRecord image = NewImage(11, 8, 24, 0, 90);
    Convolve(kWindow, gaussKernel, 16, 0, image);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 11; ++c)
            for (int k = 0; k < 3; ++k) {
                bool inner = r >= 2 && r <= 5 && c >= 2 && c <= 8;
                ASSERT_EQ(Pixel(image, r, c, k), inner ? 90 : 0) << r << "," << c;
            }
    FreeImage(image);
}

TEST_F(Convolution, PicturesTooSmallAreNotTouched) {
    for (auto [w, h] : {std::pair<int16_t, int16_t>{4, 9}, {9, 4}, {4, 4}}) {
        ImageRecord image = GrayPicture(w, h, 55);
        HGLOBAL old = image.bits;
        Convolve(kWindow, gaussKernel, 16, 0, image);
        EXPECT_EQ(image.bits, old);
        EXPECT_EQ(image.modified, 0);
        EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(size_t(w * h), 55));
        FreeImage(image);
    }
}

TEST_F(Convolution, ColourIndicesAndDivisorZeroAreNotTouched) {
    ImageRecord colour = NewImage(9, 9, 8, 0, 55);
    ImageRecord gray = GrayPicture(9, 9, 55);
    HGLOBAL colourBits = colour.bits, grayBits = gray.bits;
    Convolve(kWindow, gaussKernel, 16, 0, colour);
    Convolve(kWindow, gaussKernel, 0, 0, gray);
    EXPECT_EQ(colour.bits, colourBits);
    EXPECT_EQ(gray.bits, grayBits);
    EXPECT_EQ(colour.modified + gray.modified, 0);
    EXPECT_EQ(PixelBytes(gray), std::vector<BYTE>(81, 55));
    FreeImage(colour);
    FreeImage(gray);
}

TEST_F(Convolution, KernelOfZerosClearsEveryPixel) {
    const int16_t zeros[25] = {};
    ImageRecord image = NewImage(7, 6, 24, 0, 200);
    Convolve(kWindow, zeros, 1, 50, image);
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(7 * 6 * 3, 0));
    EXPECT_EQ(image.modified, 1);
    FreeImage(image);
}

TEST_F(Convolution, ChannelsAreFilteredApart) {
    // Blue flat, green with a spot, red flat at another level.
    ImageRecord image = NewImage(9, 9, 24, 0, [](int r, int c, int k) {
        if (k == 1 && r == 4 && c == 4)
            return BYTE(200);
        return BYTE(k == 0 ? 100 : k == 1 ? 100 : 30);
    });
    Convolve(kWindow, sharpenKernel, 1, 0, image);
    EXPECT_EQ(Pixel(image, 4, 4, 0), 100);
    EXPECT_EQ(Pixel(image, 4, 4, 1), 255);
    EXPECT_EQ(Pixel(image, 4, 4, 2), 30);
    EXPECT_EQ(Pixel(image, 5, 4, 1), 0); // 100 * 5 - 3 * 100 - 200 = 0
    EXPECT_EQ(Pixel(image, 5, 4, 0), 100);
    FreeImage(image);
}

TEST_F(Convolution, CallersKernelIsNotChanged) {
    int16_t kernel[25];
    for (int i = 0; i < 25; ++i)
        kernel[i] = int16_t(i - 12);
    int16_t copy[25];
    std::copy(kernel, kernel + 25, copy);
    ImageRecord image = GrayPicture(6, 6, 10);
    Convolve(kWindow, kernel, 3, 0, image);
    EXPECT_TRUE(std::equal(kernel, kernel + 25, copy));
    FreeImage(image);
}

TEST_F(Convolution, KernelTableSums) {
    const int expected[5] = {16, 1, 0, 0, -16};
    for (int k = 0; k < 5; ++k) {
        int sum = 0;
        for (int i = 0; i < 25; ++i)
            sum += kernelTable[k][i];
        EXPECT_EQ(sum, expected[k]) << k;
    }
    EXPECT_EQ(&gaussKernel[0], &kernelTable[0][0]);
    EXPECT_EQ(&ringKernel[0], &kernelTable[4][0]);
}

// Every divisor a kernel may have, against the plain truncating division,
// at the dividends where an error would show first: the reciprocal form for
// every divisor, the shift form for the powers of two.
TEST(ExactDivision, AgreesWithTruncatingDivision) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> any(-EXACT_DIVIDEND_LIMIT + 1, EXACT_DIVIDEND_LIMIT - 1);
    for (int32_t d = -32768; d <= 32767; ++d) {
        if (d == 0)
            continue;
        const DivideExactly exact = MakeExactDivisor(d);
        DivideByPowerOfTwo power{};
        const bool isPower = MakePowerOfTwoDivisor(d, power);
        const int32_t magnitude = d < 0 ? -d : d;
        ASSERT_EQ(isPower, (magnitude & (magnitude - 1)) == 0) << d;
        std::vector<int32_t> dividends = {0, 1, -1, EXACT_DIVIDEND_LIMIT - 1,
                                          -EXACT_DIVIDEND_LIMIT + 1};
        const int32_t near = (EXACT_DIVIDEND_LIMIT - 1) / magnitude * magnitude;
        for (int32_t m : {magnitude, 2 * magnitude, 255 * magnitude, near})
            for (int32_t e : {-1, 0, 1})
                for (int32_t s : {1, -1})
                    if (int64_t(m) + e < EXACT_DIVIDEND_LIMIT)
                        dividends.push_back(s * (m + e));
        for (int i = 0; i < 8; ++i)
            dividends.push_back(any(random));
        for (int32_t n : dividends) {
            ASSERT_EQ(exact(n), n / d) << n << " / " << d;
            if (isPower) {
                ASSERT_EQ(power(n), n / d) << n << " / " << d;
            }
        }
    }
}

} // namespace
