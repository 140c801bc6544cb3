// Running copies of a program on one desktop: previous instances and the
// classes they registered.
#include "user/instances.h"

#include "gdi/display.h"
#include "internal/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace w16::user {
namespace {

struct InstanceState {
    std::string directory; // the desktop's directory, "" when not shared
    std::string file;      // this copy's file
    std::string program;   // this program's file
    int folder = -1;       // the directory, open; -1 until asked for
    bool started = false;
};

InstanceState& State() {
    static InstanceState s;
    return s;
}

std::string ProgramFile(pid_t pid) {
    char buffer[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    buffer[n] = '\0';
    return buffer;
}

// Keeps letters, digits, '.', '-' and '_' of a desktop name; the rest
// becomes '_', so any name gives one directory.
std::string DirectoryName(const std::string& desktop) {
    std::string out;
    for (char c : desktop)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
                   ? c
                   : '_';
    return out;
}

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string Unhex(const std::string& s) {
    std::string out;
    if (s == "-")
        return out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out += char(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// A window procedure's place, counted from one of the platform's own
// functions in the same program file.
uintptr_t Anchor() {
    return reinterpret_cast<uintptr_t>(&DefWindowProc);
}

void MakeDirectory(const std::string& path) {
    std::string at;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty()) {
            at += "/";
            continue;
        }
        at += part;
        if (mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        at += "/";
    }
}

} // namespace

InstanceInfo StartInstance() {
    InstanceState& s = State();
    InstanceInfo info;
    info.instance = 0x1007;
    if (s.started)
        return info;
    s.started = true;
    std::string desktop = GetSettings().desktop;
    if (desktop.empty())
        desktop = gdi::Display::Get().Backend().DesktopName();
    info.desktop = desktop;
    if (desktop.empty())
        return info;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    s.directory = base + "/w16-desktops-" + std::to_string(getuid()) + "/" + DirectoryName(desktop);
    MakeDirectory(s.directory);
    s.program = ProgramFile(getpid());

    int highest = 0;
    HINSTANCE previous = 0;
    if (DIR* dir = opendir(s.directory.c_str())) {
        while (dirent* e = readdir(dir)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end != '\0' || pid <= 0 || pid == getpid())
                continue;
            std::string path = s.directory + "/" + e->d_name;
            bool alive = kill(pid_t(pid), 0) == 0 || errno == EPERM;
            if (!alive) {
                std::remove(path.c_str()); // left by a copy that did not end properly
                continue;
            }
            std::ifstream in(path);
            std::string line, program;
            int number = 0;
            std::vector<WindowClass> classes;
            while (std::getline(in, line)) {
                std::istringstream ls(line);
                std::string key;
                ls >> key;
                if (key == "program") {
                    std::getline(ls >> std::ws, program);
                } else if (key == "number") {
                    ls >> number;
                } else if (key == "class") {
                    WindowClass c;
                    std::string name, menu;
                    long long offset = 0;
                    unsigned style = 0, icon = 0, cursor = 0, brush = 0, menuNumber = 0;
                    int extra = 0;
                    ls >> name >> style >> offset >> icon >> cursor >> brush >> menu >>
                        menuNumber >> extra;
                    if (!ls)
                        continue;
                    c.name = Unhex(name);
                    c.style = UINT(style);
                    c.proc = reinterpret_cast<WNDPROC>(Anchor() + uintptr_t(offset));
                    c.icon = HICON(icon);
                    c.cursor = HCURSOR(cursor);
                    c.background = HBRUSH(brush);
                    c.menuName = Unhex(menu);
                    c.menuNumber = WORD(menuNumber);
                    c.windowExtra = int16_t(extra);
                    c.inherited = true;
                    classes.push_back(c);
                }
            }
            if (program != s.program || program.empty() || ProgramFile(pid_t(pid)) != program)
                continue;
            for (const WindowClass& c : classes)
                AddClass(c);
            if (number > highest) {
                highest = number;
                previous = HINSTANCE(0x1007 + 8 * number);
            }
        }
        closedir(dir);
    }
    int number = highest + 1;
    info.instance = HINSTANCE(0x1007 + 8 * number);
    info.previous = previous;
    s.file = s.directory + "/" + std::to_string(getpid());
    std::ofstream out(s.file);
    out << "program " << s.program << "\n"
        << "number " << number << "\n";
    return info;
}

void EndInstance() {
    InstanceState& s = State();
    if (!s.file.empty())
        std::remove(s.file.c_str());
    s.file.clear();
}

int DesktopFolder() {
    InstanceState& s = State();
    if (s.folder < 0 && !s.directory.empty())
        s.folder = ::open(s.directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return s.folder;
}

void RecordRegisteredClass(const WindowClass& c) {
    InstanceState& s = State();
    if (s.file.empty())
        return;
    std::ofstream out(s.file, std::ios::app);
    long long offset = (long long)(reinterpret_cast<uintptr_t>(c.proc) - Anchor());
    out << "class " << Hex(c.name) << ' ' << c.style << ' ' << offset << ' ' << c.icon << ' '
        << c.cursor << ' ' << c.background << ' ' << Hex(c.menuName) << ' ' << c.menuNumber << ' '
        << c.windowExtra << "\n";
}

} // namespace w16::user
