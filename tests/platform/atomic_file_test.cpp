// Files written whole or not at all: what a file that is abandoned, fails,
// is committed or is killed leaves in its folder, with a temporary file
// without a name and with one (as where the file system has none); and
// what is not a regular file (a device, a FIFO, a descriptor named as a
// file) written in place or refused, never replaced.
#include "support/scratch.h"
#include "w16/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path Folder(const std::string& name) {
    return fs::path(testsupport::NewDirectory("atomic-" + name));
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t Entries(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

// Each test of both kinds of temporary file: without a name (false) and
// with one (true).
class AtomicFile : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { w16::AtomicFile::NameTemporariesForTesting(GetParam()); }
    void TearDown() override { w16::AtomicFile::NameTemporariesForTesting(false); }
    bool Named() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFile, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "named" : "unnamed"; });

TEST_P(AtomicFile, CommitReplacesTheFileAndLeavesNothingElse) {
    fs::path dir = Folder("commit"), path = dir / "out.bin";
    std::ofstream(path) << "old";
    w16::AtomicFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path.string(), why)) << why;
    if (Named())
        EXPECT_EQ(fs::path(file.TemporaryName()).parent_path(), dir);
    else
        EXPECT_EQ(file.TemporaryName(), "");
    ASSERT_TRUE(file.Write("new bytes", 9));
    // Until the commit the old file stands.
    EXPECT_EQ(Read(path), "old");
    ASSERT_TRUE(file.Commit(why)) << why;
    EXPECT_EQ(Read(path), "new bytes");
    EXPECT_EQ(Entries(dir), 1u);
}

TEST_P(AtomicFile, AFileNotCommittedIsRemoved) {
    fs::path dir = Folder("abandon"), path = dir / "out.bin";
    {
        w16::AtomicFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path.string(), why)) << why;
        ASSERT_TRUE(file.Write("half", 4));
        EXPECT_EQ(Entries(dir), Named() ? 1u : 0u); // the temporary file, if it has a name
    }
    EXPECT_EQ(Entries(dir), 0u);

    // A commit that cannot rename (a folder stands at the path) removes it.
    fs::create_directories(path / "inside");
    w16::AtomicFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path.string(), why)) << why;
    EXPECT_FALSE(file.Commit(why));
    EXPECT_EQ(why, "Is a directory");
    EXPECT_EQ(Entries(dir), 1u); // the folder alone
}

TEST(AtomicFileNamed, TheTemporaryNameIsNewEachTimeAndNeverFollowsALink) {
    w16::AtomicFile::NameTemporariesForTesting(true);
    fs::path dir = Folder("links"), path = dir / "out.bin", victim = Folder("victim") / "v";
    std::ofstream(victim) << "victim";
    std::string first;
    {
        w16::AtomicFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path.string(), why)) << why;
        first = file.TemporaryName();
    }
    // A link at the name used before: the next file is made elsewhere.
    fs::create_symlink(victim, first);
    w16::AtomicFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path.string(), why)) << why;
    EXPECT_NE(file.TemporaryName(), first);
    struct stat st {};
    ASSERT_EQ(lstat(file.TemporaryName().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_TRUE(file.Write("x", 1));
    ASSERT_TRUE(file.Commit(why)) << why;
    EXPECT_EQ(Read(victim), "victim");
    EXPECT_EQ(Read(path), "x");
    w16::AtomicFile::NameTemporariesForTesting(false);
}

TEST_P(AtomicFile, AMissingFolderIsRefusedWithTheSystemsReason) {
    w16::AtomicFile file;
    std::string why;
    EXPECT_FALSE(file.Open("/nonexistent/folder/out.bin", why));
    EXPECT_EQ(why, "No such file or directory");
}

// A file the system stops taking bytes of (here a limit on file size, as a
// full disk would) fails and leaves the old file, whether the refused bytes
// are written while they come (the write fails) or only gathered until the
// commit (the commit fails, with the system's reason).
TEST_P(AtomicFile, BytesTheSystemRefusesFailTheFileAndLeaveTheOldOne) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "no processes to limit here";
#else
    fs::path dir = Folder("refused"), path = dir / "out.bin";
    for (const std::size_t bytes : {std::size_t(150000), std::size_t(3000000)}) {
        SCOPED_TRACE(bytes);
        std::ofstream(path) << "old";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Past the limit a write fails with EFBIG instead of ending the
            // process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_max < 100000)
                _exit(3);
            limit.rlim_cur = 100000;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(3);
            w16::AtomicFile file;
            std::string why;
            if (!file.Open(path.string(), why))
                _exit(4);
            const std::string content(bytes, 'x');
            if (!file.Write(content.data(), content.size())) {
                file.Abandon();
                _exit(0);
            }
            if (file.Commit(why))
                _exit(5);
            _exit(why == "File too large" ? 0 : 6);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string now = Read(path);
        EXPECT_TRUE(now == "old") << now.size() << " bytes at the path";
        EXPECT_EQ(Entries(dir), 1u);
    }
#endif
}

// A signal sent to the process may be taken by any thread that does not
// block it, also while the thread that makes a temporary file has not yet
// recorded its name. The process opens and abandons files without pause,
// with an idle second thread, until it is ended; nothing may be left.
TEST_P(AtomicFile, ASignalTakenByAnotherThreadLeavesNoFile) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "no processes to end here";
#else
    fs::path dir = Folder("signal"), path = dir / "out.bin";
    for (int round = 0; round < 150; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::thread idle([] {
                for (;;)
                    pause();
            });
            for (;;) {
                w16::AtomicFile file;
                std::string why;
                if (!file.Open(path.string(), why))
                    _exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 3));
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        ASSERT_EQ(Entries(dir), 0u) << "round " << round;
    }
#endif
}

// A writer killed with SIGKILL at any moment of its write leaves the old
// file whole. Without a name its temporary file goes with it; with one,
// the next file made in the folder removes what the killed writer left.
TEST_P(AtomicFile, AWriterKilledWithSigkillLeavesNothingBehind) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "no processes to end here";
#else
    fs::path dir = Folder("killed"), path = dir / "out.bin";
    std::ofstream(path) << "old";
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            w16::AtomicFile file;
            std::string why;
            if (!file.Open(path.string(), why))
                _exit(3);
            const std::string chunk(1 << 16, 'n');
            for (int i = 0;; ++i) {
                if (!file.Write(chunk.data(), chunk.size()))
                    _exit(4);
                if (i == round) // killed after a number of chunks written
                    (void)!write(ready[1], "w", 1);
            }
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "the writer ended before its write";
        close(ready[0]);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(Read(path), "old");
        if (!Named()) {
            ASSERT_EQ(Entries(dir), 1u) << "round " << round;
            continue;
        }
        EXPECT_EQ(Entries(dir), 2u) << "round " << round << ": the killed writer's file";
        w16::AtomicFile next;
        std::string why;
        ASSERT_TRUE(next.Open(path.string(), why)) << why;
        next.Abandon();
        ASSERT_EQ(Entries(dir), 1u) << "round " << round << ": left by a killed writer";
    }
#endif
}

// A temporary file of a writer that still runs is never taken for one
// left behind, nor is a file of another kind that looks alike.
TEST(AtomicFileNamed, OnlyTheFilesOfEndedWritersAreRemoved) {
    w16::AtomicFile::NameTemporariesForTesting(true);
    fs::path dir = Folder("stale"), path = dir / "out.bin";
    w16::AtomicFile running;
    std::string why;
    ASSERT_TRUE(running.Open(path.string(), why)) << why;
    // Process 1 lives; 99999999 is no process id.
    const std::string kept[] = {".out.bin.w16-1-abcdef", ".out.bin.w16-99999999-abc",
                                "out.bin.w16-99999999-abcdef", ".out.bin.w16-x-abcdef"};
    for (const std::string& name : kept)
        std::ofstream(dir / name) << "keep";
    std::ofstream(dir / ".out.bin.w16-99999999-ABCdef") << "stale";
    {
        w16::AtomicFile next;
        ASSERT_TRUE(next.Open(path.string(), why)) << why;
    }
    EXPECT_TRUE(fs::exists(running.TemporaryName())) << "a running writer's file was removed";
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_FALSE(fs::exists(dir / ".out.bin.w16-99999999-ABCdef"));
    w16::AtomicFile::NameTemporariesForTesting(false);
}

// The folder renamed while the file is written: the file is abandoned or
// committed in the folder as it is now, and nothing is left.
TEST_P(AtomicFile, AFolderRenamedDuringTheWriteKeepsNothing) {
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        fs::path dir = Folder("moved"), moved = Folder("moved-away");
        fs::remove_all(moved);
        std::ofstream(dir / "out.bin") << "old";
        w16::AtomicFile file;
        std::string why;
        ASSERT_TRUE(file.Open((dir / "out.bin").string(), why)) << why;
        ASSERT_TRUE(file.Write("new", 3));
        fs::rename(dir, moved);
        if (commit)
            ASSERT_TRUE(file.Commit(why)) << why;
        else
            file.Abandon();
        EXPECT_EQ(Entries(moved), 1u);
        EXPECT_EQ(Read(moved / "out.bin"), commit ? "new" : "old");
        fs::remove_all(moved);
    }
}

// ------------------------------------------------------- written in place

struct Standing {
    const char* label;
    bool needsRoot;
    // Makes what stands at path; false when it cannot be made here.
    bool (*make)(const fs::path& path);
    bool written; // in place (else refused)
    mode_t kind;  // what stands there after, S_IFCHR and the rest
};
void PrintTo(const Standing& c, std::ostream* os) {
    *os << c.label;
}

class NotARegularFile : public ::testing::TestWithParam<Standing> {};

// What stands at the path is still there, of its kind, after the write:
// a device or a FIFO is written, a block device or a socket refused with
// why; neither is replaced by a regular file.
TEST_P(NotARegularFile, IsWrittenInPlaceOrRefusedNeverReplaced) {
    const Standing& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    fs::path dir = Folder(c.label), path = dir / "out";
    ASSERT_TRUE(c.make(path)) << std::strerror(errno);
    // A FIFO's reader, so that opening it for writing goes on.
    std::string got;
    std::thread reader;
    if (S_ISFIFO(c.kind))
        reader = std::thread([&] {
            std::ifstream in(path, std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            got = all.str();
        });
    w16::AtomicFile file;
    std::string why;
    bool opened = file.Open(path.string(), why);
    EXPECT_EQ(opened, c.written) << why;
    if (opened) {
        EXPECT_TRUE(file.InPlace());
        ASSERT_TRUE(file.Write("picture", 7));
        EXPECT_TRUE(file.Commit(why)) << why;
    } else {
        EXPECT_NE(why.find("only files, character devices and FIFOs are written"),
                  std::string::npos)
            << why;
    }
    if (reader.joinable())
        reader.join();
    if (S_ISFIFO(c.kind)) {
        EXPECT_EQ(got, "picture") << "the FIFO's reader got nothing";
    }
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << "replaced by a regular file";
    EXPECT_EQ(Entries(dir), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Standings, NotARegularFile,
    ::testing::Values(
        Standing{"character_device", true,
                 [](const fs::path& p) {
                     return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // as /dev/null
                 },
                 true, S_IFCHR},
        Standing{"fifo", false, [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; },
                 true, S_IFIFO},
        Standing{"block_device", true,
                 [](const fs::path& p) {
                     return mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0;
                 },
                 false, S_IFBLK},
        Standing{"socket", false,
                 [](const fs::path& p) {
                     int s = socket(AF_UNIX, SOCK_STREAM, 0);
                     sockaddr_un a{};
                     a.sun_family = AF_UNIX;
                     std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
                     bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
                     if (s >= 0)
                         close(s);
                     return ok;
                 },
                 false, S_IFSOCK}),
    [](const auto& row) { return std::string(row.param.label); });

// A descriptor named as a file (here a link to /proc/self/fd/N, as
// /dev/stdout is): the bytes go to what the descriptor is open on, a pipe
// or a regular file written in place, and the link stays.
TEST(AtomicFileInPlace, ADescriptorNamedAsAFileIsWrittenThrough) {
    fs::path dir = Folder("descriptor"), link = dir / "stdout";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipeEnds[1]), link);
    {
        w16::AtomicFile file;
        std::string why;
        ASSERT_TRUE(file.Open(link.string(), why)) << why;
        EXPECT_TRUE(file.InPlace());
        ASSERT_TRUE(file.Write("piped", 5));
        ASSERT_TRUE(file.Commit(why)) << why;
    }
    close(pipeEnds[1]);
    char got[16] = {};
    EXPECT_EQ(read(pipeEnds[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    close(pipeEnds[0]);
    EXPECT_TRUE(fs::is_symlink(link));

    // A regular file open on a descriptor: the same file, written over.
    fs::path target = dir / "target";
    std::ofstream(target) << "old contents";
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    std::string named = "/proc/self/fd/" + std::to_string(fd);
    w16::AtomicFile file;
    std::string why;
    ASSERT_TRUE(file.Open(named, why)) << why;
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit(why)) << why;
    close(fd);
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(dir), 2u);
}

} // namespace
