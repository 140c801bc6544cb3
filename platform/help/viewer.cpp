// w16help: the platform's help viewer, a program of its own on our USER.
//
//   w16help FILE [--topic ID | --help-on-help] [--from DIR]
//
// Finds FILE (as given when it holds a '/', else in the current directory,
// then in DIR, then in the viewer's own folder), reads it and shows one
// topic at a time: the title and text with word wrap in a pane with a
// vertical scroll bar, the buttons "Tartalom" (the contents topic) and
// "Vissza" (the topic shown before). Links are followed with the mouse, or
// marked with Tab and Shift+Tab and followed with Enter. A file that is
// missing or cannot be read gets the viewer's own message box and the
// viewer ends with exit code 1. See platform/help/README.md.
//
// Trace lines (W16_TRACE, which WinHelp sets from the program's
// W16_HELP_TRACE): "helpfile" with the path read, "helptopic" for every
// topic shown.
#include "gdi/dc.h"
#include "gdi/font.h"
#include "help/help_file.h"
#include "help/topic_layout.h"
#include "internal/trace.h"
#include "user/draw.h"
#include "user/instances.h"
#include "user/window_manager.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

using namespace w16;

constexpr char kWindowClass[] = "W16HelpViewer";
constexpr char kPaneClass[] = "W16HelpText";
constexpr WORD kContentsButton = 1;
constexpr WORD kBackButton = 2;
constexpr WORD kPane = 3;
constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 420;
constexpr int kButtonBar = 36; // the strip holding the buttons
constexpr int kMargin = 8;     // blank around the text inside the pane
constexpr int kLine = gdi::kSystemFont.height;
constexpr COLORREF kLinkColour = RGB(0, 128, 0);

struct Place {
    std::string topic;
    int scroll;
};

struct Viewer {
    help::HelpFile file;
    std::string name; // CP1250, for the caption
    const help::Topic* topic = nullptr;
    help::TopicLayout layout;
    int layoutWidth = -1;
    int scroll = 0;
    int marked = -1; // the link marked by the keyboard, -1 none
    std::vector<Place> history;
    HWND window = 0;
    HWND pane = 0;
    HWND contents = 0;
    HWND back = 0;
};

Viewer viewer;

int Measure(std::string_view s) {
    return gdi::TextWidth(s);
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

int MaxScroll() {
    return std::max(0, viewer.layout.height + 2 * kMargin - PaneHeight());
}

void SetScroll(int to) {
    viewer.scroll = std::clamp(to, 0, MaxScroll());
    if (user::Window* p = user::Find(viewer.pane)) {
        p->vscroll.min = 0;
        p->vscroll.max = MaxScroll();
        p->vscroll.pos = viewer.scroll;
        user::InvalidateFrame(*p);
    }
    InvalidateRect(viewer.pane, nullptr, TRUE);
}

void ShowTopic(const help::Topic& topic, int scroll) {
    viewer.topic = &topic;
    viewer.layoutWidth = -1;
    viewer.marked = -1;
    LayOutIfNeeded();
    SetScroll(scroll);
    EnableWindow(viewer.back, viewer.history.empty() ? FALSE : TRUE);
    trace::Line("helptopic")
        .Utf8("id", topic.id)
        .Text("title", topic.title)
        .Num("links", long(viewer.layout.links.size()));
}

void Follow(const std::string& target) {
    const help::Topic* t = viewer.file.Find(target);
    if (t == nullptr || viewer.topic == nullptr)
        return;
    viewer.history.push_back(Place{viewer.topic->id, viewer.scroll});
    ShowTopic(*t, 0);
}

void Contents() {
    if (viewer.topic != nullptr && viewer.topic == &viewer.file.Contents())
        return;
    Follow(viewer.file.Contents().id);
}

void Back() {
    if (viewer.history.empty())
        return;
    Place p = viewer.history.back();
    viewer.history.pop_back();
    if (const help::Topic* t = viewer.file.Find(p.topic))
        ShowTopic(*t, p.scroll);
    if (viewer.history.empty() && GetFocus() == viewer.back)
        SetFocus(viewer.pane);
}

// Scrolls so that the marked link's first box is in view.
void RevealMarked() {
    if (viewer.marked < 0)
        return;
    const help::Box& b = viewer.layout.links[std::size_t(viewer.marked)].boxes.front();
    int top = b.top + kMargin;
    int bottom = b.bottom + kMargin;
    if (top < viewer.scroll)
        SetScroll(top - kMargin);
    else if (bottom > viewer.scroll + PaneHeight())
        SetScroll(bottom - PaneHeight() + kMargin);
    InvalidateRect(viewer.pane, nullptr, TRUE);
}

// --------------------------------------------------------------- the pane

void PaintPane(HWND window) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(window, &ps);
    gdi::DeviceContext* dc = gdi::FindDC(hdc);
    if (dc != nullptr && viewer.topic != nullptr) {
        LayOutIfNeeded();
        RECT rc;
        GetClientRect(window, &rc);
        dc->Fill(gdi::Rect{0, 0, rc.right, rc.bottom}, user::Sys(COLOR_WINDOW));
        int dx = kMargin;
        int dy = kMargin - viewer.scroll;
        bool focused = GetFocus() == window;
        for (const help::Run& r : viewer.layout.runs) {
            int y = r.y + dy;
            if (y + kLine < 0 || y > rc.bottom)
                continue;
            COLORREF colour = r.link >= 0 ? kLinkColour : user::Sys(COLOR_WINDOWTEXT);
            gdi::DrawText(*dc, r.x + dx, y, r.text, colour);
            if (r.link >= 0)
                dc->HLine(r.x + dx, r.x + dx + Measure(r.text), y + gdi::kSystemFont.ascent + 1,
                          colour);
        }
        // A rule under the title.
        dc->HLine(dx, rc.right - kMargin, kLine + dy + 2, user::Sys(COLOR_BTNSHADOW));
        if (focused && viewer.marked >= 0)
            for (const help::Box& b : viewer.layout.links[std::size_t(viewer.marked)].boxes)
                user::FocusRectangle(
                    *dc, gdi::Rect{b.left + dx - 1, b.top + dy, b.right + dx + 1, b.bottom + dy},
                    user::Sys(COLOR_WINDOWTEXT));
    }
    EndPaint(window, &ps);
}

LRESULT PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintPane(window);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN: {
        int x = int(int16_t(LOWORD(lParam))) - kMargin;
        int y = int(int16_t(HIWORD(lParam))) - kMargin + viewer.scroll;
        int link = help::LinkAt(viewer.layout, x, y);
        SetFocus(window);
        if (link >= 0)
            Follow(viewer.layout.links[std::size_t(link)].target);
        return 0;
    }
    case WM_KEYDOWN: {
        int page = std::max(kLine, PaneHeight() - kLine);
        switch (wParam) {
        case VK_UP:
            SetScroll(viewer.scroll - kLine);
            break;
        case VK_DOWN:
            SetScroll(viewer.scroll + kLine);
            break;
        case VK_PRIOR:
            SetScroll(viewer.scroll - page);
            break;
        case VK_NEXT:
            SetScroll(viewer.scroll + page);
            break;
        case VK_HOME:
            SetScroll(0);
            break;
        case VK_END:
            SetScroll(MaxScroll());
            break;
        case VK_RETURN:
            if (viewer.marked >= 0)
                Follow(viewer.layout.links[std::size_t(viewer.marked)].target);
            break;
        default:
            return DefWindowProc(window, message, wParam, lParam);
        }
        return 0;
    }
    case WM_VSCROLL: {
        int page = std::max(kLine, PaneHeight() - kLine);
        switch (wParam) {
        case SB_LINEUP:
            SetScroll(viewer.scroll - kLine);
            break;
        case SB_LINEDOWN:
            SetScroll(viewer.scroll + kLine);
            break;
        case SB_PAGEUP:
            SetScroll(viewer.scroll - page);
            break;
        case SB_PAGEDOWN:
            SetScroll(viewer.scroll + page);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            SetScroll(int(int16_t(LOWORD(lParam))));
            break;
        case SB_TOP:
            SetScroll(0);
            break;
        case SB_BOTTOM:
            SetScroll(MaxScroll());
            break;
        default:
            break;
        }
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------- the main window

LRESULT ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (wParam == kContentsButton)
            Contents();
        else if (wParam == kBackButton)
            Back();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Tab and Shift+Tab go round the topic's links, then the two buttons.
void TabStep(bool backwards) {
    HWND focus = GetFocus();
    int links = int(viewer.layout.links.size());
    bool backUsable = IsWindowEnabled(viewer.back);
    // Stops: 0..links-1 the links, links the Contents button, links+1 Back.
    int count = links + (backUsable ? 2 : 1);
    int at = focus == viewer.contents ? links
             : focus == viewer.back   ? links + 1
             : viewer.marked >= 0     ? viewer.marked
                                      : (backwards ? 0 : -1);
    int next = ((backwards ? at - 1 : at + 1) % count + count) % count;
    if (next < links) {
        viewer.marked = next;
        SetFocus(viewer.pane);
        RevealMarked();
    } else {
        viewer.marked = -1;
        SetFocus(next == links ? viewer.contents : viewer.back);
        InvalidateRect(viewer.pane, nullptr, TRUE);
    }
}

// The viewer's keys before the windows get them; true when taken.
bool ViewerKey(const MSG& msg) {
    if (msg.message == WM_KEYDOWN) {
        switch (msg.wParam) {
        case VK_TAB:
            TabStep(user::Keys().shift);
            return true;
        case VK_ESCAPE:
            DestroyWindow(viewer.window);
            return true;
        case VK_RETURN:
            if (GetFocus() == viewer.contents || GetFocus() == viewer.back) {
                SendMessage(viewer.window, WM_COMMAND,
                            GetFocus() == viewer.contents ? kContentsButton : kBackButton, 0);
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    if (msg.message == WM_SYSKEYDOWN && (msg.wParam == 'T' || msg.wParam == 'V')) {
        if (msg.wParam == 'T')
            Contents();
        else
            Back();
        return true;
    }
    return false;
}

std::string ViewerFolder() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    std::string path(buf.data(), std::size_t(n));
    return path.substr(0, path.rfind('/'));
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where the file is: as given with a folder, else the current directory,
// the calling program's folder, the viewer's own.
std::string Locate(const std::string& name, const std::string& from) {
    if (name.find('/') != std::string::npos)
        return name;
    for (const std::string& folder : {std::string("."), from, ViewerFolder()})
        if (!folder.empty() && IsFile(folder + "/" + name))
            return folder + "/" + name;
    return name;
}

int Usage() {
    std::fprintf(stderr, "usage: w16help FILE [--topic ID | --help-on-help] [--from DIR]\n");
    return 2;
}

} // namespace

int RunViewer(int argc, char** argv) {
    std::string name, topicId, from;
    bool helpOnHelp = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--topic" && i + 1 < argc)
            topicId = argv[++i];
        else if (a == "--from" && i + 1 < argc)
            from = argv[++i];
        else if (a == "--help-on-help")
            helpOnHelp = true;
        else if (!a.empty() && a[0] != '-' && name.empty())
            name = a;
        else
            return Usage();
    }
    if (helpOnHelp)
        name = "winhelp.hlp";
    if (name.empty())
        return Usage();

    std::string path = Locate(name, from);
    help::ParseError error;
    std::string shown;
    if (!cp1250::FromUtf8(name, shown))
        shown = "?";
    trace::Line("helpfile").Utf8("path", path);
    if (!help::LoadHelpFile(path, viewer.file, error)) {
        std::string text = std::string(CP1250("A súgó fájl nem nyitható meg:")) + "\n" + shown;
        if (error.line > 0)
            text += "\n" + std::string(CP1250("A fájl hibás (")) + std::to_string(error.line) +
                    CP1250(". sor).");
        MessageBox(0, text.c_str(), CP1250("Súgó"), MB_OK | MB_ICONSTOP);
        return 1;
    }
    viewer.name = viewer.file.title.empty() ? shown : viewer.file.title;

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
    if (viewer.window == 0)
        return 1;
    RECT client;
    GetClientRect(viewer.window, &client);
    viewer.contents = CreateWindow("Button", CP1250("&Tartalom"),
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 6, 6, 96, 24,
                                   viewer.window, HMENU(kContentsButton), 0, nullptr);
    viewer.back = CreateWindow("Button", CP1250("&Vissza"),
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 108, 6, 96, 24,
                               viewer.window, HMENU(kBackButton), 0, nullptr);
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

    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (ViewerKey(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

int main(int argc, char** argv) {
    w16::user::StartInstance();
    int code = RunViewer(argc, argv);
    w16::user::EndInstance();
    w16::trace::Line("exit").Num("code", code);
    w16::trace::Flush();
#ifdef __EMSCRIPTEN__
    emscripten_force_exit(code); // see platform/entry/main.cpp
#endif
    return code;
}
