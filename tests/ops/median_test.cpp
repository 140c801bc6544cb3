// MedianFilter and MedianOfFive: the worked medians, the border, small
// pictures, lines that vanish or stay, channels apart.
#include "ops/median.h"
#include "tests/ops/ops_test_support.h"

namespace {

using namespace opstest;

class Median : public OpsTest {};

struct FiveCase {
    BYTE centre, below, left, right, above;
    int expected;
};

class MedianOfFiveValues : public Median, public ::testing::WithParamInterface<FiveCase> {};

// A 3 x 3 gray picture: only the centre has four neighbours; the other
// eight pixels become 0 and diagonal pixels take no part.
TEST_P(MedianOfFiveValues, IsTheCentreOfThe3x3) {
    const FiveCase& f = GetParam();
    ImageRecord image = NewImage(3, 3, 8, 1, 250); // the corners: 250
    SetPixel(image, 1, 1, 0, f.centre);
    SetPixel(image, 0, 1, 0, f.below);
    SetPixel(image, 1, 0, 0, f.left);
    SetPixel(image, 1, 2, 0, f.right);
    SetPixel(image, 2, 1, 0, f.above);
    MedianFilter(kWindow, image);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Pixel(image, r, c), r == 1 && c == 1 ? f.expected : 0) << r << "," << c;
    EXPECT_EQ(image.modified, 1);
    FreeImage(image);
}

INSTANTIATE_TEST_SUITE_P(Worked, MedianOfFiveValues,
                         ::testing::Values(FiveCase{255, 130, 120, 125, 135, 130},
                                           FiveCase{0, 90, 100, 110, 120, 100},
                                           FiveCase{100, 140, 130, 150, 160, 140},
                                           FiveCase{5, 4, 3, 2, 1, 3}, // reversed order
                                           FiveCase{1, 2, 3, 4, 5, 3}, // sorted already
                                           FiveCase{7, 7, 0, 7, 255, 7},
                                           FiveCase{200, 0, 0, 255, 255, 200}));

TEST_F(Median, SortsEveryOrderOfFiveValues) {
    // All 120 orders of 10, 20, 30, 40, 50 give 30.
    int values[5] = {10, 20, 30, 40, 50};
    do {
        ImageRecord image = NewImage(3, 3, 8, 1, 0);
        SetPixel(image, 0, 1, 0, BYTE(values[0]));
        SetPixel(image, 1, 0, 0, BYTE(values[1]));
        SetPixel(image, 1, 1, 0, BYTE(values[2]));
        SetPixel(image, 1, 2, 0, BYTE(values[3]));
        SetPixel(image, 2, 1, 0, BYTE(values[4]));
        MedianFilter(kWindow, image);
        ASSERT_EQ(Pixel(image, 1, 1), 30);
        FreeImage(image);
    } while (std::next_permutation(values, values + 5));
}

TEST_F(Median, PicturesTooSmallAndColourIndicesAreNotTouched) {
    struct Small {
        int16_t w, h, bits;
        WORD gray;
    };
    for (Small s : {Small{2, 5, 8, 1}, Small{5, 2, 24, 0}, Small{2, 2, 8, 1}, Small{5, 5, 8, 0}}) {
        ImageRecord image = NewImage(s.w, s.h, s.bits, s.gray, 77);
        HGLOBAL old = image.bits;
        std::vector<BYTE> before = BlockBytes(image);
        MedianFilter(kWindow, image);
        EXPECT_EQ(image.bits, old);
        EXPECT_EQ(image.modified, 0);
        EXPECT_EQ(BlockBytes(image), before);
        FreeImage(image);
    }
}

// On black, 9 x 9: which bright pixels survive.
struct LineCase {
    const char* name;
    std::vector<std::pair<int, int>> bright; // (row, col)
    std::vector<std::pair<int, int>> staying;
};

class BrightLines : public Median, public ::testing::WithParamInterface<LineCase> {};

TEST_P(BrightLines, VanishOrStay) {
    ImageRecord image = NewImage(9, 9, 8, 1, 0);
    for (auto [r, c] : GetParam().bright)
        SetPixel(image, r, c, 0, 240);
    MedianFilter(kWindow, image);
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c) {
            bool stays = false;
            for (auto p : GetParam().staying)
                stays = stays || p == std::pair<int, int>{r, c};
            EXPECT_EQ(Pixel(image, r, c), stays ? 240 : 0) << r << "," << c;
        }
    }
    FreeImage(image);
}

std::vector<std::pair<int, int>> Run(int r0, int c0, int dr, int dc, int n) {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < n; ++i)
        p.push_back({r0 + i * dr, c0 + i * dc});
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Worked, BrightLines,
    ::testing::Values(LineCase{"SinglePixel", {{4, 4}}, {}},
                      LineCase{"Diagonal", Run(1, 1, 1, 1, 7), {}},
                      LineCase{"AntiDiagonal", Run(1, 7, 1, -1, 7), {}},
                      // All but the two end pixels.
                      LineCase{"Horizontal", Run(4, 1, 0, 1, 7), Run(4, 2, 0, 1, 5)},
                      LineCase{"Vertical", Run(1, 3, 1, 0, 7), Run(2, 3, 1, 0, 5)}),
    ByName());

TEST_F(Median, ChannelsTakeTheirOwnMedians) {
    // Each channel has its own order: blue and green have a spike at the
    // centre, red falls upward. The result takes blue from the row below
    // (or above), green from the row above and red from the centre row.
    ImageRecord image = NewImage(3, 3, 24, 0, [](int r, int c, int k) {
        if (k == 0)
            return BYTE(10 + 10 * c + (r == 1 && c == 1 ? 100 : 0));
        if (k == 1)
            return BYTE(r == 1 && c == 1 ? 255 : 50 + r + 3 * c);
        return BYTE(100 - 20 * r);
    });
    MedianFilter(kWindow, image);
    EXPECT_EQ(Pixel(image, 1, 1, 0), 20); // 20, 10, 120, 30, 20
    EXPECT_EQ(Pixel(image, 1, 1, 1), 55); // 53, 51, 255, 57, 55
    EXPECT_EQ(Pixel(image, 1, 1, 2), 80); // 100, 80, 80, 80, 60
    FreeImage(image);
}

} // namespace
