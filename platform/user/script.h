// W16_SCRIPT: input played as the program waits for it, one command a line.
//
//   key COMBO          alt+m, k, shift+tab, enter, esc, space, f10, alt, alt+f4, up, pagedown,
//                      period ...
//   click X Y          left button pressed and released at a screen point
//   move X Y           the mouse moves there (no button)
//   drag X1 Y1 X2 Y2   pressed at the first point, moved to the second, released
//   wheel X Y N        the mouse wheel turned N notches there (up positive, down negative)
//   close              the host asks to close the active window
//   idle               nothing more: every command runs only once nothing is pending
//   shot FILE.png      the screen as a person sees it
//   wait MS            real time passes (the host may deliver input meanwhile)
//   await MS file PATH         the next command waits until PATH exists,
//   await MS trace PATH TEXT   until a line of the file PATH holds TEXT,
//   await MS window TITLE      until a top-level window of that title is shown;
//                      meanwhile messages, input and other copies' requests are
//                      handled as usual. Past MS milliseconds the run ends with
//                      exit code 3, as when the script is used up.
//   display WxH BITS   the emulated display changes
//   counts             a trace line "counts": live blocks, locked blocks, GDI objects,
//                      resident memory and the calls counted by the failure switch
//
// Blank lines and lines starting with '#' are skipped. A line that cannot
// be read, a line over 4096 bytes, or a file that is not a regular file of
// at most 16 MB stops the program (exit code 2) before anything runs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace w16::user {

struct ScriptError {
    int line = 0;
    std::string message;
};

// Reads a script's text into its commands (line number, command), checking
// every one without running it. False on the first line that cannot be
// read, described in error; lines is then empty.
bool ReadScript(std::string_view text, std::vector<std::pair<int, std::string>>& lines,
                ScriptError& error);

// Runs the next command: input is queued, a shot written, ... False when
// none is left. While an await's event has not come, runs nothing, waits a
// few milliseconds for input and returns true.
bool RunNextCommand();
// The milliseconds left of a wait command under way, 0 when none is: the
// message loop runs on (and serves what it watches) until it is over.
int ScriptWaitLeft();
// Runs one command line now (tests); false when it cannot be read.
bool RunCommandLine(const std::string& line, std::string* error = nullptr);
// Ends a scripted run: the copy leaves the desktop, the trace gets its exit
// line with the reason, and the process exits with code.
[[noreturn]] void EndScriptRun(int code, const char* reason);

} // namespace w16::user
