// Files written whole or not at all: see w16/atomic_file.h.
#include "w16/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace w16 {
namespace {

// The bytes a temporary file's stream gathers before it writes them.
constexpr std::size_t kStreamBuffer = std::size_t(256) << 10;

// The temporary files open now, where a signal handler can reach them: a
// fixed table of fixed buffers, since the handler may neither allocate nor
// lock. A slot is taken by setting its flag; the handler removes every name
// whose flag is set. The table is set up before the program starts, so that
// its 16 pages are not written at every start.
constexpr int kSlots = 16;
constexpr std::size_t kNameBytes = 4096;
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> named{false};
    char name[kNameBytes] = {};
};
constinit Slot slots[kSlots];

// A signal sent to the process may be taken by any thread that does not
// block it, while other threads go on. `opening` counts the threads between
// making a temporary file and recording its name (they block the signals
// meanwhile); the handler waits for them. That step takes no lock, so the
// thread the handler interrupted cannot hold up what it waits for. `ending`
// is set by the handler first, and a thread that would make a file after it
// waits for the end.
std::atomic<int> opening{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveTemporariesAndDie(int signal) {
    ending.store(true);
    while (opening.load() != 0) {
    }
    for (Slot& s : slots)
        if (s.named.load())
            unlink(s.name);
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

int TakeSlot(const std::string& name) {
    if (name.size() >= kNameBytes)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (slots[i].used.compare_exchange_strong(expected, true)) {
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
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

} // namespace

AtomicFile::~AtomicFile() {
    Abandon();
}

bool AtomicFile::Open(const std::string& path, std::string& why) {
    Abandon();
    InstallHandlers();
    if (path.empty() || path.back() == '/') {
        why = "no file name";
        return false;
    }
    // The mode of the file that the new one replaces; a link, a folder or a
    // device there keeps nothing, as the new file takes the name itself.
    mode_t mode = NewFileMode();
    struct stat old {};
    if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;

    std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = Folder(path) + "/." + base + ".XXXXXX";
    if (name.size() >= kNameBytes) {
        why = Reason(ENAMETOOLONG);
        return false;
    }
    // Blocks the signals while the name is made and recorded, and tells the
    // handler of another thread to wait meanwhile, so that no handler misses
    // a file that exists.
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
    int fd = mkostemp(name.data(), O_CLOEXEC);
    int error = errno;
    if (fd >= 0) {
        slot_ = TakeSlot(name);
        if (slot_ < 0) {
            unlink(name.c_str());
            close(fd);
            fd = -1;
            error = EMFILE;
        }
    }
    opening.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        why = Reason(error);
        return false;
    }
    temporary_ = name;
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
    if (ok && fsync(fileno(stream_)) != 0) {
        ok = false;
        error = errno;
    }
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    stream_ = nullptr;
    if (ok && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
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
    int folder = open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void AtomicFile::Abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
    GiveBackSlot(slot_);
}

} // namespace w16
