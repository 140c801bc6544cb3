// Reading the operator's files whole, within a limit.
#include "internal/operator_file.h"

#include "internal/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace w16 {
namespace {

// Reads a regular file into a string and refuses one that exceeds the caller's limit.
// ReadOperatorFile opens the path and hands the descriptor to ReadOpenedFile, which checks the
// file's type and size and then reads to the end. On failure both return false with bytes empty
// and why holding a phrase that can follow the file's name.
std::string TooLarge(const FileLimit& limit) {
    return "is larger than " + DescribeLimit(limit.bytes) + ", the limit for " + limit.kind;
}

} // namespace

// A larger unit is used only when it divides exactly: 2097152 gives "2 MB", 1572864 gives "1536
// KB" and 1500 gives "1500 bytes".
std::string DescribeLimit(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

bool ReadOperatorFile(const std::string& path, const FileLimit& limit, std::string& bytes,
                      std::string& why) {
    bytes.clear();
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // it makes no difference to reading a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    return ReadOpenedFile(fd.Get(), limit, bytes, why);
}

// Reads from the descriptor's current position and leaves it open for the caller to close.
bool ReadOpenedFile(int fd, const FileLimit& limit, std::string& bytes, std::string& why) {
    bytes.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a directory, not a regular file" : "is not a regular file";
        return false;
    }
    if (st.st_size < 0 || std::size_t(st.st_size) > limit.bytes) {
        why = TooLarge(limit);
        return false;
    }
    // The file may grow while it is read: one byte over the limit is enough
    // to tell.
    std::string text(std::size_t(st.st_size) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        // An unchanged 100-byte file leaves one of 101 bytes spare, so the next read meets the end
        // without growing the buffer. If the file grew, 101 becomes 4298, capped at one byte over
        // the limit; filling that last byte proves the file too large.
        if (done == text.size()) {
            if (text.size() > limit.bytes) {
                why = TooLarge(limit);
                return false;
            }
            text.resize(std::min(limit.bytes + 1, text.size() * 2 + 4096));
        }
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    if (done > limit.bytes) {
        why = TooLarge(limit);
        return false;
    }
    text.resize(done);
    // The result is handed over only here, so no failed read leaves partial data in bytes.
    bytes = std::move(text);
    return true;
}

} // namespace w16
