// "Static": text controls (SS_LEFT, SS_CENTER, SS_RIGHT) and icons
// (SS_ICON). Text: "\r\n" ends a line, words wrap at the control's width
// (a word wider than the control stands alone and is cut), tabs move to the
// next multiple of 8 average character widths; lines below the bottom are
// cut. The background and text colours come from the parent's WM_CTLCOLOR.
// An icon control shows the icon its text names (a program's icon
// resource) at its top left and takes the icon's size.
#include "gdi/display.h"
#include "gdi/font.h"
#include "user/controls.h"
#include "user/cursor.h"
#include "user/draw.h"
#include "user/metrics.h"

namespace w16::user {
namespace {

struct StaticState : ControlState {
    HICON icon = 0;
};

StaticState& StateOf(Window& w) {
    return ControlStateOf<StaticState>(w);
}

int Kind(const Window& w) {
    return int(w.style & 0x0F);
}

void Paint(Window& w, gdi::DeviceContext& dc) {
    ControlColours colours = AskColours(w, dc, CTLCOLOR_STATIC);
    Rect r = ClientLocalRect(w);
    dc.Fill(r, colours.hasBrush ? colours.brush : colours.back);
    if (Kind(w) == SS_ICON) {
        DrawIconAt(dc, 0, 0, StateOf(w).icon);
        return;
    }
    COLORREF ink = (w.style & WS_DISABLED) ? Sys(COLOR_GRAYTEXT) : colours.text;
    int y = 0;
    for (const std::string& line : WrapText(w.text, r.Width(), false)) {
        if (y >= r.bottom)
            break;
        int width = LineWidth(line);
        int x = Kind(w) == SS_CENTER  ? (r.Width() - width) / 2
                : Kind(w) == SS_RIGHT ? r.Width() - width
                                      : 0;
        DrawLine(dc, x, y, line, ink);
        y += gdi::kSystemFont.height;
    }
}

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_CREATE:
        if (Kind(*w) == SS_ICON) {
            StateOf(*w).icon = LoadIcon(0, w->text.c_str());
            w->rect =
                Rect::Sized(w->rect.left, w->rect.top, metrics::kIconSize, metrics::kIconSize);
        }
        return 0;
    case WM_PAINT:
        PaintControl(window, Paint);
        return 0;
    case WM_SETTEXT:
        if (Kind(*w) == SS_ICON)
            StateOf(*w).icon = LoadIcon(0, w->text.c_str());
        Invalidate(*w, Region(ClientLocalRect(*w)), true, false);
        return TRUE;
    case WM_ENABLE:
        Invalidate(*w, Region(ClientLocalRect(*w)), true, false);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void RegisterStaticClass() {
    WindowClass c;
    c.name = "Static";
    c.proc = StaticProc;
    c.cursor = LoadCursor(0, IDC_ARROW);
    c.system = true;
    AddClass(c);
}

ControlColours AskColours(Window& control, gdi::DeviceContext& dc, int kind) {
    HWND parent = control.parent != 0 ? control.parent : control.handle;
    HBRUSH brush = HBRUSH(Send(parent, WM_CTLCOLOR, dc.self, MAKELONG(control.handle, kind)));
    ControlColours c{dc.textColour, dc.backColour, dc.backColour, false};
    COLORREF b;
    c.hasBrush = gdi::BrushColour(brush, b);
    if (c.hasBrush)
        c.brush = b;
    return c;
}

void RegisterMenuClass();
void RegisterMessageBoxClass();
void RegisterButtonClass();
void RegisterEditClass();

void RegisterControlClasses() {
    RegisterButtonClass();
    RegisterEditClass();
    RegisterStaticClass();
}

void PaletteChanged(HWND byWindow) {
    // Every top-level window hears that the system palette changed.
    std::vector<HWND> tops = TopLevels();
    for (HWND h : tops)
        Send(h, WM_PALETTECHANGED, byWindow, 0);
}

void RegisterSystemClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    gdi::SetUserHooks(gdi::UserHooks{IsForegroundWindow, PaletteChanged});
    gdi::Display::Get().SetChangeHook([] {
        RepaintEverything();
        SyncHostWindows();
    });
    RepaintEverything(); // the desktop shows from the start
    RegisterControlClasses();
    RegisterMenuClass();
    RegisterMessageBoxClass();
}

} // namespace w16::user
