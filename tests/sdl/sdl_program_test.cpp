// Whole programs on the SDL backend, each on an X server of its own with no
// window manager: what the X server shows of every host window equals the
// headless screenshot of the same input, and input sent with xdotool has
// the effects that the trace and a new screenshot show.
#include "program_run.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

// After GoogleTest: X's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

namespace w16::test {
namespace {

using shelltest::RunOptions;
using shelltest::RunResult;
using shelltest::ScreenRect;
using shelltest::Shot;
using shelltest::Started;
using shelltest::TraceLine;

// Xlib's handler before the tests' own, for every error but BadWindow.
XErrorHandler otherXErrors = nullptr;

// A window that XQueryTree listed may be gone by the time it is asked
// about, when the program closes it in between: the question then fails
// and the window is skipped, where Xlib's default handler would end the
// test's process.
int IgnoreVanishedWindows(::Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow)
        return 0;
    return otherXErrors != nullptr ? otherXErrors(display, error) : 0;
}

struct HostRect {
    int left, top, right, bottom;
    bool operator==(const HostRect&) const = default;
    bool operator<(const HostRect& o) const {
        return std::tie(left, top, right, bottom) < std::tie(o.left, o.top, o.right, o.bottom);
    }
};

std::string Describe(const std::vector<HostRect>& rects) {
    std::string s;
    for (const HostRect& r : rects)
        s += " [" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
             std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
    return s.empty() ? " none" : s;
}

// The running program's trace as far as it is written.
std::vector<TraceLine> TraceNow(const Started& run) {
    std::vector<TraceLine> lines;
    std::ifstream in(run.result.dir + "/trace.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        TraceLine t;
        if (shelltest::ParseTraceLine(line, t))
            lines.push_back(t);
    }
    return lines;
}

// The screen rectangles of the top-level windows that the trace leaves
// shown (visible and not minimized), times the scale.
std::vector<HostRect> ShownTopLevels(const std::vector<TraceLine>& trace, int scale) {
    std::map<long long, std::pair<HostRect, bool>> windows;
    for (const TraceLine& t : trace) {
        if (!t.Has("window") || !t.Has("parent") || t.Num("parent") != 0)
            continue;
        if (t.event == "destroy") {
            windows.erase(t.Num("window"));
            continue;
        }
        std::vector<long long> a = t.Array("screen");
        if (a.size() != 4 || !t.Has("visible"))
            continue;
        HostRect r{int(a[0]) * scale, int(a[1]) * scale, int(a[2]) * scale, int(a[3]) * scale};
        windows[t.Num("window")] = {r, t.Num("visible") == 1 && t.Num("minimized", 0) == 0};
    }
    std::vector<HostRect> shown;
    for (auto& [w, state] : windows)
        if (state.second)
            shown.push_back(state.first);
    std::sort(shown.begin(), shown.end());
    return shown;
}

// The events by which a person sees a program's effects: texts set, menu
// commands, message boxes and their answers.
std::vector<std::string> Effects(const std::vector<TraceLine>& trace) {
    std::vector<std::string> effects;
    for (const TraceLine& t : trace)
        if (t.event == "settext" || t.event == "menu" || t.event == "messagebox")
            effects.push_back(t.event + " " + std::to_string(t.Num("id", 0)) + " " +
                              t.Text("text") + " " + std::to_string(t.Num("answer", 0)));
    return effects;
}

class SdlProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start()) << server_.Error();
        ::setenv("DISPLAY", server_.Name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        x_ = XOpenDisplay(server_.Name().c_str());
        ASSERT_NE(x_, nullptr);
        otherXErrors = XSetErrorHandler(IgnoreVanishedWindows);
    }
    void TearDown() override {
        if (running_) {
            shelltest::Finish(sdl_, 2);
            running_ = false;
        }
        if (x_) {
            XCloseDisplay(x_);
            XSetErrorHandler(otherXErrors);
        }
        server_.Stop();
    }

    void StartOnSdl(const std::string& program, int scale, const std::string& workDir = "",
                    const std::map<std::string, std::string>& env = {}) {
        RunOptions o;
        o.program = program;
        o.workDir = workDir;
        o.env = env;
        o.env.insert({{"W16_BACKEND", "sdl"},
                      {"DISPLAY", server_.Name()},
                      {"W16_SCALE", std::to_string(scale)}});
        sdl_ = shelltest::StartMirvalen(o);
        running_ = true;
        scale_ = scale;
    }

    // Waits for the program to end; its exit code.
    int FinishSdl(int timeoutSeconds) {
        shelltest::Finish(sdl_, timeoutSeconds);
        running_ = false;
        return sdl_.result.exitCode;
    }

    bool WaitForTrace(const std::string& text) { return shelltest::WaitForTrace(sdl_, text, 10); }

    // Waits until the trace holds `count` lines of the event for windows
    // of the class.
    bool WaitForWindows(const std::string& event, const std::string& className, int count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            int seen = 0;
            for (const TraceLine& t : TraceNow(sdl_))
                seen += t.event == event && t.Text("class") == className;
            if (seen >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // The host windows the X server shows (no window manager: the
    // children of the root window), sorted.
    std::vector<HostRect> MappedWindows() {
        std::vector<HostRect> mapped;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(x_, False);
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count))
            return mapped;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable)
                mapped.push_back(HostRect{a.x, a.y, a.x + a.width, a.y + a.height});
        }
        if (children)
            XFree(children);
        std::sort(mapped.begin(), mapped.end());
        return mapped;
    }

    // Every pixel of every shown host window equals the headless
    // screenshot's pixel under it, the headless window standing `shiftX`
    // emulated pixels left of the host's. Waits up to ten seconds for the
    // program to get there; the last screenshot stays under `name`.
    void ExpectScreenEquals(const Shot& headless, const std::string& name, int shiftX = 0) {
        std::string why;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            std::vector<HostRect> expected = ShownTopLevels(TraceNow(sdl_), scale_);
            std::vector<HostRect> mapped = MappedWindows();
            if (expected.empty() || mapped != expected) {
                why = "host windows" + Describe(mapped) + ", trace shows" + Describe(expected);
            } else {
                Picture shot;
                if (!server_.Screenshot(TempPath(name), shot)) {
                    why = "no screenshot";
                } else if (Compare(shot, headless, mapped, shiftX, why)) {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << name << ": " << why;
    }

    bool Compare(const Picture& shot, const Shot& headless, const std::vector<HostRect>& windows,
                 int shiftX, std::string& why) {
        long differ = 0, compared = 0;
        std::string first;
        for (const HostRect& r : windows) {
            for (int y = std::max(r.top, 0); y < std::min(r.bottom, shot.height); ++y) {
                for (int x = std::max(r.left, 0); x < std::min(r.right, shot.width); ++x) {
                    int ex = x / scale_ - shiftX, ey = y / scale_;
                    if (ex < 0 || ey < 0 || ex >= headless.width || ey >= headless.height)
                        continue;
                    ++compared;
                    if (shot.At(x, y) != headless.Pixel(ex, ey) && differ++ == 0) {
                        char text[120];
                        std::snprintf(text, sizeof text, "host (%d, %d) %06x, headless %06x", x, y,
                                      shot.At(x, y), headless.Pixel(ex, ey));
                        first = text;
                    }
                }
            }
        }
        if (compared > 0 && differ == 0)
            return true;
        why = std::to_string(differ) + " of " + std::to_string(compared) +
              " pixels differ; first " + first;
        return false;
    }

    // xdotool with emulated screen coordinates turned into host ones (the
    // middle of the host pixels of the emulated one).
    std::string At(int x, int y) const {
        return std::to_string(x * scale_ + scale_ / 2) + " " +
               std::to_string(y * scale_ + scale_ / 2);
    }
    void Xdotool(const std::string& arguments) {
        ASSERT_TRUE(server_.Xdotool(arguments)) << "xdotool " << arguments;
    }

    XServer server_;
    ::Display* x_ = nullptr;
    Started sdl_;
    bool running_ = false;
    int scale_ = 1;
};

Shot ReadShot(const RunResult& run, const std::string& leaf) {
    Shot s;
    EXPECT_TRUE(s.Read(run.dir + "/" + leaf)) << "the headless run wrote no " << leaf;
    return s;
}

ScreenRect ControlRect(const RunResult& run, long long parent, int id) {
    ScreenRect r;
    EXPECT_TRUE(shelltest::ChildScreenRect(run, parent, id, r)) << "no control " << id;
    return r;
}

#ifdef W16_EXAMPLE_PROGRAM

// The example program's counter button (501), its menu "&Művelet" opened
// with Alt+M, "&Következő" reached with K and chosen with Enter (command
// 102: page 2), the close question answered No, then the caption dragged
// 40 pixels to the right, and the program closed.
TEST_F(SdlProgramTest, ExampleWindowEqualsHeadlessThroughClickMenuBoxAndDrag) {
    StartOnSdl(W16_EXAMPLE_PROGRAM, 1);
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the example never painted";

    // Where the controls are, from a headless run of the same screen.
    RunOptions probe;
    probe.program = W16_EXAMPLE_PROGRAM;
    probe.script = {"idle", "key alt+f4", "idle", "key enter"};
    RunResult layout = shelltest::RunMirvalen(probe);
    long long main = shelltest::WindowOfClass(layout, "W16Example");
    ASSERT_NE(main, 0);
    ScreenRect button = ControlRect(layout, main, 501);
    const TraceLine* created = nullptr;
    for (const TraceLine& t : layout.trace)
        if (t.event == "create" && t.Num("window") == main)
            created = &t;
    ASSERT_NE(created, nullptr);
    std::vector<long long> frame = created->Array("screen");
    ASSERT_EQ(frame.size(), 4u);
    const int buttonX = (button.left + button.right) / 2,
              buttonY = (button.top + button.bottom) / 2;
    const int captionX = int(frame[0]) + 100, captionY = int(frame[1]) + 10;

    RunOptions h;
    h.program = W16_EXAMPLE_PROGRAM;
    h.script = {"idle",
                "shot {dir}/start.png",
                shelltest::Click(buttonX, buttonY),
                "idle",
                "shot {dir}/clicked.png",
                "key alt+m",
                "idle",
                "shot {dir}/menu.png",
                "key k",
                "idle",
                "shot {dir}/mnemonic.png",
                "key enter",
                "idle",
                "shot {dir}/page2.png",
                "key alt+f4",
                "idle",
                "shot {dir}/question.png",
                "key n",
                "idle",
                "shot {dir}/answered.png",
                "key alt+f4",
                "idle",
                "key enter"};
    RunResult headless = shelltest::RunMirvalen(h);
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;

    ExpectScreenEquals(ReadShot(headless, "start.png"), "example_start.png");

    Xdotool("mousemove " + At(buttonX, buttonY) + " click 1");
    ASSERT_TRUE(WaitForTrace("Kattintások:\\t1")) << "the click did not count";
    ExpectScreenEquals(ReadShot(headless, "clicked.png"), "example_clicked.png");

    Xdotool("key alt+m");
    ASSERT_TRUE(WaitForTrace("\"class\":\"MenuPopup\"")) << "Alt+M opened no menu";
    ExpectScreenEquals(ReadShot(headless, "menu.png"), "example_menu.png");

    Xdotool("key k");
    ExpectScreenEquals(ReadShot(headless, "mnemonic.png"), "example_mnemonic.png");

    Xdotool("key Return");
    ASSERT_TRUE(
        WaitForTrace("\"event\":\"menu\",\"window\":" + std::to_string(main) + ",\"id\":102"))
        << "Enter chose no command 102";
    ASSERT_TRUE(WaitForTrace("Oldal: 2"));
    ExpectScreenEquals(ReadShot(headless, "page2.png"), "example_page2.png");

    Xdotool("key alt+F4");
    ASSERT_TRUE(WaitForWindows("show", "MessageBox", 1)) << "Alt+F4 asked nothing";
    ExpectScreenEquals(ReadShot(headless, "question.png"), "example_question.png");
    Xdotool("key n");
    ASSERT_TRUE(WaitForTrace("\"answer\":7")) << "N did not answer No";
    Shot answered = ReadShot(headless, "answered.png");
    ExpectScreenEquals(answered, "example_answered.png");

    // The drag: the window follows our caption, nothing else changes.
    Xdotool("mousemove " + At(captionX, captionY) + " mousedown 1 mousemove " +
            At(captionX + 20, captionY) + " mousemove " + At(captionX + 40, captionY) +
            " mouseup 1");
    ASSERT_TRUE(WaitForTrace("\"event\":\"move\",\"window\":" + std::to_string(main)));
    ASSERT_TRUE(WaitForTrace("\"screen\":[" + std::to_string(frame[0] + 40) + "," +
                             std::to_string(frame[1]) + ","))
        << "the window did not end 40 pixels to the right";
    ExpectScreenEquals(answered, "example_dragged.png", 40);

    Xdotool("key alt+F4");
    ASSERT_TRUE(WaitForWindows("show", "MessageBox", 2)) << "Alt+F4 asked nothing";
    Xdotool("key Return");
    EXPECT_EQ(FinishSdl(10), 0) << sdl_.result.errors;
    EXPECT_EQ(Effects(sdl_.result.trace), Effects(headless.trace));
}

// At scale 2 every emulated pixel is a 2 x 2 square of the host and the
// host's mouse positions are halved: the window, a click and the menu.
TEST_F(SdlProgramTest, ExampleAtScaleTwoShowsEachPixelAsASquare) {
    StartOnSdl(W16_EXAMPLE_PROGRAM, 2);
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the example never painted";

    RunOptions probe;
    probe.program = W16_EXAMPLE_PROGRAM;
    probe.env = {{"W16_SCREEN", "512x384"}};
    probe.script = {"idle", "key alt+f4", "idle", "key enter"};
    RunResult layout = shelltest::RunMirvalen(probe);
    long long main = shelltest::WindowOfClass(layout, "W16Example");
    ASSERT_NE(main, 0);
    ScreenRect button = ControlRect(layout, main, 501);
    const int buttonX = (button.left + button.right) / 2,
              buttonY = (button.top + button.bottom) / 2;

    RunOptions h;
    h.program = W16_EXAMPLE_PROGRAM;
    h.env = {{"W16_SCREEN", "512x384"}};
    h.script = {"idle",
                "shot {dir}/start.png",
                shelltest::Click(buttonX, buttonY),
                "idle",
                "shot {dir}/clicked.png",
                "key alt+m",
                "idle",
                "shot {dir}/menu.png",
                "key esc",
                "key esc",
                "idle",
                "key alt+f4",
                "idle",
                "key enter"};
    RunResult headless = shelltest::RunMirvalen(h);
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;

    ExpectScreenEquals(ReadShot(headless, "start.png"), "example2_start.png");
    Xdotool("mousemove " + At(buttonX, buttonY) + " click 1");
    ASSERT_TRUE(WaitForTrace("Kattintások:\\t1")) << "the click did not count";
    ExpectScreenEquals(ReadShot(headless, "clicked.png"), "example2_clicked.png");
    Xdotool("key alt+m");
    ASSERT_TRUE(WaitForTrace("\"class\":\"MenuPopup\"")) << "Alt+M opened no menu";
    ExpectScreenEquals(ReadShot(headless, "menu.png"), "example2_menu.png");
}

// Copies of one program on one X display see each other, whatever name
// of the display they were given; a copy on another X server does not.
TEST_F(SdlProgramTest, SecondCopyOnTheSameDisplayHasAPreviousInstance) {
    StartOnSdl(W16_EXAMPLE_PROGRAM, 1);
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the example never painted";

    auto startOn = [&](const std::string& display) {
        RunOptions o;
        o.program = W16_EXAMPLE_PROGRAM;
        o.env = {{"W16_BACKEND", "sdl"}, {"DISPLAY", display}};
        // The child's DISPLAY is the first one in its environment: ours.
        ::setenv("DISPLAY", display.c_str(), 1);
        Started copy = shelltest::StartMirvalen(o);
        ::setenv("DISPLAY", server_.Name().c_str(), 1);
        EXPECT_TRUE(shelltest::WaitForTrace(copy, "\"event\":\"paint\"", 10))
            << "the copy on " << display << " never painted";
        shelltest::Finish(copy, 0);
        return copy.result;
    };
    auto started = [](const RunResult& run) {
        for (const TraceLine& t : run.trace)
            if (t.event == "start")
                return t;
        return TraceLine();
    };
    auto registered = [](const RunResult& run) {
        return std::count_if(run.trace.begin(), run.trace.end(),
                             [](const TraceLine& t) { return t.event == "register"; });
    };

    RunResult second = startOn(server_.Name() + ".0");
    TraceLine s = started(second);
    EXPECT_EQ(s.Num("previousInstance"), 1) << second.TraceText();
    EXPECT_NE(s.Num("previous"), 0);
    EXPECT_EQ(registered(second), 0) << "the second copy registered a class again";
    EXPECT_NE(shelltest::WindowOfClass(second, "W16Example"), 0)
        << "the second copy opened no window of its own";

    XServer other;
    ASSERT_TRUE(other.Start()) << other.Error();
    RunResult elsewhere = startOn(other.Name());
    TraceLine e = started(elsewhere);
    EXPECT_EQ(e.Num("previousInstance"), 0) << elsewhere.TraceText();
    EXPECT_EQ(registered(elsewhere), 1);
}

// The help viewer is one for the display: a second WinHelp call brings its
// window above the program's again, after the program came to the front
// (as a window manager raises a window clicked), and HELP_QUIT closes it.
TEST_F(SdlProgramTest, SecondHelpCallBringsTheRunningViewerToTheFront) {
    RunOptions o;
    o.program = W16_EXAMPLE_PROGRAM;
    o.env = {{"W16_BACKEND", "sdl"}, {"DISPLAY", server_.Name()}, {"W16_SCALE", "1"}};
    // Each step waits for the test to have seen the one before: the program
    // raised above the viewer, the viewer in front again, the viewer gone.
    o.script = {"idle",
                "key alt+p",
                "key h",
                "idle",
                "await 60000 file {dir}/raised",
                "key alt+p",
                "key h",
                "idle",
                "await 60000 file {dir}/in-front",
                "key alt+p",
                "key b",
                "idle",
                "await 60000 file {dir}/closed",
                "key alt+f4",
                "key enter"};
    auto tell = [&](const char* step) { std::ofstream(sdl_.result.File(step)).put('\n'); };
    sdl_ = shelltest::StartMirvalen(o);
    running_ = true;
    scale_ = 1;
    ASSERT_TRUE(WaitForWindows("create", "W16Example", 1));

    // The host windows bottom to top: the viewer's (480 x 420) and the
    // program's main window, by their places in the stacking order.
    auto places = [&](int& viewer, int& program) {
        viewer = program = -1;
        ScreenRect main;
        for (const TraceLine& t : TraceNow(sdl_))
            if (t.event == "create" && t.Text("class") == "W16Example") {
                std::vector<long long> a = t.Array("screen");
                main = ScreenRect{int(a[0]), int(a[1]), int(a[2]), int(a[3])};
            }
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(x_, False);
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count))
            return ::Window(0);
        ::Window main_window = 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x_, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (a.width == 480 && a.height == 420)
                viewer = int(i);
            if (a.x == main.left && a.y == main.top && a.width == main.Width() &&
                a.height == main.Height()) {
                program = int(i);
                main_window = children[i];
            }
        }
        if (children)
            XFree(children);
        return main_window;
    };
    auto waitFor = [&](auto condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int viewer = -1, program = -1;
        do {
            places(viewer, program);
            if (condition(viewer, program))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    };
    ASSERT_TRUE(waitFor([](int viewer, int program) { return viewer > program && program >= 0; }))
        << "the viewer never showed above the program";
    // The viewer may still restack its windows while it starts, above a
    // program raised meanwhile: the program is raised again until it stays
    // in front.
    int viewer = -1, program = -1;
    bool inFront = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inFront && std::chrono::steady_clock::now() < deadline) {
        XRaiseWindow(x_, places(viewer, program));
        XSync(x_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        places(viewer, program);
        inFront = viewer < program;
    }
    ASSERT_LT(viewer, program) << "the program did not come to the front";
    tell("raised");
    EXPECT_TRUE(waitFor([](int v, int p) { return v > p && p >= 0; }))
        << "the second call left the viewer behind the program";
    tell("in-front");
    EXPECT_TRUE(waitFor([](int v, int) { return v < 0; })) << "HELP_QUIT left the viewer open";
    tell("closed");
    EXPECT_EQ(FinishSdl(30), 0);
    int started = 0, reused = 0;
    for (const TraceLine& t : sdl_.result.trace)
        if (t.event == "winhelp") {
            started += int(t.Num("started", 0));
            reused += int(t.Num("reused", 0));
        }
    EXPECT_EQ(started, 1) << "one viewer for the display";
    EXPECT_EQ(reused, 2) << "the second call and HELP_QUIT reached it";
}

#endif // W16_EXAMPLE_PROGRAM

#ifdef W16_DEMONSTRATION

// The demonstration, page after page with Next clicked by xdotool: each
// page as the X server shows it equals the headless screenshot of it.
TEST_F(SdlProgramTest, DemonstrationPagesEqualHeadlessOnes) {
    // In pictures/ itself, as a person starts it (it writes nothing there).
    StartOnSdl(shelltest::MirvalenPath(), 1, shelltest::PicturesDir());
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the demonstration never painted";

    const shelltest::Layout& at = shelltest::DefaultLayout();
    std::vector<std::string> script = {"idle", "shot {dir}/page1.png"};
    for (int page = 2; page <= 9; ++page) {
        script.push_back(shelltest::Click(at.NextX(), at.ButtonY()));
        script.push_back("idle");
        script.push_back("shot {dir}/page" + std::to_string(page) + ".png");
    }
    RunOptions h;
    h.script = shelltest::WithClose(script);
    RunResult headless = shelltest::RunMirvalen(h);
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;

    for (int page = 1; page <= 9; ++page) {
        if (page > 1) {
            Xdotool("mousemove " + At(at.NextX(), at.ButtonY()) + " click 1");
            // The page is there once its text is: the page's own text box
            // got as many texts as pages were shown.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            RunResult now;
            do {
                now.trace = TraceNow(sdl_);
                if (int(shelltest::PageTextsShown(now).size()) >= page)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } while (std::chrono::steady_clock::now() < deadline);
            ASSERT_GE(int(shelltest::PageTextsShown(now).size()), page)
                << "Next did not bring page " << page;
        }
        std::string leaf = "page" + std::to_string(page) + ".png";
        ExpectScreenEquals(ReadShot(headless, leaf), "demonstration_" + leaf);
    }

    Xdotool("key alt+F4");
    ASSERT_TRUE(WaitForWindows("show", "MessageBox", 1)) << "Alt+F4 asked nothing";
    Xdotool("key Return");
    EXPECT_EQ(FinishSdl(10), 0) << sdl_.result.errors;
    EXPECT_EQ(Effects(sdl_.result.trace), Effects(headless.trace));
}

// The mouse wheel over the page's text box (X buttons 5 and 4) scrolls it
// as the headless wheel does: page 6, whose text is one line longer than
// the box, down a notch and up again.
TEST_F(SdlProgramTest, DemonstrationWheelScrollsThePageTextAsHeadless) {
    StartOnSdl(shelltest::MirvalenPath(), 1, shelltest::PicturesDir());
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the demonstration never painted";
    const shelltest::Layout& at = shelltest::DefaultLayout();
    const int textX = at.originX + 150, textY = at.originY + 80;
    std::vector<std::string> script = {"idle"};
    for (int page = 2; page <= 6; ++page)
        script.insert(script.end(), {shelltest::Click(at.NextX(), at.ButtonY()), "idle"});
    script.insert(script.end(),
                  {"wheel " + std::to_string(textX) + " " + std::to_string(textY) + " -1", "idle",
                   "shot {dir}/down.png",
                   "wheel " + std::to_string(textX) + " " + std::to_string(textY) + " 1", "idle",
                   "shot {dir}/up.png"});
    RunOptions h;
    h.script = shelltest::WithClose(script);
    RunResult headless = shelltest::RunMirvalen(h);
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;

    for (int page = 2; page <= 6; ++page) {
        Xdotool("mousemove " + At(at.NextX(), at.ButtonY()) + " click 1");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        RunResult now;
        do {
            now.trace = TraceNow(sdl_);
            if (int(shelltest::PageTextsShown(now).size()) >= page)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        ASSERT_GE(int(shelltest::PageTextsShown(now).size()), page);
    }
    Xdotool("mousemove " + At(textX, textY) + " click 5");
    ASSERT_TRUE(WaitForTrace("\"event\":\"scroll\",\"window\"")) << "the wheel did not scroll";
    ExpectScreenEquals(ReadShot(headless, "down.png"), "wheel_down.png");
    Xdotool("click 4");
    ASSERT_TRUE(WaitForTrace("\"line\":0")) << "the wheel did not scroll back";
    ExpectScreenEquals(ReadShot(headless, "up.png"), "wheel_up.png");
}

// The wheel over the help viewer's text (the viewer the demonstration
// starts, on the same X server): a notch down scrolls it, a notch up shows
// again exactly what was there before.
TEST_F(SdlProgramTest, DemonstrationHelpViewerScrollsByTheWheel) {
    const std::string helpTrace = TempPath("wheel_help_trace.jsonl");
    std::remove(helpTrace.c_str());
    StartOnSdl(shelltest::MirvalenPath(), 1, shelltest::PicturesDir(),
               {{"W16_HELP_TRACE", helpTrace}});
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the demonstration never painted";
    Xdotool("key alt+s");
    ASSERT_TRUE(WaitForTrace("\"class\":\"MenuPopup\"")) << "Alt+S opened no menu";
    Xdotool("key s");
    std::vector<long long> r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const TraceLine& t : testsupport::ReadTrace(helpTrace))
            if (t.event == "show" && t.Text("class") == "W16HelpViewer")
                r = t.Array("screen");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(r.size(), 4u) << "no help viewer was shown";
    const int x = int(r[0] + r[2]) / 2, y = int(r[1] + r[3]) / 2;

    // What the server shows once it stops changing.
    auto settled = [&](Picture& picture) {
        Picture last;
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_TRUE(server_.Screenshot(TempPath("wheel_help.png"), picture));
            if (i > 0 && picture.pixels == last.pixels)
                return;
            last = picture;
        }
    };
    // The viewer's own trace says when it has shown its topic and when it
    // has scrolled (a line each step, three steps a notch), so that a
    // loaded machine cannot catch it half-drawn.
    auto helpEvents = [&](const std::string& event) {
        std::size_t seen = 0;
        for (const TraceLine& t : testsupport::ReadTrace(helpTrace))
            seen += t.event == event;
        return seen;
    };
    auto waitForScrolls = [&](std::size_t count) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (helpEvents("helpscroll") < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return helpEvents("helpscroll") >= count;
    };
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (helpEvents("helptopic") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(helpEvents("helptopic"), 0u) << "the viewer showed no topic";
    Picture before, down, up;
    Xdotool("mousemove " + At(x, y));
    settled(before);
    const std::size_t scrolls = helpEvents("helpscroll");
    Xdotool("click 5");
    ASSERT_TRUE(waitForScrolls(scrolls + 3)) << "a notch down did not scroll the help text";
    settled(down);
    EXPECT_NE(down.pixels, before.pixels) << "a notch down did not scroll the help text";
    Xdotool("click 4");
    ASSERT_TRUE(waitForScrolls(scrolls + 6)) << "a notch up did not scroll the help text back";
    settled(up);
    EXPECT_EQ(up.pixels, before.pixels) << "a notch up did not scroll it back exactly";
}

// Without a window manager, with the pointer away from every window: Alt+M,
// Alt+S and Alt+Space from the X keyboard open their menus as the headless
// keys do; then the window minimized by its box and mapped again by
// another client (as a task bar would) is restored and shows its page.
TEST_F(SdlProgramTest, DemonstrationTakesTheKeyboardAndComesBackFromMinimized) {
    StartOnSdl(shelltest::MirvalenPath(), 1, shelltest::PicturesDir());
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the demonstration never painted";
    std::vector<long long> frame;
    for (const TraceLine& t : TraceNow(sdl_))
        if (t.event == "create" && t.Text("class") == "Mirvalen")
            frame = t.Array("screen");
    ASSERT_EQ(frame.size(), 4u);

    RunOptions h;
    h.script = shelltest::WithClose(
        {"idle", "shot {dir}/start.png", "key alt+m", "idle", "shot {dir}/action.png", "key esc",
         "key esc", "key alt+s", "idle", "shot {dir}/help.png", "key esc", "key esc",
         "key alt+space", "idle", "shot {dir}/system.png", "key esc", "key esc", "idle"});
    RunResult headless = shelltest::RunMirvalen(h);
    ASSERT_EQ(headless.exitCode, 0) << headless.errors;

    Xdotool("mousemove 1 1");
    const struct {
        const char* keys;
        const char* shot;
    } menus[] = {{"alt+m", "action.png"}, {"alt+s", "help.png"}, {"alt+space", "system.png"}};
    int popups = 0;
    for (const auto& m : menus) {
        SCOPED_TRACE(m.keys);
        Xdotool(std::string("key ") + m.keys);
        ASSERT_TRUE(WaitForWindows("show", "MenuPopup", ++popups)) << "no menu opened";
        ExpectScreenEquals(ReadShot(headless, m.shot), std::string("keyboard_") + m.shot);
        Xdotool("key Escape Escape");
    }

    // The minimize box, at the right end of the caption.
    Xdotool("mousemove " + At(int(frame[2]) - 10, int(frame[1]) + 10) + " click 1");
    ASSERT_TRUE(WaitForTrace("\"minimized\":true")) << "the box did not minimize";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!MappedWindows().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(MappedWindows().empty()) << "a minimized window stays on a bare server";
    Xdotool("search --name Zelkorint windowmap");
    ExpectScreenEquals(ReadShot(headless, "start.png"), "mapped_again.png");
}

// A double-click on the control-menu box (xdotool's two presses 80 ms
// apart) closes the demonstration through its close question.
TEST_F(SdlProgramTest, DemonstrationClosesByADoubleClickOnTheControlMenuBox) {
    StartOnSdl(shelltest::MirvalenPath(), 1, shelltest::PicturesDir());
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the demonstration never painted";
    std::vector<long long> frame;
    for (const TraceLine& t : TraceNow(sdl_))
        if (t.event == "create" && t.Text("class") == "Mirvalen")
            frame = t.Array("screen");
    ASSERT_EQ(frame.size(), 4u);
    Xdotool("mousemove " + At(int(frame[0]) + 10, int(frame[1]) + 10) +
            " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(WaitForWindows("show", "MessageBox", 1)) << "the double-click asked nothing";
    Xdotool("key Return");
    EXPECT_EQ(FinishSdl(10), 0) << sdl_.result.errors;
    std::vector<std::string> effects = Effects(sdl_.result.trace);
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.back(), "messagebox 0 Biztosan ki akar lépni? 6");
}

// Alt+F4 on page 2 with Alt held until the close question is up: the
// focus moves to the box and back, and SDL reports Alt pressed again to
// each window that gains the focus. The release must not open the box's
// system menu: Enter answers the question and the program ends.
TEST_F(SdlProgramTest, DemonstrationAltF4HeldThenEnterAnswersTheCloseQuestion) {
    StartOnSdl(shelltest::MirvalenPath(), 1, shelltest::PicturesDir());
    ASSERT_TRUE(WaitForTrace("\"event\":\"paint\"")) << "the demonstration never painted";
    const shelltest::Layout& at = shelltest::DefaultLayout();
    Xdotool("mousemove " + At(at.NextX(), at.ButtonY()) + " click 1");
    ASSERT_TRUE(WaitForTrace("Előhívás")) << "Next did not bring page 2";
    // The keyboard on the main window, as a window manager or a click of
    // the person's gives it (not the pointer's window).
    Xdotool("search --name Zelkorint windowfocus --sync");

    Xdotool("keydown alt key F4");
    ASSERT_TRUE(WaitForWindows("show", "MessageBox", 1)) << "Alt+F4 asked nothing";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdotool("keyup alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdotool("key Return");
    EXPECT_EQ(FinishSdl(10), 0) << sdl_.result.errors;
    for (const TraceLine& t : sdl_.result.trace)
        EXPECT_NE(t.Text("class"), "MenuPopup") << "a menu opened: " << t.event;
    std::vector<TraceLine> boxes;
    for (const TraceLine& t : sdl_.result.trace)
        if (t.event == "messagebox")
            boxes.push_back(t);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text("text"), "Biztosan ki akar lépni?");
    EXPECT_EQ(boxes[0].Num("answer"), 6) << "Enter answers Yes";
}

#endif // W16_DEMONSTRATION

} // namespace
} // namespace w16::test
