// Files the operator hands to the platform and its tools: input scripts,
// help files, resource scripts and their icons.
//
// Each is opened without blocking (a FIFO or a device cannot hold the
// program up), must be a regular file once opened, and is read whole up to
// a limit fitting its kind; a larger file is refused before it is read.
#pragma once

#include <cstddef>
#include <string>

namespace w16 {

struct FileLimit {
    std::size_t bytes;
    const char* kind; // "an input script", "a help file", ...
};

// Reads the file at path into bytes. False with the reason in why
// ("is not a regular file", "is larger than 1 MB, the limit for a help
// file", the system's reason when it cannot be opened); bytes is then empty.
bool ReadOperatorFile(const std::string& path, const FileLimit& limit, std::string& bytes,
                      std::string& why);

// The same for a file the caller opened itself (with openat and
// O_NOFOLLOW, say); fd stays open.
bool ReadOpenedFile(int fd, const FileLimit& limit, std::string& bytes, std::string& why);

// The limit in words: "1 MB", "4096 bytes".
std::string DescribeLimit(std::size_t bytes);

} // namespace w16
