// The predefined controls: "Button" (push buttons), "Edit" (multi-line,
// read-only, word-wrapped, with a vertical scroll bar) and "Static"
// (left, right, centred text; icon).
#pragma once

#include "gdi/dc.h"
#include "user/window_manager.h"

namespace w16::user {

void RegisterControlClasses();

// The colours a control draws with, as its parent's WM_CTLCOLOR gives them.
struct ControlColours {
    COLORREF text;
    COLORREF back;
    COLORREF brush;
    bool hasBrush;
};
ControlColours AskColours(Window& control, gdi::DeviceContext& dc, int kind);

} // namespace w16::user
