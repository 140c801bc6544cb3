// The help viewer run headless on help files written here: the search list,
// the history, the browse buttons, scrolling by whole lines, and one viewer
// for a whole desktop, reached by a second WinHelp call and closed by
// HELP_QUIT. Everything is read from the traces and the screenshots.
#include "gdi/font.h"
#include "help/help_file.h"
#include "help/topic_layout.h"
#include "support/program_run.h"
#include "user/metrics.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TraceLine;

const std::string kViewer = std::string(W16_HELP_DIR) + "/w16help";

// Topics a, b, c in a browse sequence, keywords that name one topic or
// two, and links from the contents.
const char kFile[] = "W16HELP 1\n"
                     "title: Próba\n"
                     "browse: a b c\n"
                     "= start Tartalom\n"
                     "keywords: kezdet\n"
                     "{a|Alma}, {b|Barack}, {c|Citrom}.\n"
                     "= a Alma\n"
                     "keywords: gyümölcs; piros\n"
                     "Az alma.\n"
                     "= b Barack\n"
                     "keywords: gyümölcs; zamatos\n"
                     "A barack.\n"
                     "= c Citrom\n"
                     "keywords: savanyú\n"
                     "A citrom.\n";

class Viewer : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testsupport::NewDirectory("viewer"); }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult Run(const std::string& text, const std::vector<std::string>& script) {
        std::ofstream(dir_ + "/proba.hlp") << text;
        RunOptions o;
        o.program = kViewer;
        o.args = {"proba.hlp"};
        o.workDir = dir_;
        o.script = script;
        return testsupport::Run(o);
    }

    static std::vector<std::string> Topics(const std::vector<TraceLine>& trace) {
        std::vector<std::string> ids;
        for (const TraceLine& t : testsupport::Events(trace, "helptopic"))
            ids.push_back(t.Text("id"));
        return ids;
    }

    // The rows and choice of the list box with this id, as last shown.
    static std::pair<std::string, long long> List(const RunResult& run, long long id) {
        std::pair<std::string, long long> out{"(never shown)", -2};
        for (const TraceLine& l : run.Events("listbox"))
            if (l.Num("id") == id)
                out = {l.Text("rows"), l.Num("selected")};
        return out;
    }

    // The middle of the bar's button with this id, for a click.
    static std::string ClickOn(const RunResult& run, long long id) {
        for (const TraceLine& c : run.Events("create"))
            if (c.Text("class") == "Button" && c.Num("id") == id) {
                std::vector<long long> r = c.Array("screen");
                return "click " + std::to_string((r[0] + r[2]) / 2) + " " +
                       std::to_string((r[1] + r[3]) / 2);
            }
        return "idle";
    }

    std::string dir_;
};

constexpr long long kWords = 102, kTopics = 103, kHistory = 101;
constexpr long long kPrevious = 6, kNext = 7;

TEST_F(Viewer, SearchSelectsAsYouTypeAndShowsTheChosenTopic) {
    // "gy" selects the keyword that two topics give; Tab to the topics
    // list, Down to the second, Enter shows it.
    RunResult run = Run(kFile, {"idle", "key alt+k", "idle", "key g", "key y", "idle", "key tab",
                                "key tab", "key down", "key enter", "idle", "key esc"});
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    std::vector<std::string> words;
    for (const TraceLine& l : run.Events("listbox"))
        if (l.Num("id") == kWords)
            words.push_back(l.Text("rows"));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], "Alma|Barack|Citrom|gyümölcs|kezdet|piros|savanyú|Tartalom|zamatos")
        << "titles and keywords, in alphabetical order";
    // As typed: "g" and "gy" both select gyümölcs.
    std::vector<long long> chosen;
    for (const TraceLine& l : run.Events("listbox"))
        if (l.Num("id") == kWords)
            chosen.push_back(l.Num("selected"));
    EXPECT_EQ(chosen, (std::vector<long long>{0, 3, 3}));
    EXPECT_EQ(List(run, kTopics).first, "Alma|Barack");
    EXPECT_EQ(Topics(run.trace), (std::vector<std::string>{"start", "b"}));
}

TEST_F(Viewer, HistoryListsTheTopicsVisitedNewestFirstAndGoesBackToOne) {
    // start, then a through its link, then >> to b; the history opens on
    // the topic before the one shown (Alma), and Enter shows it again.
    RunResult first = Run(kFile, {"idle", "key esc"});
    std::string next = ClickOn(first, kNext);
    RunResult run = Run(kFile, {"idle", "key tab", "key enter", "idle", next, "idle", "key alt+e",
                                "idle", "key enter", "idle", "key esc"});
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    EXPECT_EQ(List(run, kHistory).first, "Barack|Alma|Tartalom");
    EXPECT_EQ(Topics(run.trace), (std::vector<std::string>{"start", "a", "b", "a"}));
}

TEST_F(Viewer, BrowseButtonsStepThroughTheSequenceAndGrayAtItsEnds) {
    RunResult first = Run(kFile, {"idle", "key esc"});
    std::string previous = ClickOn(first, kPrevious), next = ClickOn(first, kNext);
    // From the contents (outside the sequence) to a, then >> twice to c,
    // where >> grays and gives the focus up, and << back to b.
    RunResult run = Run(kFile, {"idle", "key tab", "key enter", "idle", next, "idle", next, "idle",
                                previous, "idle", "key esc"});
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    EXPECT_EQ(Topics(run.trace), (std::vector<std::string>{"start", "a", "b", "c", "b"}));
    std::vector<std::string> states;
    for (const TraceLine& b : run.Events("helpbuttons"))
        states.push_back(std::to_string(b.Num("previous")) + std::to_string(b.Num("next")));
    EXPECT_EQ(states, (std::vector<std::string>{"00", "01", "11", "10", "11"}));
    // The focus leaves >> when it grays at c: the next focus after that is
    // another window's.
    bool grayed = false, left = false;
    for (const TraceLine& l : run.trace) {
        if (l.event == "helpbuttons" && l.Num("next") == 0 && l.Num("previous") == 1)
            grayed = true;
        else if (grayed && l.event == "focus") {
            left = l.Num("id") != kNext;
            break;
        }
    }
    EXPECT_TRUE(left) << "the focus stayed on the grayed >>";

    // A file without a browse sequence has no browse buttons.
    RunResult plain = Run("W16HELP 1\n= a A\nx\n", {"idle", "key esc"});
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    ASSERT_FALSE(plain.Events("helpbuttons").empty());
    EXPECT_EQ(plain.Events("helpbuttons").back().Num("browse"), 0);
    long long nextShown = -1;
    for (const TraceLine& s : plain.Events("show"))
        if (s.Num("id") == kNext)
            nextShown = s.Num("visible");
    EXPECT_EQ(nextShown, 0) << ">> is hidden";
}

TEST_F(Viewer, PageDownShowsWholeLinesAndStartsWithTheOneThatDidNotFit) {
    // Sixty short paragraphs: lines half a line apart from each other's
    // grid, so a scroll by pixels would cut one.
    std::string text = "W16HELP 1\n= long Hosszú\n";
    for (int i = 0; i < 60; ++i)
        text += "Bekezdés " + std::to_string(i) + ".\n\n";
    RunResult run = Run(text, {"idle", "key pagedown", "idle", "shot {dir}/page.png",
                               "key pagedown", "idle", "key pageup", "idle", "key esc"});
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    std::vector<TraceLine> scrolls = run.Events("helpscroll");
    ASSERT_EQ(scrolls.size(), 4u) << run.TraceText();
    EXPECT_EQ(scrolls[1].Num("first"), scrolls[0].Num("last") + 1)
        << "the first line of the next page is the one that did not show whole";
    EXPECT_EQ(scrolls[2].Num("first"), scrolls[1].Num("last") + 1);
    EXPECT_EQ(scrolls[3].Num("top"), scrolls[1].Num("top")) << "Page Up returns";

    // Where the last whole line ends, the pane below it is blank.
    std::vector<long long> pane;
    for (const TraceLine& c : run.Events("create"))
        if (c.Text("class") == "W16HelpText")
            pane = c.Array("screen");
    ASSERT_EQ(pane.size(), 4u);
    w16::help::HelpFile file;
    w16::help::ParseError error;
    ASSERT_TRUE(w16::help::ParseHelp(text, file, error));
    constexpr int kBorder = 1, kMargin = 8, kLine = w16::gdi::kSystemFont.height;
    int width =
        int(pane[2] - pane[0]) - 2 * kBorder - w16::user::metrics::kScrollWidth - 2 * kMargin;
    w16::help::TopicLayout layout = w16::help::LayOut(
        file.Contents(), width, kLine, [](std::string_view s) { return w16::gdi::TextWidth(s); });
    int top = layout.lines[std::size_t(scrolls[1].Num("first"))];
    EXPECT_EQ(top, scrolls[1].Num("top")) << "the view starts at a line's top";
    int lastBottom = layout.lines[std::size_t(scrolls[1].Num("last"))] + kLine - top;
    testsupport::Shot shot;
    ASSERT_TRUE(shot.Read(run.File("page.png")));
    int left = int(pane[0]) + kBorder,
        right = int(pane[2]) - kBorder - w16::user::metrics::kScrollWidth;
    int textTop = int(pane[1]) + kBorder + kMargin;
    int bottom = int(pane[3]) - kBorder;
    unsigned white = shot.Pixel(left + 1, bottom - 1);
    for (int y = textTop + lastBottom; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            ASSERT_EQ(shot.Pixel(x, y), white) << "a cut line at " << x << "," << y;
    // And the first line right below the top margin is drawn.
    bool ink = false;
    for (int y = textTop; y < textTop + kLine && !ink; ++y)
        for (int x = left; x < right && !ink; ++x)
            ink = shot.Pixel(x, y) != white;
    EXPECT_TRUE(ink);
}

// ---------------------------------------------------- one viewer a desktop

TEST(OneViewer, ASecondCallShowsItsTopicInTheRunningViewerAndHelpQuitClosesIt) {
    std::string dir = testsupport::NewDirectory("one-viewer");
    std::string desktop = "help-" + std::to_string(::getpid());
    {
        // The viewer follows a link and opens its search, then waits while
        // the program calls again; the request closes the search and shows
        // the contents. The program's HELP_QUIT ends the viewer during its
        // wait; without it the wait would run out (exit code 3).
        std::ofstream s(dir + "/viewer.txt");
        for (const char* line : {"idle", "key tab", "key enter", "idle", "key alt+k", "idle"})
            s << line << "\n";
        s << "await 30000 trace " << dir << "/viewer.jsonl \"command\":\"quit\"\n";
    }
    // The program calls again once the viewer shows its search, and asks it
    // to quit once it has handled the second call.
    const std::string viewerTrace = dir + "/viewer.jsonl";
    RunOptions program;
    program.program = W16_EXAMPLE;
    program.script = {"idle",
                      "key alt+p",
                      "key h",
                      "idle",
                      "await 30000 trace " + viewerTrace + " \"text\":\"Keresés\"",
                      "key alt+p",
                      "key h",
                      "idle",
                      "await 30000 trace " + viewerTrace + " \"command\":\"helponhelp\"",
                      "key alt+p",
                      "key b",
                      "idle",
                      "key alt+f4",
                      "key enter"};
    program.env = {{"W16_DESKTOP", desktop},
                   {"W16_HELP_SCRIPT", dir + "/viewer.txt"},
                   {"W16_HELP_TRACE", dir + "/viewer.jsonl"}};
    RunResult run = testsupport::Run(program);
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    std::vector<TraceLine> calls = run.Events("winhelp");
    ASSERT_EQ(calls.size(), 3u) << run.TraceText();
    EXPECT_EQ(calls[0].Num("started"), 1);
    EXPECT_EQ(calls[1].Num("started"), 0) << "a second viewer was started";
    EXPECT_EQ(calls[1].Num("reused"), 1);
    EXPECT_EQ(calls[2].Num("command"), HELP_QUIT);
    EXPECT_EQ(calls[2].Num("reused"), 1);

    std::vector<TraceLine> viewer = testsupport::WaitForEvent(dir + "/viewer.jsonl", "exit", 30);
    EXPECT_EQ(testsupport::Events(viewer, "helpfile").size(), 1u) << "one viewer";
    std::vector<std::string> topics;
    for (const TraceLine& t : testsupport::Events(viewer, "helptopic"))
        topics.push_back(t.Text("id"));
    EXPECT_EQ(topics, (std::vector<std::string>{"contents", "window", "contents"}));
    std::vector<std::string> requests;
    for (const TraceLine& r : testsupport::Events(viewer, "helprequest"))
        requests.push_back(r.Text("command"));
    EXPECT_EQ(requests, (std::vector<std::string>{"helponhelp", "quit"}));
    bool searchClosed = false;
    for (const TraceLine& d : testsupport::Events(viewer, "destroy"))
        searchClosed = searchClosed || d.Text("text") == "Keresés";
    EXPECT_TRUE(searchClosed) << "the request closed the open search";
    ASSERT_FALSE(testsupport::Events(viewer, "exit").empty());
    EXPECT_EQ(testsupport::Events(viewer, "exit").back().Num("code"), 0) << "HELP_QUIT closed it";

    // Once it has gone, the next call starts a viewer again.
    {
        std::ofstream s(dir + "/viewer.txt");
        s << "idle\nkey esc\n";
    }
    fs::remove(dir + "/viewer.jsonl");
    program.script = {"idle", "key alt+p", "key h", "idle", "key alt+f4", "key enter"};
    RunResult again = testsupport::Run(program);
    ASSERT_EQ(again.exitCode, 0) << again.errors;
    ASSERT_EQ(again.Events("winhelp").size(), 1u);
    EXPECT_EQ(again.Events("winhelp")[0].Num("started"), 1);
    testsupport::WaitForEvent(dir + "/viewer.jsonl", "exit", 30);
    fs::remove_all(dir);
}

} // namespace
