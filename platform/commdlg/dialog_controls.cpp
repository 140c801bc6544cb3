// The list box and the name field of the platform's dialogs (see
// dialog_controls.h).
#include "commdlg/dialog_controls.h"

#include "gdi/dc.h"
#include "gdi/font.h"
#include "internal/trace.h"
#include "user/draw.h"
#include "user/window_manager.h"

#include <algorithm>
#include <chrono>

namespace w16::commdlg {
namespace {

using user::Window;

// Rows are exactly one line of the system font high and touch each other; painting, hit testing
// and VisibleRows all count in this unit.
constexpr int kRowHeight = gdi::kSystemFont.height;
constexpr int kTextInset = 2;
// Two clicks on one row within this time are a double click.
constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);

COLORREF Colour(int index) {
    return user::Sys(index);
}

// ----------------------------------------------------------------- list box

struct ListState : user::ControlState {
    std::vector<std::string> rows;
    // An index into rows, or -1 while no row is chosen.
    int selected = -1;
    // The index of the row drawn at the upper edge; Scrolled brings it back into range after each
    // change.
    int top = 0;
    bool focused = false;
    // The row whose first click waits for a second one, or -1 when none does.
    int lastClickRow = -1;
    std::chrono::steady_clock::time_point lastClick{};
};

// Null both for an unknown window and for one whose control state is of another kind, as the cast
// yields null for either.
ListState* ListOf(HWND list) {
    Window* w = user::Find(list);
    return w != nullptr ? dynamic_cast<ListState*>(w->control.get()) : nullptr;
}

// Counts whole rows only: a client height of 100 with rows of 16 gives 6. At least 1, so that a
// very low box still has a page to scroll by.
int VisibleRows(const Window& w) {
    return std::max(1, user::ClientLocalRect(w).Height() / kRowHeight);
}

// Keeps the chosen row in view and the scroll bar in step with the rows.
void Scrolled(Window& w, ListState& s) {
    int visible = VisibleRows(w);
    int count = int(s.rows.size());
    // The last useful top: 20 rows with 8 visible give 12, and a list that fits gives 0.
    int maxTop = std::max(0, count - visible);
    if (s.selected >= 0) {
        if (s.selected < s.top)
            s.top = s.selected;
        // Moves the view just far enough to make the choice the last whole row: choice 15 with 8
        // visible gives top 8, showing rows 8 to 15.
        if (s.selected >= s.top + visible)
            s.top = s.selected - visible + 1;
    }
    s.top = std::clamp(s.top, 0, maxTop);
    w.vscroll.min = 0;
    w.vscroll.max = maxTop;
    w.vscroll.pos = s.top;
    user::InvalidateFrame(w);
    InvalidateRect(w.handle, nullptr, TRUE);
}

// Packs the message in the 16-bit layout: the control's id in wParam, its handle in the low word
// of lParam and the code in the high word. A window without a parent tells nobody.
void Notify(const Window& w, WORD code) {
    if (w.parent != 0)
        user::Send(w.parent, WM_COMMAND, w.id, MAKELONG(w.handle, code));
}

void Choose(Window& w, ListState& s, int row) {
    if (s.rows.empty())
        return;
    // Clamping here lets the key handlers pass rows before the first or past the last one. The
    // empty list has to be turned away first, since its upper bound would be -1.
    row = std::clamp(row, 0, int(s.rows.size()) - 1);
    bool changed = row != s.selected;
    s.selected = row;
    // The new choice and view are in place before the parent hears of them, so a handler that asks
    // ListSelection gets the new row. Choosing the same row again still scrolls it into view, but
    // sends nothing.
    Scrolled(w, s);
    if (changed)
        Notify(w, kListSelectionChanged);
}

void PaintList(Window& w, ListState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(w.handle, &ps);
    if (gdi::DeviceContext* dc = gdi::FindDC(hdc)) {
        gdi::Rect client = user::ClientLocalRect(w);
        dc->Fill(client, Colour(COLOR_WINDOW));
        int visible = VisibleRows(w);
        // One row more than the whole ones, so that a row cut off by the lower edge is drawn too.
        for (int i = 0; i < visible + 1; ++i) {
            int row = s.top + i;
            if (row >= int(s.rows.size()))
                break;
            gdi::Rect r{0, i * kRowHeight, client.right, (i + 1) * kRowHeight};
            bool chosen = row == s.selected;
            if (chosen)
                dc->Fill(r, Colour(COLOR_HIGHLIGHT));
            gdi::DrawText(*dc, kTextInset, r.top, s.rows[std::size_t(row)],
                          Colour(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            if (chosen && s.focused)
                user::FocusRectangle(*dc, r, Colour(COLOR_HIGHLIGHTTEXT));
        }
        // With no row chosen, the focus frame goes where the first visible row stands, so that the
        // focus can still be seen.
        if (s.focused && s.selected < 0)
            user::FocusRectangle(*dc, gdi::Rect{0, 0, client.right, kRowHeight},
                                 Colour(COLOR_WINDOWTEXT));
    }
    EndPaint(w.handle, &ps);
}

LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = user::Find(window);
    if (w == nullptr)
        return 0;
    if (message == WM_CREATE) {
        w->control = std::make_unique<ListState>();
        return 0;
    }
    ListState* s = dynamic_cast<ListState*>(w->control.get());
    if (s == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PaintList(*w, *s);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(window);
        // The high word of lParam is the signed y position: with top 4 and rows of 16, y 35 gives
        // row 4 + 2 = 6.
        int row = s->top + int(int16_t(HIWORD(lParam))) / kRowHeight;
        if (row >= int(s->rows.size()))
            return 0;
        auto now = std::chrono::steady_clock::now();
        // A pair counts either when it arrives as a double-click message or when two plain clicks
        // hit the same row in time.
        bool dbl = message == WM_LBUTTONDBLCLK ||
                   (row == s->lastClickRow && now - s->lastClick <= kDoubleClickTime);
        // Forgetting the row after a double click makes a third quick click start a new pair.
        s->lastClickRow = dbl ? -1 : row;
        s->lastClick = now;
        // Choosing comes first, so the parent already finds the clicked row selected when the
        // double click is reported.
        Choose(*w, *s, row);
        if (dbl)
            Notify(*w, kListDoubleClicked);
        return 0;
    }
    case WM_KEYDOWN: {
        int page = VisibleRows(*w);
        int at = s->selected;
        switch (wParam) {
        case VK_UP:
            // With no choice yet, Up picks the first row; from row 0 it asks for -1, which Choose
            // clamps back to 0.
            Choose(*w, *s, at < 0 ? 0 : at - 1);
            break;
        case VK_DOWN:
            Choose(*w, *s, at + 1);
            break;
        case VK_PRIOR:
            // A page step is one row less than the page: with 8 visible, row 20 goes up to 13 or
            // down to 27.
            Choose(*w, *s, at - page + 1);
            break;
        case VK_NEXT:
            // With no choice yet, this picks the last row of the first page, row 7 of 8 visible.
            Choose(*w, *s, at < 0 ? page - 1 : at + page - 1);
            break;
        case VK_HOME:
            Choose(*w, *s, 0);
            break;
        case VK_END:
            Choose(*w, *s, int(s->rows.size()) - 1);
            break;
        default:
            return DefWindowProc(window, message, wParam, lParam);
        }
        return 0;
    }
    case WM_VSCROLL: {
        int page = VisibleRows(*w);
        switch (wParam) {
        case SB_LINEUP:
            s->top -= 1;
            break;
        case SB_LINEDOWN:
            s->top += 1;
            break;
        case SB_PAGEUP:
            s->top -= page;
            break;
        case SB_PAGEDOWN:
            s->top += page;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            s->top = int(int16_t(LOWORD(lParam)));
            break;
        case SB_TOP:
            s->top = 0;
            break;
        case SB_BOTTOM:
            // Deliberately past the last top; Scrolled clamps it to the highest one.
            s->top = int(s->rows.size());
            break;
        default:
            return 0;
        }
        // Scrolled pulls the view back to a chosen row: with row 0 chosen, a top of 5 would snap
        // to 0. Hiding the choice during the call skips that step and leaves only the clamping.
        int keep = s->selected;
        s->selected = -1; // scrolling moves the view, not the choice
        Scrolled(*w, *s);
        s->selected = keep;
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// --------------------------------------------------------------- name field

struct FieldState : user::ControlState {
    // A byte index into the window's text, from 0 to its size; the caret stands before the
    // character at that index.
    std::size_t caret = 0;
    int scroll = 0; // pixels of text hidden on the left
    bool focused = false;
};

FieldState* FieldOf(Window& w) {
    return dynamic_cast<FieldState*>(w.control.get());
}

// Horizontal scrolling is settled here: the other handlers only move the caret and invalidate, and
// painting then shifts the text until the caret is in view.
void PaintField(Window& w, FieldState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(w.handle, &ps);
    if (gdi::DeviceContext* dc = gdi::FindDC(hdc)) {
        gdi::Rect client = user::ClientLocalRect(w);
        dc->Fill(client, Colour(COLOR_WINDOW));
        // The text belongs to the window and can become shorter without this state being told.
        s.caret = std::min(s.caret, w.text.size());
        int caretX = gdi::TextWidth(std::string_view(w.text).substr(0, s.caret));
        // Leaves out both insets and one pixel for the caret line. A width of 100 with insets of 2
        // gives 95; a caret at 120 then sets scroll to 25 and is drawn at 2 - 25 + 120 = 97.
        int room = std::max(1, client.Width() - 2 * kTextInset - 1);
        if (caretX - s.scroll > room)
            s.scroll = caretX - room;
        if (caretX < s.scroll)
            s.scroll = caretX;
        int y = (client.Height() - gdi::kSystemFont.height) / 2;
        gdi::DrawText(*dc, kTextInset - s.scroll, y, w.text, Colour(COLOR_WINDOWTEXT));
        if (s.focused)
            dc->VLine(kTextInset - s.scroll + caretX, y, y + gdi::kSystemFont.height,
                      Colour(COLOR_WINDOWTEXT));
    }
    EndPaint(w.handle, &ps);
}

LRESULT FieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = user::Find(window);
    if (w == nullptr)
        return 0;
    if (message == WM_CREATE) {
        w->control = std::make_unique<FieldState>();
        return 0;
    }
    FieldState* s = FieldOf(*w);
    if (s == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PaintField(*w, *s);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(window, message, wParam, lParam);
        // The window is looked up again after the default handling, and the state is touched only
        // if the window still exists.
        if (Window* again = user::Find(window)) {
            s->caret = again->text.size();
            s->scroll = 0;
        }
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        if (s->focused)
            s->caret = w->text.size();
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN: {
        // Taking the focus moves the caret to the end of the text, so it must come before the
        // caret is placed by the click.
        SetFocus(window);
        // Undoes the shift used in painting, which turns the mouse position into a distance from
        // the start of the text.
        int x = int(int16_t(LOWORD(lParam))) - kTextInset + s->scroll;
        std::size_t at = 0;
        // Steps past each character whose middle is at or left of the click. For one reaching from
        // 40 to 48, a click at 43 puts the caret before it and one at 44 after it.
        while (at < w->text.size() &&
               gdi::TextWidth(std::string_view(w->text).substr(0, at + 1)) -
                       gdi::CharWidth(static_cast<unsigned char>(w->text[at])) / 2 <=
                   x)
            ++at;
        s->caret = at;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_CHAR: {
        BYTE c = BYTE(wParam);
        if (c == VK_BACK) {
            if (s->caret > 0 && s->caret <= w->text.size()) {
                w->text.erase(s->caret - 1, 1);
                --s->caret;
            }
        } else if (c >= 0x20 && c != 0x7F) {
            // The field holds at most 255 bytes; further characters are dropped.
            if (w->text.size() < 255) {
                w->text.insert(std::min(s->caret, w->text.size()), 1, char(c));
                ++s->caret;
            }
        } else {
            // Other control characters, such as Enter or Escape, change nothing and are not
            // reported.
            return 0;
        }
        InvalidateRect(window, nullptr, TRUE);
        Notify(*w, kFieldChanged);
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
            // The caret is unsigned, so stepping left from 0 would wrap to a huge index without
            // this test.
            s->caret = s->caret > 0 ? s->caret - 1 : 0;
            break;
        case VK_RIGHT:
            s->caret = std::min(s->caret + 1, w->text.size());
            break;
        case VK_HOME:
            s->caret = 0;
            break;
        case VK_END:
            s->caret = w->text.size();
            break;
        case 0x2E: // VK_DELETE
            // Removes the character after the caret, which stays where it is. Only a real deletion
            // is reported; at the end of the text the key merely repaints.
            if (s->caret < w->text.size()) {
                w->text.erase(s->caret, 1);
                InvalidateRect(window, nullptr, TRUE);
                Notify(*w, kFieldChanged);
                return 0;
            }
            break;
        default:
            return DefWindowProc(window, message, wParam, lParam);
        }
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

// May be called repeatedly: a class name that is already registered is skipped.
void RegisterDialogControls() {
    user::RegisterSystemClasses();
    for (auto [name, proc] :
         {std::pair{kListBoxClass, &ListProc}, std::pair{kNameFieldClass, &FieldProc}}) {
        if (user::FindClass(name) != nullptr)
            continue;
        user::WindowClass cls;
        cls.name = name;
        cls.proc = proc;
        // A class background may be a system colour index plus one, which keeps index 0 distinct
        // from having no brush.
        cls.background = HBRUSH(COLOR_WINDOW + 1);
        cls.system = true;
        user::AddClass(cls);
    }
}

// Replaces the rows without notifying the parent. An index outside the new rows means no choice;
// otherwise the view starts at the top and Scrolled moves it to the chosen row.
void SetListRows(HWND list, const std::vector<std::string>& rows, int selected) {
    Window* w = user::Find(list);
    ListState* s = ListOf(list);
    if (w == nullptr || s == nullptr)
        return;
    s->rows = rows;
    s->selected = selected >= 0 && selected < int(rows.size()) ? selected : -1;
    s->top = 0;
    // A click on the old rows must not pair with one on the new rows.
    s->lastClickRow = -1;
    Scrolled(*w, *s);
    // What the list shows, as the trace writes every window text set.
    std::string joined;
    for (const std::string& r : rows)
        joined += (joined.empty() ? "" : "|") + r;
    trace::Line("listbox")
        .Num("window", list)
        .Num("id", w->id)
        .Text("rows", joined)
        .Num("selected", s->selected);
}

// Gives -1 for a window that is not a list box as well as for a list without a choice.
int ListSelection(HWND list) {
    ListState* s = ListOf(list);
    return s != nullptr ? s->selected : -1;
}

// Any row out of range gives an empty string, so the -1 of ListSelection can be passed straight
// in.
std::string ListRow(HWND list, int row) {
    ListState* s = ListOf(list);
    if (s == nullptr || row < 0 || row >= int(s->rows.size()))
        return "";
    return s->rows[std::size_t(row)];
}

} // namespace w16::commdlg
