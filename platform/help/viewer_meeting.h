// One help viewer per desktop: where WinHelp finds the running viewer and
// how it hands it a request.
//
// The viewer listens on a local socket, "w16help.sock", in the desktop's
// folder of running copies (user/instances.h: private to the user, so only
// the user's own programs reach it; the peer's user is checked all the
// same). A viewer takes its place under a lock ("w16help.lock"), so of two
// viewers started at once the second finds the first and hands its request
// on instead of opening a second window. Without a shared desktop every
// call starts a viewer of its own. No caller can hold the viewer up, and
// no viewer that stopped answering can hold a caller up: both sides keep
// to the deadlines below.
//
// A request is one line of tab-separated fields:
//   W16HELP <command> <file> <from> <data> <cwd>
// command "index" (the file's contents), "helponhelp" (winhelp.hlp) or
// "quit"; file as the program named it, from the program's folder, data its
// installed data folder ("" in the build tree), cwd its current directory
// (UTF-8). A line that is not such a request is ignored.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace w16::help {

struct Request {
    std::string command; // "index", "helponhelp", "quit"
    std::string file;
    std::string from;
    std::string data;
    std::string cwd;
};

// The line for a request; "" when a field holds a tab, a line break or a
// NUL.
std::string EncodeRequest(const Request& request);
bool DecodeRequest(std::string_view line, Request& out);

// How long a caller may take to connect and hand its request over, and how
// long the viewer waits for the whole of one; the longest request it takes.
constexpr int kHandOverMs = 3000;
constexpr int kRequestDeadlineMs = 1000;
constexpr std::size_t kLongestRequest = 4096;

// WinHelp's side: hands the request to the desktop's running viewer within
// kHandOverMs.
enum class Handed {
    Taken,        // the running viewer has it
    NoViewer,     // none runs (or the desktop is not shared)
    NotAnswering, // one listens but did not take it in time
};
Handed SendToRunningViewer(const Request& request);

// The viewer's side.
enum class Place {
    Alone,     // no shared desktop (or its viewer does not answer): this
               // viewer serves its own program only
    Listening, // this viewer is the desktop's; listen is its socket
    HandedOn,  // another viewer runs and has taken the request
};
Place TakeViewerPlace(const Request& mine, int& listen);

// The requests of the programs that connect to listen, read as they come
// without ever waiting for a caller: every caller is watched by the message
// loop, has kRequestDeadlineMs for its whole line and at most
// kLongestRequest bytes, and is dropped when it overruns either, sends
// something that is no request, or is the oldest of too many at once.
// arrived gets every whole request, in the order they end.
class RequestInbox {
  public:
    RequestInbox(int listen, std::function<void(const Request&)> arrived);
    ~RequestInbox(); // drops the callers and stops watching
    RequestInbox(const RequestInbox&) = delete;
    RequestInbox& operator=(const RequestInbox&) = delete;

  private:
    struct Caller {
        int fd = -1;
        std::string text;
        std::chrono::steady_clock::time_point deadline;
    };
    void Accept();
    void Read(int fd);
    void Drop(int fd);
    void Expire();
    void ArmTimer();

    int listen_;
    int timer_; // fires at the earliest caller's deadline
    std::function<void(const Request&)> arrived_;
    std::vector<Caller> callers_; // oldest first
};

// Gives the desktop's place up (the window closed): later calls start a
// new viewer.
void LeaveViewerPlace(int listen);

} // namespace w16::help
