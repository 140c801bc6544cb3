// Running the real mirvalen headless for the whole-program tests.
#include "program_run.h"

#include "w16/png.h"

#include <gtest/gtest.h>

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

extern char** environ;

namespace fs = std::filesystem;

namespace shelltest {

bool TraceLine::Has(const std::string& key) const {
    return texts.count(key) || numbers.count(key) || arrays.count(key);
}

std::string TraceLine::Text(const std::string& key) const {
    auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
}

long long TraceLine::Num(const std::string& key, long long fallback) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
}

std::vector<long long> TraceLine::Array(const std::string& key) const {
    auto it = arrays.find(key);
    return it == arrays.end() ? std::vector<long long>() : it->second;
}

namespace {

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
    bool String(std::string& out) {
        if (!Take('"'))
            return false;
        out.clear();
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
                if (i + 4 > s.size())
                    return false;
                unsigned cp = unsigned(std::stoul(s.substr(i, 4), nullptr, 16));
                i += 4;
                if (cp < 0x80) {
                    out += char(cp);
                } else if (cp < 0x800) {
                    out += char(0xC0 | (cp >> 6));
                    out += char(0x80 | (cp & 0x3F));
                } else {
                    out += char(0xE0 | (cp >> 12));
                    out += char(0x80 | ((cp >> 6) & 0x3F));
                    out += char(0x80 | (cp & 0x3F));
                }
                break;
            }
            default:
                out += e;
            }
        }
        return Take('"');
    }
    bool Number(long long& out) {
        Blanks();
        std::size_t start = i;
        if (i < s.size() && s[i] == '-')
            ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == start)
            return false;
        out = std::stoll(s.substr(start, i - start));
        return true;
    }
};

} // namespace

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
        if (!c.String(key) || !c.Take(':'))
            return false;
        c.Blanks();
        if (c.i >= line.size())
            return false;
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

std::vector<TraceLine> RunResult::Events(const std::string& event) const {
    std::vector<TraceLine> lines;
    for (const TraceLine& t : trace)
        if (t.event == event)
            lines.push_back(t);
    return lines;
}

std::string RunResult::TraceText() const {
    std::string all;
    for (const TraceLine& t : trace)
        all += t.raw + "\n";
    return all;
}

std::string PicturesDir() {
    return MIRVALEN_SOURCE_DIR "/pictures";
}
// MIRVALEN_TEST_PROGRAM runs the tests against another build of the
// program, an installed one for example.
std::string MirvalenPath() {
    const char* other = std::getenv("MIRVALEN_TEST_PROGRAM");
    return other != nullptr && *other != '\0' ? other : MIRVALEN_PROGRAM;
}
std::string ZelkorinPath() {
    return MIRVALEN_ZELKORIN;
}

namespace {

// Every directory made for the tests is removed when the test program
// ends, unless MIRVALEN_KEEP_RUNS is set (to look at traces and shots).
std::vector<std::string>& MadeDirectories() {
    static std::vector<std::string>* dirs = [] {
        auto* made = new std::vector<std::string>;
        std::atexit([] {
            const char* keep = std::getenv("MIRVALEN_KEEP_RUNS");
            if (keep != nullptr && *keep != '\0')
                return;
            std::error_code ignored;
            for (const std::string& dir : MadeDirectories())
                fs::remove_all(dir, ignored);
        });
        return made;
    }();
    return *dirs;
}

} // namespace

std::string NewDirectory(const std::string& stem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirvalen-" + stem + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        return std::string();
    MadeDirectories().push_back(buf.data());
    return std::string(buf.data());
}

void CopyPictures(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(PicturesDir()))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Replace(std::string line, const std::string& from, const std::string& to) {
    for (std::size_t at = line.find(from); at != std::string::npos;
         at = line.find(from, at + to.size()))
        line.replace(at, from.size(), to);
    return line;
}

// The child's environment: ours without any W16_ setting, then the run's.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "W16_", 4) != 0)
            env.push_back(*e);
    for (const auto& [name, value] : settings)
        env.push_back(name + "=" + value);
    return env;
}

int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& workDir, const std::string& errorsPath,
          const std::string& outputPath) {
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
    if (!workDir.empty() && chdir(workDir.c_str()) != 0)
        _exit(126);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (!outputPath.empty()) {
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
    }
    if (!errorsPath.empty()) {
        int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// The exit code, or -1 after killing the process (and its group) at the
// deadline.
int WaitFor(int pid, int timeoutSeconds, bool& timedOut) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    timedOut = false;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ReadTrace(RunResult& result) {
    std::ifstream in(result.dir + "/trace.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        TraceLine t;
        if (ParseTraceLine(line, t))
            result.trace.push_back(t);
    }
    result.errors = ReadFile(result.dir + "/stderr.txt");
}

} // namespace

Started StartMirvalen(const RunOptions& options) {
    Started run;
    RunResult& result = run.result;
    result.dir = NewDirectory("run");
    if (options.workDir.empty()) {
        result.workDir = result.dir + "/pictures";
        fs::create_directory(result.workDir);
        CopyPictures(result.workDir);
    } else {
        result.workDir = options.workDir;
    }
    {
        std::ofstream script(result.dir + "/script.txt");
        for (const std::string& line : options.script)
            script << Replace(line, "{dir}", result.dir) << "\n";
    }
    std::map<std::string, std::string> settings = options.env;
    settings.try_emplace("W16_BACKEND", "headless");
    settings["W16_SCRIPT"] = result.dir + "/script.txt";
    settings["W16_TRACE"] = result.dir + "/trace.jsonl";
    run.pid = Spawn({options.program.empty() ? MirvalenPath() : options.program},
                    ChildEnvironment(settings), result.workDir, result.dir + "/stderr.txt",
                    std::string());
    return run;
}

void Finish(Started& run, int timeoutSeconds) {
    run.result.exitCode = WaitFor(run.pid, timeoutSeconds, run.result.timedOut);
    ReadTrace(run.result);
}

bool WaitForTrace(const Started& run, const std::string& text, int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(run.result.dir + "/trace.jsonl").find(text) != std::string::npos)
            return true;
        // Ended (not reaped yet, so Finish still gets its exit code)?
        siginfo_t info{};
        if (waitid(P_PID, id_t(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            return ReadFile(run.result.dir + "/trace.jsonl").find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

RunResult RunMirvalen(const RunOptions& options) {
    Started run = StartMirvalen(options);
    Finish(run, options.timeoutSeconds);
    return run.result;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output, int timeoutSeconds) {
    std::string dir = NewDirectory("cmd");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    int pid = Spawn(argv, env, std::string(), dir + "/stderr.txt", dir + "/stdout.txt");
    bool timedOut = false;
    int code = WaitFor(pid, timeoutSeconds, timedOut);
    if (output != nullptr)
        *output = ReadFile(dir + "/stdout.txt") + ReadFile(dir + "/stderr.txt");
    fs::remove_all(dir);
    return code;
}

bool Shot::Read(const std::string& path) {
    return w16::ReadPng(path, width, height, rgb);
}

unsigned Shot::Pixel(int x, int y) const {
    std::size_t at = (std::size_t(y) * width + x) * 3;
    auto byte = [&](std::size_t k) { return unsigned(static_cast<unsigned char>(rgb[k])); };
    return byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
}

long long WindowOfClass(const RunResult& run, const std::string& className) {
    for (const TraceLine& t : run.trace)
        if (t.event == "create" && t.Text("class") == className && t.Num("parent") == 0)
            return t.Num("window");
    return 0;
}

bool ChildScreenRect(const RunResult& run, long long parent, int id, ScreenRect& rect) {
    bool found = false;
    for (const TraceLine& t : run.trace) {
        if ((t.event == "create" || t.event == "move") && t.Num("parent") == parent &&
            t.Num("id") == id) {
            std::vector<long long> r = t.Array("screen");
            if (r.size() == 4) {
                rect = ScreenRect{int(r[0]), int(r[1]), int(r[2]), int(r[3])};
                found = true;
            }
        }
    }
    return found;
}

bool ClientOrigin(const RunResult& run, int& x, int& y) {
    ScreenRect pane;
    if (!ChildScreenRect(run, WindowOfClass(run, "Mirvalen"), 504, pane))
        return false;
    x = pane.left - 330;
    y = pane.top - 20;
    return true;
}

std::vector<NavigationState> NavigationAtShots(const RunResult& run) {
    std::vector<NavigationState> states;
    NavigationState now;
    for (const TraceLine& t : run.trace) {
        if (t.event == "enable" && t.Num("id") == 501)
            now.previousButton = t.Num("enabled") != 0;
        else if (t.event == "enable" && t.Num("id") == 502)
            now.nextButton = t.Num("enabled") != 0;
        else if (t.event == "menuitem" && t.Num("item") == 101 && t.Num("byPosition") == 0)
            now.previousItem = t.Num("grayed") == 0;
        else if (t.event == "menuitem" && t.Num("item") == 102 && t.Num("byPosition") == 0)
            now.nextItem = t.Num("grayed") == 0;
        else if (t.event == "shot")
            states.push_back(now);
    }
    return states;
}

std::vector<std::string> PageTextsShown(const RunResult& run) {
    std::vector<std::string> texts;
    for (const TraceLine& t : run.trace)
        if (t.event == "settext" && t.Num("id") == 503)
            texts.push_back(t.Text("text"));
    return texts;
}

std::vector<TraceLine> MessageBoxes(const RunResult& run) {
    return run.Events("messagebox");
}

long ComparePane(const Shot& screen, const ScreenRect& pane, const Shot& picture, int offsetX,
                 int offsetY, long& compared, std::string& first, int tolerance) {
    long differ = 0;
    compared = 0;
    first.clear();
    for (int y = 0; y < pane.Height(); ++y) {
        for (int x = 0; x < pane.Width(); ++x) {
            int px = x + offsetX, py = y + offsetY;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height)
                continue;
            int sx = pane.left + x, sy = pane.top + y;
            if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height)
                continue;
            ++compared;
            unsigned want = picture.Pixel(px, py), got = screen.Pixel(sx, sy);
            int most = 0;
            for (int shift = 0; shift < 24; shift += 8)
                most = std::max(most,
                                std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)));
            if (most > tolerance && differ++ == 0) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "pane pixel (%d, %d) = picture (%d, %d): screen %06X, picture %06X",
                              x, y, px, py, got, want);
                first = buf;
            }
        }
    }
    return differ;
}

std::string Click(int x, int y) {
    return "click " + std::to_string(x) + " " + std::to_string(y);
}

const std::vector<std::string> kCloseYes = {"key alt+f4", "idle", "key enter"};

std::vector<std::string> WithClose(std::vector<std::string> script) {
    script.insert(script.end(), kCloseYes.begin(), kCloseYes.end());
    return script;
}

const Layout& DefaultLayout() {
    static Layout layout = [] {
        RunOptions probe;
        probe.script = WithClose({"idle"});
        RunResult run = RunMirvalen(probe);
        Layout l;
        if (!ClientOrigin(run, l.originX, l.originY))
            ADD_FAILURE() << "the main window's panes are not in the trace";
        return l;
    }();
    return layout;
}

Shot ZelkorinPicture(const std::string& dir, const std::string& file,
                     const std::vector<std::string>& operations, const std::string& name) {
    std::string out = dir + "/" + name + ".png";
    std::vector<std::string> argv = {ZelkorinPath(), PicturesDir() + "/" + file, out};
    argv.insert(argv.end(), operations.begin(), operations.end());
    std::string output;
    Shot shot;
    if (RunCommand(argv, &output) != 0 || !shot.Read(out))
        ADD_FAILURE() << "zelkorin failed for " << file << ": " << output;
    return shot;
}

} // namespace shelltest
