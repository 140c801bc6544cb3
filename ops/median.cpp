// The median filter.
//
// Every pixel with four direct neighbours, channel by channel, through
// MedianOfFive.
#include "ops/median.h"

#include "ops/convolve.h"
#include "ops/operation_frame.h"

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
