// The help viewer's rooms (viewer.cpp is the program): the state of its
// one window and what each file of it offers the others. Scrolling, the
// topics shown and the way between them, the dialogs, the pane, the window
// with its keys, the files and the requests of other programs.
#pragma once

#include "help/help_file.h"
#include "help/topic_layout.h"
#include "help/viewer_meeting.h"
#include "internal/platform_client.h"
#include "w16/w16.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace w16::helpviewer {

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

extern Viewer viewer;

// Scrolling (viewer_scrolling.cpp): by whole lines of the laid-out topic.
int Measure(std::string_view s);
void LayOutIfNeeded();
int ViewHeight();
int LineFrom(int y);
int LineUntil(int y);
bool Whole(int y);
int MaxScroll();
void SetScroll(int to);
void ScrollLineDown();
void ScrollLineUp();
void ScrollPageDown();
void ScrollPageUp();
void RevealMarked();

// The topics and the way between them (viewer_navigation.cpp).
void UpdateButtons();
void ShowTopic(const help::Topic& topic, int scroll);
void Follow(const std::string& target);
void Contents();
void Back();
void Browse(int step);

// The search and the history (viewer_dialogs.cpp).
void Search();
void History();

// The pane showing the topic (viewer_pane.cpp).
LRESULT PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window, its buttons and keys (viewer_window.cpp).
LRESULT ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool ViewerKey(const MSG& msg);
HWND MakeButton(const char* text, int x, int width, WORD id);

// Finding and reading help files (viewer_files.cpp).
std::string CurrentDirectory();
std::string Locate(const std::string& name, const std::vector<std::string>& from,
                   const std::string& cwd, std::string& tried);
bool SameFile(const std::string& a, const std::string& b);
bool OpenHelpFile(const std::string& name, const std::vector<std::string>& from,
                  const std::string& cwd);

// Requests of other programs (viewer_requests.cpp).
void HandleRequest(const help::Request& r);
void HandleWaitingRequests();
void RequestArrived(const help::Request& r);

} // namespace w16::helpviewer
