// What every image operation does around its work: the hourglass while it
// works, the arrow on every way out, the repaint request at the end, and
// the ending of those that build their result in a new block.
#pragma once

#include "image/image_record.h"
#include "w16/w16.h"

inline void ShowWaitCursor(void) {
    SetCursor(LoadCursor(0, IDC_WAIT));
}

inline void ShowArrowCursor(void) {
    SetCursor(LoadCursor(0, IDC_ARROW));
}

// The whole client area of the window, erased first when the picture's size
// may have changed.
inline void RepaintWindow(HWND window, BOOL erase) {
    InvalidateRect(window, NULL, erase);
}

// A new movable block of bytes for an operation's result, locked, while the
// record's block is locked. When it cannot be had (none holds more than
// 4 GB), nothing is held: the low-memory box is shown, the record's block is
// unlocked, and 0 is returned.
inline HGLOBAL NewPixelBlock(HWND window, const ImageRecord& image, uint64_t bytes,
                             FARPTR& pixels) {
    HGLOBAL bits = bytes > 0xFFFFFFFFu ? 0 : GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes));
    pixels = bits == 0 ? NULLFAR : GlobalLock(bits);
    if (IsNullFar(pixels)) {
        if (bits != 0)
            GlobalFree(bits);
        OutOfMemoryBox(window);
        GlobalUnlock(image.bits);
        return 0;
    }
    return bits;
}

// The new block, locked, replaces the record's, locked too: the old block is
// unlocked and freed, the record takes the new block and its size and is
// marked modified, the window is repainted with erasing, and the new block
// is unlocked.
inline void ReplacePixelBlock(HWND window, ImageRecord& image, HGLOBAL bits, int32_t width,
                              int32_t height) {
    GlobalUnlock(image.bits);
    GlobalFree(image.bits);
    image.bits = bits;
    image.width = int16_t(width);
    image.height = int16_t(height);
    image.modified = 1;
    RepaintWindow(window, TRUE);
    GlobalUnlock(bits);
}
