// What every image operation does around its work: the hourglass while it
// works, the arrow on every way out, and the repaint request at the end.
#pragma once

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
