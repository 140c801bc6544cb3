// WinHelp starts the help viewer detached, with the file and the command,
// with the help settings in place of the program's script, trace and
// failure switch, and with no descriptor of the program's.
#include "support/scratch.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A stand-in viewer: reports its arguments, settings and open descriptors
// as one line on a FIFO, then lives on for a while after WinHelp has
// returned and reports that it still runs. Each report is one write of a
// short line, so it arrives whole.
class FakeViewer : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::NewDirectory("winhelp");
        ASSERT_FALSE(dir_.empty());
        fifo_ = dir_ + "/events";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0) << std::strerror(errno);
        // Opened for reading and writing, so the FIFO always has a writer:
        // poll then waits for data instead of reporting the end of a viewer.
        events_ = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(events_, 0) << std::strerror(errno);
        viewer_ = dir_ + "/viewer.sh";
        std::ofstream(viewer_)
            << "#!/bin/sh\n"
               "open=\n"
               "for fd in $W16_TEST_FDS; do [ -e /proc/$$/fd/$fd ] && open=\"$open $fd\"; done\n"
               "line=started\n"
               "for a in \"$@\"; do line=\"$line|$a\"; done\n"
               "line=\"$line|script=${W16_SCRIPT-none}|trace=${W16_TRACE-none}\"\n"
               "line=\"$line|fail=${W16_FAIL-none}|viewer=${W16_HELP_VIEWER-none}|open=$open\"\n"
               "echo \"$line\" > '"
            << fifo_
            << "'\n"
               "sleep 1\n"
               "echo alive > '"
            << fifo_ << "'\n";
        ::chmod(viewer_.c_str(), 0755);
        ::setenv("W16_HELP_VIEWER", viewer_.c_str(), 1);
        // The program's own settings, which the viewer must not get.
        ::setenv("W16_SCRIPT", (dir_ + "/program.script").c_str(), 1);
        ::setenv("W16_TRACE", (dir_ + "/program.trace").c_str(), 1);
        ::setenv("W16_FAIL", "DialogBox:1000", 1);
        ::unsetenv("W16_HELP_SCRIPT");
        ::unsetenv("W16_HELP_TRACE");
        ::unsetenv("W16_HELP_FAIL");
        ::unsetenv("W16_TEST_FDS");
    }
    void TearDown() override {
        for (const char* v : {"W16_HELP_VIEWER", "W16_SCRIPT", "W16_TRACE", "W16_FAIL",
                              "W16_HELP_SCRIPT", "W16_HELP_TRACE", "W16_HELP_FAIL", "W16_TEST_FDS"})
            ::unsetenv(v);
        if (events_ >= 0)
            ::close(events_);
        std::filesystem::remove_all(dir_);
    }

    // The next line the viewer reports, waited for with a generous deadline.
    std::string NextEvent(int seconds = 30) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (true) {
            std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "(nothing reported)";
            pollfd p{events_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[4096];
            ssize_t n = ::read(events_, buf, sizeof buf);
            if (n > 0)
                pending_.append(buf, std::size_t(n));
        }
    }

    static std::string ProgramFolder() {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string p(buf, n > 0 ? std::size_t(n) : 0);
        return p.substr(0, p.rfind('/'));
    }

    // The descriptor of this process open on a file whose name holds part.
    static int DescriptorOf(const std::string& part) {
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            std::string target = std::filesystem::read_symlink(e.path(), ec).string();
            if (!ec && target.find(part) != std::string::npos)
                return std::stoi(e.path().filename().string());
        }
        return -1;
    }

    std::string dir_;
    std::string fifo_;
    std::string viewer_;
    int events_ = -1;
    std::string pending_;
};

TEST_F(FakeViewer, HelpOnHelpStartsTheViewerWithoutTheProgramsScriptTraceOrFailures) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WinHelp(0, "winhelp.hlp", HELP_HELPONHELP, 0), TRUE);
    auto returned = std::chrono::steady_clock::now();
    EXPECT_EQ(NextEvent(),
              "started|winhelp.hlp|--from|" + ProgramFolder() +
                  "|--help-on-help|script=none|trace=none|fail=none|viewer=none|open=");
    // The viewer reports that it lives on one second after its start;
    // WinHelp returned before that.
    EXPECT_EQ(NextEvent(), "alive");
    EXPECT_LT(returned - start, std::chrono::steady_clock::now() - returned)
        << "WinHelp waited for the viewer";
}

TEST_F(FakeViewer, IndexGivesTheViewerTheHelpSettingsAsItsOwnAndNoDescriptorOfTheProgram) {
    ::setenv("W16_HELP_SCRIPT", "help.script", 1);
    ::setenv("W16_HELP_TRACE", "help.trace", 1);
    ::setenv("W16_HELP_FAIL", "CreateWindow:2", 1);
    // An unknown command starts nothing, but writes the program's trace,
    // which is then open; and a descriptor opened without close-on-exec.
    EXPECT_EQ(WinHelp(0, "x.hlp", HELP_CONTEXT, 7), FALSE);
    int trace = DescriptorOf("program.trace");
    ASSERT_GE(trace, 0) << "the program's trace is not open";
    int planted = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(planted, 0);
    ::setenv("W16_TEST_FDS", (std::to_string(trace) + " " + std::to_string(planted)).c_str(), 1);
    // The name reaches the host as UTF-8.
    EXPECT_EQ(WinHelp(0, "s\xFAg\xF3.hlp", HELP_INDEX, 0), TRUE);
    // The first report is this call's: the unknown command started no viewer.
    EXPECT_EQ(NextEvent(), "started|súgó.hlp|--from|" + ProgramFolder() +
                               "|script=help.script|trace=help.trace|fail=CreateWindow:2"
                               "|viewer=none|open=");
    EXPECT_EQ(NextEvent(), "alive");
    ::close(planted);
}

} // namespace
