// The script player of W16_SCRIPT.
#include "user/script.h"

#include "gdi/display.h"
#include "internal/faults.h"
#include "internal/operator_file.h"
#include "internal/settings.h"
#include "internal/trace.h"
#include "user/instances.h"
#include "user/window_manager.h"
#include "w16/cp1250.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace w16::user {
namespace {

// What an `await` command waits for.
struct Awaited {
    enum class Kind { None, File, Trace, Window } kind = Kind::None;
    std::string path; // file, trace: the file
    std::string text; // trace: the text a line holds; window: the title (CP1250)
    std::string line; // the command, for the message at the deadline
    // On the steady clock, so setting the system time does not move it.
    std::chrono::steady_clock::time_point deadline;
};

struct ScriptState {
    bool loaded = false;
    std::vector<std::pair<int, std::string>> lines; // line number, command
    std::size_t next = 0;
    Awaited awaited;
    // The default value is the clock's epoch, which is past, so no wait is under way until a
    // command sets one.
    std::chrono::steady_clock::time_point waitUntil{}; // the end of a wait under way
};

ScriptState& State() {
    static ScriptState s;
    return s;
}

// A character of 0 marks a key that types nothing.
struct NamedKey {
    const char* name;
    WORD key;
    BYTE character;
};
constexpr NamedKey kKeys[] = {
    {"enter", VK_RETURN, '\r'},
    {"return", VK_RETURN, '\r'},
    {"esc", VK_ESCAPE, 0x1B},
    {"escape", VK_ESCAPE, 0x1B},
    {"tab", VK_TAB, '\t'},
    {"space", VK_SPACE, ' '},
    {"backspace", VK_BACK, 8},
    {"up", VK_UP, 0},
    {"down", VK_DOWN, 0},
    {"left", VK_LEFT, 0},
    {"right", VK_RIGHT, 0},
    {"home", VK_HOME, 0},
    {"end", VK_END, 0},
    {"pageup", VK_PRIOR, 0},
    {"pgup", VK_PRIOR, 0},
    {"pagedown", VK_NEXT, 0},
    {"pgdn", VK_NEXT, 0},
    {"f1", 0x70, 0},
    {"f4", VK_F4, 0},
    {"f10", VK_F10, 0},
    {"alt", VK_MENU, 0},
    {"shift", VK_SHIFT, 0},
    {"ctrl", VK_CONTROL, 0},
    // The full stop of a file name (the US keyboard's key for it).
    {"period", 0xBE, '.'},
};

// The last part between plus signs is the key, those before it must be modifiers. Modifiers go
// down before the key and come up after it in reverse order: "ctrl+shift+a" appends Ctrl down,
// Shift down, A down, A up, Shift up, Ctrl up. Nothing is appended if a part is unknown.
bool ParseKey(const std::string& combo, std::vector<host::HostInput>& out) {
    std::vector<std::string> parts;
    std::stringstream ss(combo);
    std::string part;
    while (std::getline(ss, part, '+'))
        parts.push_back(part);
    if (parts.empty())
        return false;
    bool shift = false, control = false, alt = false;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "alt")
            alt = true;
        else if (parts[i] == "shift")
            shift = true;
        else if (parts[i] == "ctrl")
            control = true;
        else
            return false;
    }
    const std::string& name = parts.back();
    WORD key = 0;
    BYTE character = 0;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        char c = name[0];
        // The key code is that of the capital letter in either case; the character's case follows
        // the shift modifier alone, so "A" without shift types a small a.
        key = WORD(std::toupper(static_cast<unsigned char>(c)));
        character = BYTE(std::isalpha(static_cast<unsigned char>(c))
                             ? (shift ? std::toupper(static_cast<unsigned char>(c))
                                      : std::tolower(static_cast<unsigned char>(c)))
                             : c);
    } else {
        bool found = false;
        for (const NamedKey& k : kKeys)
            if (name == k.name) {
                key = k.key;
                character = k.character;
                found = true;
            }
        if (!found)
            return false;
    }
    if (control)
        character = 0;
    host::HostInput in;
    auto modifier = [&](WORD vk, bool down) {
        host::HostInput m;
        m.kind = down ? host::HostInput::Kind::KeyDown : host::HostInput::Kind::KeyUp;
        m.key = vk;
        out.push_back(m);
    };
    if (control)
        modifier(VK_CONTROL, true);
    if (shift)
        modifier(VK_SHIFT, true);
    if (alt)
        modifier(VK_MENU, true);
    in.kind = host::HostInput::Kind::KeyDown;
    in.key = key;
    in.character = character;
    in.shift = shift;
    in.control = control;
    in.alt = alt;
    out.push_back(in);
    // The same event is reused for the release, keeping the key and the modifier flags but typing
    // no character.
    in.kind = host::HostInput::Kind::KeyUp;
    in.character = 0;
    out.push_back(in);
    if (alt)
        modifier(VK_MENU, false);
    if (shift)
        modifier(VK_SHIFT, false);
    if (control)
        modifier(VK_CONTROL, false);
    return true;
}

host::HostInput Mouse(host::HostInput::Kind kind, int x, int y) {
    host::HostInput in;
    in.kind = kind;
    in.x = int16_t(x);
    in.y = int16_t(y);
    in.button = 1;
    return in;
}

// Screen coordinates are 16-bit; the steps of a drag are reckoned in int.
bool OnScreenPlane(int v) {
    return v >= -32768 && v <= 32767;
}

// Reads the file from its start on each call, so a text written before the await began counts too.
// A file that cannot be opened yet simply does not hold the text.
bool FileHolds(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Looks at top-level windows only, and the title must match in full.
bool WindowShown(const std::string& title) {
    for (HWND h : TopLevels()) {
        const Window* w = Find(h);
        if (w != nullptr && w->text == title && IsShown(*w))
            return true;
    }
    return false;
}

bool Arrived(const Awaited& a) {
    switch (a.kind) {
    case Awaited::Kind::File: {
        // With an error code exists does not throw; a path that cannot be examined counts as not
        // there yet, and the wait goes on.
        std::error_code ignored;
        return std::filesystem::exists(a.path, ignored);
    }
    case Awaited::Kind::Trace:
        return FileHolds(a.path, a.text);
    case Awaited::Kind::Window:
        return WindowShown(a.text);
    case Awaited::Kind::None:
        break;
    }
    return true;
}

// Reads `await MS WHAT ...` into a; false (error set) when it cannot be read.
bool ReadAwait(std::istringstream& in, const std::string& line, Awaited& a, std::string& error) {
    int ms = 0;
    std::string what;
    if (!(in >> ms >> what) || ms < 0) {
        error = "await needs milliseconds and file PATH, trace PATH TEXT or window TITLE";
        return false;
    }
    std::string rest;
    // Takes the remainder of the line whole, so a file path or a title may contain blanks.
    std::getline(in >> std::ws, rest);
    a = Awaited();
    a.line = line;
    // Counted from this parse. The check at loading discards its result and the command is parsed
    // again when it runs, so the time starts only then.
    a.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (what == "file" && !rest.empty()) {
        a.kind = Awaited::Kind::File;
        a.path = rest;
    } else if (what == "trace") {
        std::istringstream words(rest);
        std::string text;
        // Here the path ends at the first blank and the rest is the text: "await 5000 trace
        // out.log all done" looks for "all done" in out.log.
        if (!(words >> a.path) || !std::getline(words >> std::ws, text) || text.empty()) {
            error = "await MS trace needs a file and a text";
            return false;
        }
        a.kind = Awaited::Kind::Trace;
        a.text = text;
    } else if (what == "window" && !rest.empty()) {
        // Window titles are kept in the code page while the script is UTF-8, so the title is
        // converted before it can be compared.
        if (!cp1250::FromUtf8(rest, a.text)) {
            error = "await MS window needs a title in the code page";
            return false;
        }
        a.kind = Awaited::Kind::Window;
    } else {
        error = "await needs file PATH, trace PATH TEXT or window TITLE";
        return false;
    }
    return true;
}

// The awaited event has come (or nothing is awaited): true. Otherwise
// waits a little for host input and returns false, so that the message
// loop goes on handling messages and watched descriptors meanwhile. At the
// deadline the run ends with exit code 3, as when the script is used up.
bool AwaitedHasCome() {
    Awaited& a = State().awaited;
    if (a.kind == Awaited::Kind::None)
        return true;
    // Tested before the deadline, so an event that is there when the time runs out still counts.
    if (Arrived(a)) {
        a.kind = Awaited::Kind::None;
        return true;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= a.deadline) {
        std::fprintf(stderr,
                     "w16: nothing came within the deadline of '%s'; ending with exit code 3\n",
                     a.line.c_str());
        // Does not return, so the lines below run only while time is left.
        EndScriptRun(3, "await timed out");
    }
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(a.deadline - now).count());
    // At most 5 ms, because files and titles can only be polled: with 2000 ms left it waits 5,
    // with 3 left it waits 3.
    WaitForInputOrWatched(std::min(left, 5));
    return false;
}

// Reads one command; `run` false only checks it.
bool Command(const std::string& line, bool run, std::string& error) {
    // Checking and running share this parser, so both accept the same commands. Input events are
    // gathered first and queued at the end, which means a command that fails queues nothing.
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<host::HostInput> input;
    if (verb == "key") {
        std::string combo;
        in >> combo;
        if (!ParseKey(combo, input)) {
            error = "unknown key '" + combo + "'";
            return false;
        }
    } else if (verb == "click" || verb == "move") {
        int x, y;
        if (!(in >> x >> y) || !OnScreenPlane(x) || !OnScreenPlane(y)) {
            error = verb + " needs X Y (-32768 to 32767)";
            return false;
        }
        // The pointer is moved to the place first, so the button goes down where the mouse already
        // is.
        input.push_back(Mouse(host::HostInput::Kind::MouseMove, x, y));
        if (verb == "click") {
            input.push_back(Mouse(host::HostInput::Kind::ButtonDown, x, y));
            input.push_back(Mouse(host::HostInput::Kind::ButtonUp, x, y));
        }
    } else if (verb == "drag") {
        int x1, y1, x2, y2;
        if (!(in >> x1 >> y1 >> x2 >> y2) || !OnScreenPlane(x1) || !OnScreenPlane(y1) ||
            !OnScreenPlane(x2) || !OnScreenPlane(y2)) {
            error = "drag needs X1 Y1 X2 Y2 (-32768 to 32767)";
            return false;
        }
        input.push_back(Mouse(host::HostInput::Kind::MouseMove, x1, y1));
        input.push_back(Mouse(host::HostInput::Kind::ButtonDown, x1, y1));
        // Four even steps, the last exactly on the end point: from x 10 to 50 the moves go to 20,
        // 30, 40 and 50. Multiplying before dividing keeps short distances from being rounded to
        // nothing.
        for (int step = 1; step <= 4; ++step)
            input.push_back(Mouse(host::HostInput::Kind::MouseMove, x1 + (x2 - x1) * step / 4,
                                  y1 + (y2 - y1) * step / 4));
        input.push_back(Mouse(host::HostInput::Kind::ButtonUp, x2, y2));
    } else if (verb == "wheel") {
        int x, y, notches;
        if (!(in >> x >> y >> notches) || notches == 0 || notches < -100 || notches > 100) {
            error = "wheel needs X Y NOTCHES (up positive, down negative)";
            return false;
        }
        input.push_back(Mouse(host::HostInput::Kind::MouseMove, x, y));
        host::HostInput turn = Mouse(host::HostInput::Kind::Wheel, x, y);
        turn.wheel = notches;
        input.push_back(turn);
    } else if (verb == "close") {
        host::HostInput c;
        c.kind = host::HostInput::Kind::CloseRequest;
        input.push_back(c);
    } else if (verb == "idle") {
    } else if (verb == "counts") {
        // What is live now, for tests that look for leaks over a long run.
        if (run) {
            trace::Line counts("counts");
            AddCounts(counts);
        }
    } else if (verb == "shot") {
        std::string file;
        if (!(in >> file)) {
            error = "shot needs a file name";
            return false;
        }
        if (run) {
            // Brings the desktop and the frames up to date in the picture; client areas still
            // waiting for WM_PAINT are not painted by it.
            FlushFrames();
            if (!gdi::Display::Get().Screenshot(file)) {
                std::fprintf(stderr, "w16: cannot write the screenshot %s\n", file.c_str());
                std::exit(2);
            }
            trace::Line("shot").Utf8("file", file);
        }
    } else if (verb == "wait") {
        int ms;
        if (!(in >> ms) || ms < 0) {
            error = "wait needs milliseconds";
            return false;
        }
        if (run) {
            // Shows what has been drawn so far before the pause begins.
            gdi::Display::Get().Present();
            // Only notes when the wait ends. The waiting itself is done by whoever asks
            // ScriptWaitLeft, as RunCommandLine does.
            State().waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        }
    } else if (verb == "await") {
        Awaited a;
        if (!ReadAwait(in, line, a, error))
            return false;
        if (run)
            State().awaited = a;
    } else if (verb == "display") {
        int w = 0, h = 0, bits = 0;
        char x = 0;
        std::string size;
        // For "640x480 8" this gives w 640, x the letter between, h 480 and bits 8. The separator
        // is read as any character and compared afterwards.
        if (!(in >> size >> bits) || std::sscanf(size.c_str(), "%d%c%d", &w, &x, &h) != 3 ||
            x != 'x' || w < 1 || h < 1 || w > 16384 || h > 16384 ||
            (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 &&
             bits != 32)) {
            error = "display needs WIDTHxHEIGHT BITS";
            return false;
        }
        if (run)
            gdi::Display::Get().Change(w, h, bits);
    } else {
        error = "unknown command '" + verb + "'";
        return false;
    }
    if (run)
        for (const host::HostInput& i : input)
            QueueInput(i);
    return true;
}

// A script is a few thousand short lines at most; these leave room for any
// test and stop a wrong file (a device, a picture) at once.
constexpr FileLimit kScriptLimit{16u << 20, "an input script"};
constexpr std::size_t kLineLimit = 4096;

// Reads the script once, at the first command. An unreadable file or a faulty line anywhere in it
// ends the process with exit code 2 before a single command has run.
void Load() {
    ScriptState& s = State();
    if (s.loaded)
        return;
    s.loaded = true;
    const std::string& path = GetSettings().scriptPath;
    if (path.empty())
        return;
    std::string text, why;
    if (!ReadOperatorFile(path, kScriptLimit, text, why)) {
        std::fprintf(stderr, "w16: W16_SCRIPT=%s %s\n", path.c_str(), why.c_str());
        std::exit(2);
    }
    ScriptError error;
    if (!ReadScript(text, s.lines, error)) {
        std::fprintf(stderr, "w16: %s:%d: %s\n", path.c_str(), error.line, error.message.c_str());
        std::exit(2);
    }
}

} // namespace

// Checks each command without running it and stops at the first error, with lines emptied so that
// no half-read script is left. Numbers count blank and comment lines too, so they match the file
// as an editor shows it.
bool ReadScript(std::string_view text, std::vector<std::pair<int, std::string>>& lines,
                ScriptError& error) {
    lines.clear();
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        // After a last line without a line feed this is one past the size, which ends the loop: in
        // "a\nb" the second line ends at 3 and at becomes 4.
        at = end + 1;
        ++number;
        if (line.size() > kLineLimit) {
            error = ScriptError{number, "the line is longer than " + DescribeLimit(kLineLimit) +
                                            ", the limit for a script line"};
            lines.clear();
            return false;
        }
        // Drops the carriage return of a file with CRLF line ends, which would otherwise become
        // part of the command's last word.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#')
            continue;
        std::string command(line.substr(start));
        std::string why;
        if (!Command(command, false, why)) {
            error = ScriptError{number, why};
            lines.clear();
            return false;
        }
        lines.emplace_back(number, std::move(command));
    }
    return true;
}

// Runs at most one command per call. True also covers a call that only waited for an awaited
// event; false means that the script is used up or that there was none.
bool RunNextCommand() {
    Load();
    ScriptState& s = State();
    if (!AwaitedHasCome())
        return true;
    if (s.next >= s.lines.size())
        return false;
    // The index moves on before the command runs, so each command is run once.
    const auto& [number, line] = s.lines[s.next++];
    trace::Line("script").Num("line", number).Utf8("command", line);
    std::string error;
    // The error is not looked at, since ReadScript has already accepted this line.
    Command(line, true, error);
    return true;
}

// _Exit runs no destructors or exit handlers and need not write out buffers, so the instance is
// ended and the trace and both streams are flushed by hand first.
void EndScriptRun(int code, const char* reason) {
    EndInstance();
    trace::Line("exit").Num("code", code).Utf8("reason", reason);
    trace::Flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

int ScriptWaitLeft() {
    // Rounded up, so that 0.4 ms left counts as 1 and the wait does not end early; a time already
    // past gives 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(State().waitUntil -
                                                             std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

bool RunCommandLine(const std::string& line, std::string* error) {
    std::string why;
    bool ok = Command(line, true, why);
    // Run on its own, a wait is sat out here, the host's input queued.
    while (int left = ScriptWaitLeft()) {
        // May come back early when input arrives, so the loop queues that input and works out the
        // time left anew.
        WaitForInputOrWatched(left);
        host::HostInput h;
        while (gdi::Display::Get().Backend().PollInput(h))
            QueueInput(h);
    }
    // Written on success as well, when it empties the caller's string.
    if (error != nullptr)
        *error = why;
    return ok;
}

} // namespace w16::user
