// Invalidation and painting: update regions, exposure of what lay under a
// window, the desktop, frames, BeginPaint/EndPaint, GetDC/ReleaseDC, and
// the save-under of popup menus.
//
// There is no backing store: every window draws straight onto the screen,
// clipped to where it can be seen. What a window uncovers is invalidated
// (with erasing) in every window that shows there, parents included, and
// GetMessage hands out WM_PAINT parent first. A window's frame is drawn by
// the platform itself before the window's next paint.
#include "gdi/colours.h"
#include "gdi/dc.h"
#include "gdi/display.h"
#include "internal/trace.h"
#include "user/desktop_icons.h"
#include "user/nonclient.h"
#include "user/seams.h"
#include "user/window_manager.h"

#include <algorithm>
#include <functional>

namespace w16::user {
namespace {

// Gathers damage first and draws it later, clipped to what can be seen. Invalidate and ExposeTree
// add client damage to a window's update region in client coordinates and frame damage to
// frameDirty in screen coordinates; damage beside the top-level windows goes into the shared state
// here. NextWindowToPaint flushes the desktop, draws dirty frames while walking the tree and
// returns the first window with an update pending. BeginPaint turns that update into the clip of a
// DC, which stays listed in the shared state until EndPaint, a release or ForgetWindowDCs destroys
// it.
struct PaintState {
    Region desktopDirty;
    // A copy of the screen under one popup, row by row from the top left of rect. Once valid is
    // false the pixels are never written back, but the entry stays until RestoreUnder removes it.
    struct Saved {
        HWND popup = 0;
        Rect rect;
        std::vector<uint32_t> pixels;
        bool valid = true;
    };
    std::vector<Saved> saved;
    struct HeldDC {
        HDC dc;
        HWND window;
    };
    std::vector<HeldDC> held; // DCs handed out for windows, freed with their window
};

PaintState& State() {
    static PaintState s;
    return s;
}

// Takes area in screen coordinates and splits the visible part of it in two: what lies outside the
// client rectangle becomes frame damage, the rest client damage. A hidden window ends the walk for
// its whole subtree.
void ExposeTree(Window& w, const Region& area) {
    if (!IsShown(w))
        return;
    Region full = VisibleRegion(w, false, false);
    full.Intersect(area);
    if (full.Empty())
        return;
    Region frame = full;
    frame.Subtract(ClientScreenRect(w));
    w.frameDirty.Add(frame);
    Region client = VisibleRegion(w, true, (w.style & WS_CLIPCHILDREN) != 0);
    client.Intersect(area);
    POINT o = ClientOrigin(w);
    client.Offset(-o.x, -o.y);
    // The children flag is false because the loop below visits the children itself, each with its
    // own visible region.
    Invalidate(w, client, true, false);
    std::vector<HWND> children = w.children;
    for (HWND c : children)
        if (Window* child = Find(c))
            ExposeTree(*child, area);
}

void FlushDesktop() {
    PaintState& s = State();
    if (s.desktopDirty.Empty())
        return;
    // The region is taken and cleared first, then cut by the windows as they stand now, not as
    // they stood when the damage was noted. If a window has since covered the left half of a dirty
    // area, only the right half is painted.
    Region d = s.desktopDirty;
    s.desktopDirty.Clear();
    for (HWND h : TopLevels())
        if (Window* w = Find(h); w != nullptr && IsShown(*w))
            d.Subtract(WindowScreenRect(*w));
    if (d.Empty())
        return;
    HDC dc = gdi::CreateScreenDC(0, d, 0, 0);
    if (gdi::DeviceContext* c = gdi::FindDC(dc)) {
        c->FillClip(gdi::SystemColour(COLOR_BACKGROUND));
        PaintIcons(*c);
    }
    gdi::DestroyDC(dc);
}

// Each DC made here is entered in the held list, which is how GiveBack and ForgetWindowDCs find it
// again. The origin is the screen position of the DC's point 0,0.
HDC HandOut(HWND window, const Region& clip, POINT origin) {
    HDC dc = gdi::CreateScreenDC(window, clip, origin.x, origin.y);
    State().held.push_back({dc, window});
    return dc;
}

// Destroys a DC only if it is in the held list, so a second release of the same handle returns
// false and does nothing.
bool GiveBack(HDC dc) {
    auto& held = State().held;
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const PaintState::HeldDC& h) { return h.dc == dc; });
    if (it == held.end())
        return false;
    held.erase(it);
    gdi::DestroyDC(dc);
    return true;
}

// The parent paints over its shown children where part (its client
// coordinates) covers them: each such child's frame is drawn again and the
// covered part of its client area is invalidated.
void InvalidateCoveredChildren(Window& w, const Region& part, bool erase) {
    // Example: the parent's client origin is 100,50, the child's rect starts at 10,10 and its
    // client area at 111,61. A part from 0,0 to 30,30 leaves 10,10 to 30,30 over the child, which
    // is 110,60 to 130,80 on the screen and -1,-1 to 19,19 in the child; Invalidate then cuts that
    // to the child's client area.
    POINT o = ClientOrigin(w);
    for (HWND c : w.children) {
        Window* child = Find(c);
        if (child == nullptr || !IsShown(*child))
            continue;
        Region over = part;
        over.Intersect(child->rect);
        if (over.Empty())
            continue;
        Region screen = over;
        screen.Offset(o.x, o.y);
        // The client part may be included here, since the frame drawing subtracts the client
        // rectangle from its clip.
        child->frameDirty.Add(screen);
        POINT co = ClientOrigin(*child);
        over.Offset(o.x - co.x, o.y - co.y);
        // Goes on to the grandchildren only when the child does not clip them, for only then does
        // its own painting run over them.
        Invalidate(*child, over, erase, (child->style & WS_CLIPCHILDREN) == 0);
    }
}

} // namespace

void ForgetWindowDCs(HWND window) {
    auto& held = State().held;
    // erase already returns the next entry, so the iterator advances only when nothing was
    // removed; doing both would skip an entry.
    for (auto it = held.begin(); it != held.end();) {
        if (it->window == window) {
            gdi::DestroyDC(it->dc);
            it = held.erase(it);
        } else {
            ++it;
        }
    }
}

// Cuts the region to the client area before adding it. The erase flag only accumulates: a later
// call without erase does not cancel an earlier one with it.
void Invalidate(Window& w, const Region& client, bool erase, bool children) {
    Region part = client;
    part.Intersect(ClientLocalRect(w));
    if (part.Empty())
        return;
    w.update.Add(part);
    if (erase)
        w.erase = true;
    if (children)
        InvalidateCoveredChildren(w, part, erase);
}

// Marks hidden windows too; FindPaint passes over them until they are shown.
void InvalidateAll(Window& w, bool erase) {
    w.update.Add(ClientLocalRect(w));
    if (erase)
        w.erase = true;
    w.frameDirty.Add(WindowScreenRect(w));
    for (HWND c : w.children)
        if (Window* child = Find(c))
            InvalidateAll(*child, erase);
}

void InvalidateFrame(Window& w) {
    w.frameDirty.Add(WindowScreenRect(w));
}

// Takes screen coordinates. Windows get their share through ExposeTree, and what no shown
// top-level window covers is left to the desktop.
void ExposeScreen(const Region& area) {
    if (area.Empty() || !gdi::Display::Ready())
        return;
    std::vector<HWND> tops = TopLevels();
    for (HWND h : tops)
        if (Window* w = Find(h))
            ExposeTree(*w, area);
    Region d = area;
    for (HWND h : tops)
        if (Window* w = Find(h); w != nullptr && IsShown(*w))
            d.Subtract(WindowScreenRect(*w));
    State().desktopDirty.Add(d);
}

void RepaintEverything() {
    // The saved pixels show the screen as it was before this full repaint, so putting them back
    // later would bring old contents up again.
    DiscardSavedBits();
    gdi::Display& d = gdi::Display::Get();
    State().desktopDirty = Region(Rect{0, 0, d.Width(), d.Height()});
    for (HWND h : TopLevels())
        if (Window* w = Find(h))
            InvalidateAll(*w, true);
}

// Draws the whole visible frame whatever part was dirty, whereas DrawDirtyFrame keeps to the dirty
// part. The DC bypasses the held list because it is destroyed before the function returns.
void DrawFrameNow(Window& w) {
    w.frameDirty.Clear();
    if (!IsShown(w))
        return;
    Region clip = VisibleRegion(w, false, false);
    clip.Subtract(ClientScreenRect(w));
    if (clip.Empty())
        return;
    Rect r = WindowScreenRect(w);
    HDC dc = gdi::CreateScreenDC(w.handle, clip, r.left, r.top);
    if (gdi::DeviceContext* c = gdi::FindDC(dc))
        PaintNonClient(w, *c);
    gdi::DestroyDC(dc);
}

namespace {

void DrawDirtyFrame(Window& w) {
    if (w.frameDirty.Empty())
        return;
    Region dirty = w.frameDirty;
    w.frameDirty.Clear();
    if (!IsShown(w))
        return;
    Region clip = VisibleRegion(w, false, false);
    clip.Subtract(ClientScreenRect(w));
    clip.Intersect(dirty);
    if (clip.Empty())
        return;
    Rect r = WindowScreenRect(w);
    HDC dc = gdi::CreateScreenDC(w.handle, clip, r.left, r.top);
    if (gdi::DeviceContext* c = gdi::FindDC(dc))
        PaintNonClient(w, *c);
    gdi::DestroyDC(dc);
}

// Searches parent before children and draws each dirty frame on the way, so a window's frame is on
// the screen before its handle is returned. The search stops at the first hit; frames further on
// wait for a later call.
HWND FindPaint(Window& w) {
    if (!IsShown(w))
        return 0;
    DrawDirtyFrame(w);
    if (!w.update.Empty())
        return w.handle;
    std::vector<HWND> children = w.children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (Window* child = Find(*it))
            if (HWND h = FindPaint(*child))
                return h;
    return 0;
}

// Draws frames only and leaves the update regions alone. For a hidden window DrawDirtyFrame just
// drops the frame damage.
void FlushTree(Window& w) {
    DrawDirtyFrame(w);
    for (HWND c : w.children)
        if (Window* child = Find(c))
            FlushTree(*child);
}

} // namespace

// The update is not consumed here: the same window is returned again until BeginPaint or
// ValidateRect empties its region.
HWND NextWindowToPaint() {
    if (!gdi::Display::Ready())
        return 0;
    FlushDesktop();
    std::vector<HWND> tops = TopLevels();
    for (HWND h : tops)
        if (Window* w = Find(h))
            if (HWND p = FindPaint(*w))
                return p;
    return 0;
}

void FlushFrames() {
    if (!gdi::Display::Ready())
        return;
    FlushDesktop();
    std::vector<HWND> tops = TopLevels();
    for (HWND h : tops)
        if (Window* w = Find(h))
            FlushTree(*w);
}

// The clip is worked out once, at this call. Children are cut out of it only if the window has
// WS_CLIPCHILDREN.
HDC ClientDC(Window& w) {
    Region clip = VisibleRegion(w, true, (w.style & WS_CLIPCHILDREN) != 0);
    return HandOut(w.handle, clip, ClientOrigin(w));
}

HDC WholeWindowDC(Window& w) {
    Rect r = WindowScreenRect(w);
    return HandOut(w.handle, VisibleRegion(w, false, false),
                   POINT{int16_t(r.left), int16_t(r.top)});
}

void ReleaseInternalDC(HDC dc) {
    GiveBack(dc);
}

// ------------------------------------------------------------- save-under

void SaveUnder(HWND popup, const Rect& screen) {
    gdi::Display& d = gdi::Display::Get();
    // Cut to the screen's bounds so that no pixel outside the bitmap is read. A popup from x 620
    // to 700 on a screen 640 wide saves 20 columns.
    Rect r = screen.Intersect(d.Screen().Bounds());
    PaintState::Saved s;
    s.popup = popup;
    s.rect = r;
    s.pixels.reserve(std::size_t(r.Width()) * r.Height());
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            s.pixels.push_back(d.Screen().At(x, y));
    State().saved.push_back(std::move(s));
}

// Writes the pixels back in the order SaveUnder read them. False means that there was no copy or
// that it was discarded, so the screen is unchanged; the entry is removed in both of the cases
// where one was found.
bool RestoreUnder(HWND popup) {
    auto& saved = State().saved;
    auto it = std::find_if(saved.begin(), saved.end(),
                           [&](const PaintState::Saved& s) { return s.popup == popup; });
    if (it == saved.end())
        return false;
    bool valid = it->valid;
    if (valid) {
        gdi::Display& d = gdi::Display::Get();
        std::size_t i = 0;
        for (int y = it->rect.top; y < it->rect.bottom; ++y)
            for (int x = it->rect.left; x < it->rect.right; ++x)
                d.Screen().At(x, y) = it->pixels[i++];
        d.MarkDirty(it->rect);
    }
    saved.erase(it);
    return valid;
}

void DiscardSavedBits() {
    for (auto& s : State().saved)
        s.valid = false;
}

void PaintControl(HWND window, void (*paint)(Window& w, gdi::DeviceContext& dc)) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(window, &ps);
    gdi::DeviceContext* dc = gdi::FindDC(hdc);
    // Looked up only after BeginPaint, which may send WM_ERASEBKGND, and a handler of that can
    // destroy the window.
    if (Window* w = Find(window); dc != nullptr && w != nullptr)
        paint(*w, *dc);
    EndPaint(window, &ps);
}

} // namespace w16::user

using namespace w16::user;

HDC GetDC(HWND window) {
    if (window == 0) {
        w16::gdi::Display& d = w16::gdi::Display::Get();
        return HandOut(0, Region(Rect{0, 0, d.Width(), d.Height()}), POINT{0, 0});
    }
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    return ClientDC(*w);
}

int16_t ReleaseDC(HWND window, HDC dc) {
    if (window != 0 && Find(window) == nullptr)
        return 0;
    return GiveBack(dc) ? 1 : 0;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    Window* w = Find(window);
    if (w == nullptr || paint == nullptr)
        return 0;
    if (!w->frameDirty.Empty())
        DrawFrameNow(*w);
    // The update is taken and cleared before any message is sent, so whatever is invalidated
    // during erasing or painting stays pending for the next WM_PAINT.
    Region update = w->update;
    update.Intersect(ClientLocalRect(*w));
    bool erase = w->erase;
    w->update.Clear();
    w->erase = false;
    POINT o = ClientOrigin(*w);
    // A window that does not clip its children paints over them: they
    // paint again afterwards, even if they painted already.
    if (!(w->style & WS_CLIPCHILDREN) && !update.Empty())
        InvalidateCoveredChildren(*w, update, true);
    Region clip = VisibleRegion(*w, true, (w->style & WS_CLIPCHILDREN) != 0);
    Region screenUpdate = update;
    screenUpdate.Offset(o.x, o.y);
    clip.Intersect(screenUpdate);
    HDC dc = HandOut(window, clip, o);
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = update.Bounds().ToRECT();
    if (!update.Empty()) {
        Rect b = update.Bounds();
        w16::trace::Line("paint")
            .Num("window", window)
            .Num("id", w->id)
            .Rect("rect", b.left, b.top, b.right, b.bottom);
    }
    // The window procedure erases through the new DC, already clipped to the update. A result of 0
    // means it did not erase, and fErase passes that task to the caller.
    if (erase && !update.Empty())
        paint->fErase = Send(window, WM_ERASEBKGND, dc, 0) == 0 ? TRUE : FALSE;
    return dc;
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (Find(window) == nullptr || paint == nullptr)
        return;
    GiveBack(paint->hdc);
}

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    // Recorded before the window is looked up, so the call is noted for an unknown handle as well;
    // in console mode nothing more happens.
    w16::RecordInvalidate(window, rect, erase);
    if (w16::InConsoleMode())
        return;
    Window* w = Find(window);
    if (w == nullptr)
        return;
    Region r(rect != nullptr ? Rect::From(*rect) : ClientLocalRect(*w));
    Invalidate(*w, r, erase != FALSE, (w->style & WS_CLIPCHILDREN) == 0);
}

void ValidateRect(HWND window, const RECT* rect) {
    Window* w = Find(window);
    if (w == nullptr)
        return;
    if (rect == nullptr)
        w->update.Clear();
    else
        w->update.Subtract(Rect::From(*rect));
    // With nothing left to paint, a leftover erase flag would make the next update erase even if
    // it was asked for without erasing.
    if (w->update.Empty())
        w->erase = false;
}

// Sends WM_PAINT straight to the window procedure instead of waiting for the message loop, and
// only for this window, not its children.
void UpdateWindow(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || !IsShown(*w))
        return;
    if (!w->frameDirty.Empty())
        DrawFrameNow(*w);
    if (!w->update.Empty())
        Send(window, WM_PAINT, 0, 0);
}
