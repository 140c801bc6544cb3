// Minimised top-level windows as icons on the desktop.
//
// Where the host shows no windows of its own to minimise (headless, the
// page), a minimised top-level window is its class icon with its title
// under it, in a row of cells along the bottom of the screen, left to
// right, each window keeping the cell it took when it was minimised. A
// double click on the cell, Enter while it is the active window, or
// Alt+Tab to it restores the window. Where the host minimises windows
// itself (SDL), none of this applies.
#pragma once

#include "gdi/dc.h"
#include "gdi/region.h"
#include "user/window_manager.h"

namespace w16::user {

// True when minimised windows are shown on the desktop by USER.
bool IconsOnDesktop();

// Gives a window that is being minimised a free cell; takes it back when
// the window is restored or destroyed. Each marks the cell to be painted.
void PlaceIcon(Window& w);
void RemoveIcon(Window& w);

// The screen rectangle of a minimised window's cell (icon and title);
// empty for a window that has none.
Rect IconCell(const Window& w);

// Marks a minimised window's cell to be painted again (its title shows
// whether it is the active window).
void RepaintIcon(const Window& w);

// The minimised window whose cell holds the screen point; 0 for none.
HWND IconAtPoint(int x, int y);

// Paints the cells that meet the DC's clip (the desktop, in screen
// coordinates), over the desktop already painted there.
void PaintIcons(gdi::DeviceContext& dc);

// A press of the left button on a cell: the window becomes the active one;
// the second press of a double click restores it.
void PressIcon(HWND window, int x, int y);

// Alt+Tab: the next top-level window in the order of the screen becomes
// the active one, restored when it is minimised. False when there is none
// to go to.
bool SwitchToNextWindow();

} // namespace w16::user
