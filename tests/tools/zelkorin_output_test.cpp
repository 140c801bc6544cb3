// How zelkorin writes its output: whole or not at all, never through a
// planted link, with the system's reason on failure, within a memory limit.
#include "zelkorin_run.h"

#include "w16/png.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using namespace zelkorin_test;

TEST(Zelkorin, FailedCommandLeavesAnExistingOutputAlone) {
    fs::path output = Scratch() / "kept.bmp";
    std::ofstream(output.string()) << "earlier";
    RunResult r = Zelkorin({"pictures/nincs.pcx", output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(output.string()), "earlier");
}

// Links planted at the output and at the temporary names of earlier
// versions lead nowhere: the file they point at stays as it was, the output
// becomes a file of its own, and no other file is left in the folder.
TEST(Zelkorin, OutputNeverFollowsALinkPlantedBesideIt) {
    for (const char* kind : {".bmp", ".png"}) {
        SCOPED_TRACE(kind);
        fs::path folder = Scratch() / (std::string("links") + kind);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::path victim = Scratch() / (std::string("victim") + kind);
        WriteFile(victim, "not to be touched");
        fs::path output = folder / (std::string("out") + kind);
        for (const std::string& name :
             {output.string(), output.string() + ".partial", output.string() + ".tmp",
              (folder / ("." + output.filename().string())).string(), output.string() + "~"})
            fs::create_symlink(victim, name);
        RunResult r = Zelkorin({"pictures/vurno.pcx", output.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(victim.string()), "not to be touched");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output)));
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            entries += entry.path() != output;
        EXPECT_EQ(entries, 4u); // the planted links that were not the output
    }
}

TEST(Zelkorin, AWriteThatFailsIsReportedWithTheSystemsReason) {
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        RunResult r = Execute("/bin/sh", {"-c", "exec '" + std::string(ZELKORIN) +
                                                    "' pictures/vurno.pcx - --format=" + format +
                                                    " >/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zelkorin: standard output: cannot be written: No space left on device\n");
    }
}

TEST(Zelkorin, OutputKeepsTheModeOfTheFileItReplaces) {
    fs::path output = Scratch() / "mode.png";
    WriteFile(output, "earlier");
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", output.string()}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A new file gets what the umask leaves of 0666.
    fs::path fresh = Scratch() / "fresh.png";
    fs::remove(fresh);
    RunResult r = Execute("/bin/sh", {"-c", "umask 027 && exec '" + std::string(ZELKORIN) +
                                                "' pictures/vurno.pcx '" + fresh.string() + "'"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A signal that ends the command while it writes takes the temporary file
// with it. The picture is large enough that its writing is seen.
class EndedBy : public ::testing::TestWithParam<int> {};

TEST_P(EndedBy, ASignalWhileWritingLeavesNoFile) {
    fs::path folder = Scratch() / ("signal" + std::to_string(GetParam()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path output = folder / "big.bmp";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(MIRVALEN_SOURCE_DIR) != 0)
            _exit(126);
        int none = open("/dev/null", O_WRONLY);
        dup2(none, 2);
        putenv(const_cast<char*>("W16_MEMORY=2048"));
        execl(ZELKORIN, ZELKORIN, "pictures/vurno.pcx", output.c_str(), "resize=9000,9000",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits for the temporary file to appear, then sends the signal. Where
    // the file system gives temporary files no name, the file is seen among
    // the command's open descriptors, inside the output's folder.
    auto temporaryOpen = [&] {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(".big.bmp.", 0) == 0)
                return true;
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code gone;
            fs::path target = fs::read_symlink(fd.path(), gone);
            if (!gone && target.parent_path() == folder)
                return true;
        }
        return false;
    };
    bool seen = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        seen = temporaryOpen();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, GetParam());
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "no temporary file was seen";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the command ended before the signal";
    EXPECT_EQ(WTERMSIG(status), GetParam());
    std::string left;
    for (const auto& entry : fs::directory_iterator(folder))
        left += " " + entry.path().filename().string();
    EXPECT_EQ(left, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBy, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

// The output costs a few rows: a 243 MB picture is written as BMP and as
// PNG within an address space that holds it once, with the program and
// its libraries, but not twice.
TEST(Zelkorin, LargeOutputStreamsWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
#endif
    for (const char* kind : {".bmp", ".png"}) {
        SCOPED_TRACE(kind);
        fs::path output = Scratch() / (std::string("large") + kind);
        RunResult r =
            Execute("/bin/sh",
                    {"-c", "ulimit -v 420000 && W16_MEMORY=300 exec '" + std::string(ZELKORIN) +
                               "' pictures/vurno.pcx '" + output.string() + "' resize=9000,9000"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string head(24, '\0');
        std::ifstream(output.string(), std::ios::binary).read(head.data(), 24);
        if (kind[1] == 'b')
            EXPECT_EQ(fs::file_size(output), 54u + 9000u * 9000u * 3u);
        else // the width and height in the header, big-endian
            EXPECT_EQ(head.substr(16, 8), Rgb({0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28}));
        fs::remove(output);
    }
    // Beyond what the host gives: a failure with a message, not an abort.
    fs::path output = Scratch() / "refused.bmp";
    RunResult r = Execute("/bin/sh", {"-c", "ulimit -v 150000 && W16_MEMORY=1024 exec '" +
                                                std::string(ZELKORIN) + "' pictures/vurno.pcx '" +
                                                output.string() + "' resize=9000,9000"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(kLowMemory + "the system gives no more memory"), std::string::npos)
        << r.err;
    EXPECT_TRUE(NothingLeftAt(output));
}

// A text chunk that claims two gigabytes in a file of 203 bytes (found by
// fuzzing): it is skipped unread, not allocated for.
TEST(Zelkorin, AChunkClaimingGigabytesTakesNoMemory) {
    // Named before the fork: the scratch folder is this process's to remove.
    const std::string output = (Scratch() / "chunk.bmp").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(MIRVALEN_SOURCE_DIR) != 0)
            _exit(126);
        int none = open("/dev/null", O_WRONLY);
        dup2(none, 2);
        execl(ZELKORIN, ZELKORIN, "fuzz/regressions/png_load/chunk-longer-than-the-file.png",
              output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "kilobytes resident at most";
}

} // namespace
