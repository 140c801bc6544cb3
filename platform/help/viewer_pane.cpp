// The pane of the help viewer: the topic drawn in whole lines, its links
// followed by the mouse and its keys.
#include "help/viewer.h"

#include "internal/platform_client.h"

namespace w16::helpviewer {
namespace {

// BeginPaint and EndPaint run even without a topic; otherwise the area would stay invalid and
// WM_PAINT would keep coming.
void PaintPane(HWND window) {
    PAINTSTRUCT ps;
    client::Canvas dc(BeginPaint(window, &ps));
    if (dc.Ok() && viewer.topic != nullptr) {
        LayOutIfNeeded();
        RECT rc;
        GetClientRect(window, &rc);
        dc.Fill(RECT{0, 0, rc.right, rc.bottom}, client::SystemColour(COLOR_WINDOW));
        int dx = kMargin;
        // Turns layout positions into pane positions. With a scroll of 40, a run at y 60 is drawn
        // at 8 - 40 + 60 = 28.
        int dy = kMargin - viewer.scroll;
        bool focused = GetFocus() == window;
        // Only whole lines are drawn: the one that does not fit at the
        // bottom is the first of the next page.
        for (const help::Run& r : viewer.layout.runs) {
            int y = r.y + dy;
            // Tested with the layout position r.y, not the shifted y.
            if (!Whole(r.y))
                continue;
            COLORREF colour = r.link >= 0 ? kLinkColour : client::SystemColour(COLOR_WINDOWTEXT);
            dc.Text(r.x + dx, y, r.text, colour);
            // The underline is as wide as the measured text and lies just under its baseline.
            if (r.link >= 0)
                dc.HLine(r.x + dx, r.x + dx + Measure(r.text), y + client::kAscent + 1, colour);
        }
        // A rule under the title.
        if (viewer.scroll == 0)
            dc.HLine(dx, rc.right - kMargin, kLine + dy + 2, client::SystemColour(COLOR_BTNSHADOW));
        // A link broken over several lines has a box for each, so each whole one gets its own
        // rectangle, a pixel wider on both sides.
        if (focused && viewer.marked >= 0)
            for (const help::Box& b : viewer.layout.links[std::size_t(viewer.marked)].boxes)
                if (Whole(b.top))
                    dc.FocusRectangle(RECT{int16_t(b.left + dx - 1), int16_t(b.top + dy),
                                           int16_t(b.right + dx + 1), int16_t(b.bottom + dy)},
                                      client::SystemColour(COLOR_WINDOWTEXT));
    }
    EndPaint(window, &ps);
}

} // namespace

LRESULT PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintPane(window);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The rectangle around the marked link is drawn only with the focus, so gaining or losing
        // it needs a repaint.
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN: {
        // The reverse of the shift in PaintPane: with a scroll of 40, a click at y 28 gives 28 - 8
        // + 40 = 60. The casts to int16_t keep coordinates left of or above the pane negative.
        int x = int(int16_t(LOWORD(lParam))) - kMargin;
        int y = int(int16_t(HIWORD(lParam))) - kMargin + viewer.scroll;
        // Looked up before the focus moves, so the link is the one in the layout that was clicked.
        int link = help::LinkAt(viewer.layout, x, y);
        SetFocus(window);
        if (link >= 0)
            Follow(viewer.layout.links[std::size_t(link)].target);
        return 0;
    }
    case WM_KEYDOWN: {
        switch (wParam) {
        case VK_UP:
            ScrollLineUp();
            break;
        case VK_DOWN:
            ScrollLineDown();
            break;
        case VK_PRIOR:
            ScrollPageUp();
            break;
        case VK_NEXT:
            ScrollPageDown();
            break;
        case VK_HOME:
            SetScroll(0);
            break;
        case VK_END:
            SetScroll(MaxScroll());
            break;
        case VK_RETURN:
            // marked is -1 when no link is marked, for example just after ShowTopic, and Enter
            // then does nothing.
            if (viewer.marked >= 0)
                Follow(viewer.layout.links[std::size_t(viewer.marked)].target);
            break;
        default:
            // Keys the pane has no use for go on to the default handling.
            return DefWindowProc(window, message, wParam, lParam);
        }
        return 0;
    }
    case WM_VSCROLL: {
        // wParam is the scroll code; only the thumb codes use lParam as well.
        switch (wParam) {
        case SB_LINEUP:
            ScrollLineUp();
            break;
        case SB_LINEDOWN:
            ScrollLineDown();
            break;
        case SB_PAGEUP:
            ScrollPageUp();
            break;
        case SB_PAGEDOWN:
            ScrollPageDown();
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The thumb's position is in the low word of lParam and is taken as layout pixels, the
            // unit of viewer.scroll. Tracking uses the same path, so the text moves along while
            // the thumb is dragged.
            SetScroll(int(int16_t(LOWORD(lParam))));
            break;
        case SB_TOP:
            SetScroll(0);
            break;
        case SB_BOTTOM:
            SetScroll(MaxScroll());
            break;
        default:
            break;
        }
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace w16::helpviewer
