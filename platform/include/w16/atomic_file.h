// Files written whole or not at all.
//
// A path that names no file, or a regular file, gets a new file that takes
// its name only when it is whole. The bytes go to a file without a name in
// the folder of the final path (O_TMPFILE); Commit flushes it to the disk,
// gives it a name beside the final one and renames that over the final
// path, then flushes the folder: after a crash the path holds either the
// old file or the whole new one, and a process killed in any way before
// that leaves nothing behind. Where the folder's file system cannot make a
// file without a name, the temporary file gets one of its own (a random
// name made with O_EXCL, so nothing planted in the folder is followed or
// written through) that tells the process making it; such files of
// processes that have ended are removed by the next file made in that
// folder. Every step goes through the folder opened at the start, so a
// folder renamed meanwhile keeps nothing. An existing file's permission
// bits are kept; a new file gets those the umask leaves of 0666. A file
// not committed is removed, also when the process is ended by SIGINT,
// SIGTERM, SIGHUP or SIGPIPE.
//
// A path that names something else is no file to replace. A character
// device (/dev/null, a terminal), a FIFO, or an open descriptor named as a
// file (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a link to one) is
// written in place, as a program writing to it expects; a block device or
// a socket is refused. A folder fails at the commit.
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

    // Creates the temporary file for path (or opens what path names, to be
    // written in place). False with the reason.
    bool Open(const std::string& path, std::string& why);
    // The temporary file as a stream, for writers that take one.
    std::FILE* Stream() const { return stream_; }
    bool Write(const void* bytes, std::size_t count);
    // Puts the file in place of the path. False with the reason; the
    // temporary file is then gone and the path is as it was (written in
    // place, what was written stays written).
    bool Commit(std::string& why);
    // Removes the temporary file; the path is as it was.
    void Abandon();
    // True when the path is written in place rather than replaced.
    bool InPlace() const { return inPlace_; }
    // The temporary file's path while one with a name is open, else "" (for
    // tests).
    std::string TemporaryName() const {
        return temporary_.empty() ? std::string() : folderPath_ + "/" + temporary_;
    }

    // Tests: temporary files always get a name, as where the file system
    // cannot make one without.
    static void NameTemporariesForTesting(bool on);

  private:
    bool OpenInPlace(const std::string& path, std::string& why);
    void CloseFolder();

    std::string path_, base_, folderPath_, temporary_; // temporary_ in the folder
    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> buffer_; // the stream's, outliving it
    int folder_ = -1;                // the final path's folder
    int slot_ = -1;                  // the entry that the signal handler removes
    bool inPlace_ = false;
};

} // namespace w16
