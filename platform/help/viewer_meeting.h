// One help viewer per desktop: where WinHelp finds the running viewer and
// how it hands it a request.
//
// The viewer listens on a local socket, "w16help.sock", in the desktop's
// folder of running copies (user/instances.h: private to the user, so only
// the user's own programs reach it; the peer's user is checked all the
// same). A viewer takes its place under a lock ("w16help.lock"), so of two
// viewers started at once the second finds the first and hands its request
// on instead of opening a second window. Without a shared desktop every
// call starts a viewer of its own, as before.
//
// A request is one line of tab-separated fields:
//   W16HELP <command> <file> <from> <data> <cwd>
// command "index" (the file's contents), "helponhelp" (winhelp.hlp) or
// "quit"; file as the program named it, from the program's folder, data its
// installed data folder ("" in the build tree), cwd its current directory
// (UTF-8). A line that is not such a request is ignored.
#pragma once

#include <string>
#include <string_view>

namespace w16::help {

struct Request {
    std::string command; // "index", "helponhelp", "quit"
    std::string file;
    std::string from;
    std::string data;
    std::string cwd;
};

// The line for a request; "" when a field holds a tab or a line break.
std::string EncodeRequest(const Request& request);
bool DecodeRequest(std::string_view line, Request& out);

// WinHelp's side: hands the request to the desktop's running viewer; false
// when none runs (or the desktop is not shared).
bool SendToRunningViewer(const Request& request);

// The viewer's side.
enum class Place {
    Alone,     // no shared desktop: this viewer serves its own program only
    Listening, // this viewer is the desktop's; listen is its socket
    HandedOn,  // another viewer runs and has taken the request
};
Place TakeViewerPlace(const Request& mine, int& listen);

// Reads the request of one program that connected to listen; false when
// none waits or what came is no request.
bool AcceptRequest(int listen, Request& out);

// Gives the desktop's place up (the window closed): later calls start a
// new viewer.
void LeaveViewerPlace(int listen);

} // namespace w16::help
