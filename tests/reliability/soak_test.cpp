// The demonstration kept open: the nine pages forward and back, round after
// round, headless. After the last round the live blocks, locked blocks and
// GDI objects are exactly as many as after the first, and the resident
// memory of the process is within 1 MB of what it was then.
//
// Five rounds in the regular suite; MIRVALEN_SOAK_ROUNDS=N runs N, and
// MIRVALEN_RELIABILITY=full runs 1,000. Under AddressSanitizer, which keeps
// freed memory in quarantine, the resident memory says nothing about leaks
// and is only reported.
#include "tests/reliability/failure_sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kRegularRounds = 5;
constexpr long kFullRounds = 1000;
constexpr long long kResidentSlackKB = 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

long Rounds() {
    if (const char* n = std::getenv("MIRVALEN_SOAK_ROUNDS"); n != nullptr && std::atol(n) > 0)
        return std::atol(n);
    const char* form = std::getenv("MIRVALEN_RELIABILITY");
    return form != nullptr && std::strcmp(form, "full") == 0 ? kFullRounds : kRegularRounds;
}

TEST(Soak, PagesForwardAndBackLeaveNothingBehind) {
    const long rounds = Rounds();
    ASSERT_GE(rounds, 2);
    const shelltest::Layout& l = shelltest::DefaultLayout();
    const std::string next = shelltest::Click(l.NextX(), l.ButtonY());
    const std::string previous = shelltest::Click(l.PreviousX(), l.ButtonY());

    shelltest::RunOptions options;
    options.script.push_back("idle");
    for (long round = 1; round <= rounds; ++round) {
        for (int page = 2; page <= 9; ++page)
            options.script.insert(options.script.end(), {next, "idle"});
        for (int page = 8; page >= 1; --page)
            options.script.insert(options.script.end(), {previous, "idle"});
        if (round == 1 || round == rounds)
            options.script.push_back("counts");
    }
    options.script = shelltest::WithClose(options.script);
    // Generous: a round takes a few seconds, more under the sanitizers.
    options.timeoutSeconds = int(60 + 30 * rounds);

    const auto start = std::chrono::steady_clock::now();
    shelltest::RunResult run = shelltest::RunMirvalen(options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    ASSERT_FALSE(run.timedOut) << rounds << " rounds did not end in time";
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    reliability::Boxes boxes = reliability::BoxesFrom(run.trace);
    EXPECT_EQ(reliability::Describe(boxes),
              reliability::Describe({reliability::Box::ExitQuestion}));
    EXPECT_EQ(shelltest::PageTextsShown(run).size(), std::size_t(1 + 16 * rounds));

    const std::vector<shelltest::TraceLine> counts = run.Events("counts");
    ASSERT_EQ(counts.size(), 2u) << run.TraceText();
    const shelltest::TraceLine& first = counts[0];
    const shelltest::TraceLine& last = counts[1];
    for (const char* key : {"blocks", "locked", "gdiObjects"})
        EXPECT_EQ(last.Num(key), first.Num(key)) << key;
    const long long grown = last.Num("residentKB") - first.Num("residentKB");
    if (!kAddressSanitizer) {
        EXPECT_LE(grown, kResidentSlackKB) << "resident memory grew by " << grown << " KB";
    }

    const std::vector<shelltest::TraceLine> exits = run.Events("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].Num("blocks"), 0);
    EXPECT_EQ(exits[0].Num("locked"), 0);
    EXPECT_EQ(exits[0].Num("gdiObjects"), 0);

    std::printf("soak: %ld rounds (%ld page changes) in %.1f s; after round 1: %lld blocks, "
                "%lld locked, %lld GDI objects, %lld KB resident; after round %ld: %lld blocks, "
                "%lld locked, %lld GDI objects, %lld KB resident\n",
                rounds, 16 * rounds, seconds, first.Num("blocks"), first.Num("locked"),
                first.Num("gdiObjects"), first.Num("residentKB"), rounds, last.Num("blocks"),
                last.Num("locked"), last.Num("gdiObjects"), last.Num("residentKB"));
    ::testing::Test::RecordProperty("rounds", std::to_string(rounds));
    ::testing::Test::RecordProperty("residentGrowthKB", std::to_string(grown));
}

} // namespace
