// The desktop's one help viewer (see viewer_meeting.h).
#include "help/viewer_meeting.h"

#include "internal/platform_client.h"
#include "internal/unique_fd.h"

#include <algorithm>
#include <cstdint>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace w16::help {
namespace {

// Both names are relative to the desktop's folder and are opened, bound or removed through its
// descriptor.
constexpr char kSocket[] = "w16help.sock";
constexpr char kLock[] = "w16help.lock";
// The first field of every request line; DecodeRequest refuses a line that starts with anything
// else.
constexpr char kMagic[] = "W16HELP";
// Callers held at once; a newcomer past them drops the oldest.
constexpr std::size_t kMostCallers = 64;

using Fd = UniqueFd;

using Clock = std::chrono::steady_clock;

// Rounded up, so that 0.4 ms left counts as 1 and not as an expired deadline. Never negative,
// since poll would take a negative timeout as waiting without end.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The socket's address, reached through the folder's open descriptor so
// that no path outside the checked folder is followed.
bool Address(int folder, sockaddr_un& address) {
    std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + kSocket;
    // The equal case is refused too, because the copy below includes the terminating NUL.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Asks the kernel who is at the other end instead of believing anything sent. A failed query
// counts as another user.
bool SameUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

// Connects to the running viewer and sends the line, both by the
// deadline. A viewer whose queue of callers is full is tried again until
// then.
Handed Hand(int folder, const std::string& line, Clock::time_point deadline) {
    sockaddr_un address;
    if (!Address(folder, address))
        return Handed::NoViewer;
    // Non-blocking, so that connect and send return at once and the waiting is done in poll,
    // bounded by the deadline.
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.Get() < 0)
        return Handed::NoViewer;
    while (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        // On a non-blocking local socket EAGAIN means the listener's queue is full, so a viewer
        // exists and it is worth trying again. The poll below has no descriptors and is just a
        // sleep of at most 10 ms, or less when the deadline is nearer.
        if (errno != EAGAIN)
            return Handed::NoViewer; // nobody listens (or no socket at all)
        if (MsLeft(deadline) == 0)
            return Handed::NotAnswering;
        ::poll(nullptr, 0, std::min(10, MsLeft(deadline)));
    }
    // Checked before the first byte is sent, so a listener of another user learns nothing of the
    // request.
    if (!SameUser(s.Get()))
        return Handed::NoViewer;
    std::size_t done = 0;
    while (done < line.size()) {
        // A send may take only part of the line, so done counts what has gone. MSG_NOSIGNAL turns
        // a vanished viewer into an error here; without it SIGPIPE could end the calling program.
        ssize_t n = ::send(s.Get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Handed::NotAnswering; // it went away with the request half sent
        // The socket's buffer is full: waits until there is room, but no longer than what is left
        // of the one deadline shared with connect.
        pollfd p{s.Get(), POLLOUT, 0};
        if (MsLeft(deadline) == 0 || ::poll(&p, 1, MsLeft(deadline)) <= 0)
            return Handed::NotAnswering;
    }
    // The whole line has been passed to the socket. This does not mean that the viewer has read or
    // carried out the request.
    return Handed::Taken;
}

// A point in time rather than a duration, so that retries and partial sends all use up the same
// kHandOverMs.
Clock::time_point HandOverDeadline() {
    return Clock::now() + std::chrono::milliseconds(kHandOverMs);
}

// Holds the desktop's viewer lock while it lives.
class Lock {
  public:
    // There is no unlock call: the flock lock goes when the descriptor is closed, so also when the
    // process dies. The file itself stays in the folder for the next viewer.
    explicit Lock(int folder)
        : fd_(::openat(folder, kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        // Blocks while another viewer holds the lock; that one may spend up to kHandOverMs in Hand
        // before letting go. A signal only restarts the wait.
        if (fd_.Get() >= 0)
            while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    bool Held() const { return fd_.Get() >= 0; }

  private:
    Fd fd_;
};

// Cuts the next field off rest and tells whether a tab followed it. From "a\tb" it gives "a",
// leaves "b" and returns true; from "b" it gives "b", leaves nothing and returns false.
bool Field(std::string_view& rest, std::string& out) {
    std::size_t tab = rest.find('\t');
    out = std::string(rest.substr(0, tab));
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    return tab != std::string_view::npos;
}

} // namespace

std::string EncodeRequest(const Request& r) {
    std::string line = kMagic;
    // The order here is the order DecodeRequest reads; change both together.
    for (const std::string* f : {&r.command, &r.file, &r.from, &r.data, &r.cwd}) {
        // The length 4 is given because the set ends in a NUL, at which a plain literal would
        // stop. Any of these characters would shift the fields or end the line early.
        if (f->find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos)
            return "";
        line += '\t';
        line += *f;
    }
    return line + "\n";
}

// out is written only when the whole line is accepted; on false it keeps its old value. The
// closing newline may be present or not.
bool DecodeRequest(std::string_view line, Request& out) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    // A name cut by a NUL would name another file than the one sent.
    if (line.find('\0') != std::string_view::npos)
        return false;
    std::string magic;
    Request r;
    // Each of these five fields must be followed by a tab, and what remains is the directory. With
    // the check below, a line has exactly five tabs.
    if (!Field(line, magic) || magic != kMagic || !Field(line, r.command) || !Field(line, r.file) ||
        !Field(line, r.from) || !Field(line, r.data))
        return false;
    r.cwd = std::string(line);
    if (r.cwd.find('\t') != std::string::npos)
        return false;
    if (r.command != "index" && r.command != "helponhelp" && r.command != "quit")
        return false;
    out = std::move(r);
    return true;
}

// Takes no lock and starts nothing: it only tries the socket.
Handed SendToRunningViewer(const Request& request) {
    int folder = client::DesktopFolder();
    std::string line = EncodeRequest(request);
    if (folder < 0 || line.empty())
        return Handed::NoViewer;
    return Hand(folder, line, HandOverDeadline());
}

Place TakeViewerPlace(const Request& mine, int& listen) {
    // Stays -1 in every outcome but Listening, so the caller can pass it to LeaveViewerPlace in
    // any case.
    listen = -1;
    int folder = client::DesktopFolder();
    sockaddr_un address;
    if (folder < 0 || !Address(folder, address))
        return Place::Alone;
    // Held from the try to reach a running viewer until this function returns, so until listen has
    // succeeded. Released earlier, two viewers could both find nobody and each remove the other's
    // socket.
    Lock lock(folder);
    if (!lock.Held())
        return Place::Alone;
    std::string line = EncodeRequest(mine);
    if (!line.empty()) {
        Handed handed = Hand(folder, line, HandOverDeadline());
        if (handed == Handed::Taken)
            return Place::HandedOn;
        if (handed == Handed::NotAnswering)
            return Place::Alone; // its place stays its own
    }
    // A socket left by a viewer that did not end properly is in the way.
    ::unlinkat(folder, kSocket, 0);
    // bind refuses a name that already exists, which is why the old socket is unlinked first.
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.Get() < 0 ||
        ::bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.Get(), SOMAXCONN) != 0)
        return Place::Alone;
    // Gone with the viewer however it ends, the script's end (exit code 3)
    // among them.
    client::RemoveWhenEnding(kSocket);
    // Ownership passes to the caller; without Release the descriptor would be closed when s ends.
    listen = s.Release();
    return Place::Listening;
}

RequestInbox::RequestInbox(int listen, std::function<void(const Request&)> arrived)
    : listen_(listen), timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      arrived_(std::move(arrived)) {
    // A viewer that is not the desktop's has no socket and therefore nothing to watch.
    if (listen_ < 0)
        return;
    client::WatchDescriptor(listen_, [this] { Accept(); });
    if (timer_ >= 0)
        client::WatchDescriptor(timer_, [this] {
            // The count must be read, or the timer's descriptor would stay readable and wake the
            // message loop again and again.
            std::uint64_t fired = 0;
            while (::read(timer_, &fired, sizeof fired) < 0 && errno == EINTR) {
            }
            Expire();
        });
}

RequestInbox::~RequestInbox() {
    // Drop erases the caller from callers_, so the front is a new one each round until none is
    // left.
    while (!callers_.empty())
        Drop(callers_.front().fd);
    // Only the watching ends here; the socket stays open and is closed by LeaveViewerPlace.
    if (listen_ >= 0)
        client::WatchDescriptor(listen_, nullptr);
    if (timer_ >= 0) {
        client::WatchDescriptor(timer_, nullptr);
        ::close(timer_);
    }
}

void RequestInbox::Accept() {
    // Takes every connection that is pending, since one wake may stand for several.
    while (true) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break; // none left (EAGAIN), or out of descriptors for now
        }
        if (!SameUser(fd)) {
            ::close(fd);
            continue;
        }
        // Overdue callers go first, so that they do not count towards the limit and cost a newer
        // one its place.
        Expire();
        if (callers_.size() >= kMostCallers)
            Drop(callers_.front().fd);
        callers_.push_back(Caller{fd, std::string(),
                                  Clock::now() + std::chrono::milliseconds(kRequestDeadlineMs)});
        // The callback keeps the descriptor, not a reference to the Caller, because callers_ moves
        // its elements as it grows and shrinks.
        client::WatchDescriptor(fd, [this, fd] { Read(fd); });
        ArmTimer();
        // A caller writes its line as it connects: most are done at once.
        Read(fd);
    }
}

// Also called directly from Accept, so a caller can be finished before the message loop has ever
// reported it. A descriptor no longer in callers_ is ignored.
void RequestInbox::Read(int fd) {
    auto it = std::find_if(callers_.begin(), callers_.end(),
                           [fd](const Caller& c) { return c.fd == fd; });
    if (it == callers_.end())
        return;
    char buffer[1024];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return; // the rest later
        if (n <= 0) {
            Drop(fd); // ended (or failed) before a whole line
            return;
        }
        // The iterator stays valid through the loop because nothing changes callers_ before Drop,
        // and each Drop is followed by a return without using it again.
        it->text.append(buffer, std::size_t(n));
        std::size_t end = it->text.find('\n');
        if (end == std::string::npos) {
            if (it->text.size() >= kLongestRequest) {
                Drop(fd);
                return;
            }
            continue;
        }
        Request r;
        // The newline may be at index 4095 at most, so the longest accepted line is 4096 bytes
        // with it. Bytes after the first newline are ignored.
        bool whole = end < kLongestRequest &&
                     DecodeRequest(std::string_view(it->text).substr(0, end + 1), r);
        // Dropped only after decoding, as Drop destroys the text, and before arrived_ runs, so
        // that the caller is already gone whatever the handler does. The request r holds its own
        // copies.
        Drop(fd);
        if (whole)
            arrived_(r);
        return;
    }
}

void RequestInbox::Drop(int fd) {
    auto it = std::find_if(callers_.begin(), callers_.end(),
                           [fd](const Caller& c) { return c.fd == fd; });
    if (it == callers_.end())
        return;
    // Unwatched before it is closed: the number can be given to the next descriptor opened, which
    // would otherwise inherit this callback.
    client::WatchDescriptor(fd, nullptr);
    ::close(fd);
    callers_.erase(it);
    ArmTimer();
}

void RequestInbox::Expire() {
    Clock::time_point now = Clock::now();
    // Collected first and dropped afterwards, because Drop erases from callers_, which would break
    // the loop over it.
    std::vector<int> late;
    for (const Caller& c : callers_)
        if (c.deadline <= now)
            late.push_back(c.fd);
    for (int fd : late)
        Drop(fd);
}

void RequestInbox::ArmTimer() {
    if (timer_ < 0)
        return;
    // All zeros disarms the timer, which is what is wanted when no caller is left. The interval
    // stays zero, so it fires once per arming.
    itimerspec when{};
    if (!callers_.empty()) {
        auto earliest = std::min_element(callers_.begin(), callers_.end(),
                                         [](const Caller& a, const Caller& b) {
                                             return a.deadline < b.deadline;
                                         })
                            ->deadline;
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - Clock::now());
        // A deadline already past would give zero or less, and zero would disarm the timer instead
        // of firing it; 1 ns makes it fire at once. With 250 ms left, the lines below give 0 s and
        // 250000000 ns.
        long long ns = std::max<long long>(left.count(), 1);
        when.it_value.tv_sec = time_t(ns / 1000000000);
        when.it_value.tv_nsec = long(ns % 1000000000);
    }
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

void LeaveViewerPlace(int listen) {
    if (listen < 0)
        return;
    int folder = client::DesktopFolder();
    if (folder >= 0) {
        // Under the same lock as TakeViewerPlace, so the name is not removed while another viewer
        // is halfway through taking the place.
        Lock lock(folder);
        ::unlinkat(folder, kSocket, 0);
        // The counterpart of RemoveWhenEnding: from here on the name may belong to a newer viewer,
        // whose socket must not be removed when this process ends.
        client::KeepWhenEnding(kSocket);
    }
    ::close(listen);
}

} // namespace w16::help
