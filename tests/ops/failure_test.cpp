// Every failed allocation, lock or palette: the low-memory box owned by the
// window, the record as it was, the arrow restored, no repaint, and no
// block, lock or palette left behind. Then the cursors and repaint requests
// of the operations that work, and the memory they hold.
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "tests/ops/ops_test_support.h"

#include <cstring>
#include <functional>

namespace {

using namespace opstest;
using w16::FailCall;

// COLOUR8 bytes are indices into the record's own palette, GRAY8 bytes are gray levels marked by
// grayPalette, and RGB24 has three bytes a pixel; several operations take a different path for
// each.
enum Kind { COLOUR8, GRAY8, RGB24 };

ImageRecord Picture(Kind kind) {
    // The largest byte is 20 * 6 + 9 * 8 + 2 = 194, so nothing wraps, and neighbouring pixels
    // always differ, which makes a moved or half-written picture visible.
    ImageRecord image = NewImage(9, 7, kind == RGB24 ? 24 : 8, kind == GRAY8,
                                 [](int r, int c, int k) { return BYTE(20 * r + 9 * c + k); });
    if (kind == COLOUR8)
        image.palette = MakePalette([](int i) {
            // The three components follow different rules, so swapped channels would show; the
            // green one wraps at 256, so entry 100 has 300 - 256 = 44.
            return PALETTEENTRY{BYTE(i), BYTE(3 * i), BYTE(255 - i), 0};
        });
    return image;
}

using Operation = std::function<void(ImageRecord&)>;

struct FailureCase {
    const char* name;
    Kind kind;
    Operation operation;
    FailCall call;
    // Counts calls of that kind from the moment the failure is armed, starting at 1; calls made
    // while the picture was being built do not count.
    unsigned nth;
};

class FailurePath : public OpsTest, public ::testing::WithParamInterface<FailureCase> {};

// Takes a snapshot of the record and of the live resources, lets one chosen call fail inside the
// operation, and demands that all of it is unchanged afterwards. A new operation needs one case
// for each call that can fail without changing the record.
TEST_P(FailurePath, ShowsTheBoxAndLeavesTheRecord) {
    const FailureCase& f = GetParam();
    ImageRecord image = Picture(f.kind);
    const ImageRecord before = image;
    // The bytes and colours are copied before the failure is armed, so that the helpers reading
    // them cannot use up the call that is meant to fail.
    const std::vector<BYTE> bytes = BlockBytes(image);
    const std::vector<PALETTEENTRY> colours =
        image.palette ? PaletteOf(image.palette) : std::vector<PALETTEENTRY>{};
    // Counted with the picture alive, so a work buffer, new block or palette the operation forgets
    // to free shows as a higher count at the end.
    const unsigned blocks = w16::LiveBlockCount(), objects = w16::LiveGdiObjectCount();

    w16::FailNth(f.call, f.nth);
    w16::RecordUserCalls(true);
    w16::ClearRecordedUserCalls();
    f.operation(image);
    w16::RecordUserCalls(false);
    // Without this a case whose nth is too high would run the operation to its normal end, and the
    // later checks would fail with no hint of the reason.
    EXPECT_EQ(w16::InjectedFailureCount(), 1u) << "the failure was reached";
    // Disarmed before the checks below, which read the block and palette again.
    w16::ResetFailures();

    // Stops the test if there is no box, because the next lines index boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, kWindow);
    EXPECT_EQ(boxes[0].text, OutOfMemoryText());
    EXPECT_EQ(boxes[0].caption, OutOfMemoryCaption());
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONEXCLAMATION | MB_OK));

    // The handles themselves must be the old ones; a new block with equal contents would not do.
    EXPECT_EQ(image.bits, before.bits);
    EXPECT_EQ(image.palette, before.palette);
    EXPECT_EQ(image.width, before.width);
    EXPECT_EQ(image.height, before.height);
    EXPECT_EQ(image.bitsPerPixel, before.bitsPerPixel);
    EXPECT_EQ(image.grayPalette, before.grayPalette);
    EXPECT_EQ(image.modified, 0);
    EXPECT_EQ(BlockBytes(image), bytes);
    if (image.palette) {
        const std::vector<PALETTEENTRY> now = PaletteOf(image.palette);
        ASSERT_EQ(now.size(), colours.size());
        // A PALETTEENTRY is four bytes, so this compares the flags along with the three colours.
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(std::memcmp(&now[i], &colours[i], 4), 0) << "entry " << i;
    }
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
    EXPECT_EQ(w16::LiveGdiObjectCount(), objects);

    const auto& calls = w16::RecordedUserCalls();
    ASSERT_EQ(calls.size(), 2u) << "the hourglass, then the arrow; no repaint";
    EXPECT_EQ(calls[0].kind, w16::UserCall::SetCursor);
    EXPECT_TRUE(calls[0].wait);
    EXPECT_EQ(calls[1].kind, w16::UserCall::SetCursor);
    EXPECT_FALSE(calls[1].wait);
    FreeImage(image);
}

Operation NegativeOp() {
    return [](ImageRecord& i) { Negative(kWindow, i); };
}
Operation GrayscaleOp() {
    return [](ImageRecord& i) { Grayscale(kWindow, i); };
}
Operation BrightnessOp() {
    return [](ImageRecord& i) { Brightness(kWindow, 27, i); };
}
Operation ContrastOp() {
    return [](ImageRecord& i) { Contrast(kWindow, 30, i); };
}
// The argument is captured by value because the lambda is stored in the case table and runs long
// after this function has returned.
Operation MirrorOp(int16_t axis) {
    return [axis](ImageRecord& i) { Mirror(kWindow, axis, i); };
}
Operation TurnOp(int16_t type) {
    return [type](ImageRecord& i) { QuarterTurn(kWindow, type, i); };
}
// Ten degrees needs no quarter turn first, so the nth allocation or lock in a case belongs to the
// rotation itself; past a right angle the turn's own calls would come first.
Operation RotateOp(WORD bilinear) {
    return [bilinear](ImageRecord& i) { Rotate(kWindow, 10, bilinear, i); };
}
Operation ResizeOp(WORD bilinear) {
    // A height of 0 with the third argument 1 is worked out from the width: 7 * 20 / 9 = 15.6, cut
    // to 15. The result is 1 even when memory runs out, so the failure cases can use this
    // operation as well.
    return [bilinear](ImageRecord& i) { EXPECT_EQ(Resize(kWindow, 20, 0, 1, bilinear, i), 1); };
}
Operation ConvolveOp() {
    return [](ImageRecord& i) { Convolve(kWindow, gaussKernel, 16, 0, i); };
}
Operation MedianOp() {
    return [](ImageRecord& i) { MedianFilter(kWindow, i); };
}

// The counts follow the order of calls in each operation. Where a new block is made, lock 1 is the
// old block and lock 2 the new one; in Grayscale, allocation 1 and lock 1 are the palette work
// buffer and lock 2 is the picture. Grayscale's refused palette and its failed gray block are left
// out because they do change the record; they have tests of their own below.
INSTANTIATE_TEST_SUITE_P(
    Switch, FailurePath,
    ::testing::Values(
        FailureCase{"NegativeLock", RGB24, NegativeOp(), FailCall::GlobalLock, 1},
        FailureCase{"NegativeBuffer", COLOUR8, NegativeOp(), FailCall::GlobalAlloc, 1},
        FailureCase{"NegativeBufferLock", COLOUR8, NegativeOp(), FailCall::GlobalLock, 1},
        FailureCase{"NegativePalette", COLOUR8, NegativeOp(), FailCall::CreatePalette, 1},
        FailureCase{"GrayscaleBuffer", RGB24, GrayscaleOp(), FailCall::GlobalAlloc, 1},
        FailureCase{"GrayscaleBufferLock", COLOUR8, GrayscaleOp(), FailCall::GlobalLock, 1},
        FailureCase{"GrayscaleColourLock", COLOUR8, GrayscaleOp(), FailCall::GlobalLock, 2},
        FailureCase{"Grayscale24Lock", RGB24, GrayscaleOp(), FailCall::GlobalLock, 2},
        FailureCase{"BrightnessLock", GRAY8, BrightnessOp(), FailCall::GlobalLock, 1},
        FailureCase{"BrightnessBuffer", COLOUR8, BrightnessOp(), FailCall::GlobalAlloc, 1},
        FailureCase{"BrightnessPalette", COLOUR8, BrightnessOp(), FailCall::CreatePalette, 1},
        FailureCase{"ContrastLock", RGB24, ContrastOp(), FailCall::GlobalLock, 1},
        FailureCase{"ContrastBuffer", COLOUR8, ContrastOp(), FailCall::GlobalAlloc, 1},
        FailureCase{"ContrastPalette", COLOUR8, ContrastOp(), FailCall::CreatePalette, 1},
        FailureCase{"MirrorLock", RGB24, MirrorOp(1), FailCall::GlobalLock, 1},
        FailureCase{"HalfTurnLock", GRAY8, TurnOp(2), FailCall::GlobalLock, 1},
        FailureCase{"QuarterTurnLock", RGB24, TurnOp(3), FailCall::GlobalLock, 1},
        FailureCase{"QuarterTurnAlloc", RGB24, TurnOp(3), FailCall::GlobalAlloc, 1},
        FailureCase{"QuarterTurnNewLock", COLOUR8, TurnOp(5), FailCall::GlobalLock, 2},
        FailureCase{"RotateLock", RGB24, RotateOp(0), FailCall::GlobalLock, 1},
        FailureCase{"RotateAlloc", GRAY8, RotateOp(1), FailCall::GlobalAlloc, 1},
        FailureCase{"RotateNewLock", RGB24, RotateOp(1), FailCall::GlobalLock, 2},
        FailureCase{"ResizeLock", RGB24, ResizeOp(1), FailCall::GlobalLock, 1},
        FailureCase{"ResizeAlloc", GRAY8, ResizeOp(0), FailCall::GlobalAlloc, 1},
        FailureCase{"ResizeNewLock", RGB24, ResizeOp(1), FailCall::GlobalLock, 2},
        FailureCase{"ConvolveLock", RGB24, ConvolveOp(), FailCall::GlobalLock, 1},
        FailureCase{"ConvolveAlloc", GRAY8, ConvolveOp(), FailCall::GlobalAlloc, 1},
        FailureCase{"ConvolveNewLock", RGB24, ConvolveOp(), FailCall::GlobalLock, 2},
        FailureCase{"MedianLock", GRAY8, MedianOp(), FailCall::GlobalLock, 1},
        FailureCase{"MedianAlloc", RGB24, MedianOp(), FailCall::GlobalAlloc, 1},
        FailureCase{"MedianNewLock", RGB24, MedianOp(), FailCall::GlobalLock, 2}),
    ByName());

class Failures : public OpsTest {};

// A 24-bit record whose gray block cannot be had stays 24-bit, but still
// gets the gray ramp and the flags, and is repainted.
TEST_F(Failures, GrayscaleOf24BitWithoutNewBlockStillTakesTheRamp) {
    for (FailCall call : {FailCall::GlobalAlloc, FailCall::GlobalLock}) {
        ImageRecord image = Picture(RGB24);
        const std::vector<BYTE> bytes = BlockBytes(image);
        const HGLOBAL bits = image.bits;
        // The palette work buffer takes the first allocation and the first lock, and the 24-bit
        // block the second lock, so the gray block is allocation 2 and lock 3.
        w16::FailNth(call, call == FailCall::GlobalAlloc ? 2 : 3);
        w16::RecordUserCalls(true);
        w16::ClearRecordedUserCalls();
        Grayscale(kWindow, image);
        EXPECT_EQ(w16::InjectedFailureCount(), 1u);
        w16::ResetFailures();
        EXPECT_EQ(boxes.size(), 1u);
        // Emptied so that the second pass also finds exactly one box.
        boxes.clear();
        EXPECT_EQ(image.bits, bits);
        EXPECT_EQ(image.bitsPerPixel, 24);
        EXPECT_EQ(BlockBytes(image), bytes);
        EXPECT_EQ(image.grayPalette, 1);
        EXPECT_EQ(image.modified, 1);
        std::vector<PALETTEENTRY> ramp = PaletteOf(image.palette);
        ASSERT_EQ(ramp.size(), 256u);
        EXPECT_EQ(ramp[200].peRed, 200);
        EXPECT_EQ(ramp[200].peFlags, PC_NOCOLLAPSE);
        const auto& calls = w16::RecordedUserCalls();
        // Hourglass, repaint, arrow: unlike the failures above, this one still asks for a repaint
        // because the palette has changed.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1].kind, w16::UserCall::InvalidateRect);
        EXPECT_TRUE(calls[1].erase);
        FreeImage(image);
    }
}

// Gray levels without their palette: the old colours no longer fit, so the
// record is left gray with no palette of its own.
TEST_F(Failures, GrayscaleWhosePaletteIsRefusedKeepsNone) {
    ImageRecord image = Picture(COLOUR8);
    w16::FailNth(FailCall::CreatePalette, 1);
    Grayscale(kWindow, image);
    w16::ResetFailures();
    EXPECT_EQ(boxes.size(), 1u);
    // The bytes are already gray levels when the palette is refused: the pixel at row 0, column 0
    // has gone from index 0 to level 85. The old palette would show those levels in the wrong
    // colours.
    EXPECT_EQ(image.palette, 0);
    EXPECT_EQ(image.grayPalette, 1);
    EXPECT_EQ(image.modified, 1);
    // Entry i of the colour palette was (i, 3i, 255 - i): the mean of index 0.
    EXPECT_EQ(Pixel(image, 0, 0), (0 + 0 + 255) / 3);
    FreeImage(image);
}

// A failed pre-turn is not noticed: the rest of the angle is turned all the
// same, on the unturned picture.
TEST_F(Failures, RotateGoesOnAfterAFailedPreTurn) {
    ImageRecord image = Picture(RGB24);
    ImageRecord expected = Picture(RGB24);
    Rotate(kWindow, 10, 0, expected);
    // Rotate by 100 degrees makes a quarter turn and then turns the remaining 10. The first
    // allocation is the quarter turn's, so only that step fails, and the result must equal a plain
    // turn by 10.
    w16::FailNth(FailCall::GlobalAlloc, 1);
    Rotate(kWindow, 100, 0, image);
    w16::ResetFailures();
    // One box only: the turn's own. The second step finds memory and succeeds.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    EXPECT_EQ(PixelBytes(image), PixelBytes(expected));
    FreeImage(image);
    FreeImage(expected);
}

// A row takes 98,301 bytes, padded to 98,304, and 32,767 such rows make 3,221,127,168 bytes. That
// still fits an unsigned 32-bit size but not a signed one. Resize returns 1 here all the same, so
// its result does not tell whether the picture was resized; the box and the unchanged record do.
TEST_F(Failures, BlockLargerThanMemoryIsRefused) {
    ImageRecord image = Picture(RGB24);
    const HGLOBAL bits = image.bits;
    // 32767 x 32767 x 3 bytes: more than the whole memory.
    EXPECT_EQ(Resize(kWindow, 32767, 32767, 0, 0, image), 1);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(image.bits, bits);
    EXPECT_EQ(image.width, 9);
    EXPECT_EQ(image.modified, 0);
    FreeImage(image);
}

struct FrameCase {
    const char* name;
    Kind kind;
    Operation operation;
    int repaints; // -1: none; 0: without erasing; 1: with erasing
};

class Frame : public OpsTest, public ::testing::WithParamInterface<FrameCase> {};

// Checks the calls an operation makes to the window when nothing fails: hourglass first, arrow
// last, and between them one repaint of the whole window or none. The modified flag must agree
// with the repaint, so an operation that declines its input leaves it at 0.
TEST_P(Frame, HourglassRepaintArrow) {
    ImageRecord image = Picture(GetParam().kind);
    w16::RecordUserCalls(true);
    w16::ClearRecordedUserCalls();
    GetParam().operation(image);
    w16::RecordUserCalls(false);
    EXPECT_TRUE(boxes.empty());
    const auto& calls = w16::RecordedUserCalls();
    const size_t expected = GetParam().repaints < 0 ? 2 : 3;
    // Must stop the test on a wrong count, as front, back and calls[1] are read next.
    ASSERT_EQ(calls.size(), expected);
    EXPECT_EQ(calls.front().kind, w16::UserCall::SetCursor);
    EXPECT_TRUE(calls.front().wait);
    EXPECT_EQ(calls.back().kind, w16::UserCall::SetCursor);
    EXPECT_FALSE(calls.back().wait);
    if (GetParam().repaints >= 0) {
        EXPECT_EQ(calls[1].kind, w16::UserCall::InvalidateRect);
        EXPECT_EQ(calls[1].window, kWindow);
        EXPECT_TRUE(calls[1].wholeArea);
        EXPECT_EQ(calls[1].erase, GetParam().repaints == 1);
        EXPECT_EQ(image.modified, 1);
    } else {
        EXPECT_EQ(image.modified, 0);
    }
    FreeImage(image);
}

// The cases with -1 are inputs the operation declines: a size of 0 by 0, a divisor of 0, or colour
// indices given to a filter. They still show the hourglass and the arrow. An axis of 9 or a turn
// type of 0 is not declined and is repainted like the others.
INSTANTIATE_TEST_SUITE_P(
    Operations, Frame,
    ::testing::Values(
        FrameCase{"Negative", RGB24, NegativeOp(), 1},
        FrameCase{"NegativeColour", COLOUR8, NegativeOp(), 1},
        FrameCase{"Grayscale", RGB24, GrayscaleOp(), 1},
        FrameCase{"Brightness", GRAY8, BrightnessOp(), 1},
        FrameCase{"ContrastColour", COLOUR8, ContrastOp(), 1},
        FrameCase{"Mirror", RGB24, MirrorOp(0), 0},
        FrameCase{"MirrorOtherAxis", RGB24, MirrorOp(9), 0},
        FrameCase{"HalfTurn", RGB24, TurnOp(4), 1}, FrameCase{"QuarterTurn", GRAY8, TurnOp(3), 1},
        FrameCase{"OtherTurn", GRAY8, TurnOp(0), 1}, FrameCase{"Rotate", RGB24, RotateOp(1), 1},
        FrameCase{"Resize", RGB24, ResizeOp(1), 1},
        FrameCase{"ResizeNothing", RGB24,
                  [](ImageRecord& i) { EXPECT_EQ(Resize(kWindow, 0, 0, 1, 0, i), 0); }, -1},
        FrameCase{"Convolve", GRAY8, ConvolveOp(), 1},
        FrameCase{"ConvolveColour", COLOUR8, ConvolveOp(), -1},
        FrameCase{"ConvolveDivisorZero", RGB24,
                  [](ImageRecord& i) { Convolve(kWindow, gaussKernel, 0, 0, i); }, -1},
        FrameCase{"Median", RGB24, MedianOp(), 1},
        FrameCase{"MedianColour", COLOUR8, MedianOp(), -1}),
    ByName());

// The quarter turn runs as a complete operation inside Rotate, so the six calls are Rotate's
// hourglass, the turn's hourglass, repaint and arrow, then Rotate's repaint and arrow. The arrow
// is therefore back before the remaining 10 degrees are turned.
TEST_F(Failures, RotateBeyondARightAngleShowsTheTurnsOwnFrameInside) {
    ImageRecord image = Picture(GRAY8);
    w16::RecordUserCalls(true);
    w16::ClearRecordedUserCalls();
    Rotate(kWindow, 100, 0, image);
    w16::RecordUserCalls(false);
    const auto& calls = w16::RecordedUserCalls();
    ASSERT_EQ(calls.size(), 6u);
    // The entries at 2 and 4 only fill the places of the repaints and are not compared.
    const bool waits[] = {true, true, false, false, false, false};
    const bool repaint[] = {false, false, true, false, true, false};
    for (size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(calls[n].kind == w16::UserCall::InvalidateRect, repaint[n]) << n;
        if (!repaint[n]) {
            EXPECT_EQ(calls[n].wait, waits[n]) << n;
        }
    }
    FreeImage(image);
}

// No operation holds more than the old block and the new one (and the
// palette work buffer where it uses one): each succeeds with exactly that
// much memory left.
struct MemoryCase {
    const char* name;
    Kind kind;
    Operation operation;
    // What the operation may allocate beyond the picture, to the byte. A quarter turn makes 9 x 7
    // into 7 x 9: 21 bytes a row padded to 24, times 9 rows, plus 1 spare byte, is 217. An
    // operation that works in place gets 0.
    DWORD newBytes;
};

class MemoryHeld : public OpsTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryHeld, IsTheOldAndTheNewBlock) {
    ImageRecord image = Picture(GetParam().kind);
    // The limit holds for the whole program, so it is kept here and put back before the checks;
    // otherwise later tests would run short of memory.
    const DWORD limit = w16::GlobalBytesLimit();
    // The picture is already counted in the bytes in use, so one byte more than newBytes held at
    // once makes an allocation fail and brings up the box. An operation that needs less than its
    // figure still passes.
    w16::SetGlobalMemoryLimit(w16::GlobalBytesInUse() + GetParam().newBytes);
    GetParam().operation(image);
    w16::SetGlobalMemoryLimit(limit);
    EXPECT_TRUE(boxes.empty());
    // Shows that the operation did its work, since one that declined the picture would also stay
    // within the limit.
    EXPECT_EQ(image.modified, 1);
    FreeImage(image);
}

// 9 x 7: 24-bit rows of 28 bytes, 8-bit rows of 12.
INSTANTIATE_TEST_SUITE_P(
    Operations, MemoryHeld,
    ::testing::Values(MemoryCase{"Negative", RGB24, NegativeOp(), 0},
                      MemoryCase{"NegativeColour", COLOUR8, NegativeOp(), 1028},
                      MemoryCase{"Grayscale24", RGB24, GrayscaleOp(), 1028 + 12 * 7 + 1},
                      MemoryCase{"GrayscaleColour", COLOUR8, GrayscaleOp(), 1028},
                      MemoryCase{"Mirror", RGB24, MirrorOp(1), 0},
                      MemoryCase{"HalfTurn", RGB24, TurnOp(2), 0},
                      MemoryCase{"QuarterTurn", RGB24, TurnOp(3), 9 * 24 + 1},
                      // 10 degrees: 11 x 9 pixels, rows of 36 bytes.
                      MemoryCase{"Rotate", RGB24, RotateOp(1), 36 * 9},
                      // 20 x 15, rows of 60 bytes.
                      MemoryCase{"Resize", RGB24, ResizeOp(1), 60 * 15 + 1},
                      MemoryCase{"Convolve", RGB24, ConvolveOp(), 28 * 7 + 1},
                      MemoryCase{"Median", GRAY8, MedianOp(), 12 * 7 + 1}),
    ByName());

} // namespace
