// The help viewer's window: its buttons, Tab going round the links and
// the buttons, and the keys it takes before its windows.
#include "help/viewer.h"

#include "internal/platform_client.h"

#include <algorithm>
#include <utility>

namespace w16::helpviewer {

LRESULT ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (wParam) {
        case kContentsButton:
            Contents();
            break;
        case kSearchButton:
            Search();
            break;
        case kBackButton:
            Back();
            break;
        case kHistoryButton:
            History();
            break;
        case kPreviousButton:
            Browse(-1);
            break;
        case kNextButton:
            Browse(+1);
            break;
        default:
            break;
        }
        return 0;
    case WM_DESTROY:
        // Later calls start a new viewer from now on.
        viewer.inbox.reset();
        help::LeaveViewerPlace(viewer.listen);
        viewer.listen = -1;
        viewer.waiting.clear();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}
namespace {

// The command of a button of the bar; 0 for another window.
WPARAM CommandOf(HWND button) {
    const std::pair<HWND, WORD> ids[] = {
        {viewer.contents, kContentsButton}, {viewer.search, kSearchButton},
        {viewer.backButton, kBackButton},   {viewer.history, kHistoryButton},
        {viewer.previous, kPreviousButton}, {viewer.next, kNextButton}};
    for (auto [w, id] : ids)
        if (w != 0 && w == button)
            return id;
    return 0;
}

// The buttons in their order on the bar.
std::vector<HWND> Buttons() {
    std::vector<HWND> out{viewer.contents, viewer.search, viewer.backButton, viewer.history};
    if (!viewer.file.browse.empty()) {
        out.push_back(viewer.previous);
        out.push_back(viewer.next);
    }
    return out;
}

// Tab and Shift+Tab go round the topic's links, then the buttons that can
// be used.
void TabStep(bool backwards) {
    HWND focus = GetFocus();
    int links = int(viewer.layout.links.size());
    std::vector<HWND> usable;
    for (HWND b : Buttons())
        if (IsWindowEnabled(b))
            usable.push_back(b);
    // Stops: 0..links-1 the links, then the usable buttons.
    int count = links + int(usable.size());
    auto button = std::find(usable.begin(), usable.end(), focus);
    int at = button != usable.end() ? links + int(button - usable.begin())
             : viewer.marked >= 0   ? viewer.marked
                                    : (backwards ? 0 : -1);
    int next = ((backwards ? at - 1 : at + 1) % count + count) % count;
    if (next < links) {
        viewer.marked = next;
        SetFocus(viewer.pane);
        RevealMarked();
    } else {
        viewer.marked = -1;
        SetFocus(usable[std::size_t(next - links)]);
        InvalidateRect(viewer.pane, nullptr, TRUE);
    }
}

} // namespace

// The viewer's keys before the windows get them; true when taken.
bool ViewerKey(const MSG& msg) {
    if (msg.message == WM_KEYDOWN) {
        switch (msg.wParam) {
        case VK_TAB:
            TabStep(client::ShiftDown());
            return true;
        case VK_ESCAPE:
            DestroyWindow(viewer.window);
            return true;
        case VK_RETURN: {
            if (WPARAM command = CommandOf(GetFocus()); command != 0) {
                SendMessage(viewer.window, WM_COMMAND, command, 0);
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }
    if (msg.message == WM_SYSKEYDOWN) {
        switch (msg.wParam) {
        case 'T':
            Contents();
            return true;
        case 'K':
            Search();
            return true;
        case 'V':
            Back();
            return true;
        case 'E':
            History();
            return true;
        default:
            return false;
        }
    }
    return false;
}

HWND MakeButton(const char* text, int x, int width, WORD id) {
    return CreateWindow("Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        int16_t(x), 6, int16_t(width), 24, viewer.window, HMENU(id), 0, nullptr);
}

} // namespace w16::helpviewer
