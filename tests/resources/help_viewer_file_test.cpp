// The help viewer named a file that is no help file to read whole: a device
// that never ends, a FIFO no one writes. It says why at once, shows its box
// for a file it cannot open, and ends with exit code 1 when the box is
// answered, instead of filling memory or waiting for ever.
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

TEST(HelpViewerFile, ThatIsNoRegularFileIsRefusedAtOnce) {
    std::string dir = testsupport::NewDirectory("viewer-file");
    std::string fifo = dir + "/help.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir + "/script.txt") << "key enter\n";
    for (const std::string& file : {std::string("/dev/zero"), fifo}) {
        std::string output;
        auto start = std::chrono::steady_clock::now();
        int code = testsupport::RunCommand(
            {"/usr/bin/env", "W16_BACKEND=headless", "W16_SCRIPT=" + dir + "/script.txt",
             "W16_TRACE=" + dir + "/trace.jsonl", std::string(W16_HELP_DIR) + "/w16help", file},
            &output, 30);
        EXPECT_EQ(code, 1) << file << ": " << output;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << file;
        EXPECT_NE(output.find("w16help: " + file + ": the file is not a regular file"),
                  std::string::npos)
            << output;
    }
    std::string trace;
    std::ifstream in(dir + "/trace.jsonl");
    for (std::string line; std::getline(in, line);)
        trace += line + "\n";
    EXPECT_NE(trace.find("\"messagebox\""), std::string::npos) << trace;
}

} // namespace
