// Running copies of a program on one desktop: previous instances and the
// classes they registered.
//
// The desktop's folder is BASE/w16-desktops-UID/DESKTOP, BASE being
// XDG_RUNTIME_DIR or else /tmp. Another user can make a folder in /tmp
// first, so nothing found there is believed on its name: each level is
// opened without following a symbolic link and must then be a directory of
// this user that no one else may enter (mode 0700 or stricter); otherwise
// the folder is refused with a message and this copy runs as if it were
// alone. Every file is then reached through the open folder, never again
// by its path.
//
// A copy's file, named by its process id, is written whole under a
// temporary name (created exclusively, never through a link) and renamed
// into place. It is first written when the copy creates its first
// top-level window, once the classes it shares are registered, and again
// for every class registered later: a copy that is still starting is seen
// by no other. A running copy counts as a previous instance only when its
// file gives this copy at least one class, so that a newcomer never skips
// registering a class that nobody gave it. A copy also shares the classes
// it took over, so a third copy finds them after the first has ended. The
// file names things, never holds an address:
//
//   program /path/of/the/program/file
//   number N
//   class NAME STYLE PROCEDURE ICON CURSOR BRUSH MENU MENUNUMBER EXTRA
//
// NAME and MENU are hex bytes ("-" when empty). PROCEDURE is the symbol
// name of the class's window procedure in the program file; the reading
// copy looks it up among its own exported window procedures and ignores a
// class whose procedure it does not find. A line that cannot be read is
// skipped.
#include "user/instances.h"

#include "gdi/display.h"
#include "internal/lines.h"
#include "internal/operator_file.h"
#include "internal/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace w16::user {
namespace {

// Copies are numbered from 1; the instance handle 0x1007 + 8 * number stays
// a 16-bit handle.
constexpr int kMostCopies = 7000;

// A copy's file is a few lines for each class it registered.
constexpr FileLimit kInstanceFileLimit{64u << 10, "a running copy's file"};

class Folder {
  public:
    Folder() = default;
    explicit Folder(int fd) : fd_(fd) {}
    ~Folder() { Reset(); }
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int Get() const { return fd_; }
    bool Open() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct InstanceState {
    Folder folder;       // the desktop's folder; closed when not shared
    std::string file;    // this copy's file name in it; "" when none
    std::string program; // this program's file
    std::string text;    // what this copy's file holds
    bool started = false;
    bool published = false; // the file has been written: other copies see this one
    std::vector<std::string> removeWhenEnding;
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
// becomes '_', so any name gives one folder (and never "." or "..").
std::string FolderName(const std::string& desktop) {
    std::string out;
    for (char c : desktop)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
                   ? c
                   : '_';
    if (out == "." || out == "..")
        out.replace(0, 1, "_");
    return out;
}

// Opens (making it when missing) the private folder name inside parent.
// An empty result with why set when it is not one.
Folder OpenPrivateFolder(int parent, const std::string& name, std::string& why) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("cannot be made: ") + std::strerror(errno);
        return Folder();
    }
    Folder folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Open()) {
        why = errno == ELOOP || errno == ENOTDIR
                  ? std::string("is not a folder (a link or a file)")
                  : std::string("cannot be opened: ") + std::strerror(errno);
        return Folder();
    }
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "is not a folder";
        return Folder();
    }
    if (st.st_uid != ::geteuid()) {
        why = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return Folder();
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        why = std::string("may be entered by other users (mode ") + mode + ")";
        return Folder();
    }
    return folder;
}

// The desktop's folder, checked at every level below the base; an empty
// result (and a message) when it cannot be trusted.
Folder OpenDesktopFolder(const std::string& desktop) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    Folder at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string path = base, why;
    if (at.Open()) {
        for (const std::string& level :
             {"w16-desktops-" + std::to_string(::geteuid()), FolderName(desktop)}) {
            path += "/" + level;
            at = OpenPrivateFolder(at.Get(), level, why);
            if (!at.Open())
                break;
        }
    } else {
        why = std::string("cannot be opened: ") + std::strerror(errno);
    }
    if (!at.Open())
        std::fprintf(stderr,
                     "w16: the folder of running copies %s %s; it is not used, and this copy "
                     "runs as if no other copy were running\n",
                     path.c_str(), why.c_str());
    return at;
}

std::string Hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::optional<std::string> Unhex(std::string_view s) {
    std::string out;
    if (s == "-")
        return out;
    if (s.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(s.data() + i, s.data() + i + 2, value, 16);
        if (ec != std::errc() || end != s.data() + i + 2 || value == 0)
            return std::nullopt;
        out += char(value);
    }
    return out;
}

// A whole field as a number within lowest..highest; nothing else is one.
template <typename T>
std::optional<T> Number(std::string_view field, long long lowest = std::numeric_limits<T>::min(),
                        long long highest = std::numeric_limits<T>::max()) {
    long long value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size() ||
        value < lowest || value > highest)
        return std::nullopt;
    return T(value);
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        out.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

// ------------------------------------------------------------ procedures

// The base address of the program file, where the platform and the
// program's own procedures live.
const void* ProgramBase() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&DefWindowProc), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

// The parameters of a window procedure as its symbol name spells them,
// taken from DefWindowProc's own name: "_Z13DefWindowProc" and the rest.
std::string_view WindowProcedureParameters() {
    static const std::string parameters = [] {
        Dl_info info{};
        std::string_view name;
        if (::dladdr(reinterpret_cast<const void*>(&DefWindowProc), &info) != 0 &&
            info.dli_sname != nullptr)
            name = info.dli_sname;
        constexpr std::string_view kPrefix = "_Z13DefWindowProc";
        return name.substr(0, kPrefix.size()) == kPrefix ? std::string(name.substr(kPrefix.size()))
                                                         : std::string();
    }();
    return parameters;
}

// True when name is the symbol of a function of the global namespace or of
// named namespaces (_Z4Name..., _ZN2ns4NameE...) taking exactly a window
// procedure's parameters.
bool IsWindowProcedureName(std::string_view name) {
    std::string_view parameters = WindowProcedureParameters();
    if (parameters.empty() || name.substr(0, 2) != "_Z")
        return false;
    std::size_t at = 2;
    bool nested = at < name.size() && name[at] == 'N';
    if (nested)
        ++at;
    int parts = 0;
    while (at < name.size() && name[at] >= '1' && name[at] <= '9') {
        std::size_t length = 0;
        while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) &&
               length < 1000)
            length = length * 10 + std::size_t(name[at++] - '0');
        if (length > name.size() - at)
            return false;
        for (std::size_t i = at; i < at + length; ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '_')
                return false;
        at += length;
        ++parts;
        if (!nested)
            break;
    }
    if (parts == 0 || (nested && (parts < 2 || at >= name.size() || name[at++] != 'E')))
        return false;
    return name.substr(at) == parameters;
}

// The symbol name of a window procedure of the program file, or "-" when
// it has none another copy could find.
std::string ProcedureToken(WNDPROC proc) {
    Dl_info info{};
    const void* at = reinterpret_cast<const void*>(proc);
    if (proc == nullptr || ::dladdr(at, &info) == 0 || info.dli_sname == nullptr ||
        info.dli_saddr != at || info.dli_fbase != ProgramBase() ||
        !IsWindowProcedureName(info.dli_sname))
        return "-";
    return info.dli_sname;
}

// The window procedure of this program file that token names; nullptr for
// anything else.
WNDPROC ProcedureOf(std::string_view token) {
    if (!IsWindowProcedureName(token))
        return nullptr;
    std::string name(token);
    void* at = ::dlsym(RTLD_DEFAULT, name.c_str());
    Dl_info info{};
    if (at == nullptr || ::dladdr(at, &info) == 0 || info.dli_saddr != at ||
        info.dli_fbase != ProgramBase())
        return nullptr;
    return reinterpret_cast<WNDPROC>(at);
}

// ------------------------------------------------------------ files

struct CopyFile {
    std::string program;
    int number = 0;
    std::vector<WindowClass> classes;
};

std::optional<WindowClass> ReadClass(const std::vector<std::string_view>& f) {
    if (f.size() != 10)
        return std::nullopt;
    auto name = Unhex(f[1]);
    auto style = Number<UINT>(f[2]);
    WNDPROC proc = ProcedureOf(f[3]);
    auto icon = Number<HICON>(f[4]);
    auto cursor = Number<HCURSOR>(f[5]);
    auto brush = Number<HBRUSH>(f[6]);
    auto menu = Unhex(f[7]);
    auto menuNumber = Number<WORD>(f[8]);
    auto extra = Number<int16_t>(f[9]);
    if (!name || name->empty() || !style || proc == nullptr || !icon || !cursor || !brush ||
        !menu || !menuNumber || !extra)
        return std::nullopt;
    WindowClass c;
    c.name = *name;
    c.style = *style;
    c.proc = proc;
    c.icon = *icon;
    c.cursor = *cursor;
    c.background = *brush;
    c.menuName = *menu;
    c.menuNumber = *menuNumber;
    c.windowExtra = *extra;
    c.inherited = true;
    return c;
}

CopyFile ReadCopyFile(std::string_view text) {
    CopyFile copy;
    ForEachLine(text, [&](std::string_view line, int) {
        std::vector<std::string_view> f = Fields(line);
        if (f.empty())
            return true;
        if (f[0] == "program" && line.size() > 8) {
            copy.program = std::string(line.substr(8));
        } else if (f[0] == "number" && f.size() == 2) {
            if (auto n = Number<int>(f[1], 1, kMostCopies))
                copy.number = *n;
        } else if (f[0] == "class") {
            if (auto c = ReadClass(f))
                copy.classes.push_back(*c);
        }
        return true;
    });
    return copy;
}

bool ProcessNumber(std::string_view name, pid_t& pid) {
    auto n = Number<pid_t>(name, 1);
    if (!n || name[0] == '0')
        return false;
    pid = *n;
    return true;
}

// Reads a copy's file through the folder; false when it is no regular file
// of this user within the limit.
bool ReadThrough(int folder, const char* name, std::string& text) {
    int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    std::string why;
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
              ReadOpenedFile(fd, kInstanceFileLimit, text, why);
    ::close(fd);
    return ok;
}

std::string ClassLine(const WindowClass& c) {
    return "class " + Hex(c.name) + ' ' + std::to_string(c.style) + ' ' + ProcedureToken(c.proc) +
           ' ' + std::to_string(c.icon) + ' ' + std::to_string(c.cursor) + ' ' +
           std::to_string(c.background) + ' ' + Hex(c.menuName) + ' ' +
           std::to_string(c.menuNumber) + ' ' + std::to_string(c.windowExtra) + "\n";
}

// Writes this copy's file whole under a temporary name and renames it into
// place, so a reader sees the old file or the new one, never half of one.
void WriteOwnFile() {
    InstanceState& s = State();
    if (!s.folder.Open() || s.file.empty() || !s.published)
        return;
    std::string temporary = s.file + ".new";
    ::unlinkat(s.folder.Get(), temporary.c_str(), 0); // left by this process id before
    int fd = ::openat(s.folder.Get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < s.text.size()) {
        ssize_t n = ::write(fd, s.text.data() + done, s.text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += std::size_t(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::renameat(s.folder.Get(), temporary.c_str(), s.folder.Get(), s.file.c_str()) != 0)
        ::unlinkat(s.folder.Get(), temporary.c_str(), 0);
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
    if (desktop.empty())
        return info;
    s.folder = OpenDesktopFolder(desktop);
    if (!s.folder.Open())
        return info;
    info.desktop = desktop;
    s.program = ProgramFile(getpid());

    int highest = 0;                   // the highest number of any running copy
    int highestSharing = 0;            // ... of one that gave this copy a class
    std::vector<std::string> taken;    // the classes taken over, each once
    int again = ::dup(s.folder.Get()); // fdopendir takes over the descriptor it is given
    DIR* dir = again >= 0 ? ::fdopendir(again) : nullptr;
    if (dir == nullptr && again >= 0)
        ::close(again);
    if (dir != nullptr) {
        while (dirent* e = readdir(dir)) {
            std::string_view entry = e->d_name;
            std::string_view stem = entry.substr(0, entry.find('.'));
            bool temporary = stem.size() != entry.size();
            pid_t pid = 0;
            if (!ProcessNumber(stem, pid) || pid == getpid() ||
                (temporary && entry.substr(stem.size()) != ".new"))
                continue;
            bool alive = kill(pid, 0) == 0 || errno == EPERM;
            if (!alive) {
                // Left by a copy that did not end properly.
                ::unlinkat(s.folder.Get(), e->d_name, 0);
                continue;
            }
            std::string text;
            if (temporary || !ReadThrough(s.folder.Get(), e->d_name, text))
                continue;
            CopyFile copy = ReadCopyFile(text);
            if (copy.program != s.program || copy.program.empty() ||
                ProgramFile(pid) != copy.program)
                continue;
            bool shares = false;
            for (const WindowClass& c : copy.classes) {
                if (AddClass(c) != 0)
                    taken.push_back(c.name);
                shares = true;
            }
            highest = std::max(highest, copy.number);
            if (shares)
                highestSharing = std::max(highestSharing, copy.number);
        }
        closedir(dir);
    }
    int number = std::min(highest + 1, kMostCopies);
    info.instance = HINSTANCE(0x1007 + 8 * number);
    info.previous = highestSharing > 0 ? HINSTANCE(0x1007 + 8 * highestSharing) : 0;
    s.file = std::to_string(getpid());
    s.text = "program " + s.program + "\n" + "number " + std::to_string(number) + "\n";
    for (const std::string& name : taken)
        if (const WindowClass* c = FindClass(name))
            s.text += ClassLine(*c);
    return info;
}

void PublishInstance() {
    InstanceState& s = State();
    if (s.published || s.file.empty())
        return;
    s.published = true;
    WriteOwnFile();
}

void EndInstance() {
    InstanceState& s = State();
    if (s.folder.Open() && !s.file.empty())
        ::unlinkat(s.folder.Get(), s.file.c_str(), 0);
    if (s.folder.Open())
        for (const std::string& name : s.removeWhenEnding)
            ::unlinkat(s.folder.Get(), name.c_str(), 0);
    s.removeWhenEnding.clear();
    s.file.clear();
    s.text.clear();
    s.published = false;
}

void RemoveWhenEnding(const std::string& name) {
    std::vector<std::string>& names = State().removeWhenEnding;
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

void KeepWhenEnding(const std::string& name) {
    std::vector<std::string>& names = State().removeWhenEnding;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

int DesktopFolder() {
    // Open from StartInstance on, and checked to be private; closed when
    // it was refused.
    return State().folder.Get();
}

void RecordRegisteredClass(const WindowClass& c) {
    InstanceState& s = State();
    if (s.file.empty())
        return;
    s.text += ClassLine(c);
    WriteOwnFile();
}

} // namespace w16::user
