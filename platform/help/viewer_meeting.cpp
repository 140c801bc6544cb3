// The desktop's one help viewer (see viewer_meeting.h).
#include "help/viewer_meeting.h"

#include "user/instances.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace w16::help {
namespace {

// Both names are resolved inside the folder that user::DesktopFolder() returns: the socket is
// where requests arrive, the lock file only orders viewers that start or leave.
constexpr char kSocket[] = "w16help.sock";
constexpr char kLock[] = "w16help.lock";
constexpr char kMagic[] = "W16HELP";
constexpr std::size_t kLongestRequest = 16384;

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    // A negative value means nothing is held, so the destructor skips the close. Copying is
    // deleted because two owners would close the same number twice.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    // Hands ownership to the caller; the destructor then sees -1 and leaves the descriptor open.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// The socket's address, reached through the folder's open descriptor so
// that no path outside the checked folder is followed.
bool Address(int folder, sockaddr_un& address) {
    // With folder 7 this gives "/proc/self/fd/7/w16help.sock", 28 characters. The path works only
    // in this process and only while the folder's descriptor stays open.
    std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + kSocket;
    // Equality is refused too, since the copy below also needs room for the closing NUL.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SameUser(int socket) {
    // The kernel supplies these credentials, so the check does not rest on anything the peer
    // sends.
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

// Connects to the running viewer; -1 when none listens.
int Connect(int folder) {
    sockaddr_un address;
    if (!Address(folder, address))
        return -1;
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.Get() < 0)
        return -1;
    if (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    if (!SameUser(s.Get()))
        return -1;
    return s.Release();
}

bool SendLine(int socket, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        // A stream socket may take only part of the line, hence the loop. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(socket, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Holds the desktop's viewer lock while it lives.
class Lock {
  public:
    // LOCK_EX waits until another holder is done, and a signal during the wait only restarts it.
    // Closing fd_ in its destructor releases the lock; the file itself stays.
    explicit Lock(int folder)
        : fd_(::openat(folder, kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (fd_.Get() >= 0)
            while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    bool Held() const { return fd_.Get() >= 0; }

  private:
    Fd fd_;
};

// Cuts the first field off rest and tells whether a tab followed it. "a\tb" yields "a" and true,
// leaving "b"; the next call yields "b" and false, leaving nothing.
bool Field(std::string_view& rest, std::string& out) {
    std::size_t tab = rest.find('\t');
    out = std::string(rest.substr(0, tab));
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    return tab != std::string_view::npos;
}

} // namespace

std::string EncodeRequest(const Request& r) {
    std::string line = kMagic;
    // The order here must match the order in DecodeRequest. Empty fields keep their tab, so "quit"
    // with nothing else still carries five tabs.
    for (const std::string* f : {&r.command, &r.file, &r.from, &r.data, &r.cwd}) {
        if (f->find_first_of("\t\r\n") != std::string::npos)
            return "";
        line += '\t';
        line += *f;
    }
    return line + "\n";
}

bool DecodeRequest(std::string_view line, Request& out) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    std::string magic;
    Request r;
    if (!Field(line, magic) || magic != kMagic || !Field(line, r.command) || !Field(line, r.file) ||
        !Field(line, r.from) || !Field(line, r.data))
        return false;
    // The last field has no tab after it, so it is whatever remains; a further tab would mean too
    // many fields.
    r.cwd = std::string(line);
    if (r.cwd.find('\t') != std::string::npos)
        return false;
    if (r.command != "index" && r.command != "helponhelp" && r.command != "quit")
        return false;
    // Assigned only after every check, so a refused line leaves the caller's out unchanged.
    out = std::move(r);
    return true;
}

bool SendToRunningViewer(const Request& request) {
    int folder = user::DesktopFolder();
    std::string line = EncodeRequest(request);
    if (folder < 0 || line.empty())
        return false;
    Fd s(Connect(folder));
    return s.Get() >= 0 && SendLine(s.Get(), line);
}

Place TakeViewerPlace(const Request& mine, int& listen) {
    listen = -1;
    int folder = user::DesktopFolder();
    sockaddr_un address;
    if (folder < 0 || !Address(folder, address))
        return Place::Alone;
    // Held until return, so that looking for a viewer, removing the socket and listening on a new
    // one form one step for competing viewers.
    Lock lock(folder);
    if (!lock.Held())
        return Place::Alone;
    std::string line = EncodeRequest(mine);
    if (Fd other(Connect(folder)); other.Get() >= 0 && !line.empty() && SendLine(other.Get(), line))
        return Place::HandedOn;
    // A socket left by a viewer that did not end properly is in the way.
    ::unlinkat(folder, kSocket, 0);
    // Non-blocking, so AcceptRequest returns false at once when no caller waits.
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.Get() < 0 ||
        ::bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.Get(), 8) != 0)
        return Place::Alone;
    // The caller now owns the socket and gives it back through LeaveViewerPlace, which closes it.
    listen = s.Release();
    return Place::Listening;
}

bool AcceptRequest(int listen, Request& out) {
    Fd c(::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC));
    if (c.Get() < 0 || !SameUser(c.Get()))
        return false;
    // The caller writes its line and closes at once; a caller that stalls
    // is given up after a second.
    std::string text;
    char buf[1024];
    // The size is tested before each read of up to 1024 bytes, so text can reach 16383 + 1024 =
    // 17407 bytes, not more.
    while (text.size() < kLongestRequest && text.find('\n') == std::string::npos) {
        pollfd p{c.Get(), POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            break;
        ssize_t n = ::read(c.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, std::size_t(n));
    }
    // A line cut short by a timeout, a close or the size limit has no line break and is refused;
    // bytes after the first break are ignored.
    std::size_t end = text.find('\n');
    return end != std::string::npos &&
           DecodeRequest(std::string_view(text).substr(0, end + 1), out);
}

void LeaveViewerPlace(int listen) {
    if (listen < 0)
        return;
    int folder = user::DesktopFolder();
    if (folder >= 0) {
        // Taken so the removal does not fall between another viewer's search and its bind in
        // TakeViewerPlace.
        Lock lock(folder);
        ::unlinkat(folder, kSocket, 0);
    }
    ::close(listen);
}

} // namespace w16::help
