// Free rotation.
//
// Block coordinates: column x from the left, row y in memory order (row 0 is
// the bottom line on the screen, so y grows upward as displayed). An angle
// beyond a right angle first loses whole quarter or half turns through
// QuarterTurn; the rest, 0..90 degrees, is turned by walking the destination
// rows with 16.16 source positions measured from the source centre. Floating
// point serves only the set-up of sizes, corners and steps.
#include "ops/rotate.h"

#include "ops/mirror.h"
#include "ops/operation_frame.h"

#include <cmath>
#include <numbers>

namespace {

#define MAX_SIDE 32767

// The result size and the 16.16 walk of a free rotation by 0..90 degrees.
struct RotationWalk {
    int64_t newWidth, newHeight;
    int64_t colStepX, colStepY; // per destination column
    int64_t rowStepX, rowStepY; // per destination row
    int64_t startX, startY;     // destination pixel (0, 0)
};

// Rounds to the nearest integer, halves away from zero.
int64_t RoundHalfAway(double v) {
    return int64_t(std::round(v));
}

RotationWalk SetUpRotation(int32_t width, int32_t height, int32_t degrees) {
    const double W = width;
    const double H = height;
    const double hw = (width + 1) / 2;
    const double hh = (height + 1) / 2;
    const double theta = (degrees / 180.0) * std::numbers::pi;
    const double c = std::cos(theta);
    const double s = std::sin(theta);

    RotationWalk walk;
    walk.newWidth = int64_t((std::fabs(W * c) + std::fabs(H * s)) + 1);
    walk.newHeight = int64_t((std::fabs(W * s) + std::fabs(H * c)) + 1);

    // Source positions of destination pixel (0, 0) and of the destination
    // points (newWidth, 0) and (0, newHeight), which lies at (-bx, -by).
    const int64_t ax = RoundHalfAway(hw - (W * c) * c);
    const int64_t ay = RoundHalfAway(-hh - (W * c) * s);
    const int64_t bx = RoundHalfAway(hw + (H * c) * s);
    const int64_t by = RoundHalfAway(hh - (H * c) * c);

    // Multiplied by 65536 first, then divided with truncation toward zero.
    walk.colStepX = (bx - ax) * 65536 / walk.newWidth;
    walk.colStepY = (by - ay) * 65536 / walk.newWidth;
    walk.rowStepX = (-bx - ax) * 65536 / walk.newHeight;
    walk.rowStepY = (-by - ay) * 65536 / walk.newHeight;
    walk.startX = ax * 65536;
    walk.startY = ay * 65536;
    return walk;
}

// The source picture as the walk reads it.
struct RotationSource {
    FARPTR pixels;
    int64_t width, height;
    DWORD stride;
    int64_t hw, hh; // the centre, half sizes rounded up
};

// One destination row by nearest sampling, from the position (X, Y) of its
// first pixel. The pixel width is a constant, so the bytes of a pixel need
// no loop of their own. What the loop reads is held in locals: the byte
// stores could otherwise change it for all the compiler knows, and it would
// be read again after every store.
template <DWORD BPP>
void NearestRow(const RotationSource& s, FARPTR dest, DWORD to, DWORD width, int64_t X, int64_t Y,
                const RotationWalk& walk) {
    const FARPTR pixels = s.pixels;
    const uint64_t columns = uint64_t(s.width);
    const uint64_t rows = uint64_t(s.height);
    const DWORD stride = s.stride;
    const int64_t hw = s.hw;
    const int64_t hh = s.hh;
    const int64_t stepX = walk.colStepX;
    const int64_t stepY = walk.colStepY;
    for (DWORD j = 0; j < width; ++j, to += BPP, X += stepX, Y += stepY) {
        // Truncation toward zero: the centre column and row each serve a
        // band two pixels wide. Below 0 is far above the sizes unsigned.
        const int64_t sx = X / 65536 + hw;
        const int64_t sy = Y / 65536 + hh;
        if (uint64_t(sx) < columns && uint64_t(sy) < rows) {
            const DWORD from = DWORD(sy) * stride + DWORD(sx) * BPP;
            for (DWORD k = 0; k < BPP; ++k)
                PutPixelByte(dest, to + k, GetPixelByte(pixels, from + k));
        } else {
            for (DWORD k = 0; k < BPP; ++k)
                PutPixelByte(dest, to + k, 0);
        }
    }
}

// The BPP channel bytes of a pixel whose samples cross a piece boundary,
// each sample resolved on its own.
template <DWORD BPP>
[[gnu::noinline]] void SampleAcrossPieces(FARPTR pixels, FARPTR dest, DWORD from, DWORD to,
                                          DWORD stride, int32_t X, int32_t Y) {
    for (DWORD k = 0; k < BPP; ++k)
        PutPixelByte(dest, to + k,
                     BilinearSample(pixels, from + k, int32_t(BPP), int32_t(stride), X, Y));
}

// One destination row by bilinear sampling. The four samples of each
// channel come from the piece resolved for the pixel's bytes, or one by one
// where they cross a piece boundary. The loop's values are held in locals
// as in NearestRow.
template <DWORD BPP>
void BilinearRow(const RotationSource& s, SampledPiece& piece, FARPTR dest, DWORD to, DWORD width,
                 int64_t X, int64_t Y, const RotationWalk& walk) {
    // Only pictures of at least 2 x 2 have a position inside.
    if (s.width < 2 || s.height < 2) {
        for (DWORD t = 0; t < width * BPP; ++t)
            PutPixelByte(dest, to + t, 0);
        return;
    }
    const FARPTR pixels = s.pixels;
    const uint64_t lastColumn = uint64_t(s.width - 2);
    const uint64_t lastRow = uint64_t(s.height - 2);
    const DWORD stride = s.stride;
    const DWORD extent = stride + 2 * BPP - 1;
    const int64_t stepX = walk.colStepX;
    const int64_t stepY = walk.colStepY;
    // The centre is added to the positions once: the arithmetic shift of a
    // position moved by whole pixels moves its integer part by as many and
    // keeps its fraction.
    X += s.hw * 65536;
    Y += s.hh * 65536;
    for (DWORD j = 0; j < width; ++j, to += BPP, X += stepX, Y += stepY) {
        const int64_t sx = X >> 16;
        const int64_t sy = Y >> 16;
        if (uint64_t(sx) <= lastColumn && uint64_t(sy) <= lastRow) {
            const DWORD from = DWORD(sy) * stride + DWORD(sx) * BPP;
            const BYTE* at = SampledBytes(piece, from, extent);
            if (at == nullptr) [[unlikely]] {
                SampleAcrossPieces<BPP>(pixels, dest, from, to, stride, int32_t(X), int32_t(Y));
                continue;
            }
            const int32_t fx = Fraction(int32_t(X));
            const int32_t fy = Fraction(int32_t(Y));
            for (DWORD k = 0; k < BPP; ++k)
                PutPixelByte(dest, to + k, BilinearWeigh(at + k, BPP, stride, fx, fy));
        } else {
            for (DWORD k = 0; k < BPP; ++k)
                PutPixelByte(dest, to + k, 0);
        }
    }
}

} // namespace

void Rotate(HWND window, int16_t angle, WORD bilinear, ImageRecord& image) {
    ShowWaitCursor();
    const DWORD b = DWORD(BytesPerPixel(image));

    int32_t n = angle;
    while (n < 0)
        n += 360;
    while (n > 360)
        n -= 360;

    if (image.width <= 0 || image.height <= 0) {
        ShowArrowCursor();
        return;
    }

    int16_t preTurn = 0;
    if (n > 270) {
        preTurn = TURN_COUNTERCLOCKWISE;
        n -= 270;
    } else if (n > 180) {
        preTurn = TURN_HALF_AGAIN;
        n -= 180;
    } else if (n > 90) {
        preTurn = TURN_CLOCKWISE;
        n -= 90;
    }

    // A result with a side beyond 16 bits is refused before anything is
    // turned, so the record stays as it was.
    const bool exchanges = preTurn == TURN_CLOCKWISE || preTurn == TURN_COUNTERCLOCKWISE;
    const RotationWalk planned = SetUpRotation(exchanges ? image.height : image.width,
                                               exchanges ? image.width : image.height, n);
    if (planned.newWidth > MAX_SIDE || planned.newHeight > MAX_SIDE) {
        ShowArrowCursor();
        return;
    }

    // The pre-turn is not checked: when it fails for want of memory (it says
    // so itself) the rest of the angle is still turned.
    if (preTurn != 0)
        QuarterTurn(window, preTurn, image);

    const int32_t W = image.width;
    const int32_t H = image.height;
    const DWORD sourceStride = DWORD(RowBytes(W * int32_t(b)));
    const int64_t hw = (W + 1) / 2;
    const int64_t hh = (H + 1) / 2;

    // After a failed pre-turn the sizes are still the unturned ones.
    const RotationWalk walk = SetUpRotation(W, H, n);
    if (walk.newWidth > MAX_SIDE || walk.newHeight > MAX_SIDE) {
        ShowArrowCursor();
        return;
    }
    const DWORD newWidth = DWORD(walk.newWidth);
    const DWORD newHeight = DWORD(walk.newHeight);
    const DWORD newStride = DWORD(RowBytes(int32_t(newWidth * b)));
    const uint64_t newBytes = uint64_t(newStride) * newHeight;

    FARPTR source = GlobalLock(image.bits);
    if (IsNullFar(source)) {
        OutOfMemoryBox(window);
        ShowArrowCursor();
        return;
    }
    HGLOBAL turnedBits = newBytes > 0xFFFFFFFFu ? 0 : GlobalAlloc(GMEM_MOVEABLE, DWORD(newBytes));
    FARPTR dest = turnedBits == 0 ? NULLFAR : GlobalLock(turnedBits);
    if (IsNullFar(dest)) {
        if (turnedBits != 0)
            GlobalFree(turnedBits);
        OutOfMemoryBox(window);
        GlobalUnlock(image.bits);
        ShowArrowCursor();
        return;
    }

    const RotationSource from = {source, W, H, sourceStride, hw, hh};
    SampledPiece piece = NoSampledPiece(source);
    int64_t rowX = walk.startX;
    int64_t rowY = walk.startY;
    for (DWORD i = 0; i < newHeight; ++i) {
        if (bilinear && b == 3)
            BilinearRow<3>(from, piece, dest, i * newStride, newWidth, rowX, rowY, walk);
        else if (bilinear)
            BilinearRow<1>(from, piece, dest, i * newStride, newWidth, rowX, rowY, walk);
        else if (b == 3)
            NearestRow<3>(from, dest, i * newStride, newWidth, rowX, rowY, walk);
        else
            NearestRow<1>(from, dest, i * newStride, newWidth, rowX, rowY, walk);
        rowX += walk.rowStepX;
        rowY += walk.rowStepY;
    }

    GlobalUnlock(image.bits);
    GlobalFree(image.bits);
    image.bits = turnedBits;
    image.width = int16_t(newWidth);
    image.height = int16_t(newHeight);
    image.modified = 1;
    RepaintWindow(window, TRUE);
    GlobalUnlock(turnedBits);
    ShowArrowCursor();
}
