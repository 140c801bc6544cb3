// USER before a screen exists: message boxes, cursors and repaint requests.
//
// Message boxes are written to the trace and answered by a test's handler,
// or in console mode (the command-line tools) written as one line on
// standard error and answered OK. Cursors and repaint requests are only
// recorded. The windowing layer draws all of these behind the same calls.
#include "internal/trace.h"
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
    HCURSOR cursor = 0;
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
            if (i + 1 < utf8.size() && (utf8[i + 1] == '\r' || utf8[i + 1] == '\n') && utf8[i + 1] != c)
                ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

int16_t DefaultAnswer(UINT type) { return (type & 0x0F) == MB_YESNO ? IDYES : IDOK; }

} // namespace

void EnterConsoleMode() { State().console = true; }
bool InConsoleMode() { return State().console; }
void SetMessageBoxHandler(std::function<int16_t(const MessageBoxRequest&)> handler) {
    State().handler = std::move(handler);
}
unsigned MessageBoxCount() { return State().boxes; }
void ResetMessageBoxCount() { State().boxes = 0; }
void RecordUserCalls(bool on) { State().recording = on; }
const std::vector<UserCall>& RecordedUserCalls() { return State().calls; }
void ClearRecordedUserCalls() { State().calls.clear(); }

} // namespace w16

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    w16::ConsoleState& s = w16::State();
    ++s.boxes;
    w16::MessageBoxRequest request{owner, text ? text : "", caption ? caption : "", type};
    int16_t answer = s.handler ? s.handler(request) : w16::DefaultAnswer(type);
    if (s.console) {
        std::string line = w16::OneLine(w16::cp1250::ToUtf8(request.caption) + ": " +
                                        w16::cp1250::ToUtf8(request.text));
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    w16::trace::Line("messagebox")
        .Num("owner", owner)
        .Text("text", request.text)
        .Text("caption", request.caption)
        .Num("style", type)
        .Num("answer", answer);
    return answer;
}

HCURSOR LoadCursor(HINSTANCE, LPCSTR name) {
    // The predefined cursors are numbers; their handles are the same numbers.
    return HCURSOR(reinterpret_cast<uintptr_t>(name) & 0xFFFF);
}

HCURSOR SetCursor(HCURSOR cursor) {
    w16::ConsoleState& s = w16::State();
    HCURSOR previous = s.cursor;
    s.cursor = cursor;
    if (s.recording)
        s.calls.push_back({w16::UserCall::SetCursor, 0, false, false,
                           cursor == HCURSOR(reinterpret_cast<uintptr_t>(IDC_WAIT))});
    return previous;
}

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    w16::ConsoleState& s = w16::State();
    if (s.recording)
        s.calls.push_back({w16::UserCall::InvalidateRect, window, erase != FALSE, rect == nullptr, false});
}
