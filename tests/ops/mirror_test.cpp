// Mirror and QuarterTurn: the 3 x 2 worked example, round trips, the half
// turn's middle row, the quarter turn's new block.
#include "ops/mirror.h"
#include "tests/ops/ops_test_support.h"

#include <functional>
#include <string>

namespace {

using namespace opstest;

class MirrorTurn : public OpsTest {};

// The picture that shows D E F in its top row and A B C in its bottom row:
// stored as row 0 = A B C, row 1 = D E F. Each pixel's bytes spell its
// letter in 24-bit records (blue = letter, green = letter + 32, red = 1).
ImageRecord Letters(int16_t bits) {
    // Row 0, column 0 gives 'A' and row 1, column 2 gives 'A' + 5 = 'F'.
    return NewImage(3, 2, bits, 1, [](int r, int c, int k) {
        BYTE letter = BYTE('A' + 3 * r + c);
        return BYTE(k == 0 ? letter : k == 1 ? letter + 32 : 1);
    });
}

// The screen rows, top first, as letters separated by " / ".
std::string Screen(const ImageRecord& image) {
    std::string text;
    // Row 0 is the bottom of the screen, so the rows are read from the last one down.
    for (int r = image.height - 1; r >= 0; --r) {
        for (int c = 0; c < image.width; ++c) {
            if (c)
                text += ' ';
            BYTE letter = Pixel(image, r, c, 0);
            // An 'A' is stored as 65, 97, 1. A mirror that reversed single bytes instead of whole
            // pixels would bring the 1 to the front and fail here. The checks are EXPECT because
            // ASSERT cannot be used in a function that returns a value.
            if (BytesPerPixel(image) == 3) {
                EXPECT_EQ(Pixel(image, r, c, 1), letter + 32) << "bytes of a pixel stay together";
                EXPECT_EQ(Pixel(image, r, c, 2), 1);
            }
            text += char(letter);
        }
        // Row 0 comes last, so no separator follows it.
        if (r)
            text += " / ";
    }
    return text;
}

// One call and the picture it must show.
struct WorkedCase {
    const char* name;
    // Chooses the function: true calls Mirror, false calls QuarterTurn.
    bool mirror;
    // The axis for Mirror or the turn type for QuarterTurn; values that neither knows are allowed
    // and must leave the pixels alone.
    int16_t value;
    // The expected text in the form Screen gives, top row first.
    const char* screen;
};

class WorkedExample : public MirrorTurn, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(WorkedExample, GivesTheScreenRows) {
    for (int16_t bits : {int16_t(8), int16_t(24)}) {
        ImageRecord image = Letters(bits);
        // Checks the starting picture first, so that a mistake in the helpers is not taken for one
        // in the operation.
        ASSERT_EQ(Screen(image), "D E F / A B C");
        if (GetParam().mirror)
            Mirror(kWindow, GetParam().value, image);
        else
            QuarterTurn(kWindow, GetParam().value, image);
        EXPECT_EQ(Screen(image), GetParam().screen) << bits << "-bit";
        // Holds for every case of the table, including the axis and types that move no pixel:
        // those calls also mark the picture as modified.
        EXPECT_EQ(image.modified, 1);
        FreeImage(image);
    }
}

// Clockwise, the left column read upward, A then D, becomes the top row, and the result has three
// rows of two. Type -3 must not be taken for 3, so the sign of the type counts.
INSTANTIATE_TEST_SUITE_P(Letters, WorkedExample,
                         ::testing::Values(WorkedCase{"MirrorAxis0", true, 0, "A B C / D E F"},
                                           WorkedCase{"MirrorAxis1", true, 1, "F E D / C B A"},
                                           WorkedCase{"MirrorOtherAxis", true, 2, "D E F / A B C"},
                                           WorkedCase{"Turn2", false, 2, "C B A / F E D"},
                                           WorkedCase{"Turn4", false, 4, "C B A / F E D"},
                                           WorkedCase{"Turn3", false, 3, "A D / B E / C F"},
                                           WorkedCase{"Turn5", false, 5, "F C / E B / D A"},
                                           WorkedCase{"TurnOtherType", false, 1, "D E F / A B C"},
                                           WorkedCase{"TurnNegativeType", false, -3,
                                                      "D E F / A B C"}),
                         ByName());

using Step = std::function<void(ImageRecord&)>;

// A sequence of moves that together cancel out.
struct RoundTripCase {
    const char* name;
    std::vector<int16_t> turns; // negative: Mirror with axis -1 - value
};

class RoundTrip : public MirrorTurn, public ::testing::WithParamInterface<RoundTripCase> {};

// Quarter turns occur in even numbers in every sequence, so the sides are swapped back by the end.
// One-column and one-row pictures are included because one of their loops has a single step.
TEST_P(RoundTrip, GivesBackTheSamePixels) {
    // Odd and even sizes, 8 and 24 bits.
    for (auto [w, h] : {std::pair<int16_t, int16_t>{5, 3}, {4, 6}, {7, 7}, {1, 4}, {6, 1}}) {
        for (int16_t bits : {int16_t(8), int16_t(24)}) {
            ImageRecord image = NewImage(
                w, h, bits, 1, [](int r, int c, int k) { return BYTE(r * 50 + c * 7 + k); });
            // Quarter turns replace the pixel block, so the start is kept as a copy of the pixel
            // bytes and not as a pointer into the block.
            std::vector<BYTE> before = PixelBytes(image);
            for (int16_t t : GetParam().turns) {
                // The shift by one gives axis 0 a negative code: -1 means axis 0 and -2 means axis
                // 1.
                if (t < 0)
                    Mirror(kWindow, int16_t(-1 - t), image);
                else
                    QuarterTurn(kWindow, t, image);
            }
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.height, h);
            EXPECT_EQ(PixelBytes(image), before) << w << "x" << h << " " << bits << "-bit";
            FreeImage(image);
        }
    }
}

// In the last case the two mirrors together amount to a half turn, which the following half turn
// undoes.
INSTANTIATE_TEST_SUITE_P(Pairs, RoundTrip,
                         ::testing::Values(RoundTripCase{"MirrorAxis0Twice", {-1, -1}},
                                           RoundTripCase{"MirrorAxis1Twice", {-2, -2}},
                                           RoundTripCase{"HalfTurnTwice", {2, 2}},
                                           RoundTripCase{"HalfTurnBothKinds", {2, 4}},
                                           RoundTripCase{"ClockwiseThenCounter", {3, 5}},
                                           RoundTripCase{"CounterThenClockwise", {5, 3}},
                                           RoundTripCase{"ClockwiseFourTimes", {3, 3, 3, 3}},
                                           RoundTripCase{"BothMirrorsThenHalfTurn", {-1, -2, 2}}),
                         ByName());

TEST_F(MirrorTurn, HalfTurnMovesEveryPixelToTheOppositeCorner) {
    // 5 x 5 keeps its centre; 4 x 3 reverses its middle row in itself.
    for (auto [w, h] : {std::pair<int16_t, int16_t>{5, 5}, {4, 3}, {3, 4}, {1, 1}}) {
        // Serves both to fill the picture and to give the expected bytes. The largest value, 4 *
        // 40 + 4 * 5 + 2 + 1 = 183, fits in a byte, so nothing wraps.
        auto value = [](int r, int c, int k) { return BYTE(r * 40 + c * 5 + k + 1); };
        ImageRecord image = NewImage(w, h, 24, 0, value);
        QuarterTurn(kWindow, TURN_HALF, image);
        // Each pixel is looked up by where it came from. In the 4 x 3 picture, (0, 0) must hold
        // the old (2, 3), and (1, 0) the old (1, 3) of the same middle row.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(Pixel(image, r, c, k), value(h - 1 - r, w - 1 - c, k))
                        << w << "x" << h << " at " << r << "," << c;
        FreeImage(image);
    }
}

// The sides go from 5 x 3 to 3 x 5 and back, so both records end with the same layout and their
// bytes can be compared directly.
TEST_F(MirrorTurn, ClockwiseTwiceIsAHalfTurn) {
    auto value = [](int r, int c, int k) { return BYTE(r * 40 + c * 5 + k + 1); };
    ImageRecord a = NewImage(5, 3, 24, 0, value);
    ImageRecord b = NewImage(5, 3, 24, 0, value);
    QuarterTurn(kWindow, TURN_CLOCKWISE, a);
    QuarterTurn(kWindow, TURN_CLOCKWISE, a);
    QuarterTurn(kWindow, TURN_HALF, b);
    EXPECT_EQ(PixelBytes(a), PixelBytes(b));
    FreeImage(a);
    FreeImage(b);
}

// Pictures of several copy tiles each way, larger than 64 KB, whose rows
// cross piece boundaries: every pixel lands where the turn puts it.
TEST_F(MirrorTurn, QuarterTurnsPlaceEveryPixelOfALargePicture) {
    struct Large {
        int16_t w, h, bits;
    };
    // The sums run far past 255 and the cast keeps their low byte. The expected value comes from
    // the same lambda and wraps alike.
    auto value = [](int r, int c, int k) { return BYTE(r * 7 + c * 13 + k * 101); };
    // The colour picture has rows of 964 bytes, 964 x 211 = 203404 in all, and the gray one 700 x
    // 130 = 91000. Both exceed 65536, and neither row length divides it, so some rows straddle a
    // boundary.
    for (Large l : {Large{321, 211, 24}, Large{700, 130, 8}}) {
        for (int16_t type : {int16_t(TURN_CLOCKWISE), int16_t(TURN_COUNTERCLOCKWISE)}) {
            ImageRecord image = NewImage(l.w, l.h, l.bits, 1, value);
            QuarterTurn(kWindow, type, image);
            // The sides are asserted before any pixel is read, since the positions below are valid
            // only in a picture with swapped sides.
            ASSERT_EQ(image.width, l.h);
            ASSERT_EQ(image.height, l.w);
            const int b = BytesPerPixel(image);
            for (int r = 0; r < l.h; ++r)
                for (int c = 0; c < l.w; ++c)
                    for (int k = 0; k < b; ++k) {
                        // Row 0 is the bottom, so clockwise the old bottom left pixel (0, 0) goes
                        // to the top left, row w - 1, column 0. Counterclockwise it goes to the
                        // bottom right, row 0, column h - 1.
                        const int row = type == TURN_CLOCKWISE ? l.w - 1 - c : c;
                        const int col = type == TURN_CLOCKWISE ? r : l.h - 1 - r;
                        ASSERT_EQ(Pixel(image, row, col, k), value(r, c, k))
                            << l.w << "x" << l.h << " type " << type << " at " << r << "," << c;
                    }
            FreeImage(image);
        }
    }
}

TEST_F(MirrorTurn, QuarterTurnOf24BitFiveByThree) {
    ImageRecord image =
        NewImage(5, 3, 24, 0, [](int r, int c, int k) { return BYTE(r * 40 + c * 5 + k); });
    HGLOBAL old = image.bits;
    QuarterTurn(kWindow, TURN_CLOCKWISE, image);
    // A different handle is certain only if the new block is allocated while the old one still
    // exists, so this check depends on that order.
    EXPECT_NE(image.bits, old);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 5);
    // T = RowBytes(9) = 12; 5 rows of 12 and one byte more.
    EXPECT_EQ(GlobalSize(image.bits), 61u);
    EXPECT_EQ(Stride(image), 12u);
    // Old pixel (r, c) lies at new row 4 - c, column r.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(Pixel(image, 4 - c, r, 2), r * 40 + c * 5 + 2);
    FreeImage(image);
}

// With a single row or column each line is its own mirror image, so even the blocks' bytes must
// stay equal.
TEST_F(MirrorTurn, MirrorsOfOneRowOrOneColumnChangeNothing) {
    ImageRecord row = NewImage(5, 1, 24, 0, [](int, int c, int k) { return BYTE(c * 3 + k); });
    ImageRecord column = NewImage(1, 5, 24, 0, [](int r, int, int k) { return BYTE(r * 3 + k); });
    std::vector<BYTE> rowBefore = BlockBytes(row), columnBefore = BlockBytes(column);
    Mirror(kWindow, MIRROR_HORIZONTAL_LINE, row);
    Mirror(kWindow, MIRROR_VERTICAL_LINE, column);
    EXPECT_EQ(BlockBytes(row), rowBefore);
    EXPECT_EQ(BlockBytes(column), columnBefore);
    FreeImage(row);
    FreeImage(column);
}

TEST_F(MirrorTurn, MirrorAxis0TakesFillBytesAlongAndAxis1LeavesThem) {
    // 24-bit, 1 wide: 3 pixel bytes and 1 fill byte a row.
    ImageRecord image = NewImage(1, 2, 24, 0, [](int r, int, int k) { return BYTE(10 * r + k); });
    // Row 0 takes bytes 0 to 3 and row 1 bytes 4 to 7, so the fill bytes are 3 and 7. They get
    // different values to show whether they travel.
    SetByte(image, 3, 0xA0);
    SetByte(image, 7, 0xB0);
    Mirror(kWindow, MIRROR_VERTICAL_LINE, image);
    EXPECT_EQ(Byte(image, 3), 0xA0);
    // The upside down mirror exchanges entire rows, fill bytes included. Pixel (0, 0) then comes
    // from the old row 1, whose green byte is 10 * 1 + 1 = 11.
    Mirror(kWindow, MIRROR_HORIZONTAL_LINE, image);
    EXPECT_EQ(Byte(image, 3), 0xB0);
    EXPECT_EQ(Byte(image, 7), 0xA0);
    EXPECT_EQ(Pixel(image, 0, 0, 1), 11);
    FreeImage(image);
}

// The sides are swapped even when one is zero. The new picture has no rows, so only the one extra
// byte of the block remains, as in 5 * 12 + 1 = 61 for the 5 x 3 picture.
TEST_F(MirrorTurn, QuarterTurnOfEmptyWidthStillReplacesTheBlock) {
    ImageRecord image = NewImage(0, 3, 24, 0);
    QuarterTurn(kWindow, TURN_COUNTERCLOCKWISE, image);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(GlobalSize(image.bits), 1u);
    FreeImage(image);
}

} // namespace
