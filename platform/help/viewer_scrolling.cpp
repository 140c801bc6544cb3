// The help viewer's scrolling: a line, a page whose first line is the one
// that did not show whole, or to a marked link; the scroll bar follows.
#include "help/viewer.h"

#include "internal/platform_client.h"
#include "internal/trace.h"

#include <algorithm>

namespace w16::helpviewer {

int Measure(std::string_view s) {
    return client::TextWidth(s);
}

int PaneWidth() {
    RECT r;
    GetClientRect(viewer.pane, &r);
    return r.right - r.left;
}

int PaneHeight() {
    RECT r;
    GetClientRect(viewer.pane, &r);
    return r.bottom - r.top;
}

void LayOutIfNeeded() {
    int width = std::max(40, PaneWidth() - 2 * kMargin);
    if (viewer.topic != nullptr && width != viewer.layoutWidth) {
        viewer.layout = help::LayOut(*viewer.topic, width, kLine, Measure);
        viewer.layoutWidth = width;
    }
}

// The height in which whole lines are shown.
int ViewHeight() {
    return std::max(kLine, PaneHeight() - 2 * kMargin);
}

// The smallest line top at or after y; the last line's when none.
int LineFrom(int y) {
    const std::vector<int>& lines = viewer.layout.lines;
    auto it = std::lower_bound(lines.begin(), lines.end(), y);
    return it != lines.end() ? *it : (lines.empty() ? 0 : lines.back());
}

// The largest line top at or before y; 0 when none.
int LineUntil(int y) {
    const std::vector<int>& lines = viewer.layout.lines;
    auto it = std::upper_bound(lines.begin(), lines.end(), y);
    return it == lines.begin() ? 0 : *(it - 1);
}

// Whether the line at top y is shown whole with the view at the scroll.
bool Whole(int y) {
    return y >= viewer.scroll && y + kLine - viewer.scroll <= ViewHeight();
}

// The top line that shows the last line whole at the bottom.
int MaxScroll() {
    const std::vector<int>& lines = viewer.layout.lines;
    if (lines.empty() || lines.back() + kLine <= ViewHeight())
        return 0;
    return LineFrom(lines.back() + kLine - ViewHeight());
}

void SetScroll(int to) {
    viewer.scroll = LineUntil(std::clamp(to, 0, MaxScroll()));
    client::SetVerticalScroll(viewer.pane, 0, MaxScroll(), viewer.scroll);
    InvalidateRect(viewer.pane, nullptr, TRUE);
    int first = -1, last = -1;
    for (std::size_t i = 0; i < viewer.layout.lines.size(); ++i)
        if (Whole(viewer.layout.lines[i])) {
            first = first < 0 ? int(i) : first;
            last = int(i);
        }
    trace::Line("helpscroll")
        .Num("top", viewer.scroll)
        .Num("first", first)
        .Num("last", last)
        .Num("lines", long(viewer.layout.lines.size()));
}

// Scrolling by the keyboard and the scroll bar: a line, or a page whose
// first line is the one that did not show whole at the bottom.
void ScrollLineDown() {
    SetScroll(LineFrom(viewer.scroll + 1));
}
void ScrollLineUp() {
    SetScroll(LineUntil(viewer.scroll - 1));
}
void ScrollPageDown() {
    int to = viewer.scroll;
    for (int y : viewer.layout.lines)
        if (y > viewer.scroll && !Whole(y)) {
            to = y;
            break;
        }
    SetScroll(to == viewer.scroll ? MaxScroll() : to);
}
void ScrollPageUp() {
    // The line above the top becomes the last one shown whole.
    int above = LineUntil(viewer.scroll - 1);
    SetScroll(viewer.scroll == 0 ? 0 : LineFrom(above + kLine - ViewHeight()));
}

// Scrolls so that the marked link's first line shows whole.
void RevealMarked() {
    if (viewer.marked < 0)
        return;
    const help::Box& b = viewer.layout.links[std::size_t(viewer.marked)].boxes.front();
    if (b.top < viewer.scroll)
        SetScroll(b.top);
    else if (!Whole(b.top))
        SetScroll(LineFrom(b.top + kLine - ViewHeight()));
    InvalidateRect(viewer.pane, nullptr, TRUE);
}

} // namespace w16::helpviewer
