// W16_SCRIPT naming what is no script: a device that never ends, a FIFO no
// one writes, a file with a line longer than any command. The program stops
// at once with exit code 2 and says why, before it shows anything.
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(ScriptFile, ThatIsNoScriptStopsTheProgramAtOnceWithWhy) {
    std::string dir = testsupport::NewDirectory("script");
    std::string fifo = dir + "/script.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string longLine = dir + "/long.txt";
    std::ofstream(longLine) << "idle\n" << std::string(5000, 'k') << "\n";
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "W16_SCRIPT=/dev/zero is not a regular file"},
        {fifo, "W16_SCRIPT=" + fifo + " is not a regular file"},
        {dir, "W16_SCRIPT=" + dir + " is a directory, not a regular file"},
        {longLine, longLine + ":2: the line is longer than 4 KB, the limit for a script line"},
    };
    for (const auto& [script, says] : cases) {
        std::string output;
        auto start = std::chrono::steady_clock::now();
        int code = testsupport::RunCommand(
            {"/usr/bin/env", "W16_BACKEND=headless", "W16_SCRIPT=" + script, EXAMPLE_PROGRAM},
            &output, 20);
        EXPECT_EQ(code, 2) << script << ": " << output;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << script;
        EXPECT_NE(output.find(says), std::string::npos) << output;
    }
}

} // namespace
