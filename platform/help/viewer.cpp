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
#include "commdlg/dialog_controls.h"
#include "help/help_file.h"
#include "help/topic_layout.h"
#include "help/viewer_meeting.h"
#include "internal/platform_client.h"
#include "internal/program_files.h"
#include "internal/trace.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
constexpr WORD kSearchButton = 4;
constexpr WORD kHistoryButton = 5;
constexpr WORD kPreviousButton = 6; // <<
constexpr WORD kNextButton = 7;     // >>
constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 420;
constexpr int kButtonBar = 36; // the strip holding the buttons
constexpr int kMargin = 8;     // blank around the text inside the pane
constexpr int kLine = client::kLineHeight;
constexpr COLORREF kLinkColour = RGB(0, 128, 0);
constexpr std::size_t kHistoryLength = 40; // topics the history keeps

// The dialogs' controls (viewer.rc).
constexpr int16_t kSearchField = 101;
constexpr int16_t kSearchWords = 102;
constexpr int16_t kSearchTopics = 103;
constexpr int16_t kHistoryList = 101;

struct Place {
    std::string topic;
    int scroll;
};

struct Viewer {
    help::HelpFile file;
    std::string path; // the file read
    std::string name; // CP1250, for the caption
    const help::Topic* topic = nullptr;
    help::TopicLayout layout;
    int layoutWidth = -1;
    int scroll = 0;                   // the top line's top, in layout pixels
    int marked = -1;                  // the link marked by the keyboard, -1 none
    std::vector<Place> back;          // what Vissza returns to, latest last
    std::vector<std::string> visited; // the history, newest first
    std::vector<help::KeywordEntry> keywords;
    std::string chosen;                        // the topic a dialog chose
    int listen = -1;                           // the desktop's socket while this is its viewer
    std::unique_ptr<help::RequestInbox> inbox; // its callers
    // Requests of other programs wait here until the message loop of the
    // window takes them, never inside a dialog's or a box's; an open
    // dialog is closed for them.
    HWND dialog = 0;
    std::vector<help::Request> waiting;
    HWND window = 0;
    HWND pane = 0;
    HWND contents = 0;
    HWND search = 0;
    HWND backButton = 0;
    HWND history = 0;
    HWND previous = 0;
    HWND next = 0;
};

Viewer viewer;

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
    if (focus != 0 && IsWindowEnabled(focus) == FALSE)
        SetFocus(viewer.pane);
    trace::Line("helpbuttons")
        .Bool("back", canBack)
        .Bool("browse", !viewer.file.browse.empty())
        .Bool("previous", canPrevious)
        .Bool("next", canNext);
}

void ShowTopic(const help::Topic& topic, int scroll) {
    viewer.topic = &topic;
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
    if (h.empty() || h.front() != topic.id)
        h.insert(h.begin(), topic.id);
    if (h.size() > kHistoryLength)
        h.resize(kHistoryLength);
}

void Follow(const std::string& target) {
    const help::Topic* t = viewer.file.Find(target);
    if (t == nullptr || viewer.topic == nullptr)
        return;
    viewer.back.push_back(Place{viewer.topic->id, viewer.scroll});
    ShowTopic(*t, 0);
}

void Contents() {
    if (viewer.topic != nullptr && viewer.topic == &viewer.file.Contents())
        return;
    Follow(viewer.file.Contents().id);
}

void Back() {
    if (viewer.back.empty())
        return;
    Place p = viewer.back.back();
    viewer.back.pop_back();
    if (const help::Topic* t = viewer.file.Find(p.topic))
        ShowTopic(*t, p.scroll);
}

void Browse(int step) {
    int at = BrowseIndex();
    int to = at + step;
    if (at < 0 || to < 0 || to >= int(viewer.file.browse.size()))
        return;
    Follow(viewer.file.browse[std::size_t(to)]);
}

// ------------------------------------------------------------- the dialogs

// The topics of the chosen search entry, in the lower list.
void ShowEntryTopics(HWND dialog, int entry) {
    std::vector<std::string> titles;
    if (entry >= 0 && entry < int(viewer.keywords.size()))
        for (const std::string& id : viewer.keywords[std::size_t(entry)].topics)
            if (const help::Topic* t = viewer.file.Find(id))
                titles.push_back(t->title);
    commdlg::SetListRows(GetDlgItem(dialog, kSearchTopics), titles, titles.empty() ? -1 : 0);
}

std::vector<std::string> KeywordRows() {
    std::vector<std::string> rows;
    for (const help::KeywordEntry& k : viewer.keywords)
        rows.push_back(k.text);
    return rows;
}

void ChooseSearchTopic(HWND dialog) {
    int entry = commdlg::ListSelection(GetDlgItem(dialog, kSearchWords));
    int topic = commdlg::ListSelection(GetDlgItem(dialog, kSearchTopics));
    if (entry < 0 || entry >= int(viewer.keywords.size()))
        return;
    const std::vector<std::string>& ids = viewer.keywords[std::size_t(entry)].topics;
    if (ids.empty())
        return;
    viewer.chosen = ids[std::size_t(std::clamp(topic, 0, int(ids.size()) - 1))];
    EndDialog(dialog, IDOK);
}

BOOL SearchProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        viewer.dialog = dialog;
        int first = viewer.keywords.empty() ? -1 : 0;
        commdlg::SetListRows(GetDlgItem(dialog, kSearchWords), KeywordRows(), first);
        ShowEntryTopics(dialog, first);
        SetFocus(GetDlgItem(dialog, kSearchField));
        return FALSE; // the focus is set
    }
    case WM_COMMAND: {
        WORD code = HIWORD(lParam);
        switch (wParam) {
        case IDOK:
            ChooseSearchTopic(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kSearchField:
            if (code == commdlg::kFieldChanged) {
                char typed[256] = {};
                GetWindowText(GetDlgItem(dialog, kSearchField), typed, sizeof typed);
                int entry = help::MatchKeyword(viewer.keywords, typed);
                commdlg::SetListRows(GetDlgItem(dialog, kSearchWords), KeywordRows(), entry);
                ShowEntryTopics(dialog, entry);
            }
            return TRUE;
        case kSearchWords: {
            int entry = commdlg::ListSelection(GetDlgItem(dialog, kSearchWords));
            if (code == commdlg::kListSelectionChanged && entry >= 0) {
                SetDlgItemText(dialog, kSearchField,
                               viewer.keywords[std::size_t(entry)].text.c_str());
                ShowEntryTopics(dialog, entry);
            }
            if (code == commdlg::kListDoubleClicked)
                ChooseSearchTopic(dialog);
            return TRUE;
        }
        case kSearchTopics:
            if (code == commdlg::kListDoubleClicked)
                ChooseSearchTopic(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

void ChooseVisited(HWND dialog) {
    int row = commdlg::ListSelection(GetDlgItem(dialog, kHistoryList));
    if (row < 0 || row >= int(viewer.visited.size()))
        return;
    viewer.chosen = viewer.visited[std::size_t(row)];
    EndDialog(dialog, IDOK);
}

BOOL HistoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        viewer.dialog = dialog;
        std::vector<std::string> titles;
        for (const std::string& id : viewer.visited)
            if (const help::Topic* t = viewer.file.Find(id))
                titles.push_back(t->title);
        // The newest is the topic shown now: the one before it is chosen.
        commdlg::SetListRows(GetDlgItem(dialog, kHistoryList), titles, titles.size() > 1 ? 1 : 0);
        SetFocus(GetDlgItem(dialog, kHistoryList));
        return FALSE;
    }
    case WM_COMMAND:
        switch (wParam) {
        case IDOK:
            ChooseVisited(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kHistoryList:
            if (HIWORD(lParam) == commdlg::kListDoubleClicked)
                ChooseVisited(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Runs one of the viewer's dialogs; the topic it chose is followed, unless
// a request closed it (the message loop shows that one next).
void RunViewerDialog(const char* name, DLGPROC proc) {
    commdlg::RegisterDialogControls();
    viewer.chosen.clear();
    HWND focus = GetFocus();
    int16_t result = DialogBox(0, name, viewer.window, reinterpret_cast<FARPROC>(proc));
    viewer.dialog = 0;
    if (!viewer.waiting.empty())
        return;
    if (result == IDOK && !viewer.chosen.empty())
        Follow(viewer.chosen);
    else if (focus != 0 && IsWindowEnabled(focus))
        SetFocus(focus);
}

void Search() {
    RunViewerDialog("HELPSEARCH", SearchProc);
}

void History() {
    RunViewerDialog("HELPHISTORY", HistoryProc);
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

// --------------------------------------------------------------- the pane

void PaintPane(HWND window) {
    PAINTSTRUCT ps;
    client::Canvas dc(BeginPaint(window, &ps));
    if (dc.Ok() && viewer.topic != nullptr) {
        LayOutIfNeeded();
        RECT rc;
        GetClientRect(window, &rc);
        dc.Fill(RECT{0, 0, rc.right, rc.bottom}, client::SystemColour(COLOR_WINDOW));
        int dx = kMargin;
        int dy = kMargin - viewer.scroll;
        bool focused = GetFocus() == window;
        // Only whole lines are drawn: the one that does not fit at the
        // bottom is the first of the next page.
        for (const help::Run& r : viewer.layout.runs) {
            int y = r.y + dy;
            if (!Whole(r.y))
                continue;
            COLORREF colour = r.link >= 0 ? kLinkColour : client::SystemColour(COLOR_WINDOWTEXT);
            dc.Text(r.x + dx, y, r.text, colour);
            if (r.link >= 0)
                dc.HLine(r.x + dx, r.x + dx + Measure(r.text), y + client::kAscent + 1, colour);
        }
        // A rule under the title.
        if (viewer.scroll == 0)
            dc.HLine(dx, rc.right - kMargin, kLine + dy + 2, client::SystemColour(COLOR_BTNSHADOW));
        if (focused && viewer.marked >= 0)
            for (const help::Box& b : viewer.layout.links[std::size_t(viewer.marked)].boxes)
                if (Whole(b.top))
                    dc.FocusRectangle(RECT{int16_t(b.left + dx - 1), int16_t(b.top + dy),
                                           int16_t(b.right + dx + 1), int16_t(b.bottom + dy)},
                                      client::SystemColour(COLOR_WINDOWTEXT));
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
        switch (wParam) {
        case VK_UP:
            ScrollLineUp();
            break;
        case VK_DOWN:
            ScrollLineDown();
            break;
        case VK_PRIOR:
            ScrollPageUp();
            break;
        case VK_NEXT:
            ScrollPageDown();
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
        switch (wParam) {
        case SB_LINEUP:
            ScrollLineUp();
            break;
        case SB_LINEDOWN:
            ScrollLineDown();
            break;
        case SB_PAGEUP:
            ScrollPageUp();
            break;
        case SB_PAGEDOWN:
            ScrollPageDown();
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

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDirectory() {
    std::vector<char> buf(PATH_MAX + 1);
    return ::getcwd(buf.data(), buf.size()) != nullptr ? std::string(buf.data()) : std::string();
}

// Where the file is: as given with a folder (from the calling program's
// current directory), else in that directory, the calling program's
// folders (its own and its installed data folder), the viewer's own. The
// folders looked in are added to tried.
std::string Locate(const std::string& name, const std::vector<std::string>& from,
                   const std::string& cwd, std::string& tried) {
    std::string here = cwd.empty() ? std::string(".") : cwd;
    if (name.find('/') != std::string::npos)
        return name[0] == '/' || cwd.empty() ? name : here + "/" + name;
    std::vector<std::string> folders{here};
    folders.insert(folders.end(), from.begin(), from.end());
    folders.push_back(files::ProgramFolder());
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        if (IsFile(folder + "/" + name))
            return folder + "/" + name;
        tried += (tried.empty() ? "" : ", ") + folder;
    }
    return name;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Reads the help file named by a request or the command line; a file that
// cannot be read gets the viewer's box (owned by its window when it has
// one) and leaves what is shown as it was.
bool OpenHelpFile(const std::string& name, const std::vector<std::string>& from,
                  const std::string& cwd) {
    std::string tried;
    std::string path = Locate(name, from, cwd, tried);
    help::ParseError error;
    std::string shown;
    if (!cp1250::FromUtf8(name, shown))
        shown = "?";
    trace::Line("helpfile").Utf8("path", path);
    help::HelpFile file;
    if (!help::LoadHelpFile(path, file, error)) {
        if (!IsFile(path) && !tried.empty())
            std::fprintf(stderr, "w16help: %s not found in %s\n", name.c_str(), tried.c_str());
        else if (error.line > 0)
            std::fprintf(stderr, "w16help: %s:%d: %s\n", path.c_str(), error.line,
                         error.message.c_str());
        else
            std::fprintf(stderr, "w16help: %s: %s\n", path.c_str(), error.message.c_str());
        std::string text = std::string(CP1250("A súgó fájl nem nyitható meg:")) + "\n" + shown;
        if (error.line > 0)
            text += "\n" + std::string(CP1250("A fájl hibás (")) + std::to_string(error.line) +
                    CP1250(". sor).");
        MessageBox(viewer.window, text.c_str(), CP1250("Súgó"), MB_OK | MB_ICONSTOP);
        return false;
    }
    viewer.file = std::move(file);
    viewer.path = path;
    viewer.topic = nullptr;
    viewer.back.clear();
    viewer.visited.clear();
    viewer.keywords = help::KeywordIndex(viewer.file);
    viewer.name = viewer.file.title.empty() ? shown : viewer.file.title;
    if (viewer.window != 0) {
        std::string caption = std::string(CP1250("Súgó - ")) + viewer.name;
        SetWindowText(viewer.window, caption.c_str());
        bool browse = !viewer.file.browse.empty();
        ShowWindow(viewer.previous, browse ? SW_SHOWNORMAL : SW_HIDE);
        ShowWindow(viewer.next, browse ? SW_SHOWNORMAL : SW_HIDE);
    }
    return true;
}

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

HWND MakeButton(const char* text, int x, int width, WORD id) {
    return CreateWindow("Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        int16_t(x), 6, int16_t(width), 24, viewer.window, HMENU(id), 0, nullptr);
}

int Usage() {
    std::fprintf(stderr, "usage: w16help FILE [--topic ID | --help-on-help] [--from DIR]...\n");
    return 2;
}

} // namespace

int RunViewer(int argc, char** argv) {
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
