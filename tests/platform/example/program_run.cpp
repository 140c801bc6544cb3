// Running the example program as a whole program.
#include "program_run.h"

#include "w16/png.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace w16test {
namespace {

// Reads the top-level fields of one JSON line of the trace.
TraceEvent ParseLine(const std::string& line) {
    TraceEvent e;
    std::size_t i = 1;
    auto skip = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == ','))
            ++i;
    };
    auto readString = [&]() {
        std::string out;
        ++i; // the opening quote
        while (i < line.size() && line[i] != '"') {
            if (line[i] == '\\' && i + 1 < line.size()) {
                char c = line[++i];
                out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            } else {
                out += line[i];
            }
            ++i;
        }
        ++i;
        return out;
    };
    while (true) {
        skip();
        if (i >= line.size() || line[i] != '"')
            break;
        std::string key = readString();
        ++i; // ':'
        std::string value;
        if (line[i] == '"') {
            value = readString();
        } else {
            std::size_t end = line[i] == '[' ? line.find(']', i) + 1 : line.find_first_of(",}", i);
            value = line.substr(i, end - i);
            i = end;
        }
        e.fields[key] = value;
    }
    return e;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string>& Directories() {
    static std::vector<std::string> made;
    return made;
}

std::string MakeDirectory() {
    char templ[] = "/tmp/w16-example-XXXXXX";
    if (mkdtemp(templ) == nullptr)
        throw std::runtime_error("mkdtemp");
    Directories().push_back(templ);
    return templ;
}

} // namespace

void RemoveRunDirectories() {
    for (const std::string& d : Directories())
        std::filesystem::remove_all(d);
    Directories().clear();
}

const std::string& TraceEvent::operator[](const std::string& key) const {
    static const std::string none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
}

int TraceEvent::Num(const std::string& key) const {
    return std::atoi((*this)[key].c_str());
}

std::vector<int> TraceEvent::Rect(const std::string& key) const {
    std::vector<int> r;
    std::string s = (*this)[key];
    for (char& c : s)
        if (c == '[' || c == ']' || c == ',')
            c = ' ';
    std::istringstream in(s);
    int v;
    while (in >> v)
        r.push_back(v);
    return r;
}

std::vector<TraceEvent> ProgramRun::Events(const std::string& event) const {
    std::vector<TraceEvent> out;
    for (const TraceEvent& e : trace)
        if (e["event"] == event)
            out.push_back(e);
    return out;
}

std::vector<TraceEvent> ProgramRun::Events(const std::string& event, const std::string& key,
                                           const std::string& value) const {
    std::vector<TraceEvent> out;
    for (const TraceEvent& e : Events(event))
        if (e[key] == value)
            out.push_back(e);
    return out;
}

Started StartProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings) {
    Started s;
    s.run.directory = MakeDirectory();
    {
        std::ofstream out(s.run.File("input.script"));
        for (const std::string& line : script)
            out << line << "\n";
    }
    Settings env = {{"W16_BACKEND", "headless"},
                    {"W16_SCREEN", "1024x768"},
                    {"W16_COLOR_BITS", "24"},
                    {"W16_SCRIPT", s.run.File("input.script")},
                    {"W16_TRACE", s.run.File("trace.jsonl")}};
    for (const auto& [k, v] : settings)
        env[k] = v;
    s.pid = fork();
    if (s.pid == 0) {
        if (chdir(s.run.directory.c_str()) != 0)
            _exit(126);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const char* name :
             {"W16_FAIL", "W16_DESKTOP", "W16_CPU", "W16_MODE", "W16_WINFLAGS", "W16_SCALE"})
            unsetenv(name);
        for (const auto& [k, v] : env)
            if (!v.empty())
                setenv(k.c_str(), v.c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return s;
}

ProgramRun Finish(Started& s, int timeoutSeconds) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (waitpid(s.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, &status, 0);
            s.run.errors = "killed after " + std::to_string(timeoutSeconds) + " s";
            return s.run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s.run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    s.run.errors = Slurp(s.run.File("stderr.txt"));
    std::istringstream lines(Slurp(s.run.File("trace.jsonl")));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            s.run.trace.push_back(ParseLine(line));
    return s.run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& script,
                      const Settings& settings, int timeoutSeconds) {
    Started s = StartProgram(program, script, settings);
    return Finish(s, timeoutSeconds);
}

unsigned long Picture::Pixel(int x, int y) const {
    std::size_t at = (std::size_t(y) * width + x) * 3;
    return (unsigned long)(unsigned char)rgb[at] | (unsigned long)(unsigned char)rgb[at + 1] << 8 |
           (unsigned long)(unsigned char)rgb[at + 2] << 16;
}

Picture ReadPicture(const std::string& path) {
    Picture p;
    if (!w16::ReadPng(path, p.width, p.height, p.rgb))
        p.width = p.height = 0;
    return p;
}

} // namespace w16test
