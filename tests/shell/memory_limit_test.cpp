// The demonstration under a limit on its address space (ulimit -v): under
// the smallest limit that holds its pages it shows all nine, and under a
// smaller one it shows its low-memory box and goes on; it never aborts.
// The smallest limit is found here by halving the range between one that
// holds nothing and one that holds everything.
#include "internal/sanitizers.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace shelltest;

const std::string kLowMemory = "Kevés a szabad memória!";

struct Outcome {
    bool ended = false;     // by itself, with exit code 0
    bool refused = false;   // the platform had no memory for itself (exit code 1, its message)
    int pages = 0;          // pages whose text was shown
    bool lowMemory = false; // the low-memory box was shown
    std::string what;       // for failure messages
};

Outcome NinePagesUnder(long kilobytes) {
    const Layout& l = DefaultLayout();
    const std::string next = Click(l.NextX(), l.ButtonY());
    RunOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\"",
                    MirvalenPath()};
    options.script.push_back("idle");
    for (int page = 2; page <= 9; ++page)
        options.script.insert(options.script.end(), {next, "idle"});
    // Each low-memory box is answered, then the program is closed.
    for (int box = 0; box < 12; ++box)
        options.script.insert(options.script.end(), {"key enter", "idle"});
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);
    Outcome o;
    o.ended = run.exitCode == 0 && !run.timedOut;
    o.refused = run.exitCode == 1 && !run.timedOut &&
                run.errors.find("w16: out of memory for the platform itself") != std::string::npos;
    o.pages = int(PageTextsShown(run).size());
    for (const TraceLine& box : MessageBoxes(run))
        o.lowMemory = o.lowMemory || box.Text("text").rfind(kLowMemory, 0) == 0;
    o.what = "under " + std::to_string(kilobytes) + " KB: exit code " +
             std::to_string(run.exitCode) + ", " + std::to_string(o.pages) + " pages\n" +
             run.errors;
    return o;
}

TEST(MemoryLimit, NinePagesUnderTheSmallestLimitAndTheLowMemoryBoxBelowIt) {
#ifdef W16_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit";
#endif
    long low = 16 * 1024, high = 4 * 1024 * 1024; // KB
    Outcome top = NinePagesUnder(high);
    ASSERT_TRUE(top.ended && top.pages >= 9 && !top.lowMemory) << top.what;
    // Every limit tried ends the program by itself: all nine pages, or a
    // low-memory box; far below, where not even the platform's screen
    // fits, the platform says so.
    while (high - low > 512) {
        long middle = (low + high) / 2;
        Outcome o = NinePagesUnder(middle);
        EXPECT_TRUE(o.ended || o.refused) << o.what;
        std::printf("%ld KB: %d pages%s, %s\n", middle, o.pages,
                    o.lowMemory ? ", low-memory box" : "",
                    o.ended     ? "ended by itself"
                    : o.refused ? "the platform had no memory for itself"
                                : "did not end by itself");
        bool all = o.ended && o.pages >= 9 && !o.lowMemory;
        if (!all && !o.refused) {
            EXPECT_TRUE(o.lowMemory) << "a page is missing without the low-memory box: " << o.what;
        }
        (all ? high : low) = middle;
    }
    std::printf("the smallest limit that holds the nine pages: about %ld KB\n", high);
    Outcome below = NinePagesUnder(low);
    EXPECT_TRUE(below.ended) << below.what;
    EXPECT_TRUE(below.lowMemory) << below.what;
    // And every megabyte below it down to where the platform cannot start:
    // the box, and the program ends by itself.
    for (long limit = low - 1024; limit > 16 * 1024; limit -= 1024) {
        Outcome o = NinePagesUnder(limit);
        if (o.refused)
            break;
        EXPECT_TRUE(o.ended && o.lowMemory) << o.what;
    }
}

} // namespace
