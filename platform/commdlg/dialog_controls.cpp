// The list box and the name field of the platform's dialogs (see
// dialog_controls.h).
#include "commdlg/dialog_controls.h"

#include "internal/platform_client.h"
#include "internal/trace.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace w16::commdlg {
namespace {

// A row is exactly one text line high. Painting, hit testing and the page size all work in this
// unit, so they stay in agreement only while they share it.
constexpr int kRowHeight = client::kLineHeight;
constexpr int kTextInset = 2;
// Two clicks on one row within this time are a double click.
constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);

COLORREF Colour(int index) {
    return client::SystemColour(index);
}

// ----------------------------------------------------------------- list box

RECT Client(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

// State of one list box, attached to its window at WM_CREATE. top is the index of the first row
// shown; selected is -1 when nothing is chosen, and lastClickRow is -1 when no earlier click can
// be the first half of a double click.
struct ListState : client::ControlData {
    std::vector<std::string> rows;
    int selected = -1;
    int top = 0;
    bool focused = false;
    int lastClickRow = -1;
    std::chrono::steady_clock::time_point lastClick{};
};

// Null when the window carries no control data or data of another kind, which callers test before
// touching the state.
ListState* ListOf(HWND list) {
    return dynamic_cast<ListState*>(client::ControlDataOf(list));
}

// Counts whole rows only, and at least one even in a window lower than a row, so that the scroll
// arithmetic never works with a page of zero.
int VisibleRows(HWND w) {
    RECT r = Client(w);
    return std::max(1, (r.bottom - r.top) / kRowHeight);
}

// Keeps the chosen row in view and the scroll bar in step with the rows.
void Scrolled(HWND w, ListState& s) {
    // With 20 rows, 6 of them visible, maxTop is 14. Choosing row 10 while top is 0 moves top to
    // 10 - 6 + 1 = 5, which shows rows 5 to 10 with the choice at the bottom edge.
    int visible = VisibleRows(w);
    int count = int(s.rows.size());
    int maxTop = std::max(0, count - visible);
    if (s.selected >= 0) {
        if (s.selected < s.top)
            s.top = s.selected;
        if (s.selected >= s.top + visible)
            s.top = s.selected - visible + 1;
    }
    // Callers may leave top out of range, as the scroll messages do; this clamp is what brings it
    // back to 0 .. maxTop.
    s.top = std::clamp(s.top, 0, maxTop);
    client::SetVerticalScroll(w, 0, maxTop, s.top);
    InvalidateRect(w, nullptr, TRUE);
}

// Tells the parent by WM_COMMAND, with the control's id in wParam and the window and code packed
// into lParam. SendMessage returns only after the parent has handled it, so the state the parent
// may ask for must be set before the call.
void Notify(HWND w, WORD code) {
    if (HWND parent = GetParent(w); parent != 0)
        SendMessage(parent, WM_COMMAND, client::ControlId(w), MAKELONG(w, code));
}

// Any row number may be passed: it is clamped to the list, so the key handling needs no checks at
// either end. The view is brought back to the row even if the choice stays the same, but the
// parent hears only of a real change.
void Choose(HWND w, ListState& s, int row) {
    if (s.rows.empty())
        return;
    row = std::clamp(row, 0, int(s.rows.size()) - 1);
    bool changed = row != s.selected;
    s.selected = row;
    Scrolled(w, s);
    if (changed)
        Notify(w, kListSelectionChanged);
}

void PaintList(HWND w, ListState& s) {
    PAINTSTRUCT ps;
    client::Canvas dc(BeginPaint(w, &ps));
    if (dc.Ok()) {
        RECT client = Client(w);
        dc.Fill(client, Colour(COLOR_WINDOW));
        int visible = VisibleRows(w);
        // One row more than fits whole is drawn, to fill a strip left at the bottom by a height
        // that is not a multiple of the row height.
        for (int i = 0; i < visible + 1; ++i) {
            int row = s.top + i;
            if (row >= int(s.rows.size()))
                break;
            RECT r{0, int16_t(i * kRowHeight), client.right, int16_t((i + 1) * kRowHeight)};
            bool chosen = row == s.selected;
            if (chosen)
                dc.Fill(r, Colour(COLOR_HIGHLIGHT));
            dc.Text(kTextInset, r.top, s.rows[std::size_t(row)],
                    Colour(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            if (chosen && s.focused)
                dc.FocusRectangle(r, Colour(COLOR_HIGHLIGHTTEXT));
        }
        // With nothing chosen, the focus is shown around the place of the first row, so that a
        // focused list can still be told apart, even an empty one.
        if (s.focused && s.selected < 0)
            dc.FocusRectangle(RECT{0, 0, client.right, int16_t(kRowHeight)},
                              Colour(COLOR_WINDOWTEXT));
    }
    EndPaint(w, &ps);
}

LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND w = window;
    if (message == WM_CREATE) {
        client::SetControlData(window, std::make_unique<ListState>());
        return 0;
    }
    // Messages that arrive before WM_CREATE has attached the state find none and get the default
    // handling.
    ListState* s = ListOf(window);
    if (s == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PaintList(w, *s);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(window);
        // The high word of lParam is the click's y in the client area, so whole rows below the top
        // edge are added to top. A click under the last row takes the focus but leaves the choice
        // alone.
        int row = s->top + int(int16_t(HIWORD(lParam))) / kRowHeight;
        if (row >= int(s->rows.size()))
            return 0;
        auto now = std::chrono::steady_clock::now();
        bool dbl = message == WM_LBUTTONDBLCLK ||
                   (row == s->lastClickRow && now - s->lastClick <= kDoubleClickTime);
        // A completed double click forgets its row, so a quick third click starts a new pair
        // instead of counting as a second double click.
        s->lastClickRow = dbl ? -1 : row;
        s->lastClick = now;
        // The choice is made before the double click is reported, so the parent already finds the
        // clicked row selected.
        Choose(w, *s, row);
        if (dbl)
            Notify(w, kListDoubleClicked);
        return 0;
    }
    case WM_KEYDOWN: {
        // Paging moves by one row less than a page, keeping one row of context: with 6 visible
        // rows, page down goes from row 10 to row 15. With nothing chosen at is -1, so the down
        // key reaches row 0 without a special case.
        int page = VisibleRows(w);
        int at = s->selected;
        switch (wParam) {
        case VK_UP:
            Choose(w, *s, at < 0 ? 0 : at - 1);
            break;
        case VK_DOWN:
            Choose(w, *s, at + 1);
            break;
        case VK_PRIOR:
            Choose(w, *s, at - page + 1);
            break;
        case VK_NEXT:
            Choose(w, *s, at < 0 ? page - 1 : at + page - 1);
            break;
        case VK_HOME:
            Choose(w, *s, 0);
            break;
        case VK_END:
            Choose(w, *s, int(s->rows.size()) - 1);
            break;
        default:
            return DefWindowProc(window, message, wParam, lParam);
        }
        return 0;
    }
    case WM_VSCROLL: {
        int page = VisibleRows(w);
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
            // The scroll bar's range is 0 .. maxTop in rows, so the thumb position is a row index
            // and needs no scaling.
            s->top = int(int16_t(LOWORD(lParam)));
            break;
        case SB_TOP:
            s->top = 0;
            break;
        case SB_BOTTOM:
            s->top = int(s->rows.size());
            break;
        default:
            return 0;
        }
        // Scrolled pulls the view back to a chosen row, which would undo the scrolling; with the
        // choice hidden it only clamps top and updates the bar. The parent is not notified.
        int keep = s->selected;
        s->selected = -1; // scrolling moves the view, not the choice
        Scrolled(w, *s);
        s->selected = keep;
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// --------------------------------------------------------------- name field

struct FieldState : client::ControlData {
    // Byte index into the window's text that the caret stands before, from 0 to the text's size.
    // The text itself lives with the window, not here.
    std::size_t caret = 0;
    int scroll = 0; // pixels of text hidden on the left
    bool focused = false;
};

FieldState* FieldOf(HWND w) {
    return dynamic_cast<FieldState*>(client::ControlDataOf(w));
}

void PaintField(HWND w, const std::string& text, FieldState& s) {
    PAINTSTRUCT ps;
    client::Canvas dc(BeginPaint(w, &ps));
    if (dc.Ok()) {
        RECT client = Client(w);
        dc.Fill(client, Colour(COLOR_WINDOW));
        // The text is not part of this state, so the caret is brought within it before the
        // substring is measured.
        s.caret = std::min(s.caret, text.size());
        int caretX = client::TextWidth(std::string_view(text).substr(0, s.caret));
        // Room for the caret between both insets, less one pixel for its own line. In a field 100
        // pixels wide room is 95: a caret at 120 in unscrolled text sets scroll to 25 and is drawn
        // at 2 - 25 + 120 = 97. Scrolling is settled here, so the message handlers only move the
        // caret and ask for a repaint.
        int room = std::max(1, client.right - client.left - 2 * kTextInset - 1);
        if (caretX - s.scroll > room)
            s.scroll = caretX - room;
        if (caretX < s.scroll)
            s.scroll = caretX;
        int y = (client.bottom - client.top - client::kLineHeight) / 2;
        dc.Text(kTextInset - s.scroll, y, text, Colour(COLOR_WINDOWTEXT));
        if (s.focused)
            dc.VLine(kTextInset - s.scroll + caretX, y, y + client::kLineHeight,
                     Colour(COLOR_WINDOWTEXT));
    }
    EndPaint(w, &ps);
}

LRESULT FieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::string* text = client::TextOf(window);
    if (text == nullptr)
        return 0;
    if (message == WM_CREATE) {
        client::SetControlData(window, std::make_unique<FieldState>());
        return 0;
    }
    FieldState* s = FieldOf(window);
    if (s == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PaintField(window, *text, *s);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(window, message, wParam, lParam);
        // The text is looked up again after the default handling instead of using the pointer
        // taken before it. The caret goes to the end, and no change is reported to the parent from
        // here, unlike for typed edits.
        if (std::string* again = client::TextOf(window)) {
            s->caret = again->size();
            s->scroll = 0;
        }
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        if (s->focused)
            s->caret = text->size();
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN: {
        // The focus is taken first because gaining it puts the caret at the end of the text; the
        // position found from the click must be set after that.
        SetFocus(window);
        int x = int(int16_t(LOWORD(lParam))) - kTextInset + s->scroll;
        std::size_t at = 0;
        // Steps over each character whose middle is at or left of x, so the caret lands at the
        // nearer edge. With characters 8 pixels wide and x = 13, the middles 4 and 12 are passed
        // and 20 is not, which gives caret 2.
        while (at < text->size() &&
               client::TextWidth(std::string_view(*text).substr(0, at + 1)) -
                       client::CharWidth(static_cast<unsigned char>((*text)[at])) / 2 <=
                   x)
            ++at;
        s->caret = at;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_CHAR: {
        BYTE c = BYTE(wParam);
        if (c == VK_BACK) {
            if (s->caret > 0 && s->caret <= text->size()) {
                text->erase(s->caret - 1, 1);
                --s->caret;
            }
        } else if (c >= 0x20 && c != 0x7F) {
            if (text->size() < 255) {
                text->insert(std::min(s->caret, text->size()), 1, char(c));
                ++s->caret;
            }
        } else {
            // Other control characters, such as Enter or Escape, neither enter the text nor notify
            // the parent.
            return 0;
        }
        InvalidateRect(window, nullptr, TRUE);
        Notify(window, kFieldChanged);
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
            s->caret = s->caret > 0 ? s->caret - 1 : 0;
            break;
        case VK_RIGHT:
            s->caret = std::min(s->caret + 1, text->size());
            break;
        case VK_HOME:
            s->caret = 0;
            break;
        case VK_END:
            s->caret = text->size();
            break;
        // Delete is handled as a key press, while backspace arrives as a character in WM_CHAR. The
        // caret stays in place, as the following text moves up to it.
        case 0x2E: // VK_DELETE
            if (s->caret < text->size()) {
                text->erase(s->caret, 1);
                InvalidateRect(window, nullptr, TRUE);
                Notify(window, kFieldChanged);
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

// Has to run before a window of either class is created. The brush is a system colour index plus
// one, the Windows convention for class backgrounds.
void RegisterDialogControls() {
    for (auto [name, proc] :
         {std::pair{kListBoxClass, &ListProc}, std::pair{kNameFieldClass, &FieldProc}})
        client::RegisterPlatformClass(name, proc, HBRUSH(COLOR_WINDOW + 1));
}

void SetListRows(HWND list, const std::vector<std::string>& rows, int selected) {
    HWND w = list;
    ListState* s = ListOf(list);
    if (s == nullptr)
        return;
    s->rows = rows;
    // An index outside the new rows means no choice. top starts from 0 and Scrolled then moves it
    // just far enough to show the chosen row; the parent is not notified.
    s->selected = selected >= 0 && selected < int(rows.size()) ? selected : -1;
    s->top = 0;
    // The old rows are gone, so a click made on them must not pair with one on the new row of the
    // same index.
    s->lastClickRow = -1;
    Scrolled(w, *s);
    // What the list shows, as the trace writes every window text set.
    std::string joined;
    for (const std::string& r : rows)
        joined += (joined.empty() ? "" : "|") + r;
    trace::Line("listbox")
        .Num("window", list)
        .Num("id", client::ControlId(list))
        .Text("rows", joined)
        .Num("selected", s->selected);
}

int ListSelection(HWND list) {
    ListState* s = ListOf(list);
    return s != nullptr ? s->selected : -1;
}

// Returns an empty string for an index out of range, so the -1 that ListSelection gives for no
// choice can be passed straight in.
std::string ListRow(HWND list, int row) {
    ListState* s = ListOf(list);
    if (s == nullptr || row < 0 || row >= int(s->rows.size()))
        return "";
    return s->rows[std::size_t(row)];
}

} // namespace w16::commdlg
