// Mirroring and quarter turns.
//
// Pixel (r, c), row r in block order (row 0 is the bottom line on the
// screen) and column c, starts at r * S + c * bpp. Every byte moves singly
// through the pixel-byte accessors, so rows may cross 64 KB pieces freely.
#include "ops/mirror.h"

#include "ops/operation_frame.h"

namespace {

// Exchanges the BPP bytes of two pixels.
template <DWORD BPP> void SwapPixels(FARPTR pixels, DWORD first, DWORD second) {
    for (DWORD j = 0; j < BPP; ++j)
        SwapPixelBytes(pixels, pixels, first + j, second + j);
}

void FlipRows(FARPTR pixels, DWORD height, DWORD stride) {
    for (DWORD r = 0; r < height / 2; ++r) {
        const DWORD low = r * stride;
        const DWORD high = (height - 1 - r) * stride;
        FOUR_BYTES_A_STEP
        for (DWORD k = 0; k < stride; ++k)
            SwapPixelBytes(pixels, pixels, low + k, high + k);
    }
}

// Reverses the pixels of one row; the fill bytes stay.
template <DWORD BPP> void ReverseRow(FARPTR pixels, DWORD row, DWORD width, DWORD stride) {
    DWORD left = row * stride;
    DWORD right = left + (width - 1) * BPP;
    for (DWORD k = 0; k < width / 2; ++k, left += BPP, right -= BPP)
        SwapPixels<BPP>(pixels, left, right);
}

// Pixel (r, c) changes places with (height - 1 - r, width - 1 - c); an odd
// middle row is reversed in itself.
template <DWORD BPP> void HalfTurn(FARPTR pixels, DWORD width, DWORD height, DWORD stride) {
    for (DWORD r = 0; r < height / 2; ++r) {
        DWORD first = r * stride;
        DWORD second = (height - 1 - r) * stride + (width - 1) * BPP;
        for (DWORD c = 0; c < width; ++c, first += BPP, second -= BPP)
            SwapPixels<BPP>(pixels, first, second);
    }
    if (height % 2 != 0)
        ReverseRow<BPP>(pixels, height / 2, width, stride);
}

// Copies every pixel into the turned block, whose rows are the old columns.
// The copy goes in tiles of 4 old columns by 64 old rows: the tile's four
// new rows each take a run of 64 pixels, whole cache lines, and the 64 old
// rows' lines stay cached for the next four columns even where the row
// strides are multiples of 4 KB and meet in the same cache sets (as at 4096
// pixels wide, where square tiles of 64 ran four times slower). Every pixel
// is copied exactly once either way. Along an old row the new place moves
// by one new row, down for a turn clockwise and up for one
// counter-clockwise.
template <DWORD BPP>
void TurnIntoBlock(FARPTR from, FARPTR to, int16_t type, DWORD width, DWORD height, DWORD stride) {
    const DWORD turnedStride = DWORD(RowBytes(int32_t(height * BPP)));
    const bool clockwise = type == TURN_CLOCKWISE;
    const DWORD step = clockwise ? DWORD(0) - turnedStride : turnedStride;
    const DWORD tileRows = 64;
    const DWORD tileColumns = 4;
    for (DWORD r0 = 0; r0 < height; r0 += tileRows) {
        const DWORD r1 = height - r0 < tileRows ? height : r0 + tileRows;
        for (DWORD c0 = 0; c0 < width; c0 += tileColumns) {
            const DWORD c1 = width - c0 < tileColumns ? width : c0 + tileColumns;
            for (DWORD r = r0; r < r1; ++r) {
                DWORD source = r * stride + c0 * BPP;
                DWORD dest = clockwise ? (width - 1 - c0) * turnedStride + r * BPP
                                       : c0 * turnedStride + (height - 1 - r) * BPP;
                for (DWORD c = c0; c < c1; ++c, source += BPP, dest += step)
                    for (DWORD j = 0; j < BPP; ++j)
                        CopyPixelByte(from, to, source + j, dest + j);
            }
        }
    }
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
    if (axis == MIRROR_HORIZONTAL_LINE) {
        FlipRows(pixels, height, stride);
    } else if (axis == MIRROR_VERTICAL_LINE) {
        for (DWORD r = 0; r < height; ++r) {
            if (bpp == 3)
                ReverseRow<3>(pixels, r, width, stride);
            else
                ReverseRow<1>(pixels, r, width, stride);
        }
    }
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
        if (bpp == 3)
            HalfTurn<3>(pixels, width, height, stride);
        else
            HalfTurn<1>(pixels, width, height, stride);
    } else if (type == TURN_CLOCKWISE || type == TURN_COUNTERCLOCKWISE) {
        const DWORD turnedStride = DWORD(RowBytes(int32_t(height * bpp)));
        HGLOBAL turnedBits = GlobalAlloc(GMEM_MOVEABLE, width * turnedStride + 1);
        FARPTR turned = turnedBits == 0 ? NULLFAR : GlobalLock(turnedBits);
        if (IsNullFar(turned)) {
            if (turnedBits != 0)
                GlobalFree(turnedBits);
            OutOfMemoryBox(window);
            GlobalUnlock(image.bits);
            ShowArrowCursor();
            return;
        }
        if (bpp == 3)
            TurnIntoBlock<3>(pixels, turned, type, width, height, stride);
        else
            TurnIntoBlock<1>(pixels, turned, type, width, height, stride);
        GlobalUnlock(image.bits);
        GlobalFree(image.bits);
        image.bits = turnedBits;
        image.width = int16_t(height);
        image.height = int16_t(width);
    }
    GlobalUnlock(image.bits);
    image.modified = 1;
    RepaintWindow(window, TRUE);
    ShowArrowCursor();
}
