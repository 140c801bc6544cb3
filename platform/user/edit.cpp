// "Edit": the multi-line text box as the program uses it: read-only, its
// text wrapped at its width ("\r\n" ends a line; a word too long for a
// line is broken), a vertical scroll bar (WS_VSCROLL) with arrows and a
// thumb, and keyboard scrolling while it has the focus (Up and Down a line,
// Page Up and Page Down a page less one line, Home and End to the top and
// the bottom). A press gives it the focus. Typing does not change the text
// (the program never edits one); no caret is drawn.
#include "gdi/font.h"
#include "internal/trace.h"
#include "user/controls.h"
#include "user/draw.h"
#include "user/metrics.h"

#include <algorithm>

namespace w16::user {
namespace {

// Shows a window's text as wrapped lines and scrolls through them by whole lines. Layout wraps the
// text into the per-window state on creation, resizing and new text; Paint then draws from those
// stored lines, starting at the first visible one. Keys, scroll bar messages and EM_LINESCROLL all
// end in ScrollTo, which keeps the first line within range and the scroll bar in step with it.
// Wrapped lines, not the line ends in the text, are the unit of every count and position.
struct EditState : ControlState {
    std::vector<std::string> lines;
    int first = 0;
};

EditState& StateOf(Window& w) {
    return ControlStateOf<EditState>(w);
}

// Counts whole lines only, but at least 1, so that a very low box can still be scrolled.
int VisibleLines(const Window& w) {
    return std::max(1, ClientLocalRect(w).Height() / gdi::kSystemFont.height);
}

// The largest allowed first line, which puts the last line at the bottom: 20 lines with 6 visible
// give 14. When all lines fit it is 0.
int LastFirst(Window& w) {
    return std::max(0, int(StateOf(w).lines.size()) - VisibleLines(w));
}

void Layout(Window& w) {
    EditState& st = StateOf(w);
    int width = ClientLocalRect(w).Width() - 2 * metrics::kEditMargin;
    // The wrap width must stay positive even when the box is narrower than its two margins.
    st.lines = WrapText(w.text, std::max(width, 1), true);
    // Must follow the wrapping: a wider box can give fewer lines, and the old first line could
    // then lie beyond the new end.
    st.first = std::clamp(st.first, 0, LastFirst(w));
    if (w.style & WS_VSCROLL) {
        w.vscroll.min = 0;
        w.vscroll.max = LastFirst(w);
        w.vscroll.pos = st.first;
        InvalidateFrame(w);
    }
    Invalidate(w, Region(ClientLocalRect(w)), false, false);
}

// Callers may pass a line out of range, such as first - 1 at the top; it is clamped here. When
// nothing changes it returns before tracing or repainting.
void ScrollTo(HWND window, int line) {
    Window* w = Find(window);
    if (w == nullptr)
        return;
    EditState& st = StateOf(*w);
    line = std::clamp(line, 0, LastFirst(*w));
    if (line == st.first)
        return;
    st.first = line;
    w->vscroll.pos = line;
    trace::Line("scroll").Num("window", window).Num("id", w->id).Num("line", line);
    InvalidateFrame(*w);
    Invalidate(*w, Region(ClientLocalRect(*w)), false, false);
}

void Paint(Window& w, gdi::DeviceContext& dc) {
    EditState& st = StateOf(w);
    ControlColours colours = AskColours(w, dc, CTLCOLOR_EDIT);
    Rect r = ClientLocalRect(w);
    dc.Fill(r, colours.hasBrush ? colours.brush : colours.back);
    // Text is drawn through a copy with a narrower clip, so it stays out of the side margins,
    // while the fill above uses the full context and covers them.
    gdi::DeviceContext inside = dc;
    inside.ClipTo(
        Rect{r.left + metrics::kEditMargin, r.top, r.right - metrics::kEditMargin, r.bottom});
    int y = 0;
    // Only whole lines are shown.
    for (std::size_t i = std::size_t(st.first);
         i < st.lines.size() && y + gdi::kSystemFont.height <= r.bottom; ++i) {
        DrawLine(inside, metrics::kEditMargin, y, st.lines[i], colours.text);
        y += gdi::kSystemFont.height;
    }
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_CREATE:
        Layout(*w);
        return 0;
    case WM_SIZE:
        Layout(*w);
        return 0;
    case WM_SETTEXT:
        // New text starts at the top. Layout reads w.text, so the new text has to be in the window
        // before this message is handled.
        StateOf(*w).first = 0;
        Layout(*w);
        return TRUE;
    case WM_PAINT:
        PaintControl(window, Paint);
        return 0;
    // Paint fills the whole client area itself, so the background is reported as already erased.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        if (Focus() != window)
            SetFocusTo(window);
        return 0;
    case WM_KEYDOWN: {
        // One line of the old page stays in view: with 6 visible lines a page moves 5. The lower
        // bound of 1 keeps paging working in a box of one or two lines.
        int page = std::max(1, VisibleLines(*w) - 1);
        int first = StateOf(*w).first;
        switch (wParam) {
        case VK_UP:
            ScrollTo(window, first - 1);
            break;
        case VK_DOWN:
            ScrollTo(window, first + 1);
            break;
        case VK_PRIOR:
            ScrollTo(window, first - page);
            break;
        case VK_NEXT:
            ScrollTo(window, first + page);
            break;
        case VK_HOME:
            ScrollTo(window, 0);
            break;
        case VK_END:
            ScrollTo(window, LastFirst(*w));
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_VSCROLL: {
        int page = std::max(1, VisibleLines(*w) - 1);
        int first = StateOf(*w).first;
        switch (wParam) {
        case SB_LINEUP:
            ScrollTo(window, first - 1);
            break;
        case SB_LINEDOWN:
            ScrollTo(window, first + 1);
            break;
        case SB_PAGEUP:
            ScrollTo(window, first - page);
            break;
        case SB_PAGEDOWN:
            ScrollTo(window, first + page);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // The thumb position needs no conversion, because Layout sets the scroll range to 0 up
            // to LastFirst, in lines.
            ScrollTo(window, int16_t(LOWORD(lParam)));
            break;
        case SB_TOP:
            ScrollTo(window, 0);
            break;
        case SB_BOTTOM:
            ScrollTo(window, LastFirst(*w));
            break;
        default:
            break;
        }
        return 0;
    }
    case EM_SETREADONLY:
        if (wParam)
            w->style |= ES_READONLY;
        else
            w->style &= ~DWORD(ES_READONLY);
        return TRUE;
    case EM_GETLINECOUNT:
        // Reports at least 1 even while no lines are stored, unlike EditLineCount, which gives the
        // stored number.
        return LRESULT(std::max<std::size_t>(1, StateOf(*w).lines.size()));
    case EM_GETFIRSTVISIBLELINE:
        return StateOf(*w).first;
    case EM_LINESCROLL:
        // The low word is a signed number of lines: negative scrolls up.
        ScrollTo(window, StateOf(*w).first + int16_t(LOWORD(lParam)));
        return TRUE;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_ENABLE:
        Invalidate(*w, Region(ClientLocalRect(*w)), false, false);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void RegisterEditClass() {
    WindowClass c;
    // EditLineCount and EditFirstLine compare against this exact spelling; change them together.
    c.name = "Edit";
    c.proc = EditProc;
    c.cursor = LoadCursor(0, IDC_IBEAM);
    c.system = true;
    AddClass(c);
}

} // namespace w16::user
