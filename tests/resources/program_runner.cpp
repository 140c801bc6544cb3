// Running a program headless and reading its trace (see program_runner.h).
#include "program_runner.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a program headless and turns the JSON lines it writes into TraceLine values that tests can
// query. RunProgram makes a folder, writes the script there, builds the environment, forks and
// waits, and opens the error and trace files only once the child has ended. WaitForEvent instead
// polls a trace by path, which suits a program that is still writing it. Both go through
// ReadTrace, which drops a line that does not parse, so a half-written line is absent until a
// later read.
extern char** environ;

namespace restest {
namespace {

namespace fs = std::filesystem;

// The search resumes behind the inserted text, so a replacement that contains what is not expanded
// again: "a" to "aa" turns "aba" into "aabaa". what must not be empty, since an empty text is
// found at every position.
std::string Replace(std::string s, const std::string& what, const std::string& with) {
    for (std::size_t at = s.find(what); at != std::string::npos;
         at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// A small reader for the flat objects the trace writes.
class Json {
  public:
    explicit Json(const std::string& s) : s_(s) {}

    // Fills out while it reads, so after false it may hold part of the line; ReadTrace then
    // discards it. Text behind the closing brace is not looked at.
    bool Object(TraceLine& out) {
        if (!Eat('{'))
            return false;
        if (Eat('}'))
            return true;
        do {
            std::string key;
            if (!String(key) || !Eat(':'))
                return false;
            // The next test looks at s_[i_] directly, without Eat, so blanks after the colon have
            // to go first.
            Skip();
            if (i_ < s_.size() && s_[i_] == '"') {
                std::string v;
                if (!String(v))
                    return false;
                if (key == "event")
                    out.event = v;
                else
                    out.texts[key] = v;
            } else if (Eat('[')) {
                // Made before the first element is read, so "[]" still leaves an empty array under
                // its key.
                std::vector<long long>& a = out.arrays[key];
                if (!Eat(']')) {
                    do {
                        long long v;
                        if (!Number(v))
                            return false;
                        a.push_back(v);
                    } while (Eat(','));
                    if (!Eat(']'))
                        return false;
                }
            } else if (s_.compare(i_, 4, "true") == 0) {
                out.numbers[key] = 1;
                i_ += 4;
            } else if (s_.compare(i_, 5, "false") == 0) {
                out.numbers[key] = 0;
                i_ += 5;
            } else {
                long long v;
                if (!Number(v))
                    return false;
                out.numbers[key] = v;
            }
        } while (Eat(','));
        return Eat('}');
    }

  private:
    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t'))
            ++i_;
    }
    bool Eat(char c) {
        Skip();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // strtoll stops at the first character that is no digit: "12,3" gives 12 and leaves i_ on the
    // comma. With "1.5" it gives 1, and Object then fails at the point.
    bool Number(long long& v) {
        Skip();
        char* end = nullptr;
        v = std::strtoll(s_.c_str() + i_, &end, 10);
        if (end == s_.c_str() + i_)
            return false;
        i_ = std::size_t(end - s_.c_str());
        return true;
    }
    // Appends to out, so the caller passes an empty string.
    bool String(std::string& out) {
        if (!Eat('"'))
            return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size())
                return false;
            char e = s_[i_++];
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
                // Four hexadecimal digits make one byte: 001b becomes character 27. If the line
                // ends sooner, i_ passes its end and the check for the closing quote fails.
                unsigned cp = unsigned(std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16));
                i_ += 4;
                out += char(cp); // the trace escapes control characters only
                break;
            }
            default:
                out += e;
            }
        }
        return Eat('"');
    }

    // A reference, not a copy: the line must outlive the reader.
    const std::string& s_;
    std::size_t i_ = 0;
};

} // namespace

std::string TraceLine::Text(const std::string& key) const {
    auto it = texts.find(key);
    return it == texts.end() ? "" : it->second;
}

long long TraceLine::Num(const std::string& key, long long fallback) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
}

std::vector<long long> TraceLine::Array(const std::string& key) const {
    auto it = arrays.find(key);
    return it == arrays.end() ? std::vector<long long>{} : it->second;
}

// A file that cannot be opened gives an empty trace, just as an empty file does.
std::vector<TraceLine> ReadTrace(const std::string& path) {
    std::vector<TraceLine> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        TraceLine t;
        t.raw = line;
        if (Json(line).Object(t))
            out.push_back(std::move(t));
    }
    return out;
}

std::vector<TraceLine> Events(const std::vector<TraceLine>& trace, const std::string& event) {
    std::vector<TraceLine> out;
    for (const TraceLine& t : trace)
        if (t.event == event)
            out.push_back(t);
    return out;
}

std::string NewDirectory(const std::string& stem) {
    std::string tmpl = (fs::temp_directory_path() / ("w16res_" + stem + "_XXXXXX")).string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer with its
    // own terminator.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        return "";
    return buf.data();
}

Run RunProgram(const RunRequest& request) {
    Run run;
    run.dir = NewDirectory("run");
    std::string work = request.workDir.empty() ? run.dir : request.workDir;
    {
        // The enclosing block closes the stream, so the whole script is on disk before the program
        // starts.
        std::ofstream script(run.dir + "/script.txt");
        for (const std::string& line : request.script)
            script << Replace(line, "{dir}", run.dir) << "\n";
    }
    std::vector<std::string> env;
    // W16_ variables of the calling shell are left out, so they cannot change a run.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "W16_", 4) != 0)
            env.push_back(*e);
    std::map<std::string, std::string> settings = request.env;
    // Set after the request's own variables, so these three win over entries of the same name.
    settings["W16_BACKEND"] = "headless";
    settings["W16_SCRIPT"] = run.dir + "/script.txt";
    settings["W16_TRACE"] = run.dir + "/trace.jsonl";
    for (const auto& [k, v] : settings)
        env.push_back(k + "=" + v);
    // These pointers lead into the strings of env, which must not grow or change from here on.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = request.program;
    char* argv[] = {program.data(), nullptr};
    std::string errors = run.dir + "/stderr.txt";

    pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit, so it does not flush stream buffers copied from the
        // parent: 126 means the work folder could not be entered, 127 that execve failed.
        if (::chdir(work.c_str()) != 0)
            ::_exit(126);
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A program ended by a signal gives -1, the same value as one that ran out of time.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The second waitpid has collected the killed child; exitCode keeps its initial -1.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream err(errors);
    std::stringstream ss;
    ss << err.rdbuf();
    run.errors = ss.str();
    run.trace = ReadTrace(run.dir + "/trace.jsonl");
    return run;
}

std::vector<TraceLine> WaitForEvent(const std::string& path, const std::string& event,
                                    int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        std::vector<TraceLine> t = ReadTrace(path);
        // Checked after reading, so even a timeout of 0 reads once. At the deadline the lines come
        // back without the event, and the caller has to check for it.
        if (!Events(t, event).empty() || std::chrono::steady_clock::now() > deadline)
            return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace restest
