// Resize: target sizes, the columns nearest neighbour takes, bilinear
// positions, pictures one pixel wide or high, and what stays.
#include "ops/resize.h"
#include "ops/rotate.h"
#include "tests/ops/ops_test_support.h"

namespace {

using namespace opstest;

class Resizing : public OpsTest {};

// One request to Resize. With keep set, a side given as 0 is worked out from the other one; result
// is the return value, 1 for a resized record and 0 for a refused one, whose expected size is then
// the old size.
struct SizeCase {
    const char* name;
    int16_t width, height;
    int32_t newWidth, newHeight;
    WORD keep;
    WORD result;
    int expectedWidth, expectedHeight; // the record's size afterwards
};

class TargetSize : public Resizing, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TargetSize, IsWorkedOutFromTheRatio) {
    const SizeCase& s = GetParam();
    // The target size must not depend on the bilinear flag, so each case runs with both values on
    // a fresh record.
    for (WORD bilinear : {WORD(0), WORD(1)}) {
        ImageRecord image = NewImage(s.width, s.height, 24, 0, 9);
        HGLOBAL old = image.bits;
        EXPECT_EQ(Resize(kWindow, s.newWidth, s.newHeight, s.keep, bilinear, image), s.result);
        EXPECT_EQ(image.width, s.expectedWidth);
        EXPECT_EQ(image.height, s.expectedHeight);
        if (s.result == 0) {
            // A refusal has to leave the record as it was: the same block handle and no modified
            // mark.
            EXPECT_EQ(image.bits, old);
            EXPECT_EQ(image.modified, 0);
        } else {
            // The new block is one byte longer than its rows: 700 x 437 at 24 bits gives 2100 *
            // 437 + 1 = 917701.
            EXPECT_EQ(GlobalSize(image.bits), Stride(image) * DWORD(image.height) + 1);
            EXPECT_EQ(image.modified, 1);
        }
        FreeImage(image);
    }
}

// Both divisions truncate. For 300 x 200 the ratio is (200 * 65536) div 300 = 43690, and 43690 *
// 700 div 65536 gives 466. In KeepGivesZero the ratio is 327, and 327 * 1 div 65536 is 0, so the
// request is refused. KeepHeightBeyond16Bits would need a height of 1000 * 400 / 10 = 40000, more
// than the 32767 that a signed 16-bit side can hold; LargestSide shows that 32767 itself is
// accepted.
INSTANTIATE_TEST_SUITE_P(Cases, TargetSize,
                         ::testing::Values(
                             // (200 * 65536) div 320 is exactly 0.625.
                             SizeCase{"Keep320x200To700", 320, 200, 700, 0, 1, 1, 700, 437},
                             SizeCase{"Keep300x200To700", 300, 200, 700, 0, 1, 1, 700, 466},
                             // (320 * 65536) div 200 truncates to 104857, and 104857 * 100 div
                             // 65536 to 159.
                             SizeCase{"KeepWidthFromHeight", 320, 200, 0, 100, 1, 1, 159, 100},
                             SizeCase{"KeepBothGivenWidthWins", 320, 200, 700, 5, 1, 1, 700, 437},
                             SizeCase{"NoKeep", 320, 200, 17, 9, 0, 1, 17, 9},
                             SizeCase{"BothZero", 320, 200, 0, 0, 1, 0, 320, 200},
                             SizeCase{"BothZeroNoKeep", 320, 200, 0, 0, 0, 0, 320, 200},
                             SizeCase{"OneSideZeroNoKeep", 320, 200, 700, 0, 0, 0, 320, 200},
                             SizeCase{"KeepGivesZero", 200, 1, 1, 0, 1, 0, 200, 1},
                             SizeCase{"WiderThan16Bits", 10, 10, 40000, 10, 0, 0, 10, 10},
                             SizeCase{"KeepHeightBeyond16Bits", 10, 1000, 400, 0, 1, 0, 10, 1000},
                             SizeCase{"NegativeSide", 10, 10, -4, 10, 0, 0, 10, 10},
                             SizeCase{"LargestSide", 3, 2, 32767, 1, 0, 1, 32767, 1}),
                         ByName());

// With the ratio kept, the new height would need a division by the width 0. The second call gives
// both sides and needs no ratio, yet must be refused as well.
TEST_F(Resizing, PictureWithoutPixelsIsLeftAlone) {
    ImageRecord image = NewImage(0, 5, 24, 0);
    EXPECT_EQ(Resize(kWindow, 10, 0, 1, 0, image), 0);
    EXPECT_EQ(Resize(kWindow, 10, 10, 0, 1, image), 0);
    EXPECT_EQ(image.width, 0);
    FreeImage(image);
}

struct ColumnCase {
    const char* name;
    int16_t width;
    int32_t newWidth;
    std::vector<int> columns; // old column of each new one; -1: unchecked
};

class NearestColumns : public Resizing, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(NearestColumns, TakeTheOldColumnsOfTheSteps) {
    const ColumnCase& s = GetParam();
    // Each pixel carries its own origin: channels 0 and 1 hold the low and high byte of the
    // column, channel 2 the row. Column 319 is stored as 63 and 1, read back below as 63 + 256 *
    // 1. One byte could not tell columns 63 and 319 apart.
    ImageRecord image = NewImage(s.width, 3, 24, 0, [](int r, int c, int k) {
        return BYTE(k == 0 ? c : k == 1 ? c >> 8 : r);
    });
    // The height stays 3, so each new row must come from the old row of the same number.
    Resize(kWindow, s.newWidth, 3, 0, 0, image);
    ASSERT_EQ(image.width, s.newWidth);
    for (size_t j = 0; j < s.columns.size(); ++j) {
        if (s.columns[j] < 0)
            continue;
        for (int r = 0; r < 3; ++r) {
            int column = Pixel(image, r, int(j), 0) + 256 * Pixel(image, r, int(j), 1);
            EXPECT_EQ(column, s.columns[j]) << "new column " << j;
            EXPECT_EQ(Pixel(image, r, int(j), 2), r);
        }
    }
    FreeImage(image);
}

// Expects only the first and the last column of a wide result and leaves the others unchecked.
// count must be at least 1.
std::vector<int> LastOf(int count, int last) {
    std::vector<int> columns(count, -1);
    columns.back() = last;
    columns.front() = 0;
    return columns;
}

// The columns are those of a truncated step of (old width * 65536) div new width. From 2 to 5 the
// step is 26214, and its multiples 0 to 4, shifted right by 16, give 0, 0, 0, 1, 1. From 320 to
// 700 it is 29959, and 699 * 29959 shifted right by 16 is 319.
INSTANTIATE_TEST_SUITE_P(Worked, NearestColumns,
                         ::testing::Values(ColumnCase{"TwoToFive", 2, 5, {0, 0, 0, 1, 1}},
                                           ColumnCase{"ThreeToTwo", 3, 2, {0, 1}},
                                           ColumnCase{"Same", 4, 4, {0, 1, 2, 3}},
                                           ColumnCase{"To700", 320, 700, LastOf(700, 319)}),
                         ByName());

TEST_F(Resizing, NearestToTheSameSizeKeepsEveryPixel) {
    // The values r * 40 + c * 3 + k reach at most 180 and differ for every byte of the picture, so
    // a pixel or channel taken from the wrong place shows.
    for (int16_t bits : {int16_t(8), int16_t(24)}) {
        ImageRecord image =
            NewImage(7, 5, bits, 0, [](int r, int c, int k) { return BYTE(r * 40 + c * 3 + k); });
        std::vector<BYTE> before = PixelBytes(image);
        Resize(kWindow, 7, 5, 0, 0, image);
        // Only pixel bytes are compared, since the new block differs in length and its fill bytes
        // are no part of the picture.
        EXPECT_EQ(PixelBytes(image), before);
        FreeImage(image);
    }
}

TEST_F(Resizing, BilinearToTheSameSizeIsNoIdentity) {
    // Width 2: step (1 * 65536) div 2 = 32768; the first new pixel is old
    // pixel 0, the second lies halfway between old pixels 0 and 1.
    ImageRecord image = NewImage(2, 2, 24, 0, [](int r, int c, int k) {
        return BYTE(c == 0 ? 10 * k : 100 + 10 * k + 50 * r);
    });
    Resize(kWindow, 2, 2, 0, 1, image);
    // New row 0 lies exactly on old row 0, so the 50 that row 1 adds must not show. For k = 1 the
    // second pixel is (10 + 110) / 2 = 60.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Pixel(image, 0, 0, k), 10 * k);
        EXPECT_EQ(Pixel(image, 0, 1, k), (10 * k + 100 + 10 * k) / 2);
    }
    FreeImage(image);
}

TEST_F(Resizing, BilinearTo700SamplesBetweenTheLastTwoColumns) {
    // The 8-bit record is marked gray (the argument 1), because the bilinear flag has no effect on
    // 8-bit colour. Only the last column is bright, so the result shows how much of it was mixed
    // in.
    ImageRecord image =
        NewImage(320, 2, 8, 1, [](int, int c, int) { return BYTE(c < 319 ? 0 : 200); });
    Resize(kWindow, 700, 2, 0, 1, image);
    // The step is (319 * 65536) div 700; the last new column lies between
    // old columns 318 and 319.
    const int32_t X = 699 * (319 * 65536 / 700);
    EXPECT_EQ(X >> 16, 318);
    EXPECT_EQ(Pixel(image, 0, 699), (200 * (X & 0xFFFF)) >> 16);
    FreeImage(image);
}

// With grayPalette 0 the bytes are palette indices, and a value between two indices need not be a
// colour between theirs. The request with the flag must therefore give the same bytes as the one
// without.
TEST_F(Resizing, EightBitColourIgnoresTheBilinearFlag) {
    auto value = [](int r, int c, int) { return BYTE(r * 60 + c * 13); };
    ImageRecord a = NewImage(5, 4, 8, 0, value);
    ImageRecord b = NewImage(5, 4, 8, 0, value);
    Resize(kWindow, 13, 9, 0, 1, a);
    Resize(kWindow, 13, 9, 0, 0, b);
    EXPECT_EQ(PixelBytes(a), PixelBytes(b));
    FreeImage(a);
    FreeImage(b);
}

TEST_F(Resizing, BilinearOfOneColumnOrOneRowRepeatsItsBytes) {
    // Blocks exactly as long as the rows: a byte read beyond them would end
    // the test with a far-pointer fault.
    struct Line {
        int16_t w, h, bits;
    };
    // The 8-bit lines are marked gray through the argument 1 below, so they take the bilinear way
    // too.
    for (Line l : {Line{1, 6, 24}, Line{6, 1, 24}, Line{1, 6, 8}, Line{6, 1, 8}, Line{1, 1, 24}}) {
        ImageRecord image = NewImage(l.w, l.h, l.bits, 1, [](int r, int c, int k) {
            return BYTE(10 + 30 * r + 20 * c + k);
        });
        Resize(kWindow, 11, 11, 0, 1, image);
        ASSERT_EQ(image.width, 11);
        for (int i = 0; i < 11; ++i) {
            for (int j = 0; j < 11; ++j) {
                // Along the line the step is ((n - 1) * 65536) div 11.
                int r = l.h == 1 ? 0 : (i * ((l.h - 1) * 65536 / 11)) >> 16;
                // A direction only one pixel long has position and fraction 0, so the result
                // repeats along it.
                int c = l.w == 1 ? 0 : (j * ((l.w - 1) * 65536 / 11)) >> 16;
                int fx = l.w == 1 ? 0 : (j * ((l.w - 1) * 65536 / 11)) & 0xFFFF;
                int fy = l.h == 1 ? 0 : (i * ((l.h - 1) * 65536 / 11)) & 0xFFFF;
                for (int k = 0; k < BytesPerPixel(image); ++k) {
                    // The neighbour along the line is 20 or 30 higher.
                    int base = 10 + 30 * r + 20 * c + k;
                    // For 1 x 6 the step is 5 * 65536 div 11 = 29789. New row 10 is at 297890,
                    // which is old row 4 with the fraction 35746, so channel 0 is 130 + (30 *
                    // 35746 >> 16) = 146 in all 11 columns.
                    int expected = l.w == 1 ? base + (30 * fy >> 16) : base + (20 * fx >> 16);
                    if (l.w == 1 && l.h == 1)
                        expected = base;
                    ASSERT_EQ(Pixel(image, i, j, k), expected) << l.w << "x" << l.h;
                }
            }
        }
        FreeImage(image);
    }
}

TEST_F(Resizing, KeepsPaletteDepthAndFlags) {
    ImageRecord image = NewImage(10, 8, 8, 1, 5);
    image.palette = MakePalette([](int i) { return PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0}; });
    HPALETTE palette = image.palette;
    EXPECT_EQ(Resize(kWindow, 25, 0, 1, 1, image), 1);
    // The record must keep the same palette object, not an equal copy: FreeImage deletes just the
    // handle it finds there, and TearDown compares the count of GDI objects.
    EXPECT_EQ(image.palette, palette);
    EXPECT_EQ(image.bitsPerPixel, 8);
    EXPECT_EQ(image.grayPalette, 1);
    EXPECT_EQ(image.width, 25);
    // (8 * 65536) div 10 = 52428, and 52428 * 25 div 65536 = 19.
    EXPECT_EQ(image.height, 19);
    // T = RowBytes(25) = 28.
    EXPECT_EQ(GlobalSize(image.bits), 28u * 19 + 1);
    FreeImage(image);
}

} // namespace
