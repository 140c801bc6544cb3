// MessageBox and the seams that tests and the command-line tools use.
//
// A message box is shown on the screen, unless a test's handler answers it
// or the program runs in console mode (the command-line tools): then it is
// written as one line on standard error and answered OK (Yes for a
// question). Every box is written to the trace with its answer. The
// program's SetCursor and InvalidateRect calls are recorded while a test
// asks for it.
#include "internal/trace.h"
#include "user/seams.h"
#include "w16/cp1250.h"
#include "w16/testing.h"
#include "w16/w16.h"

#include <cstdio>
#include <string>

namespace w16 {
namespace {

struct ConsoleState {
    bool console = false;
    std::function<int16_t(const MessageBoxRequest&)> handler;
    unsigned boxes = 0;
    bool recording = false;
    std::vector<UserCall> calls;
};

ConsoleState& State() {
    static ConsoleState s;
    return s;
}

// Line breaks ("\n\r", "\r\n", "\n") become single blanks.
std::string OneLine(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        char c = utf8[i];
        if (c == '\r' || c == '\n') {
            if (i + 1 < utf8.size() && (utf8[i + 1] == '\r' || utf8[i + 1] == '\n') &&
                utf8[i + 1] != c)
                ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

int16_t DefaultAnswer(UINT type) {
    return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
}

} // namespace

std::string ConsoleLine(const MessageBoxRequest& request) {
    return OneLine(cp1250::ToUtf8(request.caption) + ": " + cp1250::ToUtf8(request.text));
}

void EnterConsoleMode() {
    State().console = true;
}
bool InConsoleMode() {
    return State().console;
}
void SetMessageBoxHandler(std::function<int16_t(const MessageBoxRequest&)> handler) {
    State().handler = std::move(handler);
}
unsigned MessageBoxCount() {
    return State().boxes;
}
void ResetMessageBoxCount() {
    State().boxes = 0;
}
void RecordUserCalls(bool on) {
    State().recording = on;
}
const std::vector<UserCall>& RecordedUserCalls() {
    return State().calls;
}
void ClearRecordedUserCalls() {
    State().calls.clear();
}

void RecordInvalidate(HWND window, const RECT* rect, BOOL erase) {
    ConsoleState& s = State();
    if (s.recording)
        s.calls.push_back(
            {UserCall::InvalidateRect, window, erase != FALSE, rect == nullptr, false});
}

void RecordSetCursor(bool wait) {
    ConsoleState& s = State();
    if (s.recording)
        s.calls.push_back({UserCall::SetCursor, 0, false, false, wait});
}

} // namespace w16

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    w16::ConsoleState& s = w16::State();
    ++s.boxes;
    w16::MessageBoxRequest request{owner, text ? text : "", caption ? caption : "", type};
    int16_t answer;
    if (s.handler || s.console) {
        answer = s.handler ? s.handler(request) : w16::DefaultAnswer(type);
        // In console mode a handler also takes the place of the line: it
        // writes the box itself, with what it knows of the cause.
        if (s.console && !s.handler)
            std::fprintf(stderr, "%s\n", w16::ConsoleLine(request).c_str());
    } else {
        answer = w16::user::ShowMessageBox(owner, request.text.c_str(), caption, type);
    }
    w16::trace::Line("messagebox")
        .Num("owner", owner)
        .Text("text", request.text)
        .Text("caption", request.caption)
        .Num("style", type)
        .Num("answer", answer);
    return answer;
}
