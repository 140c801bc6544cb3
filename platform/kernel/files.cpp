// Files by handle over POSIX: _lopen, _lread, _llseek, _lclose.
//
// Only regular files under 2 GiB are opened, and only for reading; anything
// else fails as a missing file does. Names arrive in CP1250 and are opened
// by their UTF-8 host names. _lread checks the whole destination range
// against its selector's limit before it reads a byte.
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFirstHandle = 5;  // 0..4 were the standard devices
std::array<int, 64> openFiles = [] {
    std::array<int, 64> a{};
    a.fill(-1);
    return a;
}();

int HostFd(HFILE file) {
    int slot = file - kFirstHandle;
    if (slot < 0 || slot >= int(openFiles.size()))
        return -1;
    return openFiles[slot];
}

} // namespace

HFILE _lopen(LPCSTR path, int mode) {
    if (path == nullptr || mode != OF_READ)
        return HFILE_ERROR;
    std::string hostName = w16::cp1250::ToUtf8(path);
    int fd = ::open(hostName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return HFILE_ERROR;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= (off_t(1) << 31)) {
        ::close(fd);
        return HFILE_ERROR;
    }
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    for (std::size_t slot = 0; slot < openFiles.size(); ++slot) {
        if (openFiles[slot] < 0) {
            openFiles[slot] = fd;
            return HFILE(kFirstHandle + slot);
        }
    }
    ::close(fd);
    return HFILE_ERROR;
}

UINT _lread(HFILE file, FARPTR buffer, UINT count) {
    int fd = HostFd(file);
    if (fd < 0)
        return UINT(HFILE_ERROR);
    if (count == 0)
        return 0;
    BYTE* dest = FarBytes(buffer, count, w16::FarAccess::FileRead);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, dest + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return UINT(HFILE_ERROR);
        if (n == 0)
            break;
        done += UINT(n);
    }
    return done;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    int fd = HostFd(file);
    int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : -1;
    if (fd < 0 || whence < 0)
        return HFILE_ERROR;
    off_t pos = ::lseek(fd, offset, whence);
    if (pos < 0 || pos > 0x7FFFFFFF)
        return HFILE_ERROR;
    return LONG(pos);
}

HFILE _lclose(HFILE file) {
    int fd = HostFd(file);
    if (fd < 0)
        return HFILE_ERROR;
    ::close(fd);
    openFiles[file - kFirstHandle] = -1;
    return 0;
}
