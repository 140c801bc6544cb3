// Requests of other programs of the desktop, shown by the viewer's own
// message loop.
#include "help/viewer.h"

#include "internal/platform_client.h"
#include "internal/trace.h"

namespace w16::helpviewer {

// A request of another program on the desktop: the topic it asks for, in
// this window, brought to the front.
void HandleRequest(const help::Request& r) {
    trace::Line("helprequest").Utf8("command", r.command).Utf8("file", r.file);
    if (r.command == "quit") {
        DestroyWindow(viewer.window);
        return;
    }
    std::string name = r.command == "helponhelp" ? "winhelp.hlp" : r.file;
    std::vector<std::string> from{r.from, r.data};
    std::string tried;
    if (SameFile(Locate(name, from, r.cwd, tried), viewer.path)) {
        Contents();
    } else if (OpenHelpFile(name, from, r.cwd)) {
        ShowTopic(viewer.file.Contents(), 0);
    }
    if (client::IsMinimized(viewer.window))
        ShowWindow(viewer.window, SW_RESTORE);
    client::Activate(viewer.window);
    SetFocus(viewer.pane);
    client::BringToFront(viewer.window);
}

// Called by the window's own message loop only, so a request is never
// handled inside another (a box it shows, a dialog).
void HandleWaitingRequests() {
    while (!viewer.waiting.empty() && viewer.window != 0) {
        help::Request r = viewer.waiting.front();
        viewer.waiting.erase(viewer.waiting.begin());
        HandleRequest(r);
    }
}

// A whole request of another program: it waits for the window's loop,
// which a message wakes; an open dialog closes for it.
void RequestArrived(const help::Request& r) {
    viewer.waiting.push_back(r);
    if (viewer.dialog != 0) {
        // Its loop looks at the end after a message.
        EndDialog(viewer.dialog, IDCANCEL);
        PostMessage(viewer.dialog, WM_NULL, 0, 0);
    }
    PostMessage(viewer.window, WM_NULL, 0, 0);
}

} // namespace w16::helpviewer
