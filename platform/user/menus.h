// Menus: menu objects (bar and popups), the menu bar in a window's frame,
// popup menu windows, the system menu, and the modal loop that runs while a
// menu is open (keyboard and mouse).
#pragma once

#include "gdi/dc.h"
#include "user/window_manager.h"

namespace w16::user {

bool IsMenuPopup(const Window& w);
void AttachMenu(HMENU menu, HWND window); // the menu bar of a window
void DetachMenu(HMENU menu, HWND window); // the window goes: its menu goes with it

// The menu bar inside a window's frame (window coordinates) and its items.
Rect MenuBarRect(const Window& w);
std::vector<Rect> MenuBarItemRects(const Window& w); // window coordinates
void DrawMenuBar(const Window& w, gdi::DeviceContext& dc);

HMENU SystemMenuOf(Window& w);

// How a menu loop begins.
struct MenuStart {
    enum class Kind { Keyboard, Mouse } kind = Kind::Keyboard;
    unsigned char key = 0; // Keyboard: 0 (Alt or F10 alone), ' ' (the system menu) or a mnemonic
    bool system = false;   // Mouse: the system-menu box was pressed
    int x = 0, y = 0;      // Mouse: where, in screen coordinates
};
void RunMenuLoop(HWND window, const MenuStart& start);

void RegisterMenuClass();

} // namespace w16::user
