// Menus: the menu objects and their calls, the menu bar, popup menus, the
// system menu and the menu loop.
//
// The loop runs modally inside DefWindowProc (Alt, F10, Alt+letter,
// Alt+Space, a press on the menu bar or the system-menu box) and takes the
// raw input until an item is chosen or the menu is left. Popups open under
// their bar item and keep the pixels under them, which come back when they
// close. Keyboard: Left/Right between bar items (the system menu included),
// Down or Enter opens, Up/Down move the highlight (wrapping, separators
// skipped, grayed items highlighted), Enter chooses an enabled item, Esc
// closes a popup and then the menu, a mnemonic chooses its item, and a
// mnemonic that two items of a popup share only moves the highlight between
// them, so that Enter decides. Mouse: press or move over bar items and
// items, release on an enabled item to choose it; a press elsewhere leaves;
// a double-click on the system-menu box chooses Close.
// The chosen item's id is posted as WM_COMMAND (WM_SYSCOMMAND for the
// system menu).
#include "user/menus.h"

#include "gdi/colours.h"
#include "gdi/display.h"
#include "gdi/font.h"
#include "internal/trace.h"
#include "user/draw.h"
#include "user/metrics.h"
#include "w16/cp1250.h"
#include "w16/resources.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>

namespace w16::user {
namespace {

// One entry of a menu. An entry with a nonzero popup opens another menu, and lookups by command id
// pass over its own id, so id matters just for plain command items.
struct MenuItem {
    std::string text; // CP1250, '&' before the mnemonic, '\t' before the shortcut shown
    UINT id = 0;
    UINT flags = 0;
    // The handle of the menu this item opens, or 0 for a command item. The menu that holds the
    // item owns that popup: DestroyMenu destroys it along with its parent.
    HMENU popup = 0;
};

struct Menu {
    bool bar = false;
    std::vector<MenuItem> items;
    // AttachMenu sets this and SetMenu clears it on the menu it replaces. It stays 0 for a menu
    // that is on no window, and changes to such a menu draw nothing.
    HWND window = 0; // the window whose menu bar this is
};

// All menus, kept by handle. Other code stores handles and looks them up at each use, so a handle
// whose menu was destroyed is simply not found. Pointers into the map stay valid while other menus
// are added, until their own menu is erased.
struct MenuTable {
    std::map<HMENU, Menu> menus;
    WORD next = 0x8000;
};

MenuTable& Menus() {
    static MenuTable t;
    return t;
}

Menu* FindMenu(HMENU menu) {
    auto it = Menus().menus.find(menu);
    return it == Menus().menus.end() ? nullptr : &it->second;
}

// Handles go up in steps of 4 from 0x8004 to 0xBFFC; the step after 0xBFFC gives 0xC000, which
// wraps to 0x8004. Handles still in use are passed over, so a long-lived menu keeps its handle
// after a wrap.
HMENU NewMenu(bool bar) {
    MenuTable& t = Menus();
    do {
        t.next = WORD(t.next + 4);
        if (t.next < 0x8000 || t.next >= 0xC000)
            t.next = 0x8004;
    } while (t.menus.count(t.next) != 0);
    // Indexing with the new handle creates the empty menu in the table.
    t.menus[t.next].bar = bar;
    return t.next;
}

// Separators take part in layout and positions but are never highlighted, chosen or found by
// command id.
bool Separator(const MenuItem& i) {
    return (i.flags & MF_SEPARATOR) != 0;
}
// Grayed and disabled count alike: both are drawn in gray ink and neither can be chosen.
bool Unavailable(const MenuItem& i) {
    return (i.flags & (MF_GRAYED | MF_DISABLED)) != 0;
}

// The item with a command id in a menu or its popups.
MenuItem* ItemById(Menu& m, UINT id) {
    for (MenuItem& i : m.items) {
        if (i.popup == 0 && !Separator(i) && i.id == id)
            return &i;
        if (i.popup != 0)
            if (Menu* sub = FindMenu(i.popup))
                if (MenuItem* found = ItemById(*sub, id))
                    return found;
    }
    return nullptr;
}

// The item that item names in m: by position with MF_BYPOSITION, otherwise
// by command id; null when there is none.
MenuItem* ItemOf(Menu& m, UINT item, UINT flags) {
    // A position counts separators and refers to this menu alone, while an id is also searched for
    // in the popups below it.
    if (flags & MF_BYPOSITION)
        return item < m.items.size() ? &m.items[item] : nullptr;
    return ItemById(m, item);
}

// Does nothing for a window that is gone, has no menu bar or is not shown, so callers need not
// check first.
void RedrawBar(HWND window) {
    if (Window* w = Find(window); w != nullptr && HasMenuBar(*w) && IsShown(*w))
        DrawFrameNow(*w);
}

// With no tab, find gives npos and substr returns the whole text. "&Open\tCtrl+O" splits into
// "&Open" here and "Ctrl+O" in RightPart.
std::string LeftPart(const std::string& text) {
    return text.substr(0, text.find('\t'));
}
std::string RightPart(const std::string& text) {
    std::size_t tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// Builds the menu tree from a resource, with nested popups made by recursion before the item that
// opens them is added. The texts are copied into the items, so the menu does not depend on the
// resource strings afterwards. Returns the handle of the new top menu.
HMENU BuildFromResource(const res::MenuItem* items, WORD count, bool bar) {
    HMENU m = NewMenu(bar);
    for (WORD k = 0; k < count; ++k) {
        const res::MenuItem& r = items[k];
        MenuItem item;
        item.text = r.text != nullptr ? r.text : "";
        item.id = r.id;
        item.flags = r.flags;
        if (r.flags & MF_POPUP)
            item.popup = BuildFromResource(r.items, r.count, false);
        // The menu is found by its handle, since the recursive call above may have added other
        // menus to the table.
        FindMenu(m)->items.push_back(std::move(item));
    }
    return m;
}

// --------------------------------------------------------------- popups

struct PopupState : ControlState {
    HMENU menu = 0;
    // The position of the lit item, or -1 when none is lit.
    int highlight = -1;
};

// Centres a line of system font text in an item's height; the menu bar uses the same offset.
constexpr int kItemTextTop = (metrics::kMenuItemHeight - gdi::kSystemFont.height) / 2;

int ItemHeight(const MenuItem& i) {
    return Separator(i) ? metrics::kMenuSeparatorHeight : metrics::kMenuItemHeight;
}

struct PopupLayout {
    int width = 0;
    int height = 0;
    int shortcutX = 0; // where the shortcut texts start
};

// Measures the widest label and the widest shortcut separately, so that all shortcuts start in one
// column. Separators add height but no width. The shortcut column and its gap of three average
// characters count towards the width only when some item has a shortcut.
PopupLayout LayoutPopup(const Menu& m) {
    int left = 0, right = 0;
    int height = 0;
    for (const MenuItem& i : m.items) {
        height += ItemHeight(i);
        if (Separator(i))
            continue;
        left = std::max(left, MnemonicTextWidth(LeftPart(i.text)));
        right = std::max(right, gdi::TextWidth(RightPart(i.text)));
    }
    const int avg = gdi::kSystemFont.averageWidth;
    PopupLayout l;
    // The leading 1 is the frame line, as this x is measured from the popup's outer edge.
    l.shortcutX = 1 + metrics::kPopupMargin + left + 3 * avg;
    int inner = metrics::kPopupMargin + left + (right > 0 ? 3 * avg + right : 0) + 2 * avg;
    // One pixel of frame on either side, and likewise at top and bottom for the height.
    l.width = inner + 2;
    l.height = height + 2;
    return l;
}

// Item i's rectangle in the popup's client coordinates (frame included).
Rect PopupItemRect(const Menu& m, int index, int width) {
    int y = 1;
    for (int k = 0; k < index; ++k)
        y += ItemHeight(m.items[std::size_t(k)]);
    return Rect{1, y, width - 1, y + ItemHeight(m.items[std::size_t(index)])};
}

// Hit test in the same coordinates as PopupItemRect. A separator gives -1 like a point on the
// frame, so moving onto one clears the highlight.
int PopupItemAt(const Menu& m, int width, int x, int y) {
    for (int k = 0; k < int(m.items.size()); ++k)
        if (PopupItemRect(m, k, width).Contains(x, y))
            return Separator(m.items[std::size_t(k)]) ? -1 : k;
    return -1;
}

// Draws the background and frame first, so a popup whose state or menu is missing still shows as
// an empty box. The layout is worked out again from the menu's present items, while the window
// keeps the size it was opened with.
void PaintPopup(Window& w, gdi::DeviceContext& dc) {
    auto* st = static_cast<PopupState*>(w.control.get());
    Menu* m = st != nullptr ? FindMenu(st->menu) : nullptr;
    Rect all = ClientLocalRect(w);
    dc.Fill(all, Sys(COLOR_MENU));
    dc.Frame(all, Sys(COLOR_WINDOWFRAME));
    if (m == nullptr)
        return;
    PopupLayout layout = LayoutPopup(*m);
    for (int k = 0; k < int(m->items.size()); ++k) {
        const MenuItem& item = m->items[std::size_t(k)];
        Rect r = PopupItemRect(*m, k, all.Width());
        if (Separator(item)) {
            dc.HLine(r.left, r.right, r.top + r.Height() / 2, Sys(COLOR_MENUTEXT));
            continue;
        }
        bool lit = k == st->highlight;
        if (lit)
            dc.Fill(r, Sys(COLOR_HIGHLIGHT));
        // Unavailable is tested before lit, so a grayed item keeps its gray ink on the highlight
        // bar.
        COLORREF ink = Unavailable(item) ? Sys(COLOR_GRAYTEXT)
                       : lit             ? Sys(COLOR_HIGHLIGHTTEXT)
                                         : Sys(COLOR_MENUTEXT);
        DrawMnemonicText(dc, r.left + metrics::kPopupMargin, r.top + kItemTextTop,
                         LeftPart(item.text), ink);
        std::string shortcut = RightPart(item.text);
        if (!shortcut.empty())
            gdi::DrawText(dc, layout.shortcutX, r.top + kItemTextTop, shortcut, ink);
    }
}

LRESULT PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(window, &ps);
        Window* w = Find(window);
        if (gdi::DeviceContext* dc = gdi::FindDC(hdc); dc != nullptr && w != nullptr)
            PaintPopup(*w, *dc);
        EndPaint(window, &ps);
        return 0;
    }
    // Reports the background as erased, because PaintPopup fills the whole client area itself;
    // erasing first would only add flicker.
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProc(window, message, wParam, lParam);
}

// ------------------------------------------------------------ the loop

class MenuLoop final : public Tracker {
  public:
    // The number of bar items is taken once, here. TrackMenu and TrackMenuHandle check an index
    // against the bar as it is at that moment.
    explicit MenuLoop(HWND window) : window_(window) {
        Window* w = Find(window);
        if (w != nullptr && (w->style & WS_SYSMENU) && HasCaption(*w))
            hasSystem_ = true;
        if (w != nullptr && HasMenuBar(*w))
            if (Menu* bar = FindMenu(w->menu))
                barItems_ = int(bar->items.size());
    }

    int Tracks() const { return (hasSystem_ ? 1 : 0) + barItems_; }
    bool IsSystemTrack(int t) const { return hasSystem_ && t == 0; }
    int BarIndex(int t) const { return t - (hasSystem_ ? 1 : 0); }
    // Falls back to track 0 when the bar has no items, which is then the system menu, as Begin
    // refuses a window with no tracks.
    int FirstBarTrack() const { return barItems_ > 0 ? (hasSystem_ ? 1 : 0) : 0; }

    // Sets the first selection from what started the menu. False means there is nothing to run: no
    // tracks, a letter no bar item has, Alt+Space without a system menu, or a press that hits no
    // track. RunMenuLoop then goes straight to Finish.
    bool Begin(const MenuStart& s) {
        if (Tracks() == 0)
            return false;
        Window* w = Find(window_);
        // Sent before a mnemonic is looked up or a popup opens, so the program can bring its menu
        // up to date first.
        Send(window_, WM_INITMENU, w != nullptr ? w->menu : 0, 0);
        if (s.kind == MenuStart::Kind::Keyboard) {
            // Key 0 stands for entering the menu without a letter: the first bar item is lit but
            // nothing opens until a further key or press.
            if (s.key == 0) {
                Select(FirstBarTrack());
            } else if (s.key == ' ') {
                if (!hasSystem_)
                    return false;
                Select(0);
                Open(true);
            } else {
                int t = TrackByMnemonic(s.key);
                if (t < 0)
                    return false;
                Select(t);
                Open(true);
            }
            return true;
        }
        mouseDown_ = true;
        int t = s.system ? 0 : TrackAt(s.x, s.y);
        if (t < 0)
            return false;
        // Remembered only for a press on the system-menu box, as the first half of a possible
        // double-click.
        if (IsSystemTrack(t)) {
            firstPress_ = std::chrono::steady_clock::now();
            firstX_ = s.x;
            firstY_ = s.y;
        }
        Select(t);
        Open(false);
        return true;
    }

    void Input(const host::HostInput& in) override {
        // Handlers run by earlier messages may have destroyed the window. The session then ends
        // without touching it.
        if (Find(window_) == nullptr) {
            done = true;
            return;
        }
        switch (in.kind) {
        case host::HostInput::Kind::KeyDown:
            Key(in);
            break;
        case host::HostInput::Kind::MouseMove:
            Mouse(in.x, in.y, false, false);
            break;
        case host::HostInput::Kind::ButtonDown:
            if (in.button == 1)
                Mouse(in.x, in.y, true, false);
            break;
        case host::HostInput::Kind::ButtonUp:
            if (in.button == 1)
                Mouse(in.x, in.y, false, true);
            break;
        case host::HostInput::Kind::CloseRequest:
            Leave();
            break;
        default:
            break;
        }
    }

    // Ends the session on both paths of RunMenuLoop. The popup and highlight are removed first and
    // the choice is posted last, so the command is handled with the menu already off the screen.
    void Finish() {
        ClosePopup();
        if (Window* w = Find(window_)) {
            w->menuHighlight = -1;
            if (IsShown(*w))
                DrawFrameNow(*w);
        }
        gdi::Display::Get().Backend().CaptureMouse(false);
        if (chosen_) {
            trace::Line("menu")
                .Num("window", window_)
                .Num("id", chosenId_)
                .Bool("system", chosenSystem_);
            Post(window_, chosenSystem_ ? WM_SYSCOMMAND : WM_COMMAND, WPARAM(chosenId_), 0);
        }
    }

  private:
    // Gives the menu a track opens, or null when the window, the bar item or its popup no longer
    // exists. TrackMenuHandle makes the same checks but returns the handle, which stays usable as
    // a key across calls that run program code.
    Menu* TrackMenu(int t) {
        Window* w = Find(window_);
        if (w == nullptr)
            return nullptr;
        if (IsSystemTrack(t))
            return FindMenu(SystemMenuOf(*w));
        Menu* bar = FindMenu(w->menu);
        if (bar == nullptr || BarIndex(t) < 0 || BarIndex(t) >= int(bar->items.size()))
            return nullptr;
        return FindMenu(bar->items[std::size_t(BarIndex(t))].popup);
    }

    HMENU TrackMenuHandle(int t) {
        Window* w = Find(window_);
        if (w == nullptr)
            return 0;
        if (IsSystemTrack(t))
            return SystemMenuOf(*w);
        Menu* bar = FindMenu(w->menu);
        if (bar == nullptr || BarIndex(t) < 0 || BarIndex(t) >= int(bar->items.size()))
            return 0;
        return bar->items[std::size_t(BarIndex(t))].popup;
    }

    // Compares in upper case and takes the first match. Bar index 1 is returned as track 2 when
    // there is a system menu, or as 1 when there is none.
    int TrackByMnemonic(unsigned char key) {
        Window* w = Find(window_);
        Menu* bar = w != nullptr ? FindMenu(w->menu) : nullptr;
        if (bar == nullptr || !HasMenuBar(*w))
            return -1;
        unsigned char k = UpperCp1250(key);
        for (int i = 0; i < int(bar->items.size()); ++i)
            if (MnemonicOf(bar->items[std::size_t(i)].text) == k)
                return i + (hasSystem_ ? 1 : 0);
        return -1;
    }

    // The track under a screen point: a bar item or the system-menu box.
    int TrackAt(int x, int y) {
        Window* w = Find(window_);
        if (w == nullptr)
            return -1;
        Rect wr = WindowScreenRect(*w);
        if (hasSystem_) {
            int f = FrameThickness(*w);
            Rect box =
                Rect::Sized(wr.left + f, wr.top + f, metrics::kCaptionBox, metrics::kCaptionBar);
            if (box.Contains(x, y))
                return 0;
        }
        if (HasMenuBar(*w)) {
            std::vector<Rect> items = MenuBarItemRects(*w);
            for (int i = 0; i < int(items.size()); ++i)
                if (items[std::size_t(i)].Offset(wr.left, wr.top).Contains(x, y))
                    return i + (hasSystem_ ? 1 : 0);
        }
        return -1;
    }

    // Selecting the current track again changes nothing and leaves its popup open. Any other track
    // closes the popup first, so an open popup belongs to track_.
    void Select(int t) {
        if (t == track_)
            return;
        ClosePopup();
        track_ = t;
        if (Window* w = Find(window_)) {
            // menuHighlight is the bar index of the lit item, -2 for the system-menu box and -1
            // for none. DrawMenuBar compares it with positions from 0 up, so neither negative
            // value lights a bar item.
            w->menuHighlight = IsSystemTrack(t) ? -2 : BarIndex(t);
            if (IsShown(*w))
                DrawFrameNow(*w);
        }
    }

    // Opens the popup of the selected track. Nothing happens when one is open already, no track is
    // selected, or the track has no popup or an empty one. highlightFirst is set for keyboard use,
    // where Enter needs a lit item; the mouse lights items as it moves.
    void Open(bool highlightFirst) {
        if (popup_ != 0 || track_ < 0)
            return;
        Window* w = Find(window_);
        HMENU handle = TrackMenuHandle(track_);
        if (w == nullptr || handle == 0)
            return;
        // The program may add, remove or gray items here, so this comes before the popup is
        // measured. The low word is the bar position and the high word is 1 for the system menu.
        Send(window_, WM_INITMENUPOPUP, handle,
             MAKELONG(IsSystemTrack(track_) ? 0 : BarIndex(track_), IsSystemTrack(track_) ? 1 : 0));
        // The handler may have destroyed the window or the menu, so the earlier pointer is dropped
        // and both are looked up again.
        w = Find(window_);
        Menu* m = FindMenu(handle);
        if (w == nullptr || m == nullptr || m->items.empty())
            return;
        PopupLayout layout = LayoutPopup(*m);
        Rect wr = WindowScreenRect(*w);
        int x, y;
        if (IsSystemTrack(track_)) {
            int f = FrameThickness(*w);
            x = wr.left + f;
            y = wr.top + f + metrics::kCaptionBar;
        } else {
            Rect item = MenuBarItemRects(*w)[std::size_t(BarIndex(track_))].Offset(wr.left, wr.top);
            x = item.left;
            y = item.top + metrics::kMenuBarLine;
        }
        gdi::Display& d = gdi::Display::Get();
        // Keeps the popup on the display: on a display 640 wide, a popup 200 wide under an item at
        // 500 moves left to 440. The outer max wins for a popup larger than the display, which
        // then starts at 0.
        x = std::max(0, std::min(x, d.Width() - layout.width));
        y = std::max(0, std::min(y, d.Height() - layout.height));
        CreateParams p;
        p.className = "MenuPopup";
        p.style = WS_POPUP;
        p.x = x;
        p.y = y;
        p.width = layout.width;
        p.height = layout.height;
        p.parent = window_;
        popup_ = CreateWindowInternal(p);
        Window* pw = Find(popup_);
        if (pw == nullptr) {
            popup_ = 0;
            return;
        }
        auto st = std::make_unique<PopupState>();
        st->menu = handle;
        st->highlight = -1;
        // Lights the first item that is not a separator, even a grayed one.
        if (highlightFirst)
            for (int k = 0; k < int(m->items.size()); ++k)
                if (!Separator(m->items[std::size_t(k)])) {
                    st->highlight = k;
                    break;
                }
        // The state must be in place before the window is shown, because PaintPopup reads the menu
        // from it.
        pw->control = std::move(st);
        // Must come before ShowWindow, while the screen still holds the pixels that the popup will
        // cover.
        SaveUnder(popup_, WindowScreenRect(*pw));
        ShowWindow(popup_, SW_SHOW);
        UpdateWindow(popup_);
        gdi::Display::Get().Backend().CaptureMouse(true);
    }

    // popup_ is cleared before the window is destroyed, so code that runs during the destruction
    // finds no popup open.
    void ClosePopup() {
        if (popup_ == 0)
            return;
        HWND p = popup_;
        popup_ = 0;
        DestroyWindow(p);
    }

    PopupState* Popup() {
        Window* pw = Find(popup_);
        return pw != nullptr ? static_cast<PopupState*>(pw->control.get()) : nullptr;
    }

    // Takes -1 to clear the highlight. An unchanged highlight returns early, so mouse moves within
    // one item repaint nothing.
    void Highlight(int k) {
        PopupState* st = Popup();
        if (st == nullptr || st->highlight == k)
            return;
        st->highlight = k;
        if (Window* pw = Find(popup_)) {
            // Painted at once rather than when the queue is next idle, so the highlight keeps up
            // with the keys and the mouse.
            InvalidateAll(*pw, false);
            UpdateWindow(popup_);
        }
    }

    // Records the choice and ends the session; Finish posts it. When the item cannot be chosen
    // nothing is recorded and the menu stays open.
    void Choose(const MenuItem& item) {
        if (Separator(item) || Unavailable(item) || item.popup != 0)
            return; // a grayed item can be highlighted, never chosen
        chosen_ = true;
        chosenId_ = item.id;
        chosenSystem_ = IsSystemTrack(track_);
        done = true;
    }

    void Leave() { done = true; }

    // The next selectable item from `from` in direction `step`, wrapping.
    int Step(const Menu& m, int from, int step) {
        int n = int(m.items.size());
        int k = from;
        for (int tries = 0; tries < n; ++tries) {
            k = ((k + step) % n + n) % n;
            if (from < 0 && step > 0 && tries == 0)
                k = 0;
            if (!Separator(m.items[std::size_t(k)]))
                return k;
        }
        return -1;
    }

    // Navigation keys are handled in the switch and return; what remains is treated as a mnemonic,
    // for the open popup if there is one and otherwise for the bar.
    void Key(const host::HostInput& in) {
        Menu* m = popup_ != 0 ? TrackMenu(track_) : nullptr;
        PopupState* st = Popup();
        int n = Tracks();
        switch (in.key) {
        case VK_ESCAPE:
            // After the mouse has opened a popup within the session, Esc leaves the menu in one
            // step; otherwise the first Esc closes the popup and the second leaves.
            if (popup_ != 0 && !openedByMouse_)
                ClosePopup();
            else
                Leave();
            return;
        case VK_MENU:
        case VK_F10:
            Leave();
            return;
        case VK_LEFT:
        case VK_RIGHT: {
            // Must be read before Select, which closes the popup. An open menu thus stays open
            // while moving sideways, and a closed one stays closed.
            bool wasOpen = popup_ != 0;
            // Adding n keeps the sum from going negative: with 4 tracks, Left from track 0 gives
            // (0 - 1 + 4) % 4 = 3. n is not 0, since Begin refuses a window without tracks.
            int t = (track_ + (in.key == VK_LEFT ? -1 : 1) + n) % n;
            Select(t);
            if (wasOpen)
                Open(true);
            return;
        }
        case VK_DOWN:
        case VK_UP:
            if (popup_ == 0) {
                Open(true);
                return;
            }
            if (m != nullptr && st != nullptr) {
                int from = st->highlight;
                // With nothing lit, Up should reach the last item. Starting from 0 in a popup of 5
                // gives 4, where starting from -1 would give 3.
                if (from < 0 && in.key == VK_UP)
                    from = 0;
                int k = Step(*m, from, in.key == VK_DOWN ? 1 : -1);
                if (k >= 0)
                    Highlight(k);
            }
            return;
        case VK_RETURN:
            if (popup_ == 0) {
                Open(true);
                return;
            }
            if (m != nullptr && st != nullptr && st->highlight >= 0)
                Choose(m->items[std::size_t(st->highlight)]);
            return;
        default:
            break;
        }
        if (in.character == 0 || in.character == ' ')
            return;
        unsigned char key = UpperCp1250(in.character);
        if (popup_ == 0) {
            int t = TrackByMnemonic(key);
            if (t >= 0) {
                Select(t);
                Open(true);
            }
            return;
        }
        if (m == nullptr || st == nullptr)
            return;
        // All matches are gathered first, because one match chooses its item while several only
        // move the highlight.
        std::vector<int> matches;
        for (int k = 0; k < int(m->items.size()); ++k)
            if (!Separator(m->items[std::size_t(k)]) &&
                MnemonicOf(m->items[std::size_t(k)].text) == key)
                matches.push_back(k);
        if (matches.empty())
            return;
        if (matches.size() == 1) {
            // Lit before it is chosen, so a grayed item, which Choose refuses, is at least shown
            // as found.
            Highlight(matches[0]);
            Choose(m->items[std::size_t(matches[0])]);
            return;
        }
        // A shared mnemonic moves the highlight to the next item that has it.
        int next = matches[0];
        for (int k : matches)
            if (k > st->highlight) {
                next = k;
                break;
            }
        Highlight(next);
    }

    // Handles moves, presses and releases of the main button in screen coordinates. The open popup
    // is tested before the bar, since it may cover it. A release over the bar does nothing, so a
    // plain click on a bar item leaves its popup open.
    void Mouse(int x, int y, bool down, bool up) {
        Window* pw = Find(popup_);
        Menu* m = popup_ != 0 ? TrackMenu(track_) : nullptr;
        // Kept across calls so that a later move knows whether the button is held and may drag
        // from one bar item to the next.
        if (down)
            mouseDown_ = true;
        if (up)
            mouseDown_ = false;
        if (pw != nullptr && m != nullptr && WindowScreenRect(*pw).Contains(x, y)) {
            // Item rectangles are in the popup's client coordinates, so the screen point is
            // converted first.
            POINT o = ClientOrigin(*pw);
            int k = PopupItemAt(*m, pw->rect.Width(), x - o.x, y - o.y);
            Highlight(k);
            if (up && k >= 0)
                Choose(m->items[std::size_t(k)]);
            return;
        }
        int t = TrackAt(x, y);
        if (t >= 0) {
            if (down && t == track_ && popup_ != 0) {
                // The choice must be recorded before Leave ends the session, as CloseByDoubleClick
                // does not set done itself.
                if (IsSystemTrack(t) && DoubleClicked(x, y))
                    CloseByDoubleClick();
                Leave(); // a second press on the open item closes the menu
                return;
            }
            // Moving over another bar item switches to it while the button is held or a popup is
            // open. With the bar merely lit from the keyboard, moving over it changes nothing
            // until a press.
            if (t != track_ && (mouseDown_ || popup_ != 0 || down)) {
                Select(t);
                openedByMouse_ = true;
                Open(false);
            } else if (down && popup_ == 0) {
                openedByMouse_ = true;
                Open(false);
            }
            return;
        }
        if (down) {
            Leave(); // a press outside the menu leaves it
            return;
        }
        // Moving off the popup clears the highlight, so a later release there chooses nothing and
        // the menu stays open.
        if (pw != nullptr)
            Highlight(-1);
    }

    // The press that opened the system menu by mouse and this one make a
    // double-click: close together in time and place, as USER's
    // double-click time and square (500 ms, 4 x 4 pixels) have it.
    bool DoubleClicked(int x, int y) const {
        if (!firstPress_)
            return false;
        auto since = std::chrono::steady_clock::now() - *firstPress_;
        return since <= std::chrono::milliseconds(500) && std::abs(x - firstX_) <= 2 &&
               std::abs(y - firstY_) <= 2;
    }

    // A double-click on the system-menu box closes the window as its
    // Close item does, unless that item is grayed.
    void CloseByDoubleClick() {
        Window* w = Find(window_);
        Menu* m = w != nullptr ? FindMenu(SystemMenuOf(*w)) : nullptr;
        MenuItem* close = m != nullptr ? ItemById(*m, SC_CLOSE) : nullptr;
        if (close == nullptr || Unavailable(*close))
            return;
        chosen_ = true;
        chosenId_ = SC_CLOSE;
        chosenSystem_ = true;
    }

    HWND window_;
    bool hasSystem_ = false;
    int barItems_ = 0;
    // -1 until Begin selects a track.
    int track_ = -1;
    HWND popup_ = 0;
    bool mouseDown_ = false;
    bool openedByMouse_ = false;
    bool chosen_ = false;
    UINT chosenId_ = 0;
    bool chosenSystem_ = false;
    // Empty unless the session began with a press on the system-menu box, so a system menu opened
    // by keyboard has no first press to pair with.
    std::optional<std::chrono::steady_clock::time_point> firstPress_;
    int firstX_ = 0, firstY_ = 0;
};

} // namespace

// Recognises a popup by the class name that RegisterMenuClass registers and Open uses; the three
// must agree.
bool IsMenuPopup(const Window& w) {
    return w.cls != nullptr && w.cls->name == "MenuPopup";
}

// Must run before the first popup opens, since Open creates its window by this class name.
void RegisterMenuClass() {
    WindowClass c;
    c.name = "MenuPopup";
    c.proc = PopupProc;
    c.system = true;
    AddClass(c);
}

// Makes the menu a bar and records its window, so that later changes to it redraw there. An
// unknown handle, 0 included, is ignored.
void AttachMenu(HMENU menu, HWND window) {
    if (Menu* m = FindMenu(menu)) {
        m->bar = true;
        m->window = window;
    }
}

// Destroys the menu only while it still belongs to this window. One that SetMenu replaced has its
// window cleared and stays with the program.
void DetachMenu(HMENU menu, HWND window) {
    Menu* m = FindMenu(menu);
    if (m != nullptr && m->window == window)
        DestroyMenu(menu);
}

// In window coordinates, below the frame and the caption if there is one. It is computed whether
// or not the window has a menu.
Rect MenuBarRect(const Window& w) {
    int f = FrameThickness(w);
    int top = f + (HasCaption(w) ? metrics::kCaption : 0);
    return Rect{f, top, w.rect.Width() - f, top + metrics::kMenuBarLine};
}

// Places the items side by side in one row and gives exactly one rectangle for each item, so
// callers can index the result by bar position. Drawing and hit testing both use it and therefore
// agree.
std::vector<Rect> MenuBarItemRects(const Window& w) {
    std::vector<Rect> rects;
    const Menu* m = FindMenu(w.menu);
    if (m == nullptr)
        return rects;
    Rect bar = MenuBarRect(w);
    int x = bar.left;
    for (const MenuItem& i : m->items) {
        int width = MnemonicTextWidth(LeftPart(i.text)) + 2 * metrics::kMenuBarPadding;
        rects.push_back(Rect{x, bar.top, x + width, bar.bottom});
        x += width;
    }
    return rects;
}

void DrawMenuBar(const Window& w, gdi::DeviceContext& dc) {
    Rect bar = MenuBarRect(w);
    dc.Fill(bar, Sys(COLOR_MENU));
    // Drawn at the row just below the bar's rectangle, across the full window width.
    dc.HLine(0, w.rect.Width(), bar.bottom, Sys(COLOR_WINDOWFRAME)); // the line under the bar
    const Menu* m = FindMenu(w.menu);
    if (m == nullptr)
        return;
    std::vector<Rect> rects = MenuBarItemRects(w);
    for (std::size_t k = 0; k < m->items.size(); ++k) {
        const MenuItem& item = m->items[k];
        bool lit = int(k) == w.menuHighlight;
        Rect r = rects[k];
        if (lit)
            dc.Fill(r, Sys(COLOR_HIGHLIGHT));
        COLORREF ink = Unavailable(item) ? Sys(COLOR_GRAYTEXT)
                       : lit             ? Sys(COLOR_HIGHLIGHTTEXT)
                                         : Sys(COLOR_MENUTEXT);
        DrawMnemonicText(dc, r.left + metrics::kMenuBarPadding, r.top + kItemTextTop,
                         LeftPart(item.text), ink);
    }
}

// Builds the menu on first use and keeps its handle in the window. The lookup also covers a
// program that destroyed the menu through the handle from GetSystemMenu: a new one is then made. A
// modal frame gets just Move and Close.
HMENU SystemMenuOf(Window& w) {
    if (w.systemMenu != 0 && FindMenu(w.systemMenu) != nullptr)
        return w.systemMenu;
    HMENU m = CreatePopupMenu();
    auto add = [&](UINT id, const char* text, bool enabled) {
        AppendMenu(m, enabled ? MF_ENABLED : MF_GRAYED, id, text);
    };
    if (w.modalFrame) {
        add(SC_MOVE, CP1250("Át&helyezés"), true);
        add(SC_CLOSE, CP1250("&Bezárás\tAlt+F4"), true);
    } else {
        add(SC_RESTORE, CP1250("&Visszaállítás"), IsMinimized(w));
        // Available states are taken from the window's style and minimized state when the menu is
        // built.
        add(SC_MOVE, CP1250("Át&helyezés"), !IsMinimized(w));
        add(SC_SIZE, CP1250("&Méretezés"), (w.style & WS_THICKFRAME) != 0 && !IsMinimized(w));
        add(SC_MINIMIZE, CP1250("&Kis méret"), (w.style & WS_MINIMIZEBOX) != 0 && !IsMinimized(w));
        add(SC_MAXIMIZE, CP1250("&Teljes méret"), (w.style & WS_MAXIMIZEBOX) != 0);
        AppendMenu(m, MF_SEPARATOR, 0, nullptr);
        add(SC_CLOSE, CP1250("&Bezárás\tAlt+F4"), true);
        AppendMenu(m, MF_SEPARATOR, 0, nullptr);
        add(SC_TASKLIST, CP1250("&Feladatváltás...\tCtrl+Esc"), false);
    }
    w.systemMenu = m;
    return m;
}

// Returns once the session is over. Finish runs even when Begin refuses, because Begin may already
// have lit something or sent WM_INITMENU.
void RunMenuLoop(HWND window, const MenuStart& start) {
    MenuLoop loop(window);
    if (!loop.Begin(start)) {
        loop.Finish();
        return;
    }
    RunTracker(loop);
    loop.Finish();
}

} // namespace w16::user

using namespace w16::user;

HMENU CreateMenu(void) {
    return NewMenu(true);
}

HMENU CreatePopupMenu(void) {
    return NewMenu(false);
}

// The item is added last, after all checks, so a failed call leaves the menu unchanged. Flags
// other than the four kept here are dropped.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text) {
    Menu* m = FindMenu(menu);
    if (m == nullptr)
        return FALSE;
    MenuItem item;
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP);
    if (!(flags & MF_SEPARATOR))
        item.text = text != nullptr ? text : "";
    if (flags & MF_POPUP) {
        // With MF_POPUP, id carries the handle of the menu to open, which must exist already. The
        // item's own id then stays 0.
        if (FindMenu(HMENU(id)) == nullptr)
            return FALSE;
        item.popup = HMENU(id);
    } else {
        item.id = id;
    }
    m->items.push_back(std::move(item));
    RedrawBar(m->window);
    return TRUE;
}

// Destroys the menu and, by recursion, the popups its items open.
BOOL DestroyMenu(HMENU menu) {
    Menu* m = FindMenu(menu);
    if (m == nullptr)
        return FALSE;
    // The popup handles are copied out because erasing the menu frees its items. Erasing before
    // the recursion also means that a handle met a second time is not found and ends there.
    std::vector<HMENU> popups;
    for (const MenuItem& i : m->items)
        if (i.popup != 0)
            popups.push_back(i.popup);
    Menus().menus.erase(menu);
    for (HMENU p : popups)
        DestroyMenu(p);
    return TRUE;
}

HMENU GetMenu(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || !IsTopLevel(*w))
        return 0;
    return w->menu;
}

// The handle is checked before anything changes; 0 removes the menu. The old menu is detached but
// not destroyed, so the program can set it again later.
BOOL SetMenu(HWND window, HMENU menu) {
    Window* w = Find(window);
    if (w == nullptr || !IsTopLevel(*w) || (menu != 0 && FindMenu(menu) == nullptr))
        return FALSE;
    Region before = VisibleRegion(*w, false, false);
    // Must come before AttachMenu: when the same menu is set again, clearing afterwards would
    // leave it without its window.
    if (Menu* old = FindMenu(w->menu))
        old->window = 0;
    w->menu = menu;
    AttachMenu(menu, window);
    // The client area moved: everything inside the frame is drawn again.
    InvalidateAll(*w, true);
    return TRUE;
}

// Gives 0 both for a position out of range and for an item that opens no popup.
HMENU GetSubMenu(HMENU menu, int16_t position) {
    Menu* m = FindMenu(menu);
    if (m == nullptr || position < 0 || position >= int(m->items.size()))
        return 0;
    return m->items[std::size_t(position)].popup;
}

HMENU GetSystemMenu(HWND window, BOOL) {
    Window* w = Find(window);
    if (w == nullptr || !(w->style & WS_SYSMENU))
        return 0;
    return SystemMenuOf(*w);
}

// A missing menu or item gives all bits set, which no real state does, since the result is cut
// down to four flags.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Menu* m = FindMenu(menu);
    if (m == nullptr)
        return UINT(-1);
    MenuItem* i = ItemOf(*m, item, flags);
    if (i == nullptr)
        return UINT(-1);
    return UINT(i->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP));
}

// Returns the earlier grayed and disabled bits, or -1 when the menu or item is not found. By
// command id the item may sit in a popup below the given menu; the bar is redrawn only if the item
// is on the bar itself.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    Menu* m = FindMenu(menu);
    if (m == nullptr)
        return -1;
    MenuItem* i = ItemOf(*m, item, flags);
    if (i == nullptr)
        return -1;
    BOOL previous = BOOL(i->flags & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced, not added to: enabling a grayed item returns MF_GRAYED and leaves
    // neither bit set.
    i->flags = (i->flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    w16::trace::Line("menuitem")
        .Num("menu", menu)
        .Num("item", item)
        .Bool("byPosition", (flags & MF_BYPOSITION) != 0)
        .Bool("grayed", (flags & MF_GRAYED) != 0);
    // A bar item's look changes on the bar; a popup's items are drawn when it opens.
    if (m->window != 0 && (flags & MF_BYPOSITION))
        RedrawBar(m->window);
    else if (m->window != 0)
        for (const MenuItem& top : m->items)
            if (&top == i)
                RedrawBar(m->window);
    return previous;
}

// Each call builds a new set of menus from the resource, so two windows loading the same name do
// not share item states. Returns 0 when the name is unknown.
HMENU LoadMenu(HINSTANCE, LPCSTR name) {
    const w16::res::Menu* r = w16::res::FindMenu(name);
    if (r == nullptr)
        return 0;
    return BuildFromResource(r->items, r->count, true);
}

void DrawMenuBar(HWND window) {
    RedrawBar(window);
}
