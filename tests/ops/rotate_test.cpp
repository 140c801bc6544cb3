// Rotate and BilinearSample: the sizes, corners and steps of the worked
// cases (checked on every destination pixel of a picture whose bytes name
// their own column and row), the angle normalisation and pre-turns, tiny
// pictures, and the sampler's worked values.
#include "ops/mirror.h"
#include "ops/rotate.h"
#include "tests/ops/geometry_reference.h"
#include "tests/ops/ops_test_support.h"

namespace {

using namespace opstest;

class Rotation : public OpsTest {};

// 24-bit picture whose pixel (row y, column x) holds blue = x, green = y and
// red = 1, so a destination pixel names its source or is 0 outside.
ImageRecord CoordinatePicture(int16_t w, int16_t h) {
    return NewImage(w, h, 24, 0, [](int r, int c, int k) {
        return BYTE(k == 0 ? c : k == 1 ? r : 1);
    });
}

struct GeometryCase {
    const char* name;
    int16_t width, height, angle;
    int newWidth, newHeight;
    int64_t ax, ay, bx, by; // corners, whole pixels from the source centre
};

class RotationGeometry : public Rotation, public ::testing::WithParamInterface<GeometryCase> {};

// Nearest sampling: destination pixel (i, j) takes source column
// trunc(X / 65536) + hw and row trunc(Y / 65536) + hh, with X and Y walked
// from the corners by steps that multiply by 65536 before dividing.
TEST_P(RotationGeometry, NearestWalkFollowsTheCornersAndSteps) {
    const GeometryCase& g = GetParam();
    ImageRecord image = CoordinatePicture(g.width, g.height);
    Rotate(kWindow, g.angle, 0, image);
    ASSERT_EQ(image.width, g.newWidth);
    ASSERT_EQ(image.height, g.newHeight);
    const int64_t hw = (g.width + 1) / 2, hh = (g.height + 1) / 2;
    int inside = 0;
    for (int i = 0; i < g.newHeight; ++i) {
        for (int j = 0; j < g.newWidth; ++j) {
            const auto [X, Y] =
                ReferenceRotationWalk(g.ax, g.ay, g.bx, g.by, g.newWidth, g.newHeight, i, j);
            const int64_t sx = X / 65536 + hw, sy = Y / 65536 + hh;
            const bool in = sx >= 0 && sx < g.width && sy >= 0 && sy < g.height;
            inside += in;
            ASSERT_EQ(Pixel(image, i, j, 2), in ? 1 : 0) << i << "," << j;
            if (in) {
                ASSERT_EQ(Pixel(image, i, j, 0), sx) << i << "," << j;
                ASSERT_EQ(Pixel(image, i, j, 1), sy) << i << "," << j;
            } else {
                ASSERT_EQ(Pixel(image, i, j, 0), 0);
                ASSERT_EQ(Pixel(image, i, j, 1), 0);
            }
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(image.modified, 1);
    FreeImage(image);
}

// Bilinear sampling: the same walk with the integer parts taken by floor,
// inside only up to the last column and row but one, each byte from the
// sampler.
TEST_P(RotationGeometry, BilinearWalkSamplesInsideTheLastColumnAndRowButOne) {
    const GeometryCase& g = GetParam();
    ImageRecord source = CoordinatePicture(g.width, g.height);
    ImageRecord image = CoordinatePicture(g.width, g.height);
    Rotate(kWindow, g.angle, 1, image);
    ASSERT_EQ(image.width, g.newWidth);
    ASSERT_EQ(image.height, g.newHeight);
    const int64_t hw = (g.width + 1) / 2, hh = (g.height + 1) / 2;
    const DWORD S = Stride(source);
    FARPTR from = GlobalLock(source.bits);
    for (int i = 0; i < g.newHeight; ++i) {
        for (int j = 0; j < g.newWidth; ++j) {
            const auto [X, Y] =
                ReferenceRotationWalk(g.ax, g.ay, g.bx, g.by, g.newWidth, g.newHeight, i, j);
            const int64_t sx = (X >> 16) + hw, sy = (Y >> 16) + hh;
            const bool in = sx >= 0 && sx <= g.width - 2 && sy >= 0 && sy <= g.height - 2;
            for (int k = 0; k < 3; ++k) {
                BYTE expected = in ? BilinearSample(from, DWORD(sy) * S + DWORD(sx) * 3 + k, 3,
                                                    int32_t(S), int32_t(X), int32_t(Y))
                                   : 0;
                ASSERT_EQ(Pixel(image, i, j, k), expected) << i << "," << j << " channel " << k;
            }
        }
    }
    GlobalUnlock(source.bits);
    FreeImage(source);
    FreeImage(image);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, RotationGeometry,
    ::testing::Values(GeometryCase{"Ten", 100, 80, 10, 113, 97, -47, -57, 64, -38},
                      GeometryCase{"Zero", 100, 80, 0, 101, 81, -50, -40, 50, -40},
                      GeometryCase{"Right", 100, 80, 90, 81, 101, 50, -40, 50, 40},
                      // Odd sizes: hh = 2, so ay = -2 but by = -1.
                      GeometryCase{"OddZero", 4, 3, 0, 5, 4, -2, -2, 2, -1}),
    ByName());

struct AngleCase {
    const char* name;
    int16_t angle;
    int16_t preTurn; // 0: none
    int16_t rest;
};

class AngleNormalisation : public Rotation, public ::testing::WithParamInterface<AngleCase> {};

TEST_P(AngleNormalisation, PreTurnsThenTurnsTheRest) {
    auto value = [](int r, int c, int k) { return BYTE(1 + r * 31 + c * 7 + k); };
    for (WORD bilinear : {WORD(0), WORD(1)}) {
        ImageRecord rotated = NewImage(9, 5, 24, 0, value);
        ImageRecord expected = NewImage(9, 5, 24, 0, value);
        Rotate(kWindow, GetParam().angle, bilinear, rotated);
        if (GetParam().preTurn != 0)
            QuarterTurn(kWindow, GetParam().preTurn, expected);
        Rotate(kWindow, GetParam().rest, bilinear, expected);
        EXPECT_EQ(rotated.width, expected.width);
        EXPECT_EQ(rotated.height, expected.height);
        EXPECT_EQ(PixelBytes(rotated), PixelBytes(expected)) << "bilinear " << bilinear;
        FreeImage(rotated);
        FreeImage(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AngleNormalisation,
    ::testing::Values(AngleCase{"Minus10", -10, 5, 80}, AngleCase{"A90", 90, 0, 90},
                      AngleCase{"A91", 91, 3, 1}, AngleCase{"A180", 180, 3, 90},
                      AngleCase{"A181", 181, 4, 1}, AngleCase{"A270", 270, 4, 90},
                      AngleCase{"A271", 271, 5, 1}, AngleCase{"A360", 360, 5, 90},
                      AngleCase{"A720", 720, 5, 90}, AngleCase{"Minus360", -360, 0, 0},
                      AngleCase{"Minus32768", -32768, 5, 82}, AngleCase{"A32767", 32767, 0, 7}),
    ByName());

TEST_F(Rotation, AngleZeroRegridsAndAngle90Exchanges) {
    ImageRecord image = NewImage(100, 80, 8, 1, 7);
    Rotate(kWindow, 0, 0, image);
    EXPECT_EQ(image.width, 101);
    EXPECT_EQ(image.height, 81);
    Rotate(kWindow, 90, 1, image);
    EXPECT_EQ(image.width, 82);
    EXPECT_EQ(image.height, 102);
    FreeImage(image);
}

TEST_F(Rotation, TinyPicturesGiveOnlyZeroPixels) {
    struct Tiny {
        int16_t w, h, angle;
        WORD bilinear;
    };
    // 1 x 1 by 0 degrees: 2 x 2, every position maps to column hw = 1. A
    // picture one pixel wide or high has no pair to interpolate.
    for (Tiny t : {Tiny{1, 1, 0, 0}, Tiny{1, 1, 0, 1}, Tiny{7, 1, 10, 1}, Tiny{1, 7, 10, 1},
                   Tiny{7, 1, 0, 1}}) {
        for (int16_t bits : {int16_t(8), int16_t(24)}) {
            ImageRecord image = NewImage(t.w, t.h, bits, 1, 200);
            Rotate(kWindow, t.angle, t.bilinear, image);
            if (t.w == 1 && t.h == 1) {
                EXPECT_EQ(image.width, 2);
                EXPECT_EQ(image.height, 2);
            }
            for (BYTE b : PixelBytes(image))
                ASSERT_EQ(b, 0) << t.w << "x" << t.h << " " << bits;
            FreeImage(image);
        }
    }
}

TEST_F(Rotation, ResultBeyond16BitsLeavesTheRecordAlone) {
    // 32767 x 300 turned by 1 degree would be 32768 high; by 91 degrees the
    // quarter turn would come first and the same free rotation follow.
    ImageRecord image = NewImage(32767, 300, 8, 1, 9);
    const HGLOBAL bits = image.bits;
    for (int16_t angle : {int16_t(1), int16_t(91), int16_t(-269)}) {
        Rotate(kWindow, angle, 0, image);
        EXPECT_EQ(image.bits, bits) << angle;
        EXPECT_EQ(image.width, 32767) << angle;
        EXPECT_EQ(image.height, 300) << angle;
        EXPECT_EQ(image.modified, 0) << angle;
    }
    EXPECT_TRUE(boxes.empty());
    FreeImage(image);
}

TEST_F(Rotation, PaletteIndicesAreInterpolatedAsNumbers) {
    // The bilinear flag alone selects the mode: an 8-bit colour picture
    // gets indices between its neighbours'.
    ImageRecord image = NewImage(6, 6, 8, 0, [](int, int c, int) { return BYTE(c * 50); });
    image.palette = 0;
    Rotate(kWindow, 0, 1, image);
    std::vector<BYTE> bytes = PixelBytes(image);
    bool between = false;
    for (BYTE b : bytes)
        between = between || b % 50 != 0;
    EXPECT_TRUE(between);
    FreeImage(image);
}

TEST_F(Rotation, KeepsPaletteDepthAndFlags) {
    ImageRecord image = NewImage(10, 8, 8, 1, 5);
    image.palette = MakePalette([](int i) { return PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0}; });
    HPALETTE palette = image.palette;
    Rotate(kWindow, 33, 1, image);
    EXPECT_EQ(image.palette, palette);
    EXPECT_EQ(image.bitsPerPixel, 8);
    EXPECT_EQ(image.grayPalette, 1);
    EXPECT_EQ(GlobalSize(image.bits), Stride(image) * DWORD(image.height));
    FreeImage(image);
}

struct SampleCase {
    const char* name;
    BYTE p00, p10, p01, p11;
    int32_t x, y;
    int expected;
};

class Sampler : public Rotation, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(Sampler, WeighsTheFourBytes) {
    const SampleCase& s = GetParam();
    // Two rows of 2 pixels of 8 bits, stride 4; the pair begins at offset 1.
    ImageRecord image = NewImage(3, 2, 8, 1, 0);
    SetPixel(image, 0, 1, 0, s.p00);
    SetPixel(image, 0, 2, 0, s.p10);
    SetPixel(image, 1, 1, 0, s.p01);
    SetPixel(image, 1, 2, 0, s.p11);
    FARPTR p = GlobalLock(image.bits);
    EXPECT_EQ(BilinearSample(p, 1, 1, 4, s.x, s.y), s.expected);
    GlobalUnlock(image.bits);
    FreeImage(image);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, Sampler,
    ::testing::Values(SampleCase{"NoFraction", 77, 1, 2, 3, 0, 0, 77},
                      SampleCase{"WholePositionsIgnored", 77, 1, 2, 3, 5 << 16, -(3 << 16), 77},
                      SampleCase{"HalfAlongRow", 0, 255, 0, 0, 32768, 0, 127},
                      SampleCase{"HalfAcrossRows", 0, 0, 255, 255, 0, 32768, 127},
                      // A negative position's low 16 bits: -0.5 has fraction 0.5.
                      SampleCase{"NegativePosition", 0, 255, 0, 0, -32768, 0, 127},
                      SampleCase{"Quarters", 10, 20, 30, 40, 16384, 49152, 27},
                      // Only the floor of the row difference is weighed:
                      // exact 0.75 would give 0.
                      SampleCase{"RowDifferenceFloored", 0, 1, 1, 1, 32768, 32768, 1},
                      SampleCase{"FullWeights", 0, 0, 0, 255, 65535, 65535, 254},
                      SampleCase{"Bright", 255, 255, 255, 255, 65535, 65535, 255}),
    ByName());

} // namespace
