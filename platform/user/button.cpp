// "Button": push buttons and default push buttons in the Windows 3.1 look.
//
// A black outline with its corners left out (two lines thick for the
// default button), two lines of highlight on the top and left and two of
// shadow on the bottom and right, the text centred; pressed, the face
// loses its bevel for a line of shadow and the text moves one pixel down
// and right; the focus is a dotted rectangle around the text; a disabled
// button's text is gray. A click (press and release over it) or Space,
// when it has the focus, sends WM_COMMAND with its id and BN_CLICKED to
// its parent. A press gives it the focus.
#include "gdi/font.h"
#include "internal/trace.h"
#include "user/controls.h"
#include "user/draw.h"

namespace w16::user {
namespace {

struct ButtonState : ControlState {
    bool pressed = false;  // drawn pressed
    bool tracking = false; // the mouse button went down on it
    bool space = false;    // Space went down while it had the focus
};

ButtonState& StateOf(Window& w) {
    return ControlStateOf<ButtonState>(w);
}

bool IsDefault(const Window& w) {
    return (w.style & 0x0F) == BS_DEFPUSHBUTTON;
}

void Paint(Window& w, gdi::DeviceContext& dc) {
    ButtonState& st = StateOf(w);
    Rect r = ClientLocalRect(w);
    if (r.Width() < 4 || r.Height() < 4)
        return;
    ControlColours colours = AskColours(w, dc, CTLCOLOR_BTN);
    const COLORREF outline = Sys(COLOR_WINDOWFRAME);
    // The corners show what lies behind the button.
    COLORREF back = colours.hasBrush ? colours.brush : Sys(COLOR_WINDOW);
    dc.Pixel(r.left, r.top, back);
    dc.Pixel(r.right - 1, r.top, back);
    dc.Pixel(r.left, r.bottom - 1, back);
    dc.Pixel(r.right - 1, r.bottom - 1, back);
    dc.HLine(r.left + 1, r.right - 1, r.top, outline);        // outline, top
    dc.HLine(r.left + 1, r.right - 1, r.bottom - 1, outline); // outline, bottom
    dc.VLine(r.left, r.top + 1, r.bottom - 1, outline);       // outline, left
    dc.VLine(r.right - 1, r.top + 1, r.bottom - 1, outline);  // outline, right
    Rect face{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (IsDefault(w)) {
        dc.Frame(face, outline); // the default button's second line
        face = Rect{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
    }
    int shift = 0;
    if (st.pressed) {
        PressedFace(dc, face);
        shift = 1;
    } else {
        RaisedFace(dc, face, 2, 2, true);
    }
    std::string label = w.text;
    int width = MnemonicTextWidth(label);
    int x = r.left + (r.Width() - width) / 2 + shift;
    int y = r.top + (r.Height() - gdi::kSystemFont.height) / 2 + shift;
    gdi::DeviceContext inside = dc;
    inside.ClipTo(Rect{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1});
    bool enabled = (w.style & WS_DISABLED) == 0;
    DrawMnemonicText(inside, x, y, label, enabled ? Sys(COLOR_BTNTEXT) : Sys(COLOR_GRAYTEXT));
    if (Focus() == w.handle && enabled)
        FocusRectangle(inside, Rect{x - 2, y, x + width + 2, y + gdi::kSystemFont.height},
                       Sys(COLOR_BTNTEXT));
}

void Redraw(HWND window) {
    if (Window* w = Find(window)) {
        Invalidate(*w, Region(ClientLocalRect(*w)), false, false);
        UpdateWindow(window);
    }
}

void SetPressed(HWND window, bool on) {
    Window* w = Find(window);
    if (w == nullptr || StateOf(*w).pressed == on)
        return;
    StateOf(*w).pressed = on;
    Redraw(window);
}

void Clicked(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return;
    trace::Line("button").Num("window", window).Num("id", w->id).Text("text", w->text);
    HWND parent = w->parent;
    WORD id = w->id;
    Send(parent, WM_COMMAND, id, MAKELONG(window, BN_CLICKED));
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_PAINT:
        PaintControl(window, Paint);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers everything
    case WM_LBUTTONDOWN:
        if (Focus() != window)
            SetFocusTo(window);
        if ((w = Find(window)) == nullptr || (w->style & WS_DISABLED))
            return 0;
        StateOf(*w).tracking = true;
        SetCaptureTo(window);
        SetPressed(window, true);
        return 0;
    case WM_MOUSEMOVE:
        if (StateOf(*w).tracking) {
            Rect r = ClientLocalRect(*w);
            SetPressed(window, r.Contains(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))));
        }
        return 0;
    case WM_LBUTTONUP:
        if (StateOf(*w).tracking) {
            StateOf(*w).tracking = false;
            ReleaseCaptureNow();
            Rect r = ClientLocalRect(*w);
            bool inside = r.Contains(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
            SetPressed(window, false);
            if (inside)
                Clicked(window);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && !StateOf(*w).space) {
            StateOf(*w).space = true;
            SetPressed(window, true);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && StateOf(*w).space) {
            StateOf(*w).space = false;
            SetPressed(window, false);
            Clicked(window);
        }
        return 0;
    case WM_SETFOCUS:
        Redraw(window);
        return 0;
    case WM_KILLFOCUS: {
        ButtonState& st = StateOf(*w);
        st.space = false;
        if (st.tracking) {
            st.tracking = false;
            ReleaseCaptureNow();
        }
        st.pressed = false;
        Redraw(window);
        return 0;
    }
    case WM_ENABLE:
    case WM_SETTEXT:
        Redraw(window);
        return message == WM_SETTEXT ? TRUE : 0;
    case WM_GETDLGCODE:
        return IsDefault(*w) ? DLGC_DEFPUSHBUTTON | DLGC_BUTTON
                             : DLGC_UNDEFPUSHBUTTON | DLGC_BUTTON;
    case BM_SETSTYLE:
        w->style = (w->style & ~DWORD(0x0F)) | (wParam & 0x0F);
        if (LOWORD(lParam))
            Redraw(window);
        return 0;
    case BM_SETSTATE:
        SetPressed(window, wParam != 0);
        return 0;
    case BM_GETSTATE:
        return (StateOf(*w).pressed ? 0x0004 : 0) | (Focus() == window ? 0x0008 : 0);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void RegisterButtonClass() {
    WindowClass c;
    c.name = "Button";
    c.proc = ButtonProc;
    c.cursor = LoadCursor(0, IDC_ARROW);
    c.system = true;
    AddClass(c);
}

} // namespace w16::user
