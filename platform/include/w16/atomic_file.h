// Files written whole or not at all.
//
// The bytes go to a temporary file created exclusively in the folder of the
// final path (a name of random letters, made with O_EXCL, so nothing planted
// in the folder beforehand is followed or written through). Commit flushes
// the file to the disk, renames it over the final path and flushes the
// folder, so after a crash the path holds either the old file or the whole
// new one. An existing file's permission bits are kept; a new file gets
// those the umask leaves of 0666. A file not committed is removed, also when
// the process is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace w16 {

class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFile();

    // Creates the temporary file for path. False with the system's reason.
    bool Open(const std::string& path, std::string& why);
    // The temporary file as a stream, for writers that take one.
    std::FILE* Stream() const { return stream_; }
    bool Write(const void* bytes, std::size_t count);
    // Puts the file in place of the path. False with the reason; the
    // temporary file is then gone and the path is as it was.
    bool Commit(std::string& why);
    // Removes the temporary file; the path is as it was.
    void Abandon();
    // The temporary file's name while one is open (for tests).
    const std::string& TemporaryName() const { return temporary_; }

  private:
    std::string path_, temporary_;
    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> buffer_; // the stream's, outliving it
    int slot_ = -1;                  // the entry that the signal handler removes
};

} // namespace w16
