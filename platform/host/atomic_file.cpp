// Files written whole or not at all: see w16/atomic_file.h.
#include "w16/atomic_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace w16 {
namespace {

// The bytes a temporary file's stream gathers before it writes them.
constexpr std::size_t kStreamBuffer = std::size_t(256) << 10;

// The temporary files with a name, where a signal handler can reach them:
// a fixed table of fixed buffers, since the handler may neither allocate
// nor lock. A slot is taken by setting its flag; the handler removes every
// name whose flag is set, in the folder the slot holds open. The table is
// set up before the program starts, so that its 16 pages are not written at
// every start.
constexpr int kSlots = 16;
constexpr std::size_t kNameBytes = 4096;
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> named{false};
    std::atomic<int> folder{-1};
    char name[kNameBytes] = {};
};
constinit Slot slots[kSlots];

// A signal sent to the process may be taken by any thread that does not
// block it, while other threads go on. `opening` counts the threads between
// making a temporary name and recording it (they block the signals
// meanwhile); the handler waits for them. That step takes no lock, so the
// thread the handler interrupted cannot hold up what it waits for. `ending`
// is set by the handler first, and a thread that would make a name after it
// waits for the end.
std::atomic<int> opening{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::atomic<bool> nameTemporaries{false}; // tests: as without O_TMPFILE

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveTemporariesAndDie(int signal) {
    ending.store(true);
    while (opening.load() != 0) {
    }
    for (Slot& s : slots)
        if (s.named.load())
            unlinkat(s.folder.load(), s.name, 0);
    // Die of the same signal, as the process would have without us.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Installs the handler once for each signal that is not ignored: a signal
// the process was told to ignore stays ignored.
void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kSignals) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
                continue;
            struct sigaction act {};
            act.sa_handler = RemoveTemporariesAndDie;
            sigemptyset(&act.sa_mask);
            sigaction(signal, &act, nullptr);
        }
    });
}

int TakeSlot(int folder, const std::string& name) {
    if (name.size() >= kNameBytes)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (slots[i].used.compare_exchange_strong(expected, true)) {
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
            slots[i].folder.store(folder);
            slots[i].named.store(true);
            return i;
        }
    }
    return -1;
}

void GiveBackSlot(int& slot) {
    if (slot < 0)
        return;
    slots[slot].named.store(false);
    slots[slot].used.store(false);
    slot = -1;
}

// The permission bits the umask leaves of 0666.
mode_t NewFileMode() {
    static const mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

std::string Folder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Reason(int error) {
    return std::strerror(error);
}

bool AllDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// /dev/stdout and its kin: names of a descriptor of the process.
bool IsDescriptorName(std::string_view p) {
    if (p == "/dev/stdin" || p == "/dev/stdout" || p == "/dev/stderr")
        return true;
    if (StartsWith(p, "/dev/fd/"))
        return AllDigits(p.substr(8));
    if (!StartsWith(p, "/proc/"))
        return false;
    std::string_view rest = p.substr(6);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return false;
    std::string_view process = rest.substr(0, slash);
    rest = rest.substr(slash);
    return (process == "self" || process == "thread-self" || AllDigits(process)) &&
           StartsWith(rest, "/fd/") && AllDigits(rest.substr(4));
}

// True when path, or a link it leads through, names a descriptor.
bool NamesADescriptor(std::string path) {
    for (int step = 0; step < 16; ++step) {
        if (IsDescriptorName(path))
            return true;
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return false;
        std::string next(target, std::size_t(n));
        path = next[0] == '/' ? next : Folder(path) + "/" + next;
    }
    return false;
}

// Temporary names: ".BASE.w16-PID-RANDOM", BASE cut to leave room, so that
// the process that made one can be told from the name.
constexpr char kMark[] = ".w16-";
constexpr std::size_t kRandomLetters = 6;

std::string RandomLetters() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomLetters];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        unsigned long long x =
            (unsigned long long)(getpid()) * 2654435761u ^
            (unsigned long long)(counter.fetch_add(1)) * 40503u ^
            (unsigned long long)(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(x);
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            x ^= x >> 29;
        }
    }
    std::string out;
    for (unsigned char b : bytes)
        out += letters[b % (sizeof letters - 1)];
    return out;
}

std::string TemporaryNameFor(const std::string& base) {
    return "." + base.substr(0, 200) + kMark + std::to_string(getpid()) + "-" + RandomLetters();
}

// The process id that made the temporary name, or 0 when it is none.
pid_t MakerOf(std::string_view name) {
    std::size_t mark = name.rfind(kMark);
    if (name.empty() || name[0] != '.' || mark == std::string_view::npos || mark == 0)
        return 0;
    std::string_view rest = name.substr(mark + sizeof kMark - 1);
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) || dash > 9 ||
        rest.size() - dash - 1 != kRandomLetters)
        return 0;
    for (char c : rest.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return 0;
    return pid_t(std::stol(std::string(rest.substr(0, dash))));
}

// Removes the temporary files of this kind in the folder whose makers have
// ended (killed before they could remove them): regular files of this user.
void RemoveStaleTemporaries(int folder) {
    int again = dup(folder);
    DIR* dir = again >= 0 ? fdopendir(again) : nullptr;
    if (dir == nullptr) {
        if (again >= 0)
            close(again);
        return;
    }
    while (dirent* e = readdir(dir)) {
        pid_t maker = MakerOf(e->d_name);
        if (maker <= 0 || maker == getpid() || kill(maker, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(folder, e->d_name, 0);
    }
    closedir(dir);
}

// Makes a temporary name in the folder, recorded for the signal handler
// from the moment it exists: make(name) creates it, true when it did.
// Blocks the signals while the name is made and recorded, and tells the
// handler of another thread to wait meanwhile, so that no handler misses a
// name that exists. -1 in slot (and errno) when none was made.
template <typename Make>
std::string MakeRecordedName(int folder, const std::string& base, int& slot, Make make) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    opening.fetch_add(1);
    if (ending.load()) {
        // Another thread is removing the files and ending the process.
        opening.fetch_sub(1);
        for (;;)
            pause();
    }
    std::string name;
    int error = EEXIST;
    for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
        name = TemporaryNameFor(base);
        error = make(name) ? 0 : errno;
    }
    if (error == 0) {
        slot = TakeSlot(folder, name);
        if (slot < 0) {
            unlinkat(folder, name.c_str(), 0);
            error = EMFILE;
        }
    }
    opening.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return error == 0 ? name : std::string();
}

} // namespace

AtomicFile::~AtomicFile() {
    Abandon();
}

void AtomicFile::NameTemporariesForTesting(bool on) {
    nameTemporaries.store(on);
}

bool AtomicFile::OpenInPlace(const std::string& path, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))) {
        why = std::string("it is a ") + (S_ISBLK(st.st_mode) ? "block device" : "socket") +
              "; only files, character devices and FIFOs are written";
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
        why = Reason(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    path_ = path;
    inPlace_ = true;
    return true;
}

void AtomicFile::CloseFolder() {
    if (folder_ >= 0)
        close(folder_);
    folder_ = -1;
}

bool AtomicFile::Open(const std::string& path, std::string& why) {
    Abandon();
    InstallHandlers();
    if (path.empty() || path.back() == '/') {
        why = "no file name";
        return false;
    }
    // Only a regular file is replaced: what else stands at the path (a
    // device, a FIFO, a descriptor of this process) is written in place.
    struct stat target {};
    bool exists = stat(path.c_str(), &target) == 0;
    if (NamesADescriptor(path) || (exists && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)))
        return OpenInPlace(path, why);

    // The mode of the file that the new one replaces; a link or a folder
    // there keeps nothing, as the new file takes the name itself.
    mode_t mode = NewFileMode();
    struct stat old {};
    if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;

    std::size_t slash = path.find_last_of('/');
    base_ = slash == std::string::npos ? path : path.substr(slash + 1);
    folderPath_ = Folder(path);
    folder_ = open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        why = Reason(errno);
        return false;
    }
    int fd = -1;
    if (!nameTemporaries.load()) {
        fd = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            why = Reason(errno);
            CloseFolder();
            return false;
        }
    }
    if (fd < 0) {
        // No file without a name here: one with a name, and those that
        // killed processes left in this folder go.
        RemoveStaleTemporaries(folder_);
        temporary_ = MakeRecordedName(folder_, base_, slot_, [&](const std::string& name) {
            fd = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
            return fd >= 0;
        });
        if (fd < 0) {
            why = Reason(errno);
            CloseFolder();
            return false;
        }
    }
    path_ = path;
    if (fchmod(fd, mode) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
        why = Reason(errno);
        if (stream_ == nullptr)
            close(fd);
        Abandon();
        return false;
    }
    // The stream's own buffer would be a disk block, one system call for
    // every 4 KB of a picture. This one writes a small picture in one; a
    // 48 MB picture is loaded and saved in a sixth less time.
    if (buffer_ == nullptr)
        buffer_.reset(new char[kStreamBuffer]);
    std::setvbuf(stream_, buffer_.get(), _IOFBF, kStreamBuffer);
    return true;
}

bool AtomicFile::Write(const void* bytes, std::size_t count) {
    return stream_ != nullptr && std::fwrite(bytes, 1, count, stream_) == count;
}

bool AtomicFile::Commit(std::string& why) {
    if (stream_ == nullptr) {
        why = "no file is open";
        return false;
    }
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    if (inPlace_) {
        if (std::fclose(stream_) != 0 && ok) {
            ok = false;
            error = errno;
        }
        stream_ = nullptr;
        inPlace_ = false;
        if (!ok)
            why = Reason(error);
        return ok;
    }
    if (ok && fsync(fileno(stream_)) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && temporary_.empty()) {
        // The file without a name gets one beside the final name.
        std::string fdPath = "/proc/self/fd/" + std::to_string(fileno(stream_));
        int fd = fileno(stream_);
        temporary_ = MakeRecordedName(folder_, base_, slot_, [&](const std::string& name) {
            return linkat(AT_FDCWD, fdPath.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) ==
                       0 ||
                   (errno == ENOENT && linkat(fd, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0);
        });
        if (temporary_.empty()) {
            ok = false;
            error = errno;
        }
    }
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    stream_ = nullptr;
    if (ok && renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        why = Reason(error);
        Abandon();
        return false;
    }
    GiveBackSlot(slot_);
    temporary_.clear();
    // The rename is lasting only once the folder itself is on the disk.
    fsync(folder_);
    CloseFolder();
    return true;
}

void AtomicFile::Abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlinkat(folder_, temporary_.c_str(), 0);
        temporary_.clear();
    }
    GiveBackSlot(slot_);
    CloseFolder();
    inPlace_ = false;
}

} // namespace w16
