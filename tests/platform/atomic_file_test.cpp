// Files written whole or not at all: what a file that is abandoned, fails
// or is committed leaves in its folder.
#include "support/scratch.h"
#include "w16/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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

TEST(AtomicFile, CommitReplacesTheFileAndLeavesNothingElse) {
    fs::path dir = Folder("commit"), path = dir / "out.bin";
    std::ofstream(path) << "old";
    w16::AtomicFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path.string(), why)) << why;
    EXPECT_EQ(fs::path(file.TemporaryName()).parent_path(), dir);
    ASSERT_TRUE(file.Write("new bytes", 9));
    // Until the commit the old file stands.
    EXPECT_EQ(Read(path), "old");
    ASSERT_TRUE(file.Commit(why)) << why;
    EXPECT_EQ(Read(path), "new bytes");
    EXPECT_EQ(Entries(dir), 1u);
}

TEST(AtomicFile, AFileNotCommittedIsRemoved) {
    fs::path dir = Folder("abandon"), path = dir / "out.bin";
    {
        w16::AtomicFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path.string(), why)) << why;
        ASSERT_TRUE(file.Write("half", 4));
        EXPECT_EQ(Entries(dir), 1u); // the temporary file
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

TEST(AtomicFile, TheTemporaryNameIsNewEachTimeAndNeverFollowsALink) {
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
}

TEST(AtomicFile, AMissingFolderIsRefusedWithTheSystemsReason) {
    w16::AtomicFile file;
    std::string why;
    EXPECT_FALSE(file.Open("/nonexistent/folder/out.bin", why));
    EXPECT_EQ(why, "No such file or directory");
}

// A file the system stops taking bytes of (here a limit on file size, as a
// full disk would) fails and leaves the old file, whether the refused bytes
// are written while they come (the write fails) or only gathered until the
// commit (the commit fails, with the system's reason).
TEST(AtomicFile, BytesTheSystemRefusesFailTheFileAndLeaveTheOldOne) {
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
TEST(AtomicFile, ASignalTakenByAnotherThreadLeavesNoFile) {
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

} // namespace
