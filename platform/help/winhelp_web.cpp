// WinHelp in a web page: the help viewer runs as a second program of the
// same page, sharing its screen (web_screen.js), started by the page's
// window.w16StartHelp with the viewer's arguments. A viewer already
// running comes to the top instead; it ends when its user closes it.
#include "help/winhelp_trace.h"
#include "internal/trace.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <emscripten.h>

#include <string>

// clang-format off
// The arguments, one a line; 1 when the page started the viewer or brought
// the running one to the top.
EM_JS(int, w16_web_start_help, (const char* lines), {
    if (typeof window === "undefined" || typeof window.w16StartHelp !== "function")
        return 0;
    return window.w16StartHelp(UTF8ToString(lines).split("\n")) ? 1 : 0;
});
// clang-format on

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data) {
    if (command == HELP_QUIT)
        return TRUE; // the viewer runs on its own and ends when its user closes it
    if (command != HELP_INDEX && command != HELP_HELPONHELP) {
        w16::help::TraceWinHelp(
            {.window = window, .named = false, .command = command, .data = long(data)});
        return FALSE;
    }
    std::string file = helpFile != nullptr ? w16::cp1250::ToUtf8(helpFile) : "";
    std::string lines = file;
    if (command == HELP_HELPONHELP)
        lines += "\n--help-on-help";
    bool started = w16_web_start_help(lines.c_str()) != 0;
    w16::help::TraceWinHelp({.window = window,
                             .file = helpFile,
                             .command = command,
                             .viewer = "w16help",
                             .started = started,
                             .pid = 0});
    return started ? TRUE : FALSE;
}
