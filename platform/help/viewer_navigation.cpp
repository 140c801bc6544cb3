// The help viewer's topics and the way between them: links, the contents,
// Vissza, the browse sequence and the history they make.
#include "help/viewer.h"

#include "internal/platform_client.h"
#include "internal/trace.h"

#include <algorithm>

namespace w16::helpviewer {

// The shown topic's position in the browse sequence, or -1 when no topic is shown or it is not
// part of the sequence.
int BrowseIndex() {
    const std::vector<std::string>& b = viewer.file.browse;
    if (viewer.topic == nullptr)
        return -1;
    auto it = std::find(b.begin(), b.end(), viewer.topic->id);
    return it == b.end() ? -1 : int(it - b.begin());
}

// The buttons that can be used now; the focus leaves one that cannot.
void UpdateButtons() {
    int at = BrowseIndex();
    bool canBack = !viewer.back.empty();
    bool canPrevious = at > 0;
    bool canNext = at >= 0 && at + 1 < int(viewer.file.browse.size());
    EnableWindow(viewer.backButton, canBack ? TRUE : FALSE);
    EnableWindow(viewer.previous, canPrevious ? TRUE : FALSE);
    EnableWindow(viewer.next, canNext ? TRUE : FALSE);
    HWND focus = GetFocus();
    // A disabled window would swallow the keys, so the pane takes them over.
    if (focus != 0 && IsWindowEnabled(focus) == FALSE)
        SetFocus(viewer.pane);
    trace::Line("helpbuttons")
        .Bool("back", canBack)
        .Bool("browse", !viewer.file.browse.empty())
        .Bool("previous", canPrevious)
        .Bool("next", canNext);
}

void ShowTopic(const help::Topic& topic, int scroll) {
    // Points into viewer.file, so it is valid only until another file is read; OpenHelpFile resets
    // it then.
    viewer.topic = &topic;
    // No real width is -1, so the new topic is laid out even though the pane's width is unchanged.
    viewer.layoutWidth = -1;
    viewer.marked = -1;
    LayOutIfNeeded();
    trace::Line("helptopic")
        .Utf8("id", topic.id)
        .Text("title", topic.title)
        .Num("links", long(viewer.layout.links.size()));
    SetScroll(scroll);
    UpdateButtons();
    std::vector<std::string>& h = viewer.visited;
    // Only a repeat of the newest is left out: visiting A, B, A keeps three entries.
    if (h.empty() || h.front() != topic.id)
        h.insert(h.begin(), topic.id);
    if (h.size() > kHistoryLength)
        h.resize(kHistoryLength);
}

void Follow(const std::string& target) {
    // target may refer into viewer.layout, which ShowTopic lays out anew, so it is looked up first
    // and not used afterwards.
    const help::Topic* t = viewer.file.Find(target);
    if (t == nullptr || viewer.topic == nullptr)
        return;
    // Saved before ShowTopic overwrites both the topic and the scroll.
    viewer.back.push_back(Place{viewer.topic->id, viewer.scroll});
    ShowTopic(*t, 0);
}

void Contents() {
    // Already there: returning keeps a useless place out of viewer.back.
    if (viewer.topic != nullptr && viewer.topic == &viewer.file.Contents())
        return;
    Follow(viewer.file.Contents().id);
}

void Back() {
    if (viewer.back.empty())
        return;
    // Copied, since pop_back destroys the original. ShowTopic is used rather than Follow, so going
    // back adds no new place.
    Place p = viewer.back.back();
    viewer.back.pop_back();
    if (const help::Topic* t = viewer.file.Find(p.topic))
        ShowTopic(*t, p.scroll);
}

void Browse(int step) {
    int at = BrowseIndex();
    int to = at + step;
    // at is tested by itself because -1 with a step of 1 gives 0, which looks like a valid index.
    if (at < 0 || to < 0 || to >= int(viewer.file.browse.size()))
        return;
    Follow(viewer.file.browse[std::size_t(to)]);
}

} // namespace w16::helpviewer
