// --into: many files at once, each in its own process.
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

TEST(Zelkorin, IntoDoesEveryFileAndReportsTheOneThatFails) {
    fs::path folder = Scratch() / "into";
    fs::remove_all(folder);
    fs::path inputs = Scratch() / "inputs";
    fs::create_directories(inputs);
    const fs::path pictures = fs::path(MIRVALEN_SOURCE_DIR) / "pictures";
    fs::copy_file(pictures / "ures.pcx", inputs / "ures.pcx", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", (inputs / "vurno.bmp").string()}).status, 0);
    ASSERT_EQ(Zelkorin({"pictures/halasz.pcx", (inputs / "halasz.png").string()}).status, 0);
    std::string bad = MakeInput("truncated.pcx");

    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(folder);
        RunResult r =
            Zelkorin({"--jobs", jobs, "--into", folder.string(), (inputs / "ures.pcx").string(),
                      bad, (inputs / "vurno.bmp").string(), (inputs / "halasz.png").string(), "--",
                      "negative", "mirror=1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zelkorin: " + bad + ": " + kLoadFailure +
                             "truncated after 131 bytes, before the last line of the picture\n"
                             "zelkorin: 1 of 4 files failed\n");
        // Each good file as the one-file command makes it; the kind is the
        // input's where it can be written, else PNG.
        for (const char* name : {"ures.png", "vurno.bmp", "halasz.png"}) {
            SCOPED_TRACE(name);
            fs::path alone = Scratch() / (std::string("alone-") + name);
            std::string stem = std::string(name).substr(0, std::string(name).find('.'));
            fs::path in = inputs / (stem == "ures"    ? "ures.pcx"
                                    : stem == "vurno" ? "vurno.bmp"
                                                      : "halasz.png");
            ASSERT_EQ(Zelkorin({in.string(), alone.string(), "negative", "mirror=1"}).status, 0);
            EXPECT_TRUE(ReadAll((folder / name).string()) == ReadAll(alone.string()));
        }
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            entries += entry.is_regular_file();
        EXPECT_EQ(entries, 3u);
    }
    // --format names the kind of every output; all done is exit 0.
    fs::remove_all(folder);
    RunResult r = Zelkorin({"--into", folder.string(), "--format=bmp",
                            (inputs / "ures.pcx").string(), (inputs / "halasz.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(folder / "ures.bmp"));
    EXPECT_TRUE(fs::exists(folder / "halasz.bmp"));
    // Two inputs of one output name: the second is refused, the first done.
    fs::remove_all(folder);
    r = Zelkorin({"--into", folder.string(), (inputs / "ures.pcx").string(),
                  (pictures / "ures.pcx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zelkorin: " + (pictures / "ures.pcx").string() + ": " +
                         (folder / "ures.png").string() + " is already the output of " +
                         (inputs / "ures.pcx").string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(folder / "ures.png"));
}

// The count of files done goes to standard error while it is a terminal
// (a pseudo-terminal made by script(1)), and nowhere otherwise.
TEST(Zelkorin, IntoShowsProgressOnlyOnATerminal) {
    if (Execute("script", {"--version"}).status != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    fs::path folder = Scratch() / "progress";
    std::string command = "'" + std::string(ZELKORIN) + "' --into '" + folder.string() +
                          "' pictures/ures.pcx pictures/vurno.pcx -- negative";
    RunResult r = Execute("script", {"-qec", command, "/dev/null"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("zelkorin: 1 of 2 done\r"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zelkorin: 2 of 2 done\r"), std::string::npos) << r.out;
    fs::remove_all(folder);
    r = Execute("/bin/sh", {"-c", command});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Two inputs that make the same output name: the first that loads takes
// it. A file that fails to load, a picture by its first bytes or not,
// leaves the name to the next.
TEST(Zelkorin, IntoGivesAnOutputNameToTheInputThatLoads) {
    const fs::path folder = Scratch() / "claims", first = Scratch() / "claims-a",
                   second = Scratch() / "claims-b";
    for (const fs::path& f : {folder, first, second})
        fs::remove_all(f);
    fs::create_directories(first);
    fs::create_directories(second);
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", (second / "photo.png").string()}).status, 0);
    const fs::path alone = Scratch() / "claims-alone.png";
    ASSERT_EQ(Zelkorin({(second / "photo.png").string(), alone.string(), "grayscale"}).status, 0);
    struct Case {
        const char* name;
        std::string bytes; // the first input's, named photo.gif
    };
    for (const Case& c : {Case{"broken GIF", "GIF89a and no more"}, Case{"no picture", "text"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        WriteFile(first / "photo.gif", c.bytes);
        RunResult r =
            Zelkorin({"--jobs", "2", "--into", folder.string(), (first / "photo.gif").string(),
                      (second / "photo.png").string(), "--", "grayscale"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find((first / "photo.gif").string() + ": " + kLoadFailure),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("1 of 2 files failed"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadAll((folder / "photo.png").string()) == ReadAll(alone.string()));
    }
    // Both load: the second is refused, and the first's output stands.
    fs::remove_all(folder);
    ASSERT_EQ(Zelkorin({"pictures/ures.pcx", (first / "photo.bmp").string()}).status, 0);
    RunResult r = Zelkorin({"--format=png", "--into", folder.string(),
                            (first / "photo.bmp").string(), (second / "photo.png").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((second / "photo.png").string() + ": " + (folder / "photo.png").string() +
                         " is already the output of " + (first / "photo.bmp").string()),
              std::string::npos)
        << r.err;
    const fs::path ures = Scratch() / "claims-ures.png";
    ASSERT_EQ(Zelkorin({(first / "photo.bmp").string(), ures.string()}).status, 0);
    EXPECT_TRUE(ReadAll((folder / "photo.png").string()) == ReadAll(ures.string()));
}

} // namespace
