// The non-client area in the Windows 3.1 manner.
//
// Frame: one black line (a thin border) or a modal frame (black line, two
// lines of the caption colour, black line). Caption: the active or inactive
// caption colour with the title centred, the system-menu box at its left
// (a bar with a shadow) and the minimize box at its right (a raised box
// with a down arrow), each cut off by a black line. Menu bar: menu colour,
// a black line under it. Scroll bar: arrows in raised boxes, a gray track,
// a raised thumb.
#include "user/nonclient.h"

#include "gdi/font.h"
#include "user/draw.h"
#include "user/menus.h"
#include "user/metrics.h"

#include <algorithm>

namespace w16::user {
namespace {

bool Lit(const Window& w) {
    Window* root = Root(const_cast<Window&>(w));
    HWND active = ::w16::user::Active();
    if (root->handle == active)
        return true;
    // A popup menu leaves its owner's caption lit.
    Window* a = Find(active);
    return a != nullptr && a->owner == root->handle && IsMenuPopup(*a);
}

void PaintFrame(const Window& w, gdi::DeviceContext& dc) {
    Rect all{0, 0, w.rect.Width(), w.rect.Height()};
    int f = FrameThickness(w);
    if (f == 0)
        return;
    dc.Frame(all, Sys(COLOR_WINDOWFRAME));
    if (f == metrics::kModalFrame) {
        COLORREF band = Lit(w) ? Sys(COLOR_ACTIVECAPTION) : Sys(COLOR_INACTIVECAPTION);
        dc.Frame(Rect{1, 1, all.right - 1, all.bottom - 1}, band);
        dc.Frame(Rect{2, 2, all.right - 2, all.bottom - 2}, band);
        dc.Frame(Rect{3, 3, all.right - 3, all.bottom - 3}, Sys(COLOR_WINDOWFRAME));
    }
}

void PaintSystemBox(const Window& w, gdi::DeviceContext& dc, bool lit) {
    Rect box = SystemBoxRect(w);
    dc.Fill(box, lit ? Sys(COLOR_HIGHLIGHT) : Sys(COLOR_BTNFACE));
    // The bar: white with a black shadow one pixel down and right.
    int barWidth = w.modalFrame ? 9 : 13;
    int x = box.left + (box.Width() - barWidth) / 2;
    int y = box.top + (box.Height() - 3) / 2;
    dc.Fill(Rect{x + 1, y + 1, x + barWidth + 1, y + 4}, Sys(COLOR_WINDOWFRAME));
    dc.Fill(Rect{x, y, x + barWidth, y + 3}, Sys(COLOR_BTNHIGHLIGHT));
    dc.Frame(Rect{x, y, x + barWidth, y + 3}, Sys(COLOR_WINDOWFRAME));
    dc.VLine(box.right, box.top, box.bottom, Sys(COLOR_WINDOWFRAME)); // the line that cuts it off
}

void PaintMinimizeBox(const Window& w, gdi::DeviceContext& dc) {
    Rect box = MinimizeBoxRect(w);
    dc.VLine(box.left - 1, box.top, box.bottom, Sys(COLOR_WINDOWFRAME));
    if (w.captionPressed) {
        dc.Fill(box, Sys(COLOR_BTNFACE));
        dc.HLine(box.left, box.right, box.top, Sys(COLOR_BTNSHADOW));
        dc.VLine(box.left, box.top, box.bottom, Sys(COLOR_BTNSHADOW));
        DrawArrow(dc, box.Offset(1, 1), Arrow::Down, 4, Sys(COLOR_BTNTEXT));
    } else {
        RaisedFace(dc, box, 1, 2, true);
        DrawArrow(dc, box, Arrow::Down, 4, Sys(COLOR_BTNTEXT));
    }
}

void PaintCaption(const Window& w, gdi::DeviceContext& dc) {
    Rect bar = CaptionRect(w);
    bool active = Lit(w);
    dc.Fill(bar, active ? Sys(COLOR_ACTIVECAPTION) : Sys(COLOR_INACTIVECAPTION));
    int f = FrameThickness(w);
    dc.HLine(f, w.rect.Width() - f, f + metrics::kCaptionBar,
             Sys(COLOR_WINDOWFRAME)); // the line under it
    if (w.style & WS_SYSMENU)
        PaintSystemBox(w, dc, w.menuHighlight == -2);
    if (w.style & WS_MINIMIZEBOX)
        PaintMinimizeBox(w, dc);
    // The title, centred between the boxes; cut at the bar's ends.
    int width = gdi::TextWidth(w.text);
    int x = bar.left + (bar.Width() - width) / 2;
    if (x < bar.left + 2)
        x = bar.left + 2;
    int y = bar.top + (bar.Height() - gdi::kSystemFont.height) / 2;
    gdi::DeviceContext clipped = dc;
    clipped.ClipTo(bar);
    gdi::DrawText(clipped, x, y, w.text,
                  active ? Sys(COLOR_CAPTIONTEXT) : Sys(COLOR_INACTIVECAPTIONTEXT));
}

void PaintScrollArrowBox(gdi::DeviceContext& dc, const Rect& r, Arrow way, bool enabled) {
    RaisedFace(dc, r, 1, 1, true);
    DrawArrow(dc, r, way, 4, enabled ? Sys(COLOR_BTNTEXT) : Sys(COLOR_GRAYTEXT));
}

void PaintScrollBar(const Window& w, gdi::DeviceContext& dc) {
    ScrollBarParts p = VerticalScrollBar(w);
    if (p.bar.Empty())
        return;
    const COLORREF frame = Sys(COLOR_WINDOWFRAME);
    dc.VLine(p.bar.left, p.bar.top, p.bar.bottom, frame); // the line beside the client area
    bool enabled = w.vscroll.enabled();
    PaintScrollArrowBox(dc, p.up, Arrow::Up, enabled);
    dc.HLine(p.bar.left, p.bar.right, p.up.bottom, frame);
    PaintScrollArrowBox(dc, p.down, Arrow::Down, enabled);
    dc.HLine(p.bar.left, p.bar.right, p.down.top - 1, frame);
    dc.Fill(p.track, Sys(COLOR_SCROLLBAR));
    if (!p.thumb.Empty()) {
        dc.HLine(p.thumb.left, p.thumb.right, p.thumb.top, frame);
        dc.HLine(p.thumb.left, p.thumb.right, p.thumb.bottom - 1, frame);
        RaisedFace(dc, Rect{p.thumb.left, p.thumb.top + 1, p.thumb.right, p.thumb.bottom - 1}, 1, 1,
                   true);
    }
}

} // namespace

Rect CaptionRect(const Window& w) {
    int f = FrameThickness(w);
    Rect r{f, f, w.rect.Width() - f, f + metrics::kCaptionBar};
    if (w.style & WS_SYSMENU)
        r.left += metrics::kCaptionBox + 1;
    if (w.style & WS_MINIMIZEBOX)
        r.right -= metrics::kCaptionBox + 1;
    return r;
}

Rect SystemBoxRect(const Window& w) {
    int f = FrameThickness(w);
    return Rect::Sized(f, f, metrics::kCaptionBox, metrics::kCaptionBar);
}

Rect MinimizeBoxRect(const Window& w) {
    int f = FrameThickness(w);
    return Rect::Sized(w.rect.Width() - f - metrics::kCaptionBox, f, metrics::kCaptionBox,
                       metrics::kCaptionBar);
}

ScrollBarParts VerticalScrollBar(const Window& w) {
    ScrollBarParts p;
    if (!(w.style & WS_VSCROLL))
        return p;
    Insets in = FrameInsets(w);
    int f = FrameThickness(w);
    int right = w.rect.Width() - f;
    p.bar = Rect{right - metrics::kScrollWidth, in.top, right, w.rect.Height() - in.bottom};
    if (p.bar.Height() < 2 * metrics::kScrollWidth) {
        p.bar = Rect{};
        return p;
    }
    int x0 = p.bar.left + 1; // after the line beside the client area
    p.up = Rect{x0, p.bar.top, p.bar.right, p.bar.top + metrics::kScrollWidth - 1};
    p.down = Rect{x0, p.bar.bottom - metrics::kScrollWidth + 1, p.bar.right, p.bar.bottom};
    p.track = Rect{x0, p.up.bottom + 1, p.bar.right, p.down.top - 1};
    const ScrollInfo& s = w.vscroll;
    if (s.enabled() && p.track.Height() >= metrics::kThumbHeight) {
        int room = p.track.Height() - metrics::kThumbHeight;
        int pos = std::clamp(s.pos, s.min, s.max);
        int top = p.track.top + int((long long)room * (pos - s.min) / (s.max - s.min));
        p.thumb = Rect{x0, top, p.bar.right, top + metrics::kThumbHeight};
    }
    return p;
}

int ScrollPosForThumb(const Window& w, int thumbTop) {
    ScrollBarParts p = VerticalScrollBar(w);
    const ScrollInfo& s = w.vscroll;
    int room = p.track.Height() - metrics::kThumbHeight;
    if (room <= 0 || !s.enabled())
        return s.min;
    int at = std::clamp(thumbTop - p.track.top, 0, room);
    return s.min + int(((long long)at * (s.max - s.min) + room / 2) / room);
}

void PaintNonClient(Window& w, gdi::DeviceContext& dc) {
    PaintFrame(w, dc);
    if (HasCaption(w))
        PaintCaption(w, dc);
    if (HasMenuBar(w))
        DrawMenuBar(w, dc);
    if (w.style & WS_VSCROLL)
        PaintScrollBar(w, dc);
}

int HitTest(const Window& w, int x, int y) {
    Rect wr = WindowScreenRect(w);
    if (!wr.Contains(x, y))
        return HTNOWHERE;
    int lx = x - wr.left, ly = y - wr.top;
    if (ClientScreenRect(w).Contains(x, y))
        return HTCLIENT;
    if (HasCaption(w)) {
        if ((w.style & WS_SYSMENU) && SystemBoxRect(w).Contains(lx, ly))
            return HTSYSMENU;
        if ((w.style & WS_MINIMIZEBOX) && MinimizeBoxRect(w).Contains(lx, ly))
            return HTMINBUTTON;
        int f = FrameThickness(w);
        if (Rect{f, f, w.rect.Width() - f, f + metrics::kCaption}.Contains(lx, ly))
            return HTCAPTION;
    }
    if (HasMenuBar(w) && MenuBarRect(w).Contains(lx, ly))
        return HTMENU;
    if ((w.style & WS_VSCROLL) && VerticalScrollBar(w).bar.Contains(lx, ly))
        return HTVSCROLL;
    return HTBORDER;
}

} // namespace w16::user
