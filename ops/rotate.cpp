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
#include <cstdlib>
#include <cstring>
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

// A source that fits the caches is walked where it lies, in tiles of a few
// destination rows by long stretches. A destination row crosses the source
// diagonally, touching a cache line in every source row it passes; the next
// rows pass the same lines again, a pixel further on, so they are walked
// while those lines are still cached. The stretches are cut at TILE_COLUMNS
// pixels, which bounds the lines one stretch touches however wide the
// picture.
// Every pixel's source position is exactly the start of the walk plus its
// row's steps and its column's steps, in 64 bits or in 32 where the whole
// stretch fits, so it is the same whatever tile or band the pixel falls in.
#define TILE_ROWS 8
#define TILE_COLUMNS 2048

// A larger source is walked in square destination tiles, each from a copy
// of the part of the source its pixels read. Walked in place, a tile reads
// a slanted strip of many source rows, and rows a power of two apart fall
// on the same few cache sets, so they evict one another (at 8192 x 8192 the
// cost per pixel nearly doubled); the copy's rows are short and packed, and
// the tile's reads stay in the nearest caches.
#define STAGED_SOURCE_BYTES (1u << 20)
#define STAGED_TILE 256

// The source position of destination pixel (i, j): the start plus i row
// steps plus j column steps, exactly the sum of the steps walked to it.
inline void PositionOf(const RotationWalk& walk, int64_t i, int64_t j, int64_t& X, int64_t& Y) {
    X = walk.startX + i * walk.rowStepX + j * walk.colStepX;
    Y = walk.startY + i * walk.rowStepY + j * walk.colStepY;
}

// One stretch of destination row i from column left on, count pixels.
void RotateStretch(const RotationSource& s, const RotationDest& d, const RotationWalk& walk,
                   bool bilinear, DWORD i, DWORD left, DWORD count, BYTE* staged) {
    const DWORD b = s.bytesPerPixel;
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

// The destination rows of one band, tile by tile, each tile's rows one
// stretch at a time, read from the source where it lies.
void RotateBandInPlace(const RotationSource& s, const RotationDest& d, const RotationWalk& walk,
                       bool bilinear, BYTE* staged) {
    for (DWORD top = d.first; top < d.last; top += TILE_ROWS) {
        const DWORD bottom = d.last - top < TILE_ROWS ? d.last : top + TILE_ROWS;
        for (DWORD left = 0; left < d.width; left += TILE_COLUMNS) {
            const DWORD count = d.width - left < TILE_COLUMNS ? d.width - left : TILE_COLUMNS;
            for (DWORD i = top; i < bottom; ++i)
                RotateStretch(s, d, walk, bilinear, i, left, count, staged);
        }
    }
}

// The source columns (or rows) that position P reads along one axis, with
// centre h: the base pixel of either sampling, and the neighbour after it.
// Positions are linear in the pixel and both samplings round monotonically,
// so a tile's extremes lie at its corners.
inline void ReadSpan(int64_t P, int64_t h, int64_t& low, int64_t& high) {
    const int64_t below = (P + h * 65536) >> 16; // bilinear
    const int64_t toward = P / 65536 + h;        // nearest, toward zero
    low = below < toward ? below : toward;
    high = (below > toward ? below : toward) + 1;
}

// The largest part of the source that one square tile reads: its side's
// steps along each axis, and the neighbours.
inline int64_t StagedSide(int64_t colStep, int64_t rowStep) {
    const int64_t a = colStep < 0 ? -colStep : colStep;
    const int64_t r = rowStep < 0 ? -rowStep : rowStep;
    return ((a + r) * (STAGED_TILE - 1)) / 65536 + 4;
}

// The destination rows of one band in square tiles, each walked from a copy
// of the source rectangle its pixels read, cut to the picture. Positions
// outside the picture lie outside the copy too, and those inside it within
// it: the copy's centre moves by the rectangle's corner, whole pixels, so
// every position reads the same bytes and is inside or outside as before.
void RotateBandStaged(const RotationSource& s, const RotationDest& d, const RotationWalk& walk,
                      bool bilinear, BYTE* staged, BYTE* copy, int64_t copyWidth,
                      int64_t copyHeight) {
    const DWORD b = s.bytesPerPixel;
    for (DWORD top = d.first; top < d.last; top += STAGED_TILE) {
        const DWORD bottom = d.last - top < STAGED_TILE ? d.last : top + STAGED_TILE;
        for (DWORD left = 0; left < d.width; left += STAGED_TILE) {
            const DWORD count = d.width - left < STAGED_TILE ? d.width - left : STAGED_TILE;
            int64_t xs[4], ys[4];
            PositionOf(walk, top, left, xs[0], ys[0]);
            PositionOf(walk, top, left + count - 1, xs[1], ys[1]);
            PositionOf(walk, bottom - 1, left, xs[2], ys[2]);
            PositionOf(walk, bottom - 1, left + count - 1, xs[3], ys[3]);
            int64_t x0, x1, y0, y1;
            ReadSpan(xs[0], s.hw, x0, x1);
            ReadSpan(ys[0], s.hh, y0, y1);
            for (int c = 1; c < 4; ++c) {
                int64_t lo, hi;
                ReadSpan(xs[c], s.hw, lo, hi);
                x0 = lo < x0 ? lo : x0;
                x1 = hi > x1 ? hi : x1;
                ReadSpan(ys[c], s.hh, lo, hi);
                y0 = lo < y0 ? lo : y0;
                y1 = hi > y1 ? hi : y1;
            }
            x0 = x0 < 0 ? 0 : x0;
            y0 = y0 < 0 ? 0 : y0;
            x1 = x1 > s.width - 1 ? s.width - 1 : x1;
            y1 = y1 > s.height - 1 ? s.height - 1 : y1;
            RotationSource part = s;
            if (x0 <= x1 && y0 <= y1 && x1 - x0 < copyWidth && y1 - y0 < copyHeight) {
                part.width = x1 - x0 + 1;
                part.height = y1 - y0 + 1;
                part.stride = uint32_t(RowBytes(int32_t(part.width * b)));
                part.hw = s.hw - x0;
                part.hh = s.hh - y0;
                part.bytes = copy;
                const size_t used = size_t(part.width) * b;
                for (int64_t r = 0; r < part.height; ++r) {
                    BYTE* row = copy + uint64_t(r) * part.stride;
                    std::memcpy(row, s.bytes + uint64_t(y0 + r) * s.stride + uint64_t(x0) * b,
                                used);
                    std::memset(row + used, 0, part.stride - used);
                }
            }
            // A tile that reads no pixel of the picture, or more than the
            // copy holds, reads the source where it lies.
            for (DWORD i = top; i < bottom; ++i)
                RotateStretch(part, d, walk, bilinear, i, left, count, staged);
        }
    }
}

// The destination rows of one band.
void RotateBand(const RotationSource& s, const RotationDest& d, const RotationWalk& walk,
                bool bilinear) {
    alignas(64) BYTE staged[TILE_COLUMNS * 3];
    BYTE* copy = nullptr;
    int64_t copyWidth = 0, copyHeight = 0;
    if (uint64_t(s.stride) * uint64_t(s.height) > STAGED_SOURCE_BYTES) {
        copyWidth = StagedSide(walk.colStepX, walk.rowStepX);
        copyHeight = StagedSide(walk.colStepY, walk.rowStepY);
        copyWidth = copyWidth < s.width ? copyWidth : s.width;
        copyHeight = copyHeight < s.height ? copyHeight : s.height;
        // Without memory for the copy the band is walked in place.
        copy = static_cast<BYTE*>(std::malloc(
            size_t(RowBytes(int32_t(copyWidth * s.bytesPerPixel))) * size_t(copyHeight)));
    }
    if (copy != nullptr) {
        // A tile's stretches are short: they are written where they go, to
        // be completed by the next tiles while their lines are cached,
        // never streamed past the caches line by partial line.
        RotationDest direct = d;
        direct.streaming = false;
        RotateBandStaged(s, direct, walk, bilinear, staged, copy, copyWidth, copyHeight);
    } else
        RotateBandInPlace(s, d, walk, bilinear, staged);
    std::free(copy);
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
