// Minimised top-level windows as icons on the desktop: their cells, their
// painting, and restoring them by mouse and keyboard.
#include "user/desktop_icons.h"

#include "gdi/colours.h"
#include "gdi/display.h"
#include "gdi/font.h"
#include "user/cursor.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace w16::user {
namespace {

// A cell holds the 32 x 32 icon, centred 4 pixels below its top, and up to
// three lines of the title under it.
constexpr int kCellWidth = 96;
constexpr int kIconSize = 32;
constexpr int kIconTop = 4;
constexpr int kTitleTop = kIconTop + kIconSize + 2;
constexpr int kTitleLines = 3;
constexpr int kCellHeight = kTitleTop + kTitleLines * gdi::kSystemFont.height + 2;
constexpr int kTitleRoom = kCellWidth - 4; // the widest line, its box included

struct Pressed {
    HWND window = 0;
    std::chrono::steady_clock::time_point when;
    int x = 0, y = 0;
};

std::optional<Pressed>& LastPress() {
    static std::optional<Pressed> p;
    return p;
}

int CellsInRow() {
    return std::max(1, gdi::Display::Get().Width() / kCellWidth);
}

Rect CellRect(int cell) {
    int row = cell / CellsInRow(), column = cell % CellsInRow();
    int bottom = gdi::Display::Get().Height() - row * kCellHeight;
    return Rect::Sized(column * kCellWidth, bottom - kCellHeight, kCellWidth, kCellHeight);
}

// The title in lines that fit the cell, broken at spaces; a word too long
// for a line is cut, and what the last line cannot hold ends in an ellipsis.
std::vector<std::string> TitleLines(const std::string& title) {
    std::vector<std::string> words;
    std::string word;
    for (char c : title + ' ') {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    auto cut = [](std::string s, const std::string& tail) {
        while (!s.empty() && gdi::TextWidth(s + tail) > kTitleRoom - 4)
            s.pop_back();
        return s + tail;
    };
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string joined = line.empty() ? words[i] : line + ' ' + words[i];
        if (gdi::TextWidth(joined) <= kTitleRoom - 4) {
            line = joined;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
            --i; // the word starts the next line
        } else {
            lines.push_back(cut(words[i], ""));
        }
        if (int(lines.size()) == kTitleLines) {
            lines.back() = cut(lines.back(), "\x85");
            return lines;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void PaintCell(gdi::DeviceContext& dc, const Window& w) {
    Rect cell = IconCell(w);
    HICON icon = w.cls->icon != 0 ? w.cls->icon : LoadIcon(0, IDI_APPLICATION);
    DrawIconAt(dc, cell.left + (kCellWidth - kIconSize) / 2, cell.top + kIconTop, icon);
    bool active = w.handle == Active();
    COLORREF desktop = gdi::SystemColour(COLOR_BACKGROUND);
    int brightness = GetRValue(desktop) * 3 + GetGValue(desktop) * 6 + GetBValue(desktop);
    COLORREF ink = active               ? gdi::SystemColour(COLOR_CAPTIONTEXT)
                   : brightness >= 1280 ? RGB(0, 0, 0)
                                        : RGB(255, 255, 255);
    int y = cell.top + kTitleTop;
    for (const std::string& line : TitleLines(w.text)) {
        int width = gdi::TextWidth(line);
        int x = cell.left + (kCellWidth - width) / 2;
        if (active)
            dc.Fill(Rect{x - 2, y, x + width + 2, y + gdi::kSystemFont.height},
                    gdi::SystemColour(COLOR_ACTIVECAPTION));
        gdi::DrawText(dc, x, y, line, ink);
        y += gdi::kSystemFont.height;
    }
}

bool TakesIcon(const Window& w) {
    return IsTopLevel(w) && (w.style & WS_POPUP) == 0 && IsMinimized(w) &&
           (w.style & WS_VISIBLE) != 0 && !w.destroying;
}

} // namespace

bool IconsOnDesktop() {
    return gdi::Display::Ready() && !gdi::Display::Get().Backend().HostMinimizes();
}

void PlaceIcon(Window& w) {
    if (!IconsOnDesktop())
        return;
    std::vector<bool> taken;
    for (HWND h : TopLevels())
        if (Window* o = Find(h); o != nullptr && o != &w && o->iconCell >= 0) {
            if (std::size_t(o->iconCell) >= taken.size())
                taken.resize(std::size_t(o->iconCell) + 1);
            taken[std::size_t(o->iconCell)] = true;
        }
    int cell = 0;
    while (std::size_t(cell) < taken.size() && taken[std::size_t(cell)])
        ++cell;
    w.iconCell = cell;
    ExposeScreen(Region(CellRect(cell)));
}

void RemoveIcon(Window& w) {
    if (w.iconCell < 0)
        return;
    Rect cell = CellRect(w.iconCell);
    w.iconCell = -1;
    if (LastPress() && LastPress()->window == w.handle)
        LastPress().reset();
    ExposeScreen(Region(cell));
}

Rect IconCell(const Window& w) {
    return w.iconCell >= 0 ? CellRect(w.iconCell) : Rect{};
}

void RepaintIcon(const Window& w) {
    if (w.iconCell >= 0)
        ExposeScreen(Region(CellRect(w.iconCell)));
}

HWND IconAtPoint(int x, int y) {
    const std::vector<HWND>& tops = TopLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (Window* w = Find(*it);
            w != nullptr && w->iconCell >= 0 && TakesIcon(*w) && IconCell(*w).Contains(x, y))
            return w->handle;
    return 0;
}

void PaintIcons(gdi::DeviceContext& dc) {
    for (HWND h : TopLevels())
        if (Window* w = Find(h);
            w != nullptr && w->iconCell >= 0 && TakesIcon(*w) && dc.clip.Intersects(IconCell(*w)))
            PaintCell(dc, *w);
}

void PressIcon(HWND window, int x, int y) {
    Window* w = Find(window);
    if (w == nullptr || (w->style & WS_DISABLED))
        return;
    auto now = std::chrono::steady_clock::now();
    std::optional<Pressed>& last = LastPress();
    // A double click: close together in time and place, as USER's
    // double-click time and square (500 ms, 4 x 4 pixels) have it.
    bool twice = last && last->window == window &&
                 now - last->when <= std::chrono::milliseconds(500) && std::abs(x - last->x) <= 2 &&
                 std::abs(y - last->y) <= 2;
    if (twice) {
        last.reset();
        Post(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        return;
    }
    last = Pressed{window, now, x, y};
    Activate(window);
}

bool SwitchToNextWindow() {
    // The windows a person switches between: the top-level windows that
    // belong to no other window, shown or minimised, from the top down; not
    // one a modal box holds (disabled), which keeps its box in front.
    std::vector<HWND> order;
    const std::vector<HWND>& tops = TopLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (Window* w = Find(*it); w != nullptr && w->owner == 0 && (w->style & WS_POPUP) == 0 &&
                                   (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
                                   !w->destroying)
            order.push_back(w->handle);
    if (order.empty())
        return false;
    HWND active = Active();
    if (Window* a = Find(active))
        active = Root(*a)->handle;
    // From a shown window to the one below it (the bottom-most wraps round
    // to the top); a minimised active window is itself the one to restore.
    HWND next = order.front();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == active) {
            Window* a = Find(active);
            next = IsMinimized(*a) ? active : order[(i + 1) % order.size()];
            break;
        }
    Window* w = Find(next);
    if (IsMinimized(*w)) {
        Post(next, WM_SYSCOMMAND, SC_RESTORE, 0);
        return true;
    }
    if (next == active)
        return false;
    Activate(next);
    return true;
}

} // namespace w16::user
