// Files by handle over POSIX: _lopen, _lread, _llseek, _lclose.
//
// Only regular files under 2 GiB are opened, and only for reading; anything
// else fails as a missing file does. Names arrive in CP1250 and are opened
// by their UTF-8 host names. _lread checks the whole destination range
// against its selector's limit before it reads a byte.
//
// A program started by the platform's entry also finds a relative name in
// its installed data folder (PREFIX/share/PACKAGE/) when its current
// directory does not hold it, and a file it cannot open is named on
// standard error with every path tried and the reason.
#include "internal/program_files.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace w16::files {
namespace {

// The running program's file, from the root; empty when the system does
// not say.
std::string ProgramPath() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return std::string(buf.data(), n > 0 ? std::size_t(n) : 0);
}

} // namespace

std::string ProgramFolder() {
    std::string path = ProgramPath();
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string ProgramName() {
    std::string path = ProgramPath();
    return path.substr(path.rfind('/') + 1);
}

const char* PackageName() {
    return W16_PACKAGE_NAME;
}

std::string FindDataFolder() {
    std::string folder = ProgramFolder();
    std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return "";
    std::string data = folder.substr(0, slash) + "/share/" + PackageName();
    struct stat st {};
    return ::stat(data.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? data : "";
}

} // namespace w16::files

namespace {

bool searchDataFolder = false; // set by SearchDataFolder
std::string dataFolder;

// Opens a regular file under 2 GiB for reading: its descriptor, or -1 with
// the reason in why.
int OpenForReading(const std::string& hostName, std::string& why) {
    int fd = ::open(hostName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= (off_t(1) << 31)) {
        why = S_ISREG(st.st_mode) ? "2 GiB or larger" : "not a regular file";
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The name as a path from the root, for the report of a failed open.
std::string FullPath(const std::string& hostName) {
    if (!hostName.empty() && hostName[0] == '/')
        return hostName;
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr)
        return hostName;
    return std::string(cwd.data()) + "/" + hostName;
}

constexpr int kFirstHandle = 5; // 0..4 were the standard devices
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

void w16::files::SearchDataFolder(const std::string& folder) {
    searchDataFolder = true;
    dataFolder = folder;
}

HFILE _lopen(LPCSTR path, int mode) {
    if (path == nullptr || mode != OF_READ)
        return HFILE_ERROR;
    std::string hostName = w16::cp1250::ToUtf8(path);
    std::string why;
    int fd = OpenForReading(hostName, why);
    if (fd < 0 && searchDataFolder) {
        std::string tried = FullPath(hostName);
        bool relative = !hostName.empty() && hostName[0] != '/';
        if (relative && !dataFolder.empty()) {
            std::string installed = dataFolder + "/" + hostName;
            std::string installedWhy;
            fd = OpenForReading(installed, installedWhy);
            if (fd < 0) {
                tried += " (" + why + "), " + installed;
                why = installedWhy;
            }
        }
        if (fd < 0)
            std::fprintf(stderr, "%s: cannot open %s: tried %s (%s)\n",
                         w16::files::ProgramName().c_str(), hostName.c_str(), tried.c_str(),
                         why.c_str());
    }
    if (fd < 0)
        return HFILE_ERROR;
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
    int whence = origin == FILE_BEGIN     ? SEEK_SET
                 : origin == FILE_CURRENT ? SEEK_CUR
                 : origin == FILE_END     ? SEEK_END
                                          : -1;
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
