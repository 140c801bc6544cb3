// Mirroring and quarter turns.
//
// Pixel (r, c), row r in block order (row 0 is the bottom line on the
// screen) and column c, starts at r * S + c * bpp. Each row, or for a
// quarter turn each whole block, is resolved once through HugeSpan, with the
// far-pointer check of all its bytes, and the pixel kernels move the bytes.
#include "ops/mirror.h"

#include "ops/bands.h"
#include "ops/operation_frame.h"
#include "ops/pixel_kernels.h"

#include <algorithm>

namespace {

#define TURN_BAND_COLUMNS 256

// The pixels of row r, without its fill bytes.
BYTE* RowPixels(FARPTR pixels, DWORD r, DWORD stride, DWORD rowBytes) {
    return HugeSpan(pixels, r * stride, rowBytes, w16::FarAccess::ReadWrite);
}

// Row r changes places with row height - 1 - r, all S bytes of each. Each
// band of pairs of rows goes to a core of its own, the one that has both
// rows of its pairs from the pass before.
void FlipRows(FARPTR pixels, DWORD height, DWORD stride) {
    ForEachPairedBand(int32_t(height), int64_t(stride), [&](int32_t first, int32_t last) {
        for (DWORD r = DWORD(first); r < DWORD(last) && r < height / 2; ++r)
            SwapBytes(RowPixels(pixels, r, stride, stride),
                      RowPixels(pixels, height - 1 - r, stride, stride), stride);
    });
}

void ReverseRows(FARPTR pixels, DWORD width, DWORD height, DWORD stride, DWORD bpp) {
    if (width <= 1)
        return;
    ForEachBand(int32_t(height), int64_t(stride), [&](int32_t first, int32_t last) {
        for (DWORD r = DWORD(first); r < DWORD(last); ++r)
            ReversePixels(RowPixels(pixels, r, stride, width * bpp), width, bpp);
    });
}

// Pixel (r, c) changes places with (height - 1 - r, width - 1 - c); an odd
// middle row is reversed in itself.
void HalfTurn(FARPTR pixels, DWORD width, DWORD height, DWORD stride, DWORD bpp) {
    if (width == 0)
        return;
    ForEachPairedBand(int32_t(height), int64_t(stride), [&](int32_t first, int32_t last) {
        for (DWORD r = DWORD(first); r < DWORD(last); ++r) {
            BYTE* row = RowPixels(pixels, r, stride, width * bpp);
            if (r == height - 1 - r)
                ReversePixels(row, width, bpp);
            else
                SwapReversedPixels(row, RowPixels(pixels, height - 1 - r, stride, width * bpp),
                                   width, bpp);
        }
    });
}

// Copies every pixel into the turned block, whose rows are the old columns:
// old pixel (r, c) goes to new row width - 1 - c, column r for a turn
// clockwise, and to new row c, column height - 1 - r for one
// counter-clockwise. Both blocks are resolved once as whole spans.
void TurnIntoBlock(FARPTR from, FARPTR to, int16_t type, DWORD width, DWORD height, DWORD stride,
                   DWORD bpp) {
    if (width == 0 || height == 0)
        return;
    const DWORD turnedStride = DWORD(RowBytes(int32_t(height * bpp)));
    const BYTE* source =
        HugeSpan(from, 0, (height - 1) * stride + width * bpp, w16::FarAccess::Read);
    BYTE* turned =
        HugeSpan(to, 0, (width - 1) * turnedStride + height * bpp, w16::FarAccess::Write);
    const bool clockwise = type == TURN_CLOCKWISE;
    BYTE* origin = clockwise ? turned + (width - 1) * turnedStride : turned + (height - 1) * bpp;
    const ptrdiff_t turnedStep = clockwise ? -ptrdiff_t(turnedStride) : ptrdiff_t(turnedStride);
    const ptrdiff_t pixelStep = clockwise ? ptrdiff_t(bpp) : -ptrdiff_t(bpp);
    // Bands of old columns write new rows of their own, whole: bands of old
    // rows would each write a run of every new row, and where the new rows
    // are not a multiple of a cache line apart, two bands' runs meet in one
    // line, which then goes from core to core (four threads, 1920 x 1080 x
    // 8 bits took as long as one). A band is whole groups of
    // TURN_BAND_COLUMNS columns, so that the kernel's tiles stay whole.
    const DWORD groups = (width + TURN_BAND_COLUMNS - 1) / TURN_BAND_COLUMNS;
    ForEachBand(int32_t(groups), int64_t(TURN_BAND_COLUMNS) * height * bpp,
                [&](int32_t first, int32_t last) {
                    const DWORD low = DWORD(first) * TURN_BAND_COLUMNS;
                    const DWORD high = std::min(width, DWORD(last) * TURN_BAND_COLUMNS);
                    TurnPixels(source + size_t(low) * bpp, stride, height, high - low,
                               origin + ptrdiff_t(low) * turnedStep, turnedStep, pixelStep, bpp);
                });
}

} // namespace

void Mirror(HWND window, int16_t axis, ImageRecord& image) {
    ShowWaitCursor();
    FARPTR pixels = GlobalLock(image.bits);
    if (IsNullFar(pixels)) {
        OutOfMemoryBox(window);
        ShowArrowCursor();
        return;
    }
    const DWORD bpp = DWORD(BytesPerPixel(image));
    const DWORD width = DWORD(image.width);
    const DWORD height = DWORD(image.height);
    const DWORD stride = DWORD(RowBytes(int32_t(image.width) * int32_t(bpp)));
    if (axis == MIRROR_HORIZONTAL_LINE)
        FlipRows(pixels, height, stride);
    else if (axis == MIRROR_VERTICAL_LINE)
        ReverseRows(pixels, width, height, stride, bpp);
    GlobalUnlock(image.bits);
    image.modified = 1;
    RepaintWindow(window, FALSE);
    ShowArrowCursor();
}

void QuarterTurn(HWND window, int16_t type, ImageRecord& image) {
    ShowWaitCursor();
    FARPTR pixels = GlobalLock(image.bits);
    if (IsNullFar(pixels)) {
        OutOfMemoryBox(window);
        ShowArrowCursor();
        return;
    }
    const DWORD bpp = DWORD(BytesPerPixel(image));
    const DWORD width = DWORD(image.width);
    const DWORD height = DWORD(image.height);
    const DWORD stride = DWORD(RowBytes(int32_t(image.width) * int32_t(bpp)));
    if (type == TURN_HALF || type == TURN_HALF_AGAIN) {
        HalfTurn(pixels, width, height, stride, bpp);
    } else if (type == TURN_CLOCKWISE || type == TURN_COUNTERCLOCKWISE) {
        const DWORD turnedStride = DWORD(RowBytes(int32_t(height * bpp)));
        FARPTR turned;
        HGLOBAL turnedBits = NewPixelBlock(window, image, width * turnedStride + 1, turned);
        if (turnedBits == 0) {
            ShowArrowCursor();
            return;
        }
        TurnIntoBlock(pixels, turned, type, width, height, stride, bpp);
        ReplacePixelBlock(window, image, turnedBits, int32_t(height), int32_t(width));
        ShowArrowCursor();
        return;
    }
    GlobalUnlock(image.bits);
    image.modified = 1;
    RepaintWindow(window, TRUE);
    ShowArrowCursor();
}
