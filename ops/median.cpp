// The median filter.
//
// The five samples of a channel byte at offset o fill slots 0 to 4: the row
// below on the screen (o - rowStride), left (o - b), centre (o), right
// (o + b) and the row above (o + rowStride). Passes of compare-and-exchange
// over the slot pairs (0, 1), (2, 3), (1, 2), (3, 4) sort them; slot 2 then
// holds the median.
#include "ops/median.h"

#include "ops/convolve.h"
#include "ops/operation_frame.h"

namespace {

#define MEDIAN_SLOTS 5
#define MAX_SORT_PASSES 4

// Puts the smaller value first; counts an exchange. Branch-free, as the
// order of noisy samples cannot be predicted.
inline void CompareExchange(int32_t& a, int32_t& b, int32_t& exchanges) {
    const int32_t low = a < b ? a : b;
    const int32_t high = a < b ? b : a;
    exchanges += a > b;
    a = low;
    b = high;
}

} // namespace

void MedianOfFive(FARPTR source, FARPTR dest, DWORD offset, int32_t rowStride,
                  int32_t bytesPerPixel) {
    const DWORD up = DWORD(rowStride);
    const DWORD side = DWORD(bytesPerPixel);
    const DWORD first = offset - up;
    const DWORD last = offset + up;
    int32_t slot[MEDIAN_SLOTS];
    if ((first >> 16) == (last >> 16)) {
        // All five in one piece: one resolved address serves them.
        const BYTE* below = HugeBytes(source, first, 2 * up + 1, w16::FarAccess::Read);
        slot[0] = below[0];
        slot[1] = below[up - side];
        slot[2] = below[up];
        slot[3] = below[up + side];
        slot[4] = below[2 * up];
    } else {
        slot[0] = GetPixelByte(source, first);
        slot[1] = GetPixelByte(source, offset - side);
        slot[2] = GetPixelByte(source, offset);
        slot[3] = GetPixelByte(source, offset + side);
        slot[4] = GetPixelByte(source, last);
    }
    for (int32_t pass = 0; pass < MAX_SORT_PASSES; ++pass) {
        int32_t exchanges = 0;
        CompareExchange(slot[0], slot[1], exchanges);
        CompareExchange(slot[2], slot[3], exchanges);
        CompareExchange(slot[1], slot[2], exchanges);
        CompareExchange(slot[3], slot[4], exchanges);
        if (exchanges == 0)
            break;
    }
    PutPixelByte(dest, offset, BYTE(slot[2]));
}

void MedianFilter(HWND window, ImageRecord& image) {
    ShowWaitCursor();
    const int32_t b = BytesPerPixel(image);
    const int32_t W = image.width;
    const int32_t H = image.height;
    const int32_t stride = RowBytes(W * b);
    // Too small for one pixel with four neighbours, or palette indices.
    if (W < 3 || H < 3 || (b == 1 && image.grayPalette == 0)) {
        ShowArrowCursor();
        return;
    }
    FARPTR source = GlobalLock(image.bits);
    if (IsNullFar(source)) {
        OutOfMemoryBox(window);
        ShowArrowCursor();
        return;
    }
    const DWORD rowBytes = DWORD(stride) * DWORD(H);
    HGLOBAL filteredBits = rowBytes == 0xFFFFFFFFu ? 0 : GlobalAlloc(GMEM_MOVEABLE, rowBytes + 1);
    FARPTR dest = filteredBits == 0 ? NULLFAR : GlobalLock(filteredBits);
    if (IsNullFar(dest)) {
        if (filteredBits != 0)
            GlobalFree(filteredBits);
        OutOfMemoryBox(window);
        GlobalUnlock(image.bits);
        ShowArrowCursor();
        return;
    }
    ZeroFill(dest, rowBytes);
    for (DWORD y = 1; y + 1 < DWORD(H); ++y) {
        for (DWORD x = 1; x + 1 < DWORD(W); ++x) {
            const DWORD o = y * DWORD(stride) + x * DWORD(b);
            for (int32_t k = 0; k < b; ++k)
                MedianOfFive(source, dest, o + DWORD(k), stride, b);
        }
    }

    GlobalUnlock(image.bits);
    GlobalFree(image.bits);
    image.bits = filteredBits;
    image.modified = 1;
    RepaintWindow(window, TRUE);
    GlobalUnlock(filteredBits);
    ShowArrowCursor();
}
