// The help viewer run headless on help files written here: the search list,
// the history, the browse buttons, scrolling by whole lines, and one viewer
// for a whole desktop, reached by a second WinHelp call and closed by
// HELP_QUIT; callers that trickle, flood or stall, and viewers that do not
// answer or cannot start. Everything is read from the traces and the
// screenshots.
#include "gdi/font.h"
#include "help/help_file.h"
#include "help/topic_layout.h"
#include "help/viewer_meeting.h"
#include "support/program_run.h"
#include "user/metrics.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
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

// ------------------------------------------------ callers and deadlines

using Clock = std::chrono::steady_clock;

// A desktop of its own for a viewer run here: its base folder
// (XDG_RUNTIME_DIR) and the viewer's socket in it.
struct HelpDesktop {
    std::string dir = testsupport::NewDirectory("help-desktop");
    std::string name = "help-" + std::to_string(::getpid());
    std::string folder = dir + "/base/w16-desktops-" + std::to_string(::geteuid()) + "/" + name;
    std::string socket = folder + "/w16help.sock";

    HelpDesktop() { fs::create_directories(dir + "/base"); }
    ~HelpDesktop() { fs::remove_all(dir); }

    std::map<std::string, std::string> Env() const {
        return {{"W16_DESKTOP", name}, {"XDG_RUNTIME_DIR", dir + "/base"}};
    }
    // The viewer on this desktop showing the test's help file.
    RunOptions Viewer(const std::vector<std::string>& script) const {
        std::ofstream(dir + "/proba.hlp") << kFile;
        RunOptions o;
        o.program = kViewer;
        o.args = {"proba.hlp"};
        o.workDir = dir;
        o.env = Env();
        o.script = script;
        return o;
    }
    // Connected to the socket (not blocking); -1 when that fails.
    int Connect() const {
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (s < 0 || socket.size() >= sizeof a.sun_path)
            return -1;
        std::memcpy(a.sun_path, socket.c_str(), socket.size() + 1);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }
};

bool SendAll(int s, const std::string& bytes) {
    std::size_t done = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && Clock::now() < deadline) {
        ssize_t n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{s, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return done == bytes.size();
}

// True once the viewer has closed the connection (the end, or a reset),
// within the deadline.
bool ClosedByTheViewer(int s, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        pollfd p{s, POLLIN, 0};
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (::poll(&p, 1, std::max(left, 1)) > 0) {
            char c;
            ssize_t n = ::recv(s, &c, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
    }
    return false;
}

std::string Line(const std::string& command, const std::string& file, const std::string& cwd) {
    return w16::help::EncodeRequest(w16::help::Request{command, file, "", "", cwd});
}

size_t Count(const std::string& trace, const std::string& event) {
    return testsupport::Events(testsupport::ReadTrace(trace), event).size();
}

// A caller that sends a byte every 0.9 s, a thousand that connect and say
// nothing, one that sends a line longer than a request may be and one whose
// file name holds a NUL: the viewer drops each of them, serves a valid
// request within a second all the while, and a second viewer started
// meanwhile hands its request on at once.
TEST(OneViewer, NoCallerHoldsTheRunningViewerUp) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 1200 && files.rlim_max >= 1200) {
        files.rlim_cur = 1200;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 1200)
        GTEST_SKIP() << "a thousand callers need 1200 descriptors";
    HelpDesktop d;
    RunOptions o = d.Viewer({"idle", "wait 60000"});
    testsupport::Started viewer = testsupport::Start(o);
    ASSERT_TRUE(testsupport::WaitForTrace(viewer, "\"helptopic\"", 30));
    const std::string trace = viewer.result.File("trace.jsonl");

    // A valid request, served within a second: shown, the viewer's window
    // brought to the front.
    auto serve = [&](const char* while_) {
        size_t before = Count(trace, "helprequest");
        Clock::time_point sent = Clock::now();
        int valid = d.Connect();
        ASSERT_GE(valid, 0);
        ASSERT_TRUE(SendAll(valid, Line("index", "proba.hlp", d.dir)));
        ::close(valid);
        while (Count(trace, "helprequest") == before &&
               Clock::now() - sent < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto served = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        std::printf("a valid request %s was served in %lld ms\n", while_,
                    static_cast<long long>(served.count()));
        EXPECT_LT(served, std::chrono::seconds(1)) << while_;
    };

    // The trickle: dropped at its deadline, a second after it connected.
    std::atomic<long long> droppedAfterMs{-1};
    std::atomic<int> trickled{0};
    std::thread trickler([&] {
        int s = d.Connect();
        if (s < 0) {
            trickled = -1;
            return;
        }
        Clock::time_point connected = Clock::now();
        const std::string line = Line("index", "proba.hlp", d.dir);
        for (std::size_t i = 0; i < line.size(); ++i, ++trickled)
            if (!SendAll(s, line.substr(i, 1)) || ClosedByTheViewer(s, 900)) {
                droppedAfterMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - connected)
                        .count();
                break;
            }
        ::close(s);
        trickled = -1;
    });
    // Served once the trickle is under way.
    while (trickled == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    serve("while a caller trickles");
    trickler.join();
    std::printf("the trickling caller was dropped after %lld ms\n",
                static_cast<long long>(droppedAfterMs));
    EXPECT_GE(droppedAfterMs, w16::help::kRequestDeadlineMs - 100);
    EXPECT_LT(droppedAfterMs, w16::help::kRequestDeadlineMs + 2000);

    // The flood, a line too long, a name with a NUL.
    std::vector<int> silent;
    for (int i = 0; i < 1000; ++i)
        if (int s = d.Connect(); s >= 0)
            silent.push_back(s);
    EXPECT_EQ(silent.size(), 1000u) << "the viewer's queue of callers filled";
    int longer = d.Connect();
    ASSERT_GE(longer, 0);
    SendAll(longer, std::string(w16::help::kLongestRequest + 10, 'x'));
    int nul = d.Connect();
    ASSERT_GE(nul, 0);
    std::string withNul = Line("index", "proba.hlp", d.dir);
    withNul.insert(withNul.find("proba") + 2, 1, '\0');
    SendAll(nul, withNul);
    serve("among a thousand silent callers");
    EXPECT_TRUE(ClosedByTheViewer(longer, 5000)) << "a request over the limit was kept";
    EXPECT_TRUE(ClosedByTheViewer(nul, 5000));

    // Another viewer started now finds this one and hands its request on.
    RunOptions second = o;
    second.script = {};
    second.timeoutSeconds = 20;
    Clock::time_point started = Clock::now();
    RunResult other = testsupport::Run(second);
    EXPECT_EQ(other.exitCode, 0) << other.errors << other.TraceText();
    EXPECT_EQ(other.Events("helphandedon").size(), 1u);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));

    for (int s : silent)
        ::close(s);
    ::close(longer);
    ::close(nul);

    int quit = d.Connect();
    ASSERT_GE(quit, 0);
    SendAll(quit, Line("quit", "", d.dir));
    ::close(quit);
    testsupport::Finish(viewer, 30);
    EXPECT_EQ(viewer.result.exitCode, 0) << viewer.result.errors;
    // The valid requests (this test's two and the second viewer's) and the
    // quit, and nothing of the NUL, the long line or the trickle.
    std::vector<std::string> requests;
    for (const TraceLine& r : viewer.result.Events("helprequest"))
        requests.push_back(r.Text("command") + " " + r.Text("file"));
    EXPECT_EQ(requests, (std::vector<std::string>{"index proba.hlp", "index proba.hlp",
                                                  "index proba.hlp", "quit "}));
    EXPECT_FALSE(fs::exists(d.socket)) << "the viewer left its socket";
}

// A viewer that listens but takes nobody (its queue full): the program's
// Help call gives up within the hand-over's deadline and says so in the
// box that a viewer that cannot start gets, instead of hanging.
TEST(OneViewer, ACallToAViewerThatDoesNotAnswerFailsWithItsBox) {
    HelpDesktop d;
    fs::create_directories(d.folder);
    fs::permissions(d.dir + "/base/w16-desktops-" + std::to_string(::geteuid()),
                    fs::perms::owner_all);
    fs::permissions(d.folder, fs::perms::owner_all);
    int stuck = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, d.socket.c_str(), d.socket.size() + 1);
    ASSERT_EQ(::bind(stuck, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(stuck, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        int s = d.Connect();
        if (s < 0)
            break; // the queue is full
        queued.push_back(s);
    }
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";

    RunOptions program;
    program.program = W16_EXAMPLE;
    program.env = d.Env();
    program.script = {"idle",      "key alt+p", "key h",      "idle",
                      "key enter", "idle",      "key alt+f4", "key enter"};
    program.timeoutSeconds = 30;
    Clock::time_point start = Clock::now();
    RunResult run = testsupport::Run(program);
    auto took = Clock::now() - start;
    for (int s : queued)
        ::close(s);
    ::close(stuck);
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    ASSERT_EQ(run.Events("winhelp").size(), 1u) << run.TraceText();
    EXPECT_EQ(run.Events("winhelp")[0].Num("started"), 0);
    std::vector<TraceLine> boxes = run.Events("messagebox");
    ASSERT_EQ(boxes.size(), 2u) << "this box and the question at the end" << run.TraceText();
    EXPECT_EQ(boxes[0].Text("text").rfind("A súgó nem indítható el:\n", 0), 0u)
        << boxes[0].Text("text");
    EXPECT_NE(boxes[0].Text("text").find("A futó súgó nem válaszol."), std::string::npos);
    EXPECT_LT(took, std::chrono::milliseconds(w16::help::kHandOverMs) + std::chrono::seconds(10));
}

// A viewer that is a script whose interpreter is missing: the box names
// the interpreter, not the viewer, as what cannot be found.
TEST(HelpStart, AViewerWhoseInterpreterIsMissingNamesIt) {
    std::string dir = testsupport::NewDirectory("help-interpreter");
    std::string viewer = dir + "/viewer.sh";
    std::ofstream(viewer) << "#!" << dir << "/no-such-shell -e\necho never\n";
    fs::permissions(viewer, fs::perms::owner_all);
    RunOptions program;
    program.program = W16_EXAMPLE;
    program.env = {{"W16_HELP_VIEWER", viewer}};
    program.script = {"idle",      "key alt+p", "key h",      "idle",
                      "key enter", "idle",      "key alt+f4", "key enter"};
    RunResult run = testsupport::Run(program);
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    std::vector<TraceLine> boxes = run.Events("messagebox");
    ASSERT_EQ(boxes.size(), 2u) << "this box and the question at the end" << run.TraceText();
    EXPECT_EQ(boxes[0].Text("text"), "A súgó nem indítható el:\n" + viewer +
                                         "\nA program értelmezője nem található: " + dir +
                                         "/no-such-shell");
    fs::remove_all(dir);
}

// A viewer ended by the end of its script (exit code 3) gives its place up
// all the same: no socket is left in the desktop's folder.
TEST(OneViewer, AViewerEndedByItsScriptLeavesNoSocket) {
    HelpDesktop d;
    RunOptions o = d.Viewer({"idle"});
    RunResult run = testsupport::Run(o);
    ASSERT_EQ(run.exitCode, 3) << run.errors;
    EXPECT_TRUE(fs::is_directory(d.folder));
    EXPECT_FALSE(fs::exists(d.socket));
}

// Requests as the viewer reads them: a NUL, a tab too many, an unknown
// command or a missing field make the line no request.
TEST(Requests, OnlyAWholeWellFormedLineIsARequest) {
    using w16::help::DecodeRequest;
    using w16::help::Request;
    Request r;
    ASSERT_TRUE(DecodeRequest("W16HELP\tindex\ta.hlp\t/p\t/d\t/c\n", r));
    EXPECT_EQ(r.command + "|" + r.file + "|" + r.from + "|" + r.data + "|" + r.cwd,
              "index|a.hlp|/p|/d|/c");
    const std::string refused[] = {
        std::string("W16HELP\tindex\twin\0help.hlp\t/p\t/d\t/c\n", 36),
        std::string("W16HELP\tindex\ta.hlp\t/p\t/d\t/c\0\n", 30),
        "W16HELP\tindex\ta.hlp\t/p\t/d\t/c\tmore\n",
        "W16HELP\tcontext\ta.hlp\t/p\t/d\t/c\n",
        "W16HELP\tindex\ta.hlp\t/p\n",
        "W16HELQ\tindex\ta.hlp\t/p\t/d\t/c\n",
    };
    for (const std::string& line : refused)
        EXPECT_FALSE(DecodeRequest(line, r)) << testing::PrintToString(line);
    EXPECT_EQ(w16::help::EncodeRequest(Request{"index", std::string("a\0b", 3), "", "", ""}), "");
}

} // namespace
