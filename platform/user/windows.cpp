// Windows and classes: the window table, RegisterClass, CreateWindow,
// DestroyWindow, geometry and visibility, showing, moving, texts, enabling,
// focus and activation.
#include "gdi/display.h"
#include "internal/faults.h"
#include "internal/trace.h"
#include "user/cursor.h"
#include "user/desktop_icons.h"
#include "user/instances.h"
#include "user/menus.h"
#include "user/metrics.h"
#include "user/seams.h"
#include "user/window_manager.h"
#include "w16/cp1250.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace w16::user {
namespace {

// Keeps one process-wide table of windows, window classes and stacking order, with the focused,
// active and capturing handles, and carries out the window calls on it. A new window enters the
// table before its first message is sent. A dying one is marked, told through messages, and only
// then erased. Handlers run by Send can destroy windows, so callers keep the handle and look it up
// again. Positions are worked out from each window's rect up its parent chain, and the visible
// regions built from them decide what is repainted. Changes to a top-level window are passed to
// the host by SyncHostWindows.
struct WindowTable {
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevels; // bottom-most first
    std::vector<std::unique_ptr<WindowClass>> classes;
    WORD next = 0x0400;
    HWND focus = 0;
    HWND active = 0;
    HWND capture = 0;
};

// The table is built on the first call, so it is usable however early another part of the program
// asks for a window or class.
WindowTable& Table() {
    static WindowTable t;
    return t;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The cast to unsigned char matters: names are CP1250, and where char is signed a letter above
    // 127 would reach toupper as a negative number, which it does not accept.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Handles are multiples of 4 from 0x0404 to 0x7FFC, so 0 is never given out. The search goes on
// from the last handle given, not from the lowest free one: after 0x0404 comes 0x0408 even if
// 0x0404 is free again. Past 0x7FFC it wraps to 0x0404 and skips handles still in the table.
HWND NewHandle() {
    WindowTable& t = Table();
    do {
        t.next = WORD(t.next + 4);
        if (t.next < 0x0400 || t.next >= 0x8000)
            t.next = 0x0404;
    } while (t.windows.count(t.next) != 0);
    return t.next;
}

// Walks up from the candidate, so the root itself counts as inside. Owned windows do not, because
// Parent follows child links only.
bool InSubtree(HWND candidate, const Window& root) {
    for (Window* w = Find(candidate); w != nullptr; w = Parent(*w))
        if (w == &root)
            return true;
    return false;
}

// A window that may be activated in place of one that goes: its owner, or
// else the top-most shown top-level window.
HWND NextToActivate(const Window& going) {
    // A hidden or minimised owner is passed over, since IsShown is false for both.
    if (Window* owner = Find(going.owner); owner != nullptr && IsShown(*owner) && owner != &going)
        return owner->handle;
    // The list has the bottom-most window first, so the search runs backwards to meet the top-most
    // one first. Menu popups are skipped.
    const std::vector<HWND>& tops = Table().topLevels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* w = Find(*it);
        if (w != nullptr && w != &going && IsShown(*w) && !w->destroying && !IsMenuPopup(*w))
            return w->handle;
    }
    return 0;
}

// Needs the parent to be in the table still, as the list to clean is found through it.
// DestroyWindow therefore unlinks before it erases.
void Unlink(Window& w) {
    WindowTable& t = Table();
    std::vector<HWND>* list = &t.topLevels;
    if (Window* p = Parent(w))
        list = &p->children;
    list->erase(std::remove(list->begin(), list->end(), w.handle), list->end());
}

// Marks and notifies a window, the windows it owns and its children, but erases nothing: handlers
// can still look the handles up while they run. A window gets WM_DESTROY before its children do.
// DestroyWindow erases the window and its descendants afterwards.
void DestroyTree(Window& w) {
    if (w.destroying)
        return;
    WindowTable& t = Table();
    // Set before any message goes out. A handler that calls DestroyWindow on this window again
    // gets FALSE, and SetFocusTo will not give it the focus back.
    w.destroying = true;
    HWND handle = w.handle;
    if (t.capture != 0 && InSubtree(t.capture, w))
        ReleaseCaptureNow();
    if (t.focus != 0 && InSubtree(t.focus, w))
        SetFocusTo(0);

    // Windows it owns go first.
    if (IsTopLevel(w)) {
        // Collected first, because destroying a window runs handlers that may change topLevels
        // during the walk. For the same reason each handle is looked up again before use.
        std::vector<HWND> owned;
        for (HWND h : t.topLevels)
            if (Window* o = Find(h); o != nullptr && o->owner == handle)
                owned.push_back(h);
        for (HWND h : owned)
            if (Window* o = Find(h))
                DestroyTree(*o);
    }

    Send(handle, WM_DESTROY, 0, 0);
    // Copied after WM_DESTROY, so children the handler has already destroyed are missing from it
    // and children it added are included.
    std::vector<HWND> children = w.children;
    for (HWND c : children)
        if (Window* child = Find(c))
            DestroyTree(*child);
    TraceWindow("destroy", w);
}

} // namespace

// ------------------------------------------------------------------ lookup

Window* Find(HWND window) {
    if (window == 0)
        return nullptr;
    WindowTable& t = Table();
    auto it = t.windows.find(window);
    // The pointer holds until DestroyWindow erases the entry. Adding other windows does not move
    // it, as the map owns each window through a pointer. A window marked destroying is still found
    // here.
    return it == t.windows.end() ? nullptr : it->second.get();
}

Window* Parent(const Window& w) {
    return w.parent == 0 ? nullptr : Find(w.parent);
}

// Follows parents, not owners: an owned dialog is its own root.
Window* Root(Window& w) {
    Window* r = &w;
    while (Window* p = Parent(*r))
        r = p;
    return r;
}

const std::vector<HWND>& TopLevels() {
    return Table().topLevels;
}

// The WS_CHILD bit decides, not the parent field. An owned window is top-level too.
bool IsTopLevel(const Window& w) {
    return (w.style & WS_CHILD) == 0;
}

bool IsMinimized(const Window& w) {
    return (w.style & WS_MINIMIZE) != 0;
}

// A visible button in a minimised window is not shown, because one hidden, minimised or dying
// ancestor is enough. Owners are not asked.
bool IsShown(const Window& w) {
    for (const Window* p = &w; p != nullptr; p = Parent(*p))
        if ((p->style & WS_VISIBLE) == 0 || IsMinimized(*p) || p->destroying)
            return false;
    return true;
}

// ----------------------------------------------------------------- classes

const WindowClass* FindClass(std::string_view name) {
    for (const auto& c : Table().classes)
        if (SameName(c->name, name))
            return c.get();
    return nullptr;
}

// Stores a copy of the class. A name already taken, whatever its case, gives 0 and leaves the
// first class as it was. Since classes are held by pointer, the cls of existing windows stays
// valid as the list grows.
ATOM AddClass(const WindowClass& cls) {
    WindowTable& t = Table();
    if (FindClass(cls.name) != nullptr)
        return 0;
    t.classes.push_back(std::make_unique<WindowClass>(cls));
    // The first class gets 0xC000, the second 0xC001, so a successful registration is told apart
    // from the 0 of a failed one.
    return ATOM(0xC000 + t.classes.size() - 1);
}

// ---------------------------------------------------------------- geometry

int FrameThickness(const Window& w) {
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together. The comparison picks out WS_DLGFRAME
    // alone, so a captioned window falls through to the thin border unless modalFrame is set.
    if (w.modalFrame || (w.style & (WS_DLGFRAME | WS_BORDER)) == WS_DLGFRAME)
        return metrics::kModalFrame;
    if (w.style & WS_BORDER)
        return metrics::kBorder;
    return 0;
}

bool HasCaption(const Window& w) {
    // Compared with the whole mask, because a window with only a border has one of its two bits.
    return (w.style & WS_CAPTION) == WS_CAPTION;
}

bool HasMenuBar(const Window& w) {
    return IsTopLevel(w) && w.menu != 0 && !IsMenuPopup(w);
}

// Caption and menu bar add to the top and the scroll bar to the right, on top of the frame that
// runs round all four sides.
Insets FrameInsets(const Window& w) {
    int f = FrameThickness(w);
    Insets in{f, f, f, f};
    if (HasCaption(w))
        in.top += metrics::kCaption;
    if (HasMenuBar(w))
        in.top += metrics::kMenuBar;
    if (w.style & WS_VSCROLL)
        in.right += metrics::kScrollWidth;
    // A window too small for its frame has an empty client area.
    if (in.left + in.right > w.rect.Width())
        in.right = std::max(0, w.rect.Width() - in.left);
    // The top keeps its size and the bottom gives way. With a height of 30, a top of 24 and a
    // bottom of 10, the bottom becomes 6 and no client height is left.
    if (in.top + in.bottom > w.rect.Height())
        in.bottom = std::max(0, w.rect.Height() - in.top);
    return in;
}

// Works together with ClientOrigin: a child is offset by its parent's client origin, which needs
// the parent's screen rectangle, and so on up to a top-level window, whose rect is in screen
// coordinates already. A parent at (100, 50) with insets of 1 left and 21 top has its client
// origin at (101, 71), so a child at (10, 5) lies at (111, 76).
Rect WindowScreenRect(const Window& w) {
    Rect r = w.rect;
    if (Window* p = Parent(w)) {
        POINT o = ClientOrigin(*p);
        r = r.Offset(o.x, o.y);
    }
    return r;
}

POINT ClientOrigin(const Window& w) {
    Rect r = WindowScreenRect(w);
    Insets in = FrameInsets(w);
    return POINT{int16_t(r.left + in.left), int16_t(r.top + in.top)};
}

// The lower bound of 0 is still needed after FrameInsets: when the left or top inset alone exceeds
// the window, the difference is negative.
Rect ClientLocalRect(const Window& w) {
    Insets in = FrameInsets(w);
    int width = std::max(0, w.rect.Width() - in.left - in.right);
    int height = std::max(0, w.rect.Height() - in.top - in.bottom);
    return Rect{0, 0, width, height};
}

Rect ClientScreenRect(const Window& w) {
    POINT o = ClientOrigin(w);
    return ClientLocalRect(w).Offset(o.x, o.y);
}

// Starts from the window's rectangle on the screen and only ever takes away, first at its own
// level and then at each ancestor's. The result is empty for a window that is not shown, so
// callers who need the area a window is about to give up must ask before changing its style or
// rect.
Region VisibleRegion(const Window& w, bool clientOnly, bool clipChildren) {
    if (!IsShown(w))
        return Region();
    gdi::Display& d = gdi::Display::Get();
    Region r(clientOnly ? ClientScreenRect(w) : WindowScreenRect(w));
    r.Intersect(Rect{0, 0, d.Width(), d.Height()});
    const Window* level = &w;
    while (true) {
        const Window* parent = Parent(*level);
        const std::vector<HWND>& siblings =
            parent != nullptr ? parent->children : Table().topLevels;
        // Top-level windows are always cut by those above them. A child is cut by its siblings
        // only if it has WS_CLIPSIBLINGS, and otherwise may draw over them.
        if (parent == nullptr || (level->style & WS_CLIPSIBLINGS)) {
            auto it = std::find(siblings.begin(), siblings.end(), level->handle);
            // Lists run from the bottom up, so the entries after this one lie above it: in {A, B,
            // C}, A loses the parts under B and C.
            for (++it; it != siblings.end() && it != siblings.begin(); ++it) {
                const Window* above = Find(*it);
                if (above != nullptr && IsShown(*above))
                    r.Subtract(WindowScreenRect(*above));
            }
        }
        if (parent == nullptr)
            break;
        // A child cannot be seen outside its parent's client area. The next round then removes
        // what covers the parent itself.
        r.Intersect(ClientScreenRect(*parent));
        level = parent;
    }
    if (clipChildren) {
        // Direct children are enough, because deeper descendants are confined to their client
        // areas.
        for (HWND c : w.children) {
            const Window* child = Find(c);
            if (child != nullptr && IsShown(*child))
                r.Subtract(WindowScreenRect(*child));
        }
    }
    return r;
}

// Takes the top-most shown top-level window holding the point, then goes down one child at a time
// until no child there can take it. The search ends with that first top-level window, even if the
// point is only on its frame.
HWND WindowAtPoint(int x, int y, HWND* topLevel) {
    const std::vector<HWND>& tops = Table().topLevels;
    if (topLevel != nullptr)
        *topLevel = 0;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* w = Find(*it);
        if (w == nullptr || !IsShown(*w) || !WindowScreenRect(*w).Contains(x, y))
            continue;
        if (topLevel != nullptr)
            *topLevel = w->handle;
        Window* hit = w;
        bool descended = true;
        while (descended) {
            descended = false;
            // A point on the frame or caption belongs to the window itself, as children live in
            // the client area only.
            if (!ClientScreenRect(*hit).Contains(x, y))
                break;
            // The top-most child is tried first. If that one is disabled the search stops, so a
            // sibling lying under it does not get the point either.
            for (auto c = hit->children.rbegin(); c != hit->children.rend(); ++c) {
                Window* child = Find(*c);
                if (child != nullptr && IsShown(*child) &&
                    WindowScreenRect(*child).Contains(x, y)) {
                    if (child->style & WS_DISABLED)
                        break; // a disabled control leaves the mouse to its parent
                    hit = child;
                    descended = true;
                    break;
                }
            }
        }
        return hit->handle;
    }
    return 0;
}

// ----------------------------------------------------------------- tracing

void TraceWindow(const char* event, const Window& w) {
    if (!trace::Enabled())
        return;
    // Both rectangles are traced: rect in the parent's client coordinates as stored, screen as it
    // works out on the display.
    Rect s = WindowScreenRect(w);
    trace::Line(event)
        .Num("window", w.handle)
        .Num("parent", w.parent)
        .Num("owner", w.owner)
        .Text("class", w.cls->name)
        .Text("text", w.text)
        .Num("id", w.id)
        .Num("style", (long long)w.style)
        .Rect("rect", w.rect.left, w.rect.top, w.rect.right, w.rect.bottom)
        .Rect("screen", s.left, s.top, s.right, s.bottom)
        .Bool("visible", (w.style & WS_VISIBLE) != 0)
        .Bool("minimized", IsMinimized(w));
}

// ---------------------------------------------------------------- creating

HWND CreateWindowInternal(const CreateParams& p) {
    // An unknown class, or a child whose parent cannot be found, ends the call before anything is
    // added to the table.
    const WindowClass* cls = FindClass(p.className);
    if (cls == nullptr)
        return 0;
    gdi::Display& display = gdi::Display::Get();
    WindowTable& t = Table();
    bool child = (p.style & WS_CHILD) != 0;
    Window* parent = child ? Find(p.parent) : nullptr;
    if (child && parent == nullptr)
        return 0;

    auto owned = std::make_unique<Window>();
    // The reference outlives the move of owned into the table below, since only the pointer is
    // moved and not the window.
    Window& w = *owned;
    w.handle = NewHandle();
    w.cls = cls;
    w.proc = cls->proc;
    w.style = p.style;
    w.modalFrame = p.modalFrame;
    w.text = p.text;
    if (child) {
        w.parent = parent->handle;
        // For a child the menu parameter carries the control id. A child therefore never gets a
        // menu here.
        w.id = WORD(p.menu);
    } else {
        w.style |= WS_CLIPSIBLINGS;
        if ((w.style & WS_POPUP) == 0)
            w.style |= WS_CAPTION; // an overlapped window always has a caption
        // The owner is raised to its top-level window, so naming a button as owner makes the
        // window that holds the button the owner. A handle that is not found leaves the window
        // without one.
        if (Window* owner = Find(p.parent))
            w.owner = Root(*owner)->handle;
    }
    int x = p.x, y = p.y, width = p.width, height = p.height;
    // Only x is tested: when it asks for the default, y is ignored too, and the width decides for
    // the height likewise. On a 640 by 480 display the defaults give position (80, 60) and size
    // 480 by 360.
    if (!child && int16_t(x) == CW_USEDEFAULT) {
        x = display.Width() / 8;
        y = display.Height() / 8;
    }
    if (!child && int16_t(width) == CW_USEDEFAULT) {
        width = display.Width() * 3 / 4;
        height = display.Height() * 3 / 4;
    }
    w.rect = Rect::Sized(x, y, std::max(0, width), std::max(0, height));
    // The extra bytes start as zero, and a negative count in the class is taken as none.
    w.extra.assign(std::size_t(std::max<int16_t>(cls->windowExtra, 0)), 0);
    HWND handle = w.handle;
    // A child goes in at the front, under its siblings, and a top-level window at the back, above
    // the others. FocusAfterDisabling reads the order of creation from the children list, so it
    // depends on this.
    if (child)
        parent->children.insert(parent->children.begin(), handle); // new children go to the bottom
    else
        t.topLevels.push_back(handle);
    // Must come before WM_CREATE: a window procedure such as StaticProc starts by looking its
    // handle up and would do nothing if it were not found.
    t.windows.emplace(handle, std::move(owned));

    // A menu handed in by the caller wins over the class menu, and a class menu name over a class
    // menu number.
    if (!child) {
        if (p.menu != 0)
            w.menu = p.menu;
        else if (!cls->menuName.empty() || cls->menuNumber != 0)
            w.menu =
                LoadMenu(cls->instance, cls->menuName.empty() ? MAKEINTRESOURCE(cls->menuNumber)
                                                              : cls->menuName.c_str());
        AttachMenu(w.menu, handle);
    }
    TraceWindow("create", w);

    w.created = true;
    // A handler refuses the window by returning -1. It may also have destroyed the window already,
    // hence the lookup before DestroyWindow.
    if (Send(handle, WM_CREATE, 0, 0) == -1) {
        if (Window* again = Find(handle))
            DestroyWindow(again->handle);
        return 0;
    }
    // A handler can destroy its window and still return success, and the caller must not be given
    // that handle.
    Window* after = Find(handle);
    if (after == nullptr || after->destroying)
        return 0;
    Send(handle, WM_SIZE, 0,
         MAKELONG(ClientLocalRect(*after).Width(), ClientLocalRect(*after).Height()));
    Send(handle, WM_MOVE, 0, MAKELONG(after->rect.left, after->rect.top));
    after = Find(handle);
    if (after == nullptr)
        return 0;
    if (after->style & WS_VISIBLE) {
        // The bit is taken off so that ShowWindow finds a hidden window and does the full work of
        // showing it: WM_SHOWWINDOW, painting and activation. With the bit still set it would see
        // no change.
        after->style &= ~WS_VISIBLE;
        ShowWindow(handle, SW_SHOW);
    }
    if (!child)
        SyncHostWindows();
    return handle;
}

// ---------------------------------------------------------- focus and such

HWND Focus() {
    return Table().focus;
}

// Moves the focus, telling the old window first and the new one last, and activates the top-level
// window around the new one if needed. A handle of 0 takes the focus away from everyone. An
// unknown or dying window is refused and the focus stays put.
void SetFocusTo(HWND window) {
    WindowTable& t = Table();
    if (window == t.focus)
        return;
    Window* w = Find(window);
    if (window != 0 && (w == nullptr || w->destroying))
        return;
    HWND old = t.focus;
    // Changed before WM_KILLFOCUS is sent, so a handler that asks for the focus sees the new
    // state.
    t.focus = window;
    if (old != 0 && Find(old) != nullptr)
        Send(old, WM_KILLFOCUS, window, 0);
    // If the handler of WM_KILLFOCUS moved the focus on, that later choice stands. The test also
    // covers a handler that destroyed the new window, since destroying it clears the focus.
    if (w == nullptr || t.focus != window)
        return;
    Window* root = Root(*w);
    // Remembered for ShowWindow, which gives the focus back to this control when the window
    // returns from its icon.
    root->lastFocus = window;
    if (t.active != root->handle)
        Activate(root->handle);
    trace::Line("focus").Num("window", window).Num("id", w->id);
    Send(window, WM_SETFOCUS, old, 0);
}

HWND Active() {
    return Table().active;
}

// Makes a top-level window active and raises it, or with 0 leaves none active. A child or unknown
// handle changes nothing.
void Activate(HWND window) {
    WindowTable& t = Table();
    if (window == t.active)
        return;
    Window* w = Find(window);
    if (window != 0 && (w == nullptr || !IsTopLevel(*w)))
        return;
    HWND old = t.active;
    // Set before the messages go out. A handler that puts the focus on a control of this window
    // then finds the window active already, and SetFocusTo does not activate it a second time.
    t.active = window;
    if (Window* o = Find(old)) {
        InvalidateFrame(*o);
        RepaintIcon(*o);
        Send(old, WM_ACTIVATE, WA_INACTIVE, MAKELONG(window, 0));
    }
    if (w == nullptr) {
        SyncHostWindows();
        return;
    }
    RepaintIcon(*w);
    // To the top, with the windows it owns above it.
    Region before = VisibleRegion(*w, false, false);
    auto& tops = t.topLevels;
    tops.erase(std::remove(tops.begin(), tops.end(), window), tops.end());
    // Without owned windows the place is the end of the list, the top. Otherwise it is just under
    // the lowest window it owns. With {A, B, D} and D owned by A, activating A leaves {B, D},
    // finds D at 1 and gives {B, A, D}.
    std::size_t at = tops.size();
    for (std::size_t i = 0; i < tops.size(); ++i)
        if (Window* o = Find(tops[i]); o != nullptr && o->owner == window) {
            at = i;
            break;
        }
    tops.insert(tops.begin() + std::ptrdiff_t(at), window);
    // Only what the raise brought into view needs painting. Saved pixels under popups are dropped
    // as well, since the screen they were taken from has changed.
    Region after = VisibleRegion(*w, false, false);
    after.Subtract(before);
    if (!after.Empty()) {
        DiscardSavedBits();
        ExposeScreen(after);
    }
    InvalidateFrame(*w);
    SyncHostWindows();
    // Sent last, when order, frame and host are up to date, because the handler may do anything to
    // the window.
    Send(window, WM_ACTIVATE, WA_ACTIVE, MAKELONG(old, 0));
}

HWND Capture() {
    return Table().capture;
}

// Passing 0 switches the backend's capture off. The handle is not checked here; SetCapture does
// that for the program.
void SetCaptureTo(HWND window) {
    Table().capture = window;
    gdi::Display::Get().Backend().CaptureMouse(window != 0);
}

void ReleaseCaptureNow() {
    WindowTable& t = Table();
    if (t.capture == 0)
        return;
    t.capture = 0;
    gdi::Display::Get().Backend().CaptureMouse(false);
}

// A handle of 0 counts as foreground, while one that names no window does not.
// RegisterSystemClasses also hands this function to the drawing code as a hook.
bool IsForegroundWindow(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return window == 0;
    return Root(*w)->handle == Table().active;
}

// ------------------------------------------------------------- host sync

void SyncHostWindows() {
    if (!gdi::Display::Ready())
        return;
    // The whole list is sent each time, bottom-most first, not just what changed.
    std::vector<host::HostWindowState> list;
    for (HWND h : Table().topLevels) {
        Window* w = Find(h);
        if (w == nullptr)
            continue;
        host::HostWindowState s;
        s.window = h;
        s.rect = WindowScreenRect(*w).ToRECT();
        s.titleUtf8 = cp1250::ToUtf8(w->text);
        // Taken from the style bit, not from IsShown, so a minimised window is reported as both
        // visible and minimised. A dying window is reported as not visible although it is still in
        // the table.
        s.visible = (w->style & WS_VISIBLE) != 0 && !w->destroying;
        s.minimized = IsMinimized(*w);
        if (w->iconCell >= 0 && s.visible)
            s.iconCell = IconCell(*w).ToRECT();
        s.active = h == Table().active;
        s.popup = (w->style & WS_POPUP) != 0;
        if (w->cls->icon != 0 && !s.popup)
            s.icon = HostIconOf(w->cls->icon);
        list.push_back(std::move(s));
    }
    gdi::Display::Get().Backend().SyncWindows(list);
}

// -------------------------------------------------------- moving, showing

void SetWindowRect(Window& w, const Rect& to, bool repaint) {
    // An unchanged rectangle sends no messages and paints nothing.
    if (w.rect == to)
        return;
    // The old position has to be measured now, because the region and the screen rectangle are
    // worked out from w.rect, which is about to change.
    bool shown = IsShown(w);
    Region oldVisible = shown ? VisibleRegion(w, false, false) : Region();
    Rect oldScreen = WindowScreenRect(w);
    bool sized = w.rect.Width() != to.Width() || w.rect.Height() != to.Height();
    w.rect = to;
    DiscardSavedBits();
    if (shown && repaint) {
        Region newVisible = VisibleRegion(w, false, false);
        Rect newScreen = WindowScreenRect(w);
        if (IsTopLevel(w) && !sized) {
            // A moved top-level window takes its pixels along; only what
            // could not be seen before is painted again.
            int dx = newScreen.left - oldScreen.left, dy = newScreen.top - oldScreen.top;
            // Pixels can be kept where they were visible before and still are after the move. A
            // window from x -20 to 80 on the screen shows 0 to 80. Moved right by 30 it covers 10
            // to 110: 30 to 110 is carried, 10 to 30 is painted afresh, and 0 to 10 is uncovered.
            Region carried = oldVisible;
            carried.Offset(dx, dy);
            carried.Intersect(newVisible);
            gdi::Surface& screen = gdi::Display::Get().Screen();
            Rect from = oldVisible.Bounds();
            // The old pixels are copied out first. Old and new place usually overlap, and copying
            // within the screen would read pixels already overwritten.
            std::vector<uint32_t> before(std::size_t(from.Width()) * from.Height());
            for (int y = from.top; y < from.bottom; ++y)
                std::copy_n(&screen.At(from.left, y), from.Width(),
                            &before[std::size_t(y - from.top) * from.Width()]);
            // Each pixel comes from the point (dx, dy) back, which lies in the copied bounds
            // because carried is part of the shifted old region.
            for (const Rect& r : carried.Rects()) {
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x)
                        screen.At(x, y) = before[std::size_t(y - dy - from.top) * from.Width() +
                                                 (x - dx - from.left)];
                gdi::Display::Get().MarkDirty(r);
            }
            Region rest = newVisible;
            rest.Subtract(carried);
            ExposeScreen(rest);
        } else {
            // A resized window, or a child, is painted again in full.
            InvalidateAll(w, true);
        }
        // What the window covered before and no longer does is repainted by whatever lies there
        // now.
        Region uncovered = oldVisible;
        uncovered.Subtract(newVisible);
        ExposeScreen(uncovered);
    }
    Send(w.handle, WM_MOVE, 0, MAKELONG(to.left, to.top));
    // WM_SIZE follows WM_MOVE only if the outer size changed, and it carries the size of the
    // client area, not that of the window.
    if (sized) {
        if (Window* again = Find(w.handle)) {
            Rect c = ClientLocalRect(*again);
            Send(w.handle, WM_SIZE, 0, MAKELONG(c.Width(), c.Height()));
        }
    }
    if (Window* again = Find(w.handle)) {
        TraceWindow("move", *again);
        if (IsTopLevel(*again))
            SyncHostWindows();
    }
}

} // namespace w16::user

using namespace w16::user;

// -------------------------------------------------------------- the calls

ATOM RegisterClass(const WNDCLASS* wc) {
    // The failure switch is asked before the arguments are checked, which is why the trace here
    // has to cope with a null class or name.
    if (w16::ShouldFail(w16::FailCall::RegisterClass)) {
        w16::trace::Line("register")
            .Text("class", wc && wc->lpszClassName ? wc->lpszClassName : "")
            .Bool("ok", false);
        return 0;
    }
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr)
        return 0;
    // The platform's classes go in first, so a program that registers a name such as "Static" is
    // turned down as a duplicate.
    RegisterSystemClasses();
    WindowClass cls;
    cls.name = wc->lpszClassName;
    cls.style = wc->style;
    cls.proc = wc->lpfnWndProc;
    cls.icon = wc->hIcon;
    cls.cursor = wc->hCursor;
    cls.background = wc->hbrBackground;
    if (wc->lpszMenuName != nullptr) {
        // The menu name may be a resource number in the place of a pointer. It must be told apart
        // before it is read as text.
        if (IS_INTRESOURCE(wc->lpszMenuName))
            cls.menuNumber = w16::ResourceNumber(wc->lpszMenuName);
        else
            cls.menuName = wc->lpszMenuName;
    }
    cls.windowExtra = wc->cbWndExtra;
    cls.instance = wc->hInstance;
    // Gives 0 when the name is taken. The table holds its own copy of cls, and it is that copy
    // which is recorded for other running copies.
    ATOM atom = AddClass(cls);
    // Shared at once when this copy is already seen by others; else from
    // its first top-level window on.
    if (atom != 0)
        RecordRegisteredClass(*FindClass(cls.name));
    w16::trace::Line("register")
        .Text("class", cls.name)
        .Num("style", cls.style)
        .Bool("ok", atom != 0);
    return atom;
}

// The unnamed last argument is not used, and WM_CREATE arrives with both parameters 0.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void*) {
    if (w16::ShouldFail(w16::FailCall::CreateWindow))
        return 0;
    if (className == nullptr)
        return 0;
    // Lets a program create a "Button" or "Static" without having registered any class of its own.
    RegisterSystemClasses();
    if ((style & WS_CHILD) == 0)
        PublishInstance(); // its classes are registered by now
    CreateParams p;
    p.className = className;
    p.text = windowName != nullptr ? windowName : "";
    p.style = style;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.parent = parent;
    p.menu = menu;
    p.instance = instance;
    return CreateWindowInternal(p);
}

// The order matters: measure and restore the screen, choose the next window, send the messages,
// erase the tree, and only then activate and repaint. A window that is unknown or already being
// destroyed gives FALSE.
BOOL DestroyWindow(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || w->destroying)
        return FALSE;
    bool top = IsTopLevel(*w);
    RemoveIcon(*w);
    // Measured while the window is still shown; once it is marked destroying the region would be
    // empty.
    Region exposed = VisibleRegion(*w, false, false);
    // Comes before DiscardSavedBits, which would throw away the very pixels a popup is to put
    // back.
    bool restored = RestoreUnder(window); // a popup menu puts back what it covered
    DiscardSavedBits();
    bool wasActive = Active() == window;
    HWND next = wasActive ? NextToActivate(*w) : 0;
    DestroyTree(*w);

    // Take the whole tree out of the table.
    std::vector<HWND> gone;
    // Gathered after the messages, so children that handlers added or destroyed meanwhile are
    // accounted for. Handles are kept, not pointers, because the entries are erased one by one.
    std::function<void(HWND)> collect = [&](HWND h) {
        gone.push_back(h);
        if (Window* x = Find(h))
            for (HWND c : x->children)
                collect(c);
    };
    collect(window);
    // Only the top of the tree is taken out of a list that lives on. The lists of its descendants
    // go with their windows.
    if (Window* again = Find(window))
        Unlink(*again);
    for (HWND h : gone) {
        if (Window* x = Find(h)) {
            // The menu bar is only detached and not destroyed here, while the system menu is
            // destroyed with its window.
            if (x->menu != 0 && IsTopLevel(*x))
                DetachMenu(x->menu, h);
            if (x->systemMenu != 0)
                DestroyMenu(x->systemMenu);
        }
        // A handler may have taken the capture or focus again during WM_DESTROY, so both are
        // checked once more before the handle goes.
        if (Capture() == h)
            ReleaseCaptureNow();
        if (Focus() == h)
            SetFocusTo(0);
        ForgetWindowDCs(h);
        Table().windows.erase(h);
    }
    if (wasActive) {
        // Cleared first so that the erased handle does not stay active if the chosen window has
        // gone too and Activate refuses it.
        Table().active = 0;
        Activate(next);
    }
    // When the saved pixels were put back the screen is right already, and nothing under the popup
    // needs painting.
    if (!restored)
        ExposeScreen(exposed);
    if (top)
        SyncHostWindows();
    return TRUE;
}

// Returns whether the WS_VISIBLE bit was set before, which says nothing about ancestors or about
// being minimised.
BOOL ShowWindow(HWND window, int16_t command) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    Region before = VisibleRegion(*w, false, false);
    bool top = IsTopLevel(*w);
    switch (command) {
    case SW_HIDE:
        if (!wasVisible)
            return FALSE;
        RemoveIcon(*w);
        w->style &= ~WS_VISIBLE;
        Send(window, WM_SHOWWINDOW, FALSE, 0);
        // The focus may be on a descendant of the hidden window. IsShown looks at the ancestors
        // and so catches that case as well.
        if (Window* f = Find(Focus()); f != nullptr && !IsShown(*f))
            SetFocusTo(0);
        if (top && Active() == window)
            Activate(NextToActivate(*w));
        DiscardSavedBits();
        ExposeScreen(before);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (!top || IsMinimized(*w))
            return wasVisible;
        // Minimising also makes a hidden window visible. From here on IsShown is false for it and
        // its children, so the area it held can be exposed to the windows below.
        w->style |= WS_MINIMIZE | WS_VISIBLE;
        PlaceIcon(*w);
        if (Window* f = Find(Focus()); f != nullptr && !IsShown(*f))
            SetFocusTo(0);
        // With nothing else to go to, a window minimised on the desktop
        // stays the active one: its icon takes the keyboard.
        if (Active() == window) {
            HWND next = NextToActivate(*w);
            if (next != 0 || !IconsOnDesktop())
                Activate(next);
        }
        DiscardSavedBits();
        ExposeScreen(before);
        break;
    // Other commands, SW_SHOW among them, make the window visible. Only SW_SHOWNORMAL and
    // SW_RESTORE also bring it back from its icon; SW_SHOW leaves a minimised window minimised.
    default: {
        bool restore = command == SW_SHOWNORMAL || command == SW_RESTORE;
        // Both flags are read before the style and icon are changed below, which would hide where
        // the window came from.
        bool fromIcon = restore && IsMinimized(*w) && w->iconCell >= 0;
        bool changed = !wasVisible || (restore && IsMinimized(*w));
        w->style |= WS_VISIBLE;
        if (restore && IsMinimized(*w))
            RemoveIcon(*w);
        if (restore)
            w->style &= ~WS_MINIMIZE;
        // A child shown inside a hidden parent gets its style bit but no message, as nothing
        // appears on the screen yet.
        if (changed && IsShown(*w)) {
            Send(window, WM_SHOWWINDOW, TRUE, 0);
            if (Window* again = Find(window))
                InvalidateAll(*again, true);
        }
        if (Window* again = Find(window);
            again != nullptr && top && !IsMenuPopup(*again) && (again->style & WS_DISABLED) == 0)
            Activate(window);
        // A window that stayed active as its icon is not activated again:
        // the keyboard goes back to the control that had it.
        if (Window* again = Find(window); fromIcon && again != nullptr && Active() == window) {
            // The remembered control may have been destroyed, hidden or disabled since. Then the
            // window itself takes the focus, unless it is disabled.
            Window* last = Find(again->lastFocus);
            if (last != nullptr && Root(*last) == again && IsShown(*last) &&
                !(last->style & WS_DISABLED))
                SetFocusTo(last->handle);
            else if (!(again->style & WS_DISABLED))
                SetFocusTo(window);
        }
        break;
    }
    }
    if (Window* again = Find(window)) {
        TraceWindow("show", *again);
        if (top)
            SyncHostWindows();
    }
    return wasVisible;
}

void MoveWindow(HWND window, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) {
    Window* w = Find(window);
    if (w == nullptr)
        return;
    // Negative sizes become 0. With repaint FALSE the screen is left alone, but WM_MOVE and
    // WM_SIZE are still sent.
    SetWindowRect(*w, Rect::Sized(x, y, std::max<int>(width, 0), std::max<int>(height, 0)),
                  repaint != FALSE);
}

void SetWindowText(HWND window, LPCSTR text) {
    Window* w = Find(window);
    if (w == nullptr)
        return;
    // A null text is stored as an empty one. WM_SETTEXT carries no text, so a handler has to read
    // it from the window, as StaticProc does for its icon name.
    w->text = text != nullptr ? text : "";
    w16::trace::Line("settext").Num("window", window).Num("id", w->id).Text("text", w->text);
    // The text is already stored; the message tells the window to show it.
    Send(window, WM_SETTEXT, 0, 0);
    if (Window* again = Find(window); again != nullptr && IsTopLevel(*again))
        SyncHostWindows();
}

int16_t GetWindowText(HWND window, LPSTR buffer, int16_t size) {
    Window* w = Find(window);
    if (w == nullptr || buffer == nullptr || size <= 0)
        return 0;
    // One byte is kept for the ending zero. A size of 5 for the text "Static" copies "Stat", ends
    // it and returns 4.
    std::size_t n = std::min<std::size_t>(w->text.size(), std::size_t(size - 1));
    std::copy_n(w->text.data(), n, buffer);
    buffer[n] = '\0';
    return int16_t(n);
}

namespace {

// Where the keyboard focus goes from a control as it is disabled: to the
// next tab stop among its siblings in the order they were made (going
// round), else to its parent, so that the keys keep reaching the window.
// A top-level window leaves no focus.
HWND FocusAfterDisabling(const Window& w) {
    Window* parent = Parent(w);
    if (parent == nullptr || IsTopLevel(w))
        return 0;
    // `children` keeps the bottom-most first and new children go to the
    // bottom: the order of making runs from the back.
    std::vector<HWND> order(parent->children.rbegin(), parent->children.rend());
    std::size_t at = 0;
    while (at < order.size() && order[at] != w.handle)
        ++at;
    // Starts after the disabled control, wraps round and stops short of the control itself. In {A,
    // B, C} with B disabled, C is tried first and then A.
    for (std::size_t step = 1; step < order.size(); ++step) {
        Window* s = Find(order[(at + step) % order.size()]);
        if (s != nullptr && !s->destroying &&
            (s->style & (WS_TABSTOP | WS_DISABLED)) == WS_TABSTOP && IsShown(*s))
            return s->handle;
    }
    // A disabled parent cannot take the keys, so then nobody has the focus.
    return (parent->style & WS_DISABLED) ? 0 : parent->handle;
}

} // namespace

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing is sent or traced when the state does not change. The return value is the earlier
    // state, TRUE for a window that was disabled.
    if (wasDisabled == !enable)
        return wasDisabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // The style bit is set already, so handlers run by the change of focus see the control as
        // disabled.
        if (Focus() == window)
            SetFocusTo(FocusAfterDisabling(*w));
        if (Capture() == window)
            ReleaseCaptureNow();
    }
    w16::trace::Line("enable")
        .Num("window", window)
        .Num("id", w->id)
        .Bool("enabled", enable != FALSE);
    Send(window, WM_ENABLE, enable != FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    Window* w = Find(window);
    // Looks at the window's own bit only: a control in a disabled dialog still counts as enabled.
    return w != nullptr && (w->style & WS_DISABLED) == 0;
}

BOOL IsWindowVisible(HWND window) {
    Window* w = Find(window);
    // Because it goes by IsShown, a minimised window or a control in a hidden parent gives FALSE
    // even with its own WS_VISIBLE bit set.
    return w != nullptr && IsShown(*w);
}

BOOL IsWindow(HWND window) {
    return Find(window) != nullptr;
}

HWND GetFocus(void) {
    return Focus();
}

// An unknown or disabled window gives 0 and leaves the focus where it was. 0 is also the answer
// when nothing had the focus before.
HWND SetFocus(HWND window) {
    HWND previous = Focus();
    if (window != 0) {
        Window* w = Find(window);
        if (w == nullptr || (w->style & WS_DISABLED))
            return 0;
    }
    SetFocusTo(window);
    return previous;
}

HWND GetActiveWindow(void) {
    return Active();
}

HWND GetParent(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    // For a top-level window this is the owner, or 0 if it has none.
    return w->parent != 0 ? w->parent : w->owner;
}

void GetClientRect(HWND window, RECT* rect) {
    // For an unknown window the caller's rectangle is left untouched; GetWindowRect behaves the
    // same way.
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr)
        return;
    *rect = ClientLocalRect(*w).ToRECT();
}

void GetWindowRect(HWND window, RECT* rect) {
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr)
        return;
    *rect = WindowScreenRect(*w).ToRECT();
}

void ClientToScreen(HWND window, POINT* point) {
    Window* w = Find(window);
    if (w == nullptr || point == nullptr)
        return;
    POINT o = ClientOrigin(*w);
    point->x = int16_t(point->x + o.x);
    point->y = int16_t(point->y + o.y);
}

HWND SetCapture(HWND window) {
    HWND previous = Capture();
    // An unknown handle, 0 included, leaves the capture as it is; ReleaseCapture is the way to
    // give it up.
    if (Find(window) == nullptr)
        return 0;
    SetCaptureTo(window);
    return previous;
}

void ReleaseCapture(void) {
    ReleaseCaptureNow();
}

HWND GetCapture(void) {
    return Capture();
}
