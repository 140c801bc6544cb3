// Rotate and Resize against their plain arithmetic, byte for byte, on
// random pictures: odd widths and widths that leave every amount of row
// padding, rows that cross 64 KB pieces, 8- and 24-bit, the angles and
// sizes at the edges, and each on one thread and on many.
#include "ops/bands.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "tests/ops/geometry_reference.h"
#include "tests/ops/ops_test_support.h"

#include <random>
#include <sstream>

namespace {

using namespace opstest;

struct Shape {
    int16_t width, height, bits;
    WORD gray; // 8-bit: the palette is gray, so Resize may interpolate
};

std::string ShapeName(const Shape& s) {
    std::ostringstream name;
    name << s.width << "x" << s.height << "x" << s.bits << (s.bits == 8 && !s.gray ? "colour" : "");
    return name.str();
}

const Shape kShapes[] = {
    {1, 1, 24, 0},
    {2, 2, 8, 1},
    {1, 9, 24, 0},
    {9, 1, 8, 1},
    // 24-bit rows of 3, 6, 9 and 12 bytes: 1, 2, 3 and 0 bytes of padding;
    // 8-bit rows of 5, 6, 7 and 8 bytes: 3, 2, 1 and 0.
    {1, 6, 24, 0},
    {2, 5, 24, 0},
    {3, 7, 24, 0},
    {4, 4, 24, 0},
    {5, 6, 8, 1},
    {6, 5, 8, 0},
    {7, 7, 8, 1},
    {8, 3, 8, 0},
    // Rows across 64 KB pieces, and pictures large enough to be split into
    // bands over the cores.
    {321, 211, 24, 0},
    {3001, 25, 8, 1},
    {700, 400, 24, 0},
    {999, 777, 8, 0},
    // Bilinear rows are weighed in stretches of 2048 three-byte or 6144
    // one-byte new columns: an enlargement of these crosses them.
    {1500, 9, 24, 0},
    {2900, 4, 8, 1},
    // Two pixels across either way, and a row long enough to be cut into
    // stretches of the walk.
    {2, 40, 24, 0},
    {40, 2, 8, 1},
    {2500, 9, 24, 0},
};

ImageRecord RandomPicture(const Shape& s, unsigned seed) {
    std::mt19937 random(seed);
    return NewImage(s.width, s.height, s.bits, s.gray,
                    [&](int, int, int) { return BYTE(random()); });
}

// Runs the operation on a fresh copy of the picture with each thread count
// and demands the expected bytes and size every time.
template <class Operation>
void ExpectOnEveryThreadCount(const Shape& shape, unsigned seed, const Rows& expected,
                              const Operation& operation) {
    OnEveryThreadCount([&] { return RandomPicture(shape, seed); }, operation,
                       [&](const ImageRecord& image) {
                           ASSERT_EQ(image.width, expected.width);
                           ASSERT_EQ(image.height, expected.height);
                           EXPECT_TRUE(PixelBytes(image) == UsedBytes(expected)) << "bytes differ";
                           EXPECT_EQ(image.modified, 1);
                       });
}

struct AngleCase {
    int16_t angle;
    WORD bilinear;
};

class RotateDifferential : public OpsTest,
                           public ::testing::WithParamInterface<std::tuple<Shape, AngleCase>> {};

// The angle loses whole quarter and half turns first (QuarterTurn, held to
// its own reference); the rest is the free walk.
TEST_P(RotateDifferential, GivesTheBytesOfThePlainWalk) {
    const Shape shape = std::get<0>(GetParam());
    const auto c = std::get<1>(GetParam());
    int32_t n = c.angle;
    while (n < 0)
        n += 360;
    while (n > 360)
        n -= 360;
    int16_t preTurn = 0;
    if (n > 270)
        preTurn = TURN_COUNTERCLOCKWISE, n -= 270;
    else if (n > 180)
        preTurn = TURN_HALF_AGAIN, n -= 180;
    else if (n > 90)
        preTurn = TURN_CLOCKWISE, n -= 90;
    ImageRecord turned = RandomPicture(shape, 41);
    if (preTurn != 0)
        QuarterTurn(kWindow, preTurn, turned);
    const Rows expected = ReferenceFreeRotation(RowsOfRecord(turned), n, c.bilinear != 0);
    FreeImage(turned);
    ExpectOnEveryThreadCount(shape, 41, expected, [&](ImageRecord& image) {
        Rotate(kWindow, c.angle, c.bilinear, image);
    });
}

// A new block of more than 16 MB is made a stretch at a time in a buffer of
// each band and copied past the caches. Both samplings and depths, on every
// thread count.
TEST_F(OpsTest, RotateToALargePictureGivesTheBytesOfThePlainWalk) {
    const Shape shapes[] = {{2400, 2000, 24, 0}, {4100, 3600, 8, 1}};
    for (const Shape& shape : shapes) {
        for (WORD bilinear : {WORD(0), WORD(1)}) {
            SCOPED_TRACE(ShapeName(shape) + (bilinear ? " bilinear" : " nearest"));
            ImageRecord source = RandomPicture(shape, 53);
            const Rows expected = ReferenceFreeRotation(RowsOfRecord(source), 10, bilinear != 0);
            FreeImage(source);
            ExpectOnEveryThreadCount(shape, 53, expected, [&](ImageRecord& image) {
                Rotate(kWindow, 10, bilinear, image);
            });
        }
    }
    EXPECT_TRUE(boxes.empty());
}

// Every quarter, each side of the pre-turns.
const AngleCase kAngles[] = {{0, 0},   {0, 1},   {1, 0},   {1, 1},   {10, 0},  {10, 1},  {45, 0},
                             {45, 1},  {89, 0},  {89, 1},  {90, 0},  {90, 1},  {91, 0},  {91, 1},
                             {179, 0}, {179, 1}, {180, 0}, {180, 1}, {181, 0}, {181, 1}, {269, 0},
                             {269, 1}, {271, 0}, {271, 1}, {359, 0}, {359, 1}, {-1, 0},  {-1, 1}};

INSTANTIATE_TEST_SUITE_P(Pictures, RotateDifferential,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::ValuesIn(kAngles)),
                         [](const ::testing::TestParamInfo<std::tuple<Shape, AngleCase>>& p) {
                             const AngleCase& c = std::get<1>(p.param);
                             return ShapeName(std::get<0>(p.param)) + "_by_" +
                                    (c.angle < 0 ? "minus" + std::to_string(-c.angle)
                                                 : std::to_string(c.angle)) +
                                    (c.bilinear ? "_bilinear" : "_nearest");
                         });

// The free walk on every processor generation the kernels are compiled for
// and this processor can run, not only the one chosen at run time. The last
// three sources pass the size from which the walk reads each destination
// tile from a copy of the source part it needs: tiles cut at the
// destination's edges, tiles wholly outside the picture, and parts cut at
// every side of the picture (the low, wide one at 89 degrees reads parts of
// its full height).
TEST_F(OpsTest, RotateGivesTheSameBytesOnEveryProcessorGeneration) {
    const Shape shapes[] = {{321, 211, 24, 0}, {7, 7, 8, 1},      {2500, 9, 24, 0},
                            {3001, 25, 8, 1},  {700, 600, 24, 0}, {1100, 1000, 8, 1},
                            {9000, 120, 24, 0}};
    const AngleCase angles[] = {{10, 0}, {10, 1}, {45, 1}, {89, 0}, {89, 1}};
    opstest::OnEveryProcessorGeneration([&] {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(ShapeName(shape));
            for (const AngleCase& c : angles) {
                ImageRecord image = RandomPicture(shape, 59);
                const Rows expected =
                    ReferenceFreeRotation(RowsOfRecord(image), c.angle, c.bilinear != 0);
                Rotate(kWindow, c.angle, c.bilinear, image);
                EXPECT_TRUE(PixelBytes(image) == UsedBytes(expected))
                    << c.angle << (c.bilinear ? " bilinear" : " nearest");
                FreeImage(image);
            }
        }
    });
}

// A new size, in terms of the old one where it is given as 0 or negative
// (0 is worked out with keep): -1 the old side, -2 twice it and one more,
// -3 a third of it, -4 about 0.44 of it and -5 about 2.2 times it (the
// ratios of 320 and 700), -6 a seventh of it (source pixels too far apart
// for the vector windows of the weighing along a row).
struct SizeCase {
    const char* name;
    int32_t width, height;
    WORD keep, bilinear;
};

int32_t SideOf(int32_t given, int32_t old) {
    switch (given) {
    case -1:
        return old;
    case -2:
        return 2 * old + 1;
    case -3:
        return (old + 2) / 3;
    case -4:
        return (old * 320 + 699) / 700;
    case -5:
        return old * 700 / 320 + 1;
    case -6:
        return (old + 6) / 7;
    default:
        return given;
    }
}

class ResizeDifferential : public OpsTest,
                           public ::testing::WithParamInterface<std::tuple<Shape, SizeCase>> {};

TEST_P(ResizeDifferential, GivesTheBytesOfThePlainWalk) {
    const Shape shape = std::get<0>(GetParam());
    const auto c = std::get<1>(GetParam());
    const int32_t newWidth = SideOf(c.width, shape.width);
    const int32_t newHeight = SideOf(c.height, shape.height);
    int32_t toWidth = 0, toHeight = 0;
    if (!ReferenceResizeTarget(shape.width, shape.height, newWidth, newHeight, c.keep != 0, toWidth,
                               toHeight)) {
        // No picture of that size can be made: the record stays as it was.
        ImageRecord image = RandomPicture(shape, 43);
        const std::vector<BYTE> before = PixelBytes(image);
        EXPECT_EQ(Resize(kWindow, newWidth, newHeight, c.keep, c.bilinear, image), 0);
        EXPECT_EQ(image.width, shape.width);
        EXPECT_EQ(image.height, shape.height);
        EXPECT_TRUE(PixelBytes(image) == before);
        EXPECT_EQ(image.modified, 0);
        FreeImage(image);
        return;
    }
    ImageRecord source = RandomPicture(shape, 43);
    const bool interpolate = c.bilinear && (shape.bits == 24 || shape.gray);
    const Rows expected = ReferenceResize(RowsOfRecord(source), toWidth, toHeight, interpolate);
    FreeImage(source);
    ExpectOnEveryThreadCount(shape, 43, expected, [&](ImageRecord& image) {
        EXPECT_EQ(Resize(kWindow, newWidth, newHeight, c.keep, c.bilinear, image), 1);
    });
}

const SizeCase kSizes[] = {
    {"ToOnePixel", 1, 1, 0, 0},
    {"ToOnePixelBilinear", 1, 1, 0, 1},
    {"ToWidestRow", 32767, 1, 0, 1},
    {"ToHighestColumn", 1, 32767, 0, 0},
    {"ToHighestColumnBilinear", 1, 32767, 0, 1},
    {"ReducedNearest", -3, -3, 0, 0},
    {"ReducedBilinear", -3, -3, 0, 1},
    {"EnlargedNearest", -2, -2, 0, 0},
    {"EnlargedBilinear", -2, -2, 0, 1},
    {"SameSizeBilinear", -1, -1, 0, 1},
    {"WiderAndLowerBilinear", -2, -3, 0, 1},
    {"ReducedTo320From700Bilinear", -4, -4, 0, 1},
    {"EnlargedTo700From320Bilinear", -5, -5, 0, 1},
    {"ReducedSevenTimesBilinear", -6, -6, 0, 1},
    {"NarrowerAndHigherBilinear", -6, -5, 0, 1},
    {"ReducedTo320From700Nearest", -4, -4, 0, 0},
    {"ReducedSevenTimesNearest", -6, -6, 0, 0},
    {"EnlargedTo700From320Nearest", -5, -5, 0, 0},
    {"WidthKeepsTheRatio", 700, 0, 1, 1},
    {"HeightKeepsTheRatio", 0, 333, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Pictures, ResizeDifferential,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::ValuesIn(kSizes)),
                         [](const ::testing::TestParamInfo<std::tuple<Shape, SizeCase>>& p) {
                             return ShapeName(std::get<0>(p.param)) + "_" +
                                    std::get<1>(p.param).name;
                         });

// A new block of more than 16 MB is made a stretch at a time in a buffer of
// each band and copied past the caches; the rows that repeat a source row
// are copies of that buffer. Both samplings and depths, on every thread
// count.
TEST_F(OpsTest, ResizeToALargePictureGivesTheBytesOfThePlainWalk) {
    const struct {
        Shape shape;
        int32_t width, height;
    } cases[] = {{{1201, 997, 24, 0}, 2628, 2182}, {{2111, 1037, 8, 1}, 6333, 3111}};
    for (const auto& c : cases) {
        for (WORD bilinear : {WORD(0), WORD(1)}) {
            SCOPED_TRACE(ShapeName(c.shape) + (bilinear ? " bilinear" : " nearest"));
            ImageRecord source = RandomPicture(c.shape, 47);
            const Rows expected =
                ReferenceResize(RowsOfRecord(source), c.width, c.height, bilinear != 0);
            FreeImage(source);
            ExpectOnEveryThreadCount(c.shape, 47, expected, [&](ImageRecord& image) {
                EXPECT_EQ(Resize(kWindow, c.width, c.height, 0, bilinear, image), 1);
            });
        }
    }
    EXPECT_TRUE(boxes.empty());
}

// Both samplings of Resize on every processor generation the kernels are
// compiled for and this processor can run, not only the one chosen at run
// time.
TEST_F(OpsTest, ResizeGivesTheSameBytesOnEveryProcessorGeneration) {
    const Shape shapes[] = {{321, 211, 24, 0}, {7, 7, 8, 1}, {3001, 25, 8, 1}, {1500, 9, 24, 0},
                            {2, 5, 24, 0},     {1, 6, 8, 1}, {4, 4, 24, 0}};
    opstest::OnEveryProcessorGeneration([&] {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(ShapeName(shape));
            for (auto [w, h] : {std::pair{2 * shape.width + 1, 3 * shape.height},
                                std::pair{(shape.width + 2) / 3, shape.height + 1},
                                std::pair{SideOf(-4, shape.width), SideOf(-4, shape.height)},
                                std::pair{SideOf(-6, shape.width), SideOf(-5, shape.height)}}) {
                for (WORD bilinear : {WORD(0), WORD(1)}) {
                    ImageRecord source = RandomPicture(shape, 47);
                    const Rows expected = ReferenceResize(RowsOfRecord(source), w, h, bilinear);
                    ASSERT_EQ(Resize(kWindow, w, h, 0, bilinear, source), 1);
                    EXPECT_TRUE(PixelBytes(source) == UsedBytes(expected))
                        << w << "x" << h << (bilinear ? " bilinear" : " nearest");
                    FreeImage(source);
                }
            }
        }
    });
}

} // namespace
