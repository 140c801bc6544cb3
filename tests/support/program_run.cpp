// Running a whole program headless and reading what it left (see
// program_run.h).
#include "support/program_run.h"

#include "w16/cp1250.h"
#include "w16/png.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program as a child process, polls until it ends or its time is up, and turns the files it
// leaves into results. StartIn writes the script, builds the environment and calls Spawn; Finish
// waits for the child and only then reads trace and standard error, so a run's exit code and trace
// mean nothing before Finish. WaitForTrace and WaitForEvent read the trace file while the child
// may still be writing it. RunCommand goes the same way through Spawn and WaitFor, but catches
// standard output too and deletes its directory afterwards.
extern char** environ;

namespace fs = std::filesystem;

namespace testsupport {

// A key is filed under the kind of its value, so all three maps have to be asked.
bool TraceLine::Has(const std::string& key) const {
    return texts.count(key) || numbers.count(key) || arrays.count(key);
}

std::string TraceLine::Text(const std::string& key) const {
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
}

// Looks at numbers alone: a number the trace wrote in quotes is a text and gives the fallback
// here.
long long TraceLine::Num(const std::string& key, long long fallback) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
}

std::vector<long long> TraceLine::Array(const std::string& key) const {
    auto it = arrays.find(key);
    return it == arrays.end() ? std::vector<long long>() : it->second;
}

namespace {

// A reading position in one line; s is a reference, so the line must outlive the cursor. A method
// that returns false may have moved i already, so callers give the line up instead of trying
// another reading. Take is the exception: on a mismatch it has skipped blanks at most, so it can
// be used to probe for what comes next.
struct Cursor {
    const std::string& s;
    std::size_t i = 0;

    void Blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    bool Take(char c) {
        Blanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Reads exactly four hex digits, the highest first: 00e1 gives 0, 0, 14 and then 14 * 16 + 1 =
    // 225. The length is checked once up front, so the loop can index freely.
    bool Hex4(unsigned& out) {
        if (i + 4 > s.size())
            return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            char h = s[i++];
            int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (d < 0)
                return false;
            out = out << 4 | unsigned(d);
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Take('"'))
            return false;
        out.clear();
        // A backslash takes the character after it along, so an escaped quote does not end the
        // text.
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size())
                return false;
            char e = s[i++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // The trace's texts come from the code page (it escapes
                // control characters only), so an escaped character is one
                // the code page holds.
                unsigned cp = 0;
                if (!Hex4(cp))
                    return false;
                // The code point becomes one byte of the code page, and that byte becomes UTF-8. A
                // negative answer makes the text, and with it the whole line, unreadable.
                int byte = w16::cp1250::FromUnicode(char32_t(cp));
                if (byte < 0)
                    return false;
                out += w16::cp1250::ToUtf8(std::string(1, char(byte)));
                break;
            }
            default:
                // After a backslash the quote, the slash and the backslash itself stand for
                // themselves.
                out += e;
            }
        }
        // The loop also stops at the end of the line; then there is no quote to take and the
        // unfinished text gives false.
        return Take('"');
    }
    // Whole numbers only. Of 1.5 it takes the 1 and leaves the point, where ParseTraceLine finds
    // neither a comma nor a closing bracket and refuses the line.
    bool Number(long long& out) {
        Blanks();
        std::size_t start = i;
        if (i < s.size() && s[i] == '-')
            ++i;
        std::size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        // No digit at all, or a lone minus sign: stoll would throw on either.
        if (i == digits)
            return false;
        out = std::stoll(s.substr(start, i - start));
        return true;
    }
};

} // namespace

// Resets out first, so one object can serve for many lines. On false, out still holds raw and the
// fields read before the trouble. When a key comes twice with values of the same kind, the later
// one stays.
bool ParseTraceLine(const std::string& line, TraceLine& out) {
    out = TraceLine();
    out.raw = line;
    Cursor c{line};
    if (!c.Take('{'))
        return false;
    if (c.Take('}'))
        return true;
    do {
        std::string key;
        // A comma has to be followed by another key, so a comma right before the closing brace
        // fails here.
        if (!c.String(key) || !c.Take(':'))
            return false;
        c.Blanks();
        if (c.i >= line.size())
            return false;
        // The first character tells texts and arrays apart; the three words are tried next, and
        // whatever remains has to be a number.
        char first = line[c.i];
        if (first == '"') {
            std::string value;
            if (!c.String(value))
                return false;
            if (key == "event")
                out.event = value;
            out.texts[key] = value;
        } else if (first == '[') {
            c.Take('[');
            std::vector<long long> values;
            // The loop wants a number straight away, so the empty array is settled here. It is
            // still stored, and Has can tell it from a missing key.
            if (!c.Take(']')) {
                do {
                    long long v = 0;
                    if (!c.Number(v))
                        return false;
                    values.push_back(v);
                } while (c.Take(','));
                if (!c.Take(']'))
                    return false;
            }
            out.arrays[key] = values;
        } else if (line.compare(c.i, 4, "true") == 0) {
            c.i += 4;
            out.numbers[key] = 1;
        } else if (line.compare(c.i, 5, "false") == 0) {
            c.i += 5;
            out.numbers[key] = 0;
        } else if (line.compare(c.i, 4, "null") == 0) {
            // Stepped over and stored nowhere, so for Has a null field is the same as a missing
            // one.
            c.i += 4;
        } else {
            long long v = 0;
            if (!c.Number(v))
                return false;
            out.numbers[key] = v;
        }
    } while (c.Take(','));
    return c.Take('}');
}

// A file that cannot be opened gives an empty list, as an empty file does. Lines that do not parse
// are dropped silently, which makes it possible to read a trace still being written: a last line
// that is only half there lacks its closing brace and is picked up by a later call.
std::vector<TraceLine> ReadTrace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        TraceLine t;
        if (ParseTraceLine(line, t))
            lines.push_back(std::move(t));
    }
    return lines;
}

std::vector<TraceLine> Events(const std::vector<TraceLine>& trace, const std::string& event) {
    std::vector<TraceLine> lines;
    for (const TraceLine& t : trace)
        if (t.event == event)
            lines.push_back(t);
    return lines;
}

// Built from the parsed lines, so a line that ReadTrace dropped does not show up here either.
std::string RunResult::TraceText() const {
    std::string all;
    for (const TraceLine& t : trace)
        all += t.raw + "\n";
    return all;
}

namespace {

// The bytes come unchanged; a file that cannot be opened gives an empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search goes on behind the text just put in, so a replacement that contains from is not
// replaced again and the loop ends.
std::string Replace(std::string line, const std::string& from, const std::string& to) {
    for (std::size_t at = line.find(from); at != std::string::npos;
         at = line.find(from, at + to.size()))
        line.replace(at, from.size(), to);
    return line;
}

// The child's environment: ours without any W16_ setting and without the
// variables the run sets, then the run's (an empty value leaves it out).
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // Leaving out the names in settings keeps a variable from standing in the list twice. It
        // also makes an empty setting remove ours, since the loop below adds nothing for it.
        if (name.compare(0, 4, "W16_") != 0 && settings.count(name) == 0)
            env.push_back(entry);
    }
    for (const auto& [name, value] : settings)
        if (!value.empty())
            env.push_back(name + "=" + value);
    return env;
}

// Starts argv (argv[0] looked for on PATH when it names no folder) with
// exactly the environment env, in workDir when given, standard input from
// inputPath, standard error and output into the files when given.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& workDir, const std::string& errorsPath, const std::string& outputPath,
          const std::string& inputPath = "/dev/null") {
    // The pointer lists are built before the fork: in a program with several threads, another one
    // may hold the allocator's lock at that moment, and the child could then hang on its first
    // allocation. The pointers lead into argv and env, which stay alive until the exec.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child gets a process group of its own, so a stuck run and anything
    // it started can be ended together.
    setpgid(0, 0);
    // _exit and not exit: the child is a copy of the test program, and exit would run its exit
    // handlers, among them the one in scratch.cpp that removes the run directories.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0)
        _exit(126);
    // Opened after the chdir, so a relative path here or below is looked up from workDir.
    int input = open(inputPath.c_str(), O_RDONLY);
    dup2(input, 0);
    // Without a path the child goes on writing to our own standard output, as runs from StartIn
    // do.
    if (!outputPath.empty()) {
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
    }
    if (!errorsPath.empty()) {
        int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
    }
    // Comes back only when the program could not be started; the caller then sees exit code 127,
    // as from a shell that does not find a command. The PATH searched is that of this process, not
    // one given in env.
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

// The exit code, or -1 after killing the process (and its group) at the
// deadline or when a signal ended it (its number in *signalNumber).
int WaitFor(int pid, int timeoutSeconds, bool& timedOut, int* signalNumber = nullptr) {
    // The steady clock is not moved by a change of the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    timedOut = false;
    for (;;) {
        int status = 0;
        // With WNOHANG the call gives 0 while the child runs, which leaves room to look at the
        // deadline between polls.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Written only when the child is reaped here. At the deadline the caller's value
            // stays, so a CommandRun then has signal 0 and timedOut set.
            if (signalNumber != nullptr)
                *signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // There is no such child to wait for, for instance because it was reaped before: a second
        // Finish on the same run would turn its exit code into -1.
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            // The minus sign addresses the process group the child made for itself in Spawn. The
            // blocking wait after it reaps the killed child, so that no zombie stays behind.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

Started StartIn(const std::string& dir, const RunOptions& options) {
    Started run;
    RunResult& result = run.result;
    result.dir = dir;
    result.workDir = options.workDir.empty() ? dir : options.workDir;
    {
        // The block closes the stream, and so writes the script out, before the program that reads
        // it is started.
        std::ofstream script(result.File("script.txt"));
        for (const std::string& line : options.script)
            script << Replace(line, "{dir}", dir) << "\n";
    }
    std::map<std::string, std::string> settings = options.env;
    // Keeps a W16_BACKEND given in options.env, even an empty one, which then leaves the variable
    // out of the child's environment. The two settings below replace whatever was given.
    settings.try_emplace("W16_BACKEND", "headless");
    settings["W16_SCRIPT"] = result.File("script.txt");
    settings["W16_TRACE"] = result.File("trace.jsonl");
    std::vector<std::string> argv{options.program};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    run.pid = Spawn(argv, ChildEnvironment(settings), result.workDir, result.File("stderr.txt"),
                    std::string());
    return run;
}

Started Start(const RunOptions& options) {
    return StartIn(NewDirectory("run"), options);
}

// A run killed at the deadline has its trace and errors read as well, as far as it got, so a
// failure message can show them.
void Finish(Started& run, int timeoutSeconds) {
    run.result.exitCode = WaitFor(run.pid, timeoutSeconds, run.result.timedOut);
    run.result.trace = ReadTrace(run.result.File("trace.jsonl"));
    run.result.errors = ReadFile(run.result.File("stderr.txt"));
}

RunResult Run(const RunOptions& options) {
    Started run = Start(options);
    Finish(run, options.timeoutSeconds);
    return run.result;
}

// The file is the one kUntilReleased names, as StartIn puts this same directory in place of {dir}.
// The temporary stream closes at the end of the statement, so the file is there when Release
// returns.
void Release(const Started& run) {
    std::ofstream(run.result.File("released")).put('\n');
}

// Searches the raw bytes of the file, so the text may be any part of a line but has to be spelt as
// the trace writes it, escapes included.
bool WaitForTrace(const Started& run, const std::string& text, int timeoutSeconds) {
    const std::string trace = run.result.File("trace.jsonl");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(trace).find(text) != std::string::npos)
            return true;
        // Ended (not reaped yet, so Finish still gets its exit code)?
        siginfo_t info{};
        // waitid also returns 0 while the child is still running; only si_pid, zeroed beforehand,
        // tells the two apart. The file is read once more after the end, because the text may have
        // been written after the read above.
        if (waitid(P_PID, id_t(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            return ReadFile(trace).find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Knows only a path, so it cannot notice that the program ended and waits until the deadline then.
// The file is read at least once, and the whole trace is returned, not just the lines of event.
std::vector<TraceLine> WaitForEvent(const std::string& path, const std::string& event,
                                    int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        std::vector<TraceLine> trace = ReadTrace(path);
        if (!Events(trace, event).empty() || std::chrono::steady_clock::now() > deadline)
            return trace;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, const std::string& value) {
    std::vector<TraceLine> lines;
    // The count keeps out lines without the key, for which Text gives an empty text that would
    // match an empty value.
    for (const TraceLine& t : run.Events(event))
        if (t.texts.count(key) != 0 && t.Text(key) == value)
            lines.push_back(t);
    return lines;
}

std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, long long value) {
    std::vector<TraceLine> lines;
    // Without the count, a line that lacks the key would match a value equal to Num's fallback.
    for (const TraceLine& t : run.Events(event))
        if (t.numbers.count(key) != 0 && t.Num(key) == value)
            lines.push_back(t);
    return lines;
}

// Passes on as many values as the line holds; a missing key gives an empty vector, so check the
// size before indexing.
std::vector<int> Rect(const TraceLine& line, const std::string& key) {
    std::vector<int> rect;
    for (long long v : line.Array(key))
        rect.push_back(int(v));
    return rect;
}

CommandRun RunCommand(const CommandOptions& options) {
    std::string dir = NewDirectory("cmd");
    std::vector<std::string> env;
    // Unlike a run from StartIn, the command keeps our W16_ variables, and a setting with an empty
    // value is passed on as empty.
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    for (const std::string& setting : options.environment) {
        // The name is taken with its equals sign, so that A=1 replaces A=0 but leaves AB=0 alone.
        const std::string name = setting.substr(0, setting.find('=') + 1);
        auto same = [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; };
        env.erase(std::remove_if(env.begin(), env.end(), same), env.end());
        env.push_back(setting);
    }
    int pid = Spawn(options.argv, env, options.workDir, dir + "/stderr.txt", dir + "/stdout.txt",
                    options.input);
    CommandRun run;
    run.exitCode = WaitFor(pid, options.timeoutSeconds, run.timedOut, &run.signal);
    run.out = ReadFile(dir + "/stdout.txt");
    run.err = ReadFile(dir + "/stderr.txt");
    // Both texts are read by now. The folder's name stays in the list in scratch.cpp, where
    // removing a folder that is already gone does nothing.
    fs::remove_all(dir);
    return run;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output, int timeoutSeconds) {
    CommandOptions options;
    options.argv = argv;
    options.timeoutSeconds = timeoutSeconds;
    CommandRun run = RunCommand(options);
    // All of standard output comes first, then all of standard error, whatever order the command
    // wrote them in.
    if (output != nullptr)
        *output = run.out + run.err;
    return run.exitCode;
}

// A failed read empties the shot, so a picture from an earlier Read cannot be taken for this one.
bool Shot::Read(const std::string& path) {
    if (w16::ReadPng(path, width, height, rgb))
        return true;
    width = height = 0;
    rgb.clear();
    return false;
}

Shot ReadPicture(const std::string& path) {
    Shot shot;
    shot.Read(path);
    return shot;
}

// x and y must lie inside the picture. Three bytes a pixel and no padding between rows: in a
// picture 10 wide, pixel (3, 2) starts at (2 * 10 + 3) * 3 = 69.
unsigned Shot::Pixel(int x, int y) const {
    std::size_t at = (std::size_t(y) * width + x) * 3;
    // Goes through unsigned char because a plain char may be signed: 0xFF would widen to
    // 0xFFFFFFFF and spill over the other colours.
    auto byte = [&](std::size_t k) { return unsigned(static_cast<unsigned char>(rgb[k])); };
    return byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
}

// Swaps the outer bytes and leaves green in place: 0x112233 gives 0x330000, 0x2200 and 0x11,
// together 0x332211.
unsigned long Shot::ColorRef(int x, int y) const {
    unsigned rgbValue = Pixel(x, y);
    return (rgbValue & 0xFF) << 16 | (rgbValue & 0xFF00) | (rgbValue >> 16);
}

} // namespace testsupport
