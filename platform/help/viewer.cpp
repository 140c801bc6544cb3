// w16help: the platform's help viewer, a program of its own on our USER.
//
//   w16help FILE [--topic ID | --help-on-help] [--from DIR]...
//
// Finds FILE (as given when it holds a '/', else in the current directory,
// then in each DIR in turn, then in the viewer's own folder), reads it and shows one
// topic at a time: the title and text with word wrap in a pane with a
// vertical scroll bar that moves by whole lines, and the buttons
// "Tartalom" (the contents topic), "Keresés" (the search list of titles and
// keywords), "Vissza" (the topic shown before), "Előzmények" (the topics
// visited) and, for a file with a browse sequence, "<<" and ">>". Links
// are followed with the mouse, or marked with Tab and Shift+Tab and
// followed with Enter. A file that is missing or cannot be read gets the
// viewer's own message box, a line on standard error with the paths tried,
// and the viewer ends with exit code 1. One viewer serves a whole desktop
// (viewer_meeting.h): a later WinHelp call shows its topic in this window
// and brings it to the front. See
// platform/help/README.md.
//
// Trace lines (W16_TRACE, which WinHelp sets from the program's
// W16_HELP_TRACE): "helpfile" with the path read, "helptopic" for every
// topic shown, "helpscroll" with the whole lines shown after every scroll,
// "helprequest" for every request of another program, "helpbuttons" with
// the enabled state of Vissza, << and >>.
#include "help/viewer.h"

#include "internal/platform_client.h"
#include "internal/trace.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace w16::helpviewer {

Viewer viewer;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: w16help FILE [--topic ID | --help-on-help] [--from DIR]...\n");
    return 2;
}

} // namespace
} // namespace w16::helpviewer

using namespace w16;
using namespace w16::helpviewer;

static int RunViewer(int argc, char** argv) {
    std::string name, topicId;
    std::vector<std::string> from;
    bool helpOnHelp = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--topic" && i + 1 < argc)
            topicId = argv[++i];
        else if (a == "--from" && i + 1 < argc)
            from.push_back(argv[++i]);
        else if (a == "--help-on-help")
            helpOnHelp = true;
        else if (!a.empty() && a[0] != '-' && name.empty())
            name = a;
        else
            return Usage();
    }
    if (name.empty() && !helpOnHelp)
        return Usage();

    // The desktop's viewer shows this request when one runs; a viewer
    // asked for one topic runs on its own.
    std::string cwd = CurrentDirectory();
    if (topicId.empty()) {
        help::Request mine{helpOnHelp ? "helponhelp" : "index", name,
                           from.size() > 0 ? from[0] : "", from.size() > 1 ? from[1] : "", cwd};
        if (help::TakeViewerPlace(mine, viewer.listen) == help::Place::HandedOn) {
            trace::Line("helphandedon").Utf8("file", name);
            return 0;
        }
    }
    if (helpOnHelp)
        name = "winhelp.hlp";
    if (!OpenHelpFile(name, from, cwd)) {
        help::LeaveViewerPlace(viewer.listen);
        return 1;
    }

    WNDCLASS wc{};
    wc.lpfnWndProc = ViewerProc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClass(&wc);
    wc.lpfnWndProc = PaneProc;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = kPaneClass;
    RegisterClass(&wc);

    HDC screen = GetDC(0);
    int screenWidth = GetDeviceCaps(screen, HORZRES);
    ReleaseDC(0, screen);
    std::string caption = std::string(CP1250("Súgó - ")) + viewer.name;
    viewer.window = CreateWindow(kWindowClass, caption.c_str(),
                                 WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                 int16_t(std::max(0, screenWidth - kWindowWidth - 20)), 20,
                                 kWindowWidth, kWindowHeight, 0, 0, 0, nullptr);
    if (viewer.window == 0) {
        help::LeaveViewerPlace(viewer.listen);
        return 1;
    }
    RECT client;
    GetClientRect(viewer.window, &client);
    viewer.contents = MakeButton(CP1250("&Tartalom"), 6, 72, kContentsButton);
    viewer.search = MakeButton(CP1250("&Keresés"), 82, 68, kSearchButton);
    viewer.backButton = MakeButton(CP1250("&Vissza"), 154, 60, kBackButton);
    viewer.history = MakeButton(CP1250("&Előzmények"), 218, 94, kHistoryButton);
    viewer.previous = MakeButton("<<", 316, 32, kPreviousButton);
    viewer.next = MakeButton(">>", 352, 32, kNextButton);
    if (viewer.file.browse.empty()) {
        ShowWindow(viewer.previous, SW_HIDE);
        ShowWindow(viewer.next, SW_HIDE);
    }
    viewer.pane = CreateWindow(kPaneClass, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 0,
                               kButtonBar, client.right, int16_t(client.bottom - kButtonBar),
                               viewer.window, HMENU(kPane), 0, nullptr);

    const help::Topic* first = &viewer.file.Contents();
    if (!topicId.empty() && viewer.file.Find(topicId) != nullptr)
        first = viewer.file.Find(topicId);
    ShowTopic(*first, 0);
    ShowWindow(viewer.window, SW_SHOWNORMAL);
    UpdateWindow(viewer.window);
    SetFocus(viewer.pane);
    if (viewer.listen >= 0)
        viewer.inbox = std::make_unique<help::RequestInbox>(viewer.listen, RequestArrived);

    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (!ViewerKey(msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        HandleWaitingRequests();
    }
    viewer.inbox.reset();
    help::LeaveViewerPlace(viewer.listen);
    viewer.listen = -1;
    return int(msg.wParam);
}

int main(int argc, char** argv) {
    w16::client::StartInstance();
    int code = RunViewer(argc, argv);
    w16::client::EndInstance();
    w16::trace::Line("exit").Num("code", code);
    w16::trace::Flush();
#ifdef __EMSCRIPTEN__
    emscripten_force_exit(code); // see platform/entry/main.cpp
#endif
    return code;
}
