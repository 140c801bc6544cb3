// Free rotation.
//
// Block coordinates: column x from the left, row y in memory order (row 0 is
// the bottom line on the screen, so y grows upward as displayed). An angle
// beyond a right angle first loses whole quarter or half turns through
// QuarterTurn; the rest, 0..90 degrees, is turned by walking the destination
// rows with 16.16 source positions measured from the source centre. Floating
// point serves only the set-up of sizes, corners and steps.
#include "ops/rotate.h"

#include "ops/bands.h"
#include "ops/mirror.h"
#include "ops/operation_frame.h"
#include "ops/pixel_kernels.h"
#include "ops/rotate_kernels.h"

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

// The destination as the walk writes it: the rows of one band.
struct RotationDest {
    BYTE* rows; // host address of destination row first
    DWORD stride;
    DWORD width;
    DWORD first, last; // destination rows of the band
    // The new block is too large to stay in the caches: each stretch is
    // made in a buffer of the band and copied past them.
    bool streaming;
};

// The destination is walked in tiles of a few rows by long stretches. A
// destination row crosses the source diagonally, touching a cache line in
// every source row it passes; the next rows pass the same lines again, a
// pixel further on, so they are walked while those lines are still cached.
// The stretches are cut at TILE_COLUMNS pixels, which bounds the lines one
// stretch touches however wide the picture. (Small square tiles touch fewer
// lines, but of many source rows at once; at 4096 x 4096 they ran two to
// three times slower.)
// Every pixel's source position is exactly the start of the walk plus its
// row's steps and its column's steps, in 64 bits or in 32 where the whole
// stretch fits, so it is the same whatever tile or band the pixel falls in.
#define TILE_ROWS 8
#define TILE_COLUMNS 2048

// The source position of destination pixel (i, j): the start plus i row
// steps plus j column steps, exactly the sum of the steps walked to it.
inline void PositionOf(const RotationWalk& walk, int64_t i, int64_t j, int64_t& X, int64_t& Y) {
    X = walk.startX + i * walk.rowStepX + j * walk.colStepX;
    Y = walk.startY + i * walk.rowStepY + j * walk.colStepY;
}

// The destination rows of one band, tile by tile, each tile's rows one
// stretch at a time.
void RotateBand(const RotationSource& s, const RotationDest& d, const RotationWalk& walk,
                bool bilinear) {
    alignas(64) BYTE staged[TILE_COLUMNS * 3];
    const DWORD b = s.bytesPerPixel;
    for (DWORD top = d.first; top < d.last; top += TILE_ROWS) {
        const DWORD bottom = d.last - top < TILE_ROWS ? d.last : top + TILE_ROWS;
        for (DWORD left = 0; left < d.width; left += TILE_COLUMNS) {
            const DWORD count = d.width - left < TILE_COLUMNS ? d.width - left : TILE_COLUMNS;
            for (DWORD i = top; i < bottom; ++i) {
                BYTE* to = d.rows + uint64_t(i - d.first) * d.stride + uint64_t(left) * b;
                BYTE* into = d.streaming ? staged : to;
                int64_t X, Y;
                PositionOf(walk, i, left, X, Y);
                if (bilinear)
                    RotateBilinearStretch(s, into, count, X, Y, walk.colStepX, walk.colStepY);
                else
                    RotateNearestStretch(s, into, count, X, Y, walk.colStepX, walk.colStepY);
                if (d.streaming)
                    StreamBytes(to, staged, count * b);
            }
        }
    }
    if (d.streaming)
        FlushStreams();
}

// The walk over the whole destination, in bands over the cores. Each band
// resolves and checks its own destination rows once.
void RotateRows(const RotationSource& s, FARPTR dest, DWORD newStride, DWORD newWidth,
                DWORD newHeight, bool bilinear, const RotationWalk& walk) {
    ForEachBand(int32_t(newHeight), 2 * int64_t(newStride), [&](int32_t first, int32_t last) {
        const DWORD rows = DWORD(last - first);
        RotationDest d;
        d.rows = HugeSpan(dest, DWORD(first) * newStride, rows * newStride, w16::FarAccess::Write);
        d.stride = newStride;
        d.width = newWidth;
        d.first = DWORD(first);
        d.last = DWORD(last);
        d.streaming = uint64_t(newStride) * newHeight > STREAMING_BYTES;
        RotateBand(s, d, walk, bilinear);
    });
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
    FARPTR dest;
    HGLOBAL turnedBits = NewPixelBlock(window, image, newBytes, dest);
    if (turnedBits == 0) {
        ShowArrowCursor();
        return;
    }

    // The source's rows are checked once; every position read lies inside
    // them by the walk's own bounds test.
    const BYTE* sourceBytes = HugeSpan(source, 0, sourceStride * DWORD(H), w16::FarAccess::Read);
    const RotationSource from = {sourceBytes, W, H, sourceStride, b, hw, hh};
    if (newHeight > 0 && newStride > 0)
        RotateRows(from, dest, newStride, newWidth, newHeight, bilinear != 0, walk);

    ReplacePixelBlock(window, image, turnedBits, newWidth, newHeight);
    ShowArrowCursor();
}
