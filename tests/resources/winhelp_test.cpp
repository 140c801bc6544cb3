// WinHelp starts the help viewer detached, with the file and the command,
// and with the help settings in place of the program's script and trace.
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A stand-in viewer: writes its arguments and settings, then lives on for
// a while after WinHelp has returned and writes that it still runs.
class FakeViewer : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/w16_winhelp_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        viewer_ = dir_ + "/viewer.sh";
        std::ofstream(viewer_) << "#!/bin/sh\n"
                                  "out="
                               << dir_
                               << "/started\n"
                                  "for a in \"$@\"; do echo \"arg=$a\"; done > $out.part\n"
                                  "echo \"script=${W16_SCRIPT-none}\" >> $out.part\n"
                                  "echo \"trace=${W16_TRACE-none}\" >> $out.part\n"
                                  "mv $out.part $out\n"
                                  "sleep 1\n"
                                  "echo alive > "
                               << dir_ << "/alive\n";
        ::chmod(viewer_.c_str(), 0755);
        ::setenv("W16_HELP_VIEWER", viewer_.c_str(), 1);
        // The program's own settings, which the viewer must not get.
        ::setenv("W16_SCRIPT", (dir_ + "/program.script").c_str(), 1);
        ::setenv("W16_TRACE", (dir_ + "/program.trace").c_str(), 1);
        ::unsetenv("W16_HELP_SCRIPT");
        ::unsetenv("W16_HELP_TRACE");
    }
    void TearDown() override {
        ::unsetenv("W16_HELP_VIEWER");
        ::unsetenv("W16_SCRIPT");
        ::unsetenv("W16_TRACE");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // The file the viewer wrote, waited for up to five seconds.
    std::string WaitFor(const std::string& name) {
        for (int i = 0; i < 100; ++i) {
            std::ifstream in(dir_ + "/" + name);
            if (in) {
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "(never written)";
    }

    static std::string ProgramFolder() {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string p(buf, n > 0 ? std::size_t(n) : 0);
        return p.substr(0, p.rfind('/'));
    }

    std::string dir_;
    std::string viewer_;
};

TEST_F(FakeViewer, HelpOnHelpStartsTheViewerWithoutTheProgramsScriptOrTrace) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WinHelp(0, "winhelp.hlp", HELP_HELPONHELP, 0), TRUE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
        << "WinHelp waits for the viewer";
    EXPECT_EQ(WaitFor("started"), "arg=winhelp.hlp\narg=--from\narg=" + ProgramFolder() +
                                      "\narg=--help-on-help\nscript=none\ntrace=none\n");
    EXPECT_EQ(WaitFor("alive"), "alive\n") << "the viewer lives on after WinHelp returned";
}

TEST_F(FakeViewer, IndexOpensTheFileWithTheHelpSettingsAsTheViewersOwn) {
    ::setenv("W16_HELP_SCRIPT", "help.script", 1);
    ::setenv("W16_HELP_TRACE", "help.trace", 1);
    // The name reaches the host as UTF-8.
    EXPECT_EQ(WinHelp(0, "s\xFAg\xF3.hlp", HELP_INDEX, 0), TRUE);
    EXPECT_EQ(WaitFor("started"), "arg=súgó.hlp\narg=--from\narg=" + ProgramFolder() +
                                      "\nscript=help.script\ntrace=help.trace\n");
    EXPECT_EQ(WaitFor("alive"), "alive\n");
}

TEST_F(FakeViewer, NoViewerOrAnUnknownCommandStartsNothing) {
    EXPECT_EQ(WinHelp(0, "x.hlp", HELP_CONTEXT, 7), FALSE);
    ::setenv("W16_HELP_VIEWER", (dir_ + "/missing").c_str(), 1);
    EXPECT_EQ(WinHelp(0, "x.hlp", HELP_INDEX, 0), FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(::access((dir_ + "/started").c_str(), F_OK), 0);
}

} // namespace
