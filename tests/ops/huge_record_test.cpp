// The routines that form addresses themselves (the sampler, the filters,
// the zero fill and the median) on records larger than 64 KB whose rows
// cross piece boundaries, against the tests' references on the bytes read
// one by one through HugeAddress.
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "tests/ops/differential.h"
#include "tests/ops/geometry_reference.h"
#include "tests/ops/ops_test_support.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace opstest;

class HugeRecord : public OpsTest {};

// The callback ignores its arguments and draws one number per call, keeping its low byte. The
// fixed seed gives the same picture on every run, so a failure can be repeated.
ImageRecord RandomPicture(int16_t w, int16_t h, int16_t bits, unsigned seed) {
    std::mt19937 random(seed);
    return NewImage(w, h, bits, 1, [&](int, int, int) { return BYTE(random()); });
}

// A source picture's size and its bits per pixel, 8 or 24 here.
struct Shape {
    int16_t width, height, bits;
};

// 321 x 211 x 24: rows of 964 bytes, 203404 bytes in four pieces, a row
// crossing every boundary. The others cross at other columns, or are so
// wide that no 5-row window fits in one piece.
const Shape kShapes[] = {{321, 211, 24}, {700, 200, 8}, {4000, 24, 24}, {20000, 6, 8}};

// The counts stop one byte before, at and one byte after the first 64 KB boundary, one byte after
// the second, and at both ends of the block.
TEST_F(HugeRecord, ZeroFillClearsExactlyCountBytesAcrossPieces) {
    ImageRecord image = NewImage(321, 211, 24, 0, 0xEE);
    const DWORD size = GlobalSize(image.bits);
    ASSERT_EQ(size, 203404u);
    for (DWORD count : {DWORD(0), DWORD(1), DWORD(65535), DWORD(65536), DWORD(65537), DWORD(131073),
                        size - 1, size}) {
        // Each count starts from a block full of 0xEE again, as the zeros of the count before
        // would hide a byte that was missed.
        FARPTR p = GlobalLock(image.bits);
        for (DWORD o = 0; o < size; ++o)
            PutPixelByte(p, o, 0xEE);
        ZeroFill(p, count);
        // Checking runs to the end of the block, not to count, so a fill that goes too far fails
        // as well.
        for (DWORD o = 0; o < size; ++o)
            ASSERT_EQ(GetPixelByte(p, o), o < count ? 0 : 0xEE) << "count " << count << " at " << o;
        GlobalUnlock(image.bits);
    }
    FreeImage(image);
}

// Only the low 16 bits of x and y are weighed, so -7 counts as the fraction 65529. Each
// neighbour's address is formed from the block's start, so any of them may lie in another piece.
int ByteBilinear(FARPTR p, DWORD o, DWORD bpp, DWORD stride, int32_t x, int32_t y) {
    return ReferenceBilinear(GetPixelByte(p, o), GetPixelByte(p, o + bpp),
                             GetPixelByte(p, o + stride), GetPixelByte(p, o + stride + bpp),
                             x & 0xFFFF, y & 0xFFFF);
}

// Every byte offset is tried, not only the starts of pixels, so a boundary falls between the four
// neighbours in each possible way. At offset 65535 the first byte is the last of its piece and the
// other three lie beyond it.
TEST_F(HugeRecord, BilinearSampleAtEveryOffset) {
    for (const Shape& s : kShapes) {
        ImageRecord image = RandomPicture(s.width, s.height, s.bits, 11);
        const DWORD bpp = DWORD(BytesPerPixel(image)), S = Stride(image);
        const DWORD size = GlobalSize(image.bits);
        FARPTR p = GlobalLock(image.bits);
        // No fraction at all, a middling pair, the largest fraction beside the smallest above 0,
        // and a negative position whose upper bits must not count.
        const int32_t fractions[][2] = {{0, 0}, {12345, 54321}, {65535, 1}, {-7, 40000}};
        // The farthest neighbour is at o + S + bpp, so the last offset tried reads the block's
        // last byte. Adding on the left keeps the unsigned arithmetic from wrapping below 0.
        for (DWORD o = 0; o + S + bpp < size; ++o) {
            for (const auto& f : fractions)
                ASSERT_EQ(BilinearSample(p, o, int32_t(bpp), int32_t(S), f[0], f[1]),
                          ByteBilinear(p, o, bpp, S, f[0], f[1]))
                    << s.width << "x" << s.height << " at " << o;
        }
        GlobalUnlock(image.bits);
        FreeImage(image);
    }
}

// The kernel is only pointed to, so its 25 coefficients must outlive the test run; the arrays used
// here have static storage.
struct FilterCase {
    const char* name;
    const int16_t* kernel;
    int16_t divisor, offset;
};

// Mixed signs, a zero and both ends of the 16-bit range. A single product can reach 255 * -32768 =
// -8355840, so sums kept in 16 bits would give other bytes.
const int16_t kEveryTap[25] = {3,  -1, 7, 0, -32768, 2,     -9, 11, 4, 1,  -5,  6, 13,
                               -2, 8,  5, 1, -7,     32767, 3,  -4, 9, 10, -11, 2};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from OpsTest.
class HugeConvolution : public HugeRecord, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(HugeConvolution, MatchesTheByteByByteFilter) {
    const FilterCase& f = GetParam();
    for (const Shape& s : kShapes) {
        ImageRecord image = RandomPicture(s.width, s.height, s.bits, 5);
        // The reference has to be worked out first, since Convolve changes the record in place.
        const difftest::Picture expected =
            difftest::ConvolveReference(difftest::PictureOf(image), f.kernel, f.divisor, f.offset);
        Convolve(kWindow, f.kernel, f.divisor, f.offset, image);
        ASSERT_EQ(image.modified, 1);
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        difftest::ExpectSamePicture(expected, difftest::PictureOf(image), false);
        FreeImage(image);
    }
}

// Between them the cases divide by 1, by 16 with either sign, and by a negative number that is no
// power of two.
INSTANTIATE_TEST_SUITE_P(Kernels, HugeConvolution,
                         ::testing::Values(FilterCase{"Gauss", gaussKernel, 16, 0},
                                           FilterCase{"Laplace", laplaceKernel, 1, 0},
                                           FilterCase{"Sharpen", sharpenKernel, 1, 0},
                                           FilterCase{"Emboss", embossKernel, 1, 128},
                                           FilterCase{"Ring", ringKernel, -16, 0},
                                           FilterCase{"EveryTap", kEveryTap, -977, 40}),
                         ByName());

// As with the filters, the expected picture is taken before the record is overwritten.
TEST_F(HugeRecord, MedianMatchesTheByteByByteMedian) {
    for (const Shape& s : kShapes) {
        ImageRecord image = RandomPicture(s.width, s.height, s.bits, 3);
        const difftest::Picture expected = difftest::MedianReference(difftest::PictureOf(image));
        MedianFilter(kWindow, image);
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        difftest::ExpectSamePicture(expected, difftest::PictureOf(image), false);
        FreeImage(image);
    }
}

// Resize to a size that enlarges one way and shrinks the other, so that
// source rows repeat and are skipped, against the walk done with every
// address formed byte by byte.
struct ResizeCase {
    const char* name;
    int32_t width, height; // the new size
    WORD bilinear;
};

class HugeResize : public HugeRecord, public ::testing::WithParamInterface<ResizeCase> {};

// The reference weighs whatever it is told to, so the bilinear cases rely on the 8-bit pictures
// being gray.
TEST_P(HugeResize, MatchesTheByteByByteWalk) {
    const ResizeCase& rc = GetParam();
    for (const Shape& s : kShapes) {
        ImageRecord image = RandomPicture(s.width, s.height, s.bits, 17);
        const Rows expected =
            ReferenceResize(RowsOfRecord(image), rc.width, rc.height, rc.bilinear != 0);
        ASSERT_EQ(Resize(kWindow, rc.width, rc.height, 0, rc.bilinear, image), 1);
        ASSERT_EQ(image.width, rc.width);
        // Only pixel bytes are compared, without the rows' fill. The height has no check of its
        // own: a wrong one shows here as a different number of bytes.
        EXPECT_EQ(PixelBytes(image), UsedBytes(expected)) << s.width << "x" << s.height;
        FreeImage(image);
    }
}

// From 321 x 211 to 700 x 77 the nearest walk steps 30052 across and 179585 up, so columns repeat
// and rows are skipped; 150 x 450 does the reverse.
INSTANTIATE_TEST_SUITE_P(Sizes, HugeResize,
                         ::testing::Values(ResizeCase{"WiderNearest", 700, 77, 0},
                                           ResizeCase{"WiderBilinear", 700, 77, 1},
                                           ResizeCase{"HigherBilinear", 150, 450, 1},
                                           // New rows longer than the stretches worked at once.
                                           ResizeCase{"WideBilinear", 2500, 31, 1}),
                         ByName());

TEST_F(HugeRecord, RotateMatchesTheByteByByteWalk) {
    // The widest shape is left out: turned, it becomes a picture of 68 MB.
    for (const Shape& s : kShapes) {
        // The 4000 x 24 picture is still turned; only the 20000 wide one is passed over.
        if (s.width > 4000)
            continue;
        for (WORD bilinear : {WORD(0), WORD(1)}) {
            // Rotate replaces the picture, so each mode gets a new one; the same seed gives both
            // the same source.
            ImageRecord image = RandomPicture(s.width, s.height, s.bits, 23);
            const Rows expected = ReferenceFreeRotation(RowsOfRecord(image), 10, bilinear != 0);
            Rotate(kWindow, 10, bilinear, image);
            // The sizes come from floating point and are checked before the bytes: 321 x 211
            // turned by 10 degrees must become 353 x 264.
            ASSERT_EQ(image.width, expected.width);
            ASSERT_EQ(image.height, expected.height);
            EXPECT_EQ(PixelBytes(image), UsedBytes(expected))
                << s.width << "x" << s.height << (bilinear ? " bilinear" : " nearest");
            FreeImage(image);
        }
    }
}

} // namespace
