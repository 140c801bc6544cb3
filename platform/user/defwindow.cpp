// DefWindowProc: what a window does with the messages its procedure leaves
// to the platform: the frame (hit testing, drawing, the caption's boxes,
// moving by the caption), the system keys (Alt, F10, Alt+letter,
// Alt+Space, Alt+F4), WM_SYSCOMMAND, erasing with the class brush, the
// default control colours, closing, cursors and focus on activation. Also
// the vertical scroll bar of the frame.
#include "gdi/colours.h"
#include "gdi/dc.h"
#include "gdi/display.h"
#include "internal/trace.h"
#include "user/cursor.h"
#include "user/menus.h"
#include "user/metrics.h"
#include "user/nonclient.h"
#include "user/window_manager.h"

#include <algorithm>

namespace w16::user {

// Gives windows their default behaviour. Presses on the caption or menus and the system keys
// become WM_SYSCOMMAND messages to the root window, so its own procedure can act first; what it
// passes on comes back here and SysCommand carries it out. Moving, the minimize box and the scroll
// bar are modal: a tracker receives host input and sets done when the gesture ends. Sent messages
// can destroy a window, so trackers keep its handle and look it up again for each input. The
// functions at the end hold the scroll position within its range.
bool AltWasAlone();
void SetWindowRect(Window& w, const Rect& to, bool repaint);

namespace {

// Moving a window: by the caption with the mouse (it follows the pointer
// until the button is released) or from the system menu with the arrow
// keys (8 pixels a press; Enter keeps the place, Esc goes back).
class MoveTracker final : public Tracker {
  public:
    // The window must exist when the tracker is made. The grab offset keeps the same spot under
    // the pointer: a press at (130, 55) on a window at (100, 50) gives (30, 5), so a pointer at
    // (140, 60) puts the corner at (110, 55).
    MoveTracker(HWND window, bool mouse, int x, int y) : window_(window), mouse_(mouse) {
        Window* w = Find(window);
        start_ = w->rect;
        grabX_ = x - w->rect.left;
        grabY_ = y - w->rect.top;
    }
    void Input(const host::HostInput& in) override {
        Window* w = Find(window_);
        if (w == nullptr) {
            done = true;
            return;
        }
        using K = host::HostInput::Kind;
        switch (in.kind) {
        case K::MouseMove:
            if (mouse_)
                MoveTo(*w, in.x - grabX_, in.y - grabY_);
            break;
        case K::ButtonUp:
            // The release carries its own position, so the window ends up there even if no mouse
            // move came just before it. A release ends a keyboard move too, without moving the
            // window.
            if (mouse_)
                MoveTo(*w, in.x - grabX_, in.y - grabY_);
            done = true;
            break;
        case K::ButtonDown:
            // A click ends a keyboard move and leaves the window where the arrow keys put it.
            if (!mouse_)
                done = true;
            break;
        case K::KeyDown:
            if (in.key == VK_RETURN) {
                done = true;
            } else if (in.key == VK_ESCAPE) {
                // Esc works in both modes, since start_ is recorded for either.
                MoveTo(*w, start_.left, start_.top);
                done = true;
            } else if (!mouse_) {
                int dx = in.key == VK_LEFT ? -8 : in.key == VK_RIGHT ? 8 : 0;
                int dy = in.key == VK_UP ? -8 : in.key == VK_DOWN ? 8 : 0;
                if (dx != 0 || dy != 0)
                    MoveTo(*w, w->rect.left + dx, w->rect.top + dy);
            }
            break;
        default:
            break;
        }
    }

  private:
    void MoveTo(Window& w, int x, int y) {
        SetWindowRect(w, Rect::Sized(x, y, w.rect.Width(), w.rect.Height()), true);
    }
    HWND window_;
    bool mouse_;
    Rect start_;
    int grabX_ = 0, grabY_ = 0;
};

// The minimize box looks pressed while the button is held over it; a
// release over it minimizes.
class MinimizeBoxTracker final : public Tracker {
  public:
    // The tracker is made in answer to the press itself, so the box is drawn pressed before any
    // further input arrives.
    explicit MinimizeBoxTracker(HWND window) : window_(window) { Press(true); }
    void Input(const host::HostInput& in) override {
        Window* w = Find(window_);
        if (w == nullptr) {
            done = true;
            return;
        }
        bool over = HitTest(*w, in.x, in.y) == HTMINBUTTON;
        if (in.kind == host::HostInput::Kind::MouseMove) {
            Press(over);
        } else if (in.kind == host::HostInput::Kind::ButtonUp) {
            Press(false);
            done = true;
            // The result for DefWindowProc, which sends SC_MINIMIZE after the loop has ended; a
            // release elsewhere leaves it false and cancels the press.
            released_ = over;
        }
    }
    bool released_ = false;

  private:
    void Press(bool on) {
        Window* w = Find(window_);
        // Mouse moves call this constantly; the frame is redrawn only when the look changes.
        if (w == nullptr || w->captionPressed == on)
            return;
        w->captionPressed = on;
        DrawFrameNow(*w);
    }
    HWND window_;
};

// A press on the scroll bar: an arrow scrolls a line, the track a page, the
// thumb follows the pointer.
class ScrollTracker final : public Tracker {
  public:
    // Arrows and track act once, here at the press, and do not repeat while the button is held.
    // Only a press on the thumb sets thumb_ and makes later moves scroll. The pointer is first
    // made relative to the window's corner, as the bar's parts are.
    ScrollTracker(HWND window, int x, int y) : window_(window) {
        Window* w = Find(window);
        Rect wr = WindowScreenRect(*w);
        int lx = x - wr.left, ly = y - wr.top;
        ScrollBarParts p = VerticalScrollBar(*w);
        if (p.up.Contains(lx, ly)) {
            Send(window, WM_VSCROLL, SB_LINEUP, 0);
        } else if (p.down.Contains(lx, ly)) {
            Send(window, WM_VSCROLL, SB_LINEDOWN, 0);
        } else if (!p.thumb.Empty() && p.thumb.Contains(lx, ly)) {
            thumb_ = true;
            grab_ = ly - p.thumb.top;
        } else if (!p.thumb.Empty() && p.track.Contains(lx, ly)) {
            // Without a thumb there is no above or below to choose a page direction by, so a press
            // on the track does nothing.
            Send(window, WM_VSCROLL, ly < p.thumb.top ? SB_PAGEUP : SB_PAGEDOWN, 0);
        }
    }
    void Input(const host::HostInput& in) override {
        Window* w = Find(window_);
        // The scroll message sent by the constructor may already have destroyed the window.
        if (w == nullptr) {
            done = true;
            return;
        }
        if (thumb_ && (in.kind == host::HostInput::Kind::MouseMove ||
                       in.kind == host::HostInput::Kind::ButtonUp)) {
            // With the window's top at 100 and the thumb's at 40, a press at y 145 gives a grab of
            // 5; a pointer at 165 then asks for the position of a thumb top at 60.
            int pos = ScrollPosForThumb(*w, in.y - WindowScreenRect(*w).top - grab_);
            Send(window_, WM_VSCROLL,
                 in.kind == host::HostInput::Kind::ButtonUp ? SB_THUMBPOSITION : SB_THUMBTRACK,
                 MAKELONG(pos, 0));
        }
        if (in.kind == host::HostInput::Kind::ButtonUp) {
            // Ends arrow and track presses as well as drags, after the final SB_THUMBPOSITION of a
            // drag. It goes by handle, because the send above may have destroyed w.
            Send(window_, WM_VSCROLL, SB_ENDSCROLL, 0);
            done = true;
        }
    }

  private:
    HWND window_;
    bool thumb_ = false;
    int grab_ = 0;
};

// A window without a system menu, or whose menu has no Close item, may be closed. The missing item
// has to be tested for first: its state of -1 has all bits set and would pass for grayed.
bool CloseAllowed(Window& w) {
    if (w.systemMenu == 0)
        return true;
    UINT state = GetMenuState(w.systemMenu, SC_CLOSE, MF_BYCOMMAND);
    return state == UINT(-1) || (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

LRESULT SysCommand(Window& w, WPARAM wParam, LPARAM lParam) {
    HWND h = w.handle;
    // The low four bits carry a hit code, not the command: SC_MOVE | HTCAPTION is 0xF012, which
    // splits into 0xF010 and 2.
    UINT command = wParam & 0xFFF0;
    if (command != SC_KEYMENU && command != SC_MOUSEMENU)
        trace::Line("syscommand").Num("window", h).Num("command", command);
    switch (command) {
    case SC_CLOSE:
        if (CloseAllowed(w))
            Send(h, WM_CLOSE, 0, 0);
        return 0;
    case SC_MOVE: {
        if (IsMinimized(w))
            return 0;
        // Without the caption's hit code the move came from the system menu and is steered by the
        // arrow keys; the coordinates in lParam then do not matter. They are read as signed, so
        // 0xFFF6 is -10, left of the screen.
        bool mouse = (wParam & 0x000F) == HTCAPTION;
        MoveTracker t(h, mouse, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
        if (mouse)
            SetCaptureTo(0);
        // The host's mouse capture lasts just as long as the tracker runs, so these two calls must
        // stay paired around RunTracker.
        gdi::Display::Get().Backend().CaptureMouse(true);
        RunTracker(t);
        gdi::Display::Get().Backend().CaptureMouse(false);
        return 0;
    }
    case SC_MINIMIZE:
        if (w.style & WS_MINIMIZEBOX)
            ShowWindow(h, SW_MINIMIZE);
        return 0;
    case SC_RESTORE:
        ShowWindow(h, SW_RESTORE);
        return 0;
    case SC_KEYMENU: {
        MenuStart s;
        s.kind = MenuStart::Kind::Keyboard;
        // The letter typed with Alt, or 0 when Alt or F10 alone opened the menu.
        s.key = BYTE(lParam);
        RunMenuLoop(h, s);
        return 0;
    }
    case SC_MOUSEMENU: {
        MenuStart s;
        s.kind = MenuStart::Kind::Mouse;
        // A press on the menu bar arrives without a hit code, which tells it from one on the
        // system menu box.
        s.system = (wParam & 0x000F) == HTSYSMENU;
        s.x = int16_t(LOWORD(lParam));
        s.y = int16_t(HIWORD(lParam));
        RunMenuLoop(h, s);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace
} // namespace w16::user

using namespace w16::user;

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_NCHITTEST:
        return HitTest(*w, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
    case WM_NCPAINT:
        DrawFrameNow(*w);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn, but the pair still marks the update region as painted; without it
        // WM_PAINT would keep coming.
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        COLORREF c;
        w16::gdi::DeviceContext* dc = w16::gdi::FindDC(HDC(wParam));
        // Returning 0 reports that the background was not erased, as for a class without a usable
        // brush.
        if (dc == nullptr || !w16::gdi::BrushColour(w->cls->background, c))
            return 0;
        dc->FillClip(c);
        return 1;
    }
    case WM_CTLCOLOR: {
        w16::gdi::DeviceContext* dc = w16::gdi::FindDC(HDC(wParam));
        int kind = HIWORD(lParam);
        if (dc != nullptr) {
            // The text colours go straight into the control's device context, while the brush is
            // the return value.
            dc->textColour = w16::gdi::SystemColour(COLOR_WINDOWTEXT);
            dc->backColour = w16::gdi::SystemColour(COLOR_WINDOW);
        }
        if (kind == CTLCOLOR_SCROLLBAR)
            return w16::gdi::SystemColourBrush(COLOR_SCROLLBAR);
        return w16::gdi::SystemColourBrush(COLOR_WINDOW);
    }
    case WM_SETTEXT:
        // The caption shows the title, so it is redrawn; the text itself is not stored here.
        if (IsTopLevel(*w) && HasCaption(*w) && IsShown(*w))
            DrawFrameNow(*w);
        return TRUE;
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_CLOSE:
        // A program that wants to ask before closing handles WM_CLOSE itself and does not pass it
        // on.
        DestroyWindow(window);
        return 0;
    case WM_SETCURSOR: {
        int hit = int16_t(LOWORD(lParam));
        HCURSOR cursor = hit == HTCLIENT ? w->cls->cursor : LoadCursor(0, IDC_ARROW);
        // A class registered without a cursor gets the arrow in its client area, as the frame
        // does.
        if (hit == HTCLIENT && cursor == 0)
            cursor = LoadCursor(0, IDC_ARROW);
        ShowCursorShape(cursor);
        return TRUE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && IsTopLevel(*w)) {
            // Focus goes back to the control that had it last, provided it still belongs to this
            // window, is shown and is enabled. Otherwise the window takes it, unless it is
            // disabled itself.
            Window* last = Find(w->lastFocus);
            if (last != nullptr && Root(*last) == w && IsShown(*last) &&
                !(last->style & WS_DISABLED))
                SetFocusTo(last->handle);
            else if (!(w->style & WS_DISABLED))
                SetFocusTo(window);
        }
        return 0;
    case WM_NCLBUTTONDOWN: {
        Window* root = Root(*w);
        switch (wParam) {
        case HTCAPTION:
            Send(root->handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
            break;
        case HTSYSMENU:
            Send(root->handle, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, lParam);
            break;
        case HTMENU:
            Send(root->handle, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
            break;
        case HTMINBUTTON: {
            MinimizeBoxTracker t(window);
            RunTracker(t);
            // The command goes out after the tracker's loop, by handle, since w may no longer be
            // valid by then.
            if (t.released_)
                Send(window, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
            break;
        }
        case HTVSCROLL: {
            ScrollTracker t(window, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
            RunTracker(t);
            break;
        }
        default:
            break;
        }
        return 0;
    }
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam is set while Alt is down; F4 without it does not close the window.
        if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29)))
            Send(Root(*w)->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (wParam == VK_RETURN && IsMinimized(*Root(*w)))
            Send(Root(*w)->handle, WM_SYSCOMMAND, SC_RESTORE, 0); // Enter on its icon
        return 0;
    case WM_SYSKEYUP:
        // The menu opens on release, because only then is it known whether Alt was pressed by
        // itself or as part of a combination.
        if ((wParam == VK_MENU && AltWasAlone()) || wParam == VK_F10)
            Send(Root(*w)->handle, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCHAR:
        if (lParam & (LPARAM(1) << 29))
            Send(Root(*w)->handle, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(BYTE(wParam)));
        return 0;
    case WM_SYSCOMMAND:
        return SysCommand(*w, wParam, lParam);
    default:
        return 0;
    }
}

// ------------------------------------------------------- the scroll bar

void SetScrollRange(HWND window, int16_t bar, int16_t minimum, int16_t maximum, BOOL redraw) {
    Window* w = Find(window);
    if (w == nullptr || bar != SB_VERT)
        return;
    w->vscroll.min = minimum;
    // The maximum is raised to the minimum first, as std::clamp needs ordered limits: 10 and 5
    // become 10 to 10. The position then follows the new range, so 40 becomes 20 when the range
    // shrinks to 0 to 20.
    w->vscroll.max = std::max(minimum, maximum);
    w->vscroll.pos = std::clamp(w->vscroll.pos, w->vscroll.min, w->vscroll.max);
    if (redraw && IsShown(*w))
        DrawFrameNow(*w);
}

int16_t SetScrollPos(HWND window, int16_t bar, int16_t position, BOOL redraw) {
    Window* w = Find(window);
    if (w == nullptr || bar != SB_VERT)
        return 0;
    int16_t previous = int16_t(w->vscroll.pos);
    // A position outside the range is stored as the nearest limit, 120 as 100 in a range of 0 to
    // 100. The frame is redrawn only if that changes the stored value.
    w->vscroll.pos = std::clamp<int>(position, w->vscroll.min, w->vscroll.max);
    if (redraw && IsShown(*w) && previous != w->vscroll.pos)
        DrawFrameNow(*w);
    return previous;
}

int16_t GetScrollPos(HWND window, int16_t bar) {
    Window* w = Find(window);
    if (w == nullptr || bar != SB_VERT)
        return 0;
    return int16_t(w->vscroll.pos);
}

void GetScrollRange(HWND window, int16_t bar, int16_t* minimum, int16_t* maximum) {
    Window* w = Find(window);
    // On failure neither output is written, so a caller that cannot rule this out must set both
    // beforehand.
    if (w == nullptr || bar != SB_VERT || minimum == nullptr || maximum == nullptr)
        return;
    *minimum = int16_t(w->vscroll.min);
    *maximum = int16_t(w->vscroll.max);
}
