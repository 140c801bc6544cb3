// System calls a program of a web page makes that the browser has no way to
// give, and the C library of the page's build declares without defining:
// random bytes come from the browser's own source (getentropy), and there
// are no timer descriptors (a caller sees ENOSYS and does without: the
// help viewer's socket meeting, which a page never holds, is its only user).
#include <sys/timerfd.h>

#include <cerrno>
#include <cstddef>
#include <unistd.h>

extern "C" {

ssize_t getrandom(void* buffer, size_t length, unsigned) {
    // getentropy gives at most 256 bytes a call.
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        size_t part = length - done < 256 ? length - done : 256;
        if (getentropy(out + done, part) != 0)
            return done > 0 ? ssize_t(done) : -1;
        done += part;
    }
    return ssize_t(done);
}

int timerfd_create(int, int) {
    errno = ENOSYS;
    return -1;
}

int timerfd_settime(int, int, const struct itimerspec*, struct itimerspec*) {
    errno = ENOSYS;
    return -1;
}

} // extern "C"
