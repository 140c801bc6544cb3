// The demonstration under low memory: while the pages are shown one after
// the other (1 to 9, then back to 8 and 7), the n-th allocation, lock,
// palette creation, memory device context or device bitmap of the run
// fails, for every n that falls on a page, one run each.
//
// A clean run first gives, through the script's "counts" lines, how many
// calls of each kind were made by the end of each page, so the failed call
// of a run is known to lie in one page's visit. Within the visit, the calls
// come in the order the page is built (the load, the copy into the lower
// left record, the copy into the lower right one, the page's operations),
// then the painting of the panes; how many calls the load, a copy and the
// operations of each page make is measured in this test program by doing
// the same on the same picture. The run must then show exactly the boxes
// the failure tables give for the routine that made the call:
// - the load: the low-memory box, then "Hiba a file betöltésénél!" (but a
//   failure inside the palette import of the 8-bit picture shows the
//   low-memory box alone and the page is built all the same);
// - a copy: the low-memory box, then one more for every operation of the
//   page on that record, since each finds no pixel block to lock;
// - an operation: the low-memory box;
// - the painting: no box at all (the pane stays unpainted);
// and no other box anywhere but the closing question. The records stay
// usable: each run goes on to the next page, which must hold as many
// blocks, locks and GDI objects as in the clean run, show the same text and
// look exactly the same; and the program ends with code 0 and nothing left
// over.
//
// The regular form fails every call of the building of each page and the
// first call of its painting; with MIRVALEN_RELIABILITY=full every call.
#include "tests/reliability/failure_sweep.h"

#include "image/loader.h"
#include "tests/shell/demo_pages.h"
#include "tools/operations.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using reliability::Box;
using reliability::Boxes;
using shelltest::TraceLine;

namespace {

constexpr reliability::SweptCall kCalls[] = {
    {w16::FailCall::GlobalAlloc, "GlobalAlloc"},
    {w16::FailCall::GlobalLock, "GlobalLock"},
    {w16::FailCall::CreatePalette, "CreatePalette"},
    {w16::FailCall::CreateCompatibleDC, "CreateCompatibleDC"},
    {w16::FailCall::CreateDIBitmap, "CreateDIBitmap"},
};
constexpr std::size_t kKinds = std::size(kCalls);
using Counts = std::array<long, kKinds>;

// The pages in the order the script shows them; the last visit only shows
// that the one before it left the records usable.
constexpr int kVisits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7};
constexpr int kSweptVisits = int(std::size(kVisits)) - 1;

bool FullForm() {
    const char* form = std::getenv("MIRVALEN_RELIABILITY");
    return form != nullptr && std::strcmp(form, "full") == 0;
}

Counts CallsSinceReset() {
    Counts c{};
    for (std::size_t k = 0; k < kKinds; ++k)
        c[k] = long(w16::CallCount(kCalls[k].call));
    return c;
}

Counts Plus(Counts a, const Counts& b) {
    for (std::size_t k = 0; k < kKinds; ++k)
        a[k] += b[k];
    return a;
}

// ---------------------------------------------------------------- stages

struct PageStages {
    Counts load{}, copy{}, operations{};
    std::size_t firstSteps = 0, secondSteps = 0;
    bool eightBit = false;
};

void Apply(const std::vector<std::string>& operations, ImageRecord& image) {
    for (const std::string& op : operations) {
        std::string error;
        EXPECT_TRUE(ApplyOperationArgument(mainWindow, op.c_str(), image, error)) << error;
    }
}

// Builds the page's records as the page does, counting the calls of each
// stage.
PageStages MeasurePage(const shelltest::PageExpectation& page, const std::string& pictures) {
    PageStages s;
    ReleaseImages();
    std::snprintf(sourceImage.filePath, IMAGE_PATH_CHARS, "%s/%s", pictures.c_str(), page.file);
    sourceImage.fileKind = FILE_KIND_PCX;
    w16::ResetFailures();
    EXPECT_TRUE(LoadImageFile(mainWindow, sourceImage, TRUE)) << page.file;
    s.load = CallsSinceReset();
    s.eightBit = sourceImage.bitsPerPixel == 8;
    sourceImage.ownPalette = 1;
    w16::ResetFailures();
    DuplicateImage(firstResult, sourceImage);
    s.copy = CallsSinceReset();
    DuplicateImage(secondResult, sourceImage);
    EXPECT_EQ(CallsSinceReset(), Plus(s.copy, s.copy)) << "two copies differ";
    w16::ResetFailures();
    Apply(page.source.operations, sourceImage);
    Apply(page.first.operations, firstResult);
    Apply(page.second.operations, secondResult);
    s.operations = CallsSinceReset();
    s.firstSteps = page.first.operations.size();
    s.secondSteps = page.second.operations.size();
    ReleaseImages();
    w16::ResetFailures();
    return s;
}

long Build(const PageStages& s, std::size_t k) {
    return s.load[k] + 2 * s.copy[k] + s.operations[k];
}

// The boxes that the failure of the i-th call of kind k within the visit of
// a page gives.
Boxes Expected(const PageStages& s, std::size_t k, long i) {
    const w16::FailCall call = kCalls[k].call;
    long end = s.load[k];
    if (i <= end) {
        // The 8-bit picture's palette import: the second block and lock
        // (after the colour table's) and the palette itself.
        const bool inImport =
            s.eightBit &&
            (call == w16::FailCall::CreatePalette ||
             ((call == w16::FailCall::GlobalAlloc || call == w16::FailCall::GlobalLock) && i == 2));
        if (inImport)
            return {Box::OutOfMemory};
        return {Box::OutOfMemory, Box::LoadFailure};
    }
    for (std::size_t steps : {s.firstSteps, s.secondSteps}) {
        end += s.copy[k];
        if (i <= end)
            return Boxes(1 + steps, Box::OutOfMemory);
    }
    end += s.operations[k];
    if (i <= end)
        return {Box::OutOfMemory};
    return {}; // painting
}

// ---------------------------------------------------------------- runs

// Shows the visits up to and including `last`, with a screenshot after each
// visit that `shots` names, then closes the program. answers[v] boxes are
// answered during visit v.
std::vector<std::string> Script(std::size_t last, const std::vector<std::size_t>& answers,
                                bool shotEveryVisit) {
    const shelltest::Layout& l = shelltest::DefaultLayout();
    std::vector<std::string> script;
    for (std::size_t v = 0; v <= last; ++v) {
        if (v > 0) {
            const bool forward = kVisits[v] > kVisits[v - 1];
            script.push_back(shelltest::Click(forward ? l.NextX() : l.PreviousX(), l.ButtonY()));
        }
        for (std::size_t a = 0; a < answers[v]; ++a)
            script.push_back("key enter");
        script.push_back("idle");
        script.push_back("counts");
        if (shotEveryVisit || v == last)
            script.push_back("shot {dir}/visit" + std::to_string(v) + ".png");
    }
    return shelltest::WithClose(script);
}

// The "counts" lines of a run, one per visit.
std::vector<TraceLine> CountsLines(const shelltest::RunResult& run) {
    return run.Events("counts");
}

// The visit during which trace line `at` was written: the number of
// "counts" lines before it.
std::size_t VisitOf(const shelltest::RunResult& run, std::size_t at) {
    std::size_t visit = 0;
    for (std::size_t i = 0; i < at && i < run.trace.size(); ++i)
        visit += run.trace[i].event == "counts" ? 1 : 0;
    return visit;
}

// The boxes shown during each visit, and (last) after the last "counts"
// line.
std::vector<Boxes> BoxesByVisit(const shelltest::RunResult& run) {
    std::vector<Boxes> byVisit(run.Events("counts").size() + 1);
    std::size_t visit = 0;
    for (const TraceLine& t : run.trace) {
        if (t.event == "counts")
            ++visit;
        else if (t.event == "messagebox")
            byVisit[std::min(visit, byVisit.size() - 1)].push_back(reliability::Classify(t));
    }
    return byVisit;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CleanRun {
    std::string pictures;
    std::map<int, PageStages> stages;
    std::vector<Counts> callsAfter; // cumulative, per visit
    std::vector<TraceLine> counts;
    std::vector<std::string> shots; // per visit
    std::vector<std::string> texts;
};

// Once per test program: the stages of every page and the clean run.
const CleanRun& Clean() {
    static std::unique_ptr<CleanRun> clean = [] {
        auto c = std::make_unique<CleanRun>();
        c->pictures = shelltest::NewDirectory("sweep-pictures");
        shelltest::CopyPictures(c->pictures);
        w16::SetMessageBoxHandler([](const w16::MessageBoxRequest&) { return int16_t(IDOK); });
        w16::ResetMessageBoxCount();
        for (const shelltest::PageExpectation& page : shelltest::Pages())
            c->stages[page.page] = MeasurePage(page, c->pictures);
        EXPECT_EQ(w16::MessageBoxCount(), 0u) << "measuring the pages showed a box";
        w16::SetMessageBoxHandler({});

        shelltest::RunOptions options;
        options.workDir = c->pictures;
        options.script =
            Script(std::size(kVisits) - 1, std::vector<std::size_t>(std::size(kVisits), 0), true);
        shelltest::RunResult run = shelltest::RunMirvalen(options);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_TRUE(reliability::Failures(run.trace).empty());
        c->counts = CountsLines(run);
        EXPECT_EQ(c->counts.size(), std::size(kVisits)) << run.TraceText();
        for (const TraceLine& line : c->counts) {
            Counts calls{};
            for (std::size_t k = 0; k < kKinds; ++k)
                calls[k] = line.Num(kCalls[k].name);
            c->callsAfter.push_back(calls);
        }
        for (std::size_t v = 0; v < std::size(kVisits); ++v)
            c->shots.push_back(ReadBytes(run.dir + "/visit" + std::to_string(v) + ".png"));
        c->texts = shelltest::PageTextsShown(run);
        fs::remove_all(run.dir);
        return c;
    }();
    return *clean;
}

struct Shard {
    std::size_t kind;
    int visit;
};

void PrintTo(const Shard& s, std::ostream* os) {
    *os << kCalls[s.kind].name << " on visit " << s.visit + 1;
}

class PageSweep : public ::testing::TestWithParam<Shard> {};

TEST_P(PageSweep, EveryFailureShowsItsBoxesAndLeavesTheNextPageWorking) {
    const std::size_t k = GetParam().kind;
    const int visit = GetParam().visit;
    const CleanRun& clean = Clean();
    ASSERT_EQ(clean.callsAfter.size(), std::size(kVisits));
    const int page = kVisits[visit];
    const PageStages& stages = clean.stages.at(page);
    const long before = visit == 0 ? 0 : clean.callsAfter[visit - 1][k];
    const long calls = clean.callsAfter[visit][k] - before;
    ASSERT_GE(calls, Build(stages, k)) << "the page made fewer calls than building it takes";

    std::vector<long> chosen;
    for (long i = 1; i <= calls; ++i)
        if (FullForm() || i <= Build(stages, k) + 1)
            chosen.push_back(i);

    std::printf("sweep: %s on visit %d (page %d): %ld calls (ordinals %ld to %ld), %ld of them "
                "to build the page; %zu runs (%s form)\n",
                kCalls[k].name, visit + 1, page, calls, before + 1, before + calls,
                Build(stages, k), chosen.size(), FullForm() ? "full" : "regular");
    for (long i : chosen) {
        const long n = before + i;
        const Boxes expected = Expected(stages, k, i);
        SCOPED_TRACE(std::string(kCalls[k].name) + ":" + std::to_string(n) + ", call " +
                     std::to_string(i) + " of page " + std::to_string(page) + "'s visit (" +
                     std::to_string(Build(stages, k)) + " to build it)");
        std::vector<std::size_t> answers(std::size(kVisits), 0);
        answers[std::size_t(visit)] = expected.size();

        shelltest::RunOptions options;
        options.workDir = clean.pictures;
        options.env["W16_FAIL"] = std::string(kCalls[k].name) + ":" + std::to_string(n);
        // The run ends with the page after the failing one.
        const std::size_t last = std::size_t(visit) + 1;
        options.script = Script(last, answers, false);
        shelltest::RunResult run = shelltest::RunMirvalen(options);

        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const std::vector<TraceLine> failures = reliability::Failures(run.trace);
        ASSERT_EQ(failures.size(), 1u) << "the trace names no failed call\n" << run.TraceText();
        EXPECT_EQ(failures[0].Text("call"), kCalls[k].name);
        EXPECT_EQ(failures[0].Num("ordinal"), n);
        const std::size_t at = reliability::FirstFailure(run.trace);
        EXPECT_EQ(VisitOf(run, at), std::size_t(visit)) << "the call failed on another page";

        const std::vector<Boxes> boxes = BoxesByVisit(run);
        for (std::size_t v = 0; v <= last; ++v)
            EXPECT_EQ(reliability::Describe(boxes[v]),
                      reliability::Describe(v == std::size_t(visit) ? expected : Boxes{}))
                << "visit " << v << " (page " << kVisits[v] << ")";
        EXPECT_EQ(reliability::Describe(boxes[last + 1]),
                  reliability::Describe({Box::ExitQuestion}));

        // The next page holds what it holds in the clean run, and looks the same.
        const std::vector<TraceLine> counts = CountsLines(run);
        ASSERT_EQ(counts.size(), last + 1) << run.TraceText();
        for (const char* key : {"blocks", "locked", "gdiObjects"})
            EXPECT_EQ(counts[last].Num(key), clean.counts[last].Num(key))
                << key << " after the next page";
        const std::vector<std::string> texts = shelltest::PageTextsShown(run);
        EXPECT_TRUE(texts.size() == last + 1 &&
                    std::equal(texts.begin(), texts.end(), clean.texts.begin()))
            << "the page texts differ from the clean run";
        EXPECT_TRUE(ReadBytes(run.dir + "/visit" + std::to_string(last) + ".png") ==
                    clean.shots[last])
            << "the next page looks different from the clean run";
        const std::vector<TraceLine> exits = run.Events("exit");
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(exits[0].Num("blocks"), 0);
        EXPECT_EQ(exits[0].Num("locked"), 0);
        EXPECT_EQ(exits[0].Num("gdiObjects"), 0);
        if (!HasFailure())
            fs::remove_all(run.dir);
    }
}

std::vector<Shard> AllShards() {
    std::vector<Shard> shards;
    for (std::size_t k = 0; k < kKinds; ++k)
        for (int v = 0; v < kSweptVisits; ++v)
            shards.push_back({k, v});
    return shards;
}

INSTANTIATE_TEST_SUITE_P(Visits, PageSweep, ::testing::ValuesIn(AllShards()),
                         [](const ::testing::TestParamInfo<Shard>& p) {
                             return std::string(kCalls[p.param.kind].name) + "_Visit" +
                                    std::to_string(p.param.visit + 1) + "_Page" +
                                    std::to_string(kVisits[p.param.visit]);
                         });

} // namespace
