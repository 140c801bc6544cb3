// The non-client area of a window: frame, caption with the system-menu box
// and the minimize box, menu bar and vertical scroll bar; drawing and hit
// testing.
#pragma once

#include "gdi/dc.h"
#include "user/window_manager.h"

namespace w16::user {

// Draws every non-client part; dc has its origin at the window's top left.
void PaintNonClient(Window& w, gdi::DeviceContext& dc);

// The HT* code of a screen point.
int HitTest(const Window& w, int x, int y);

// Parts in window coordinates.
Rect CaptionRect(const Window& w); // the caption bar (without boxes)
Rect SystemBoxRect(const Window& w);
Rect MinimizeBoxRect(const Window& w);

// The vertical scroll bar and its parts, in window coordinates.
struct ScrollBarParts {
    Rect bar, up, down, track, thumb; // thumb empty when there is nothing to scroll
};
ScrollBarParts VerticalScrollBar(const Window& w);
// The scroll position a thumb placed with its top at y (window coordinates) stands for.
int ScrollPosForThumb(const Window& w, int thumbTop);

} // namespace w16::user
