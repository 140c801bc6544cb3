// Windows on the headless screen: the frame's sizes, the colours a person
// sees, the order and reach of painting, calls on windows that are not
// there, the failure switch, and the seams for tests and tools.
#include "gdi/colours.h"
#include "screen_fixture.h"
#include "user/metrics.h"
#include "user/script.h"
#include "w16/cp1250.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using w16test::Play;
using w16test::ScreenTest;
namespace metrics = w16::user::metrics;

// What the test windows saw, in order.
struct Seen {
    UINT message;
    HWND window;
    RECT paint; // WM_PAINT: the painted rectangle
    WPARAM wParam;
};
// The window procedures append to this one log for all windows. A test pumps the messages of its
// set-up and then clears the log, so that what it finds comes from the step under test.
std::vector<Seen> seen;

// BeginPaint marks the update region as painted, and without it WM_PAINT would keep coming back.
// The rectangle it reports is logged, which lets tests check how far a repaint reached as well as
// which window got it.
LRESULT LoggingProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        seen.push_back({message, w, ps.rcPaint, 0});
        EndPaint(w, &ps);
        return 0;
    }
    // WM_COMMAND and WM_SYSCOMMAND are logged and still get their default handling below, whereas
    // WM_CLOSE stops at the next check. The paint rectangle stays empty for these three.
    if (message == WM_COMMAND || message == WM_CLOSE || message == WM_SYSCOMMAND)
        seen.push_back({message, w, RECT{}, wParam});
    if (message == WM_CLOSE)
        return 0; // stays: the test asks whether it was asked
    return DefWindowProc(w, message, wParam, lParam);
}

// The painting of a parent that paints its child itself, as the
// demonstration's main window paints its panes.
HWND paintedChild;
// Calling BeginPaint on the child uses up the child's own update region, so no WM_PAINT is left
// for it. While Main first paints the parent, paintedChild may still be null, and BeginPaint then
// returns 0. Other messages go to LoggingProc.
LRESULT ParentPaintsChildProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        seen.push_back({message, w, ps.rcPaint, 0});
        EndPaint(w, &ps);
        BeginPaint(paintedChild, &ps);
        EndPaint(paintedChild, &ps);
        return 0;
    }
    return LoggingProc(w, message, wParam, lParam);
}

void RegisterOnce(const char* name, WNDPROC proc, int background) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    // A class can name a system colour instead of a brush, as its index plus one, so that colour 0
    // is not taken for no brush.
    wc.hbrBackground = HBRUSH(background + 1);
    wc.lpszClassName = name;
    RegisterClass(&wc); // a second registration of the name fails, which is fine here
}

class Windows : public ScreenTest {
  protected:
    // The base sets up the headless screen first. The classes outlive a test, so later tests find
    // them registered already, and the log is cleared of what an earlier test left.
    void SetUp() override {
        ScreenTest::SetUp();
        RegisterOnce("TestLogging", LoggingProc, COLOR_APPWORKSPACE);
        RegisterOnce("TestParentPaints", ParentPaintsChildProc, COLOR_APPWORKSPACE);
        seen.clear();
    }
    // The place and size are fixed at (100, 50) and 400 by 300, and other tests calculate with
    // these numbers. UpdateWindow paints before this returns, so the log already holds entries
    // when a test goes on. Keep has the fixture destroy the window.
    HWND Main(DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
              HMENU menu = 0, const char* cls = "TestLogging") {
        HWND w = Keep(CreateWindow(cls, "Main", style, 100, 50, 400, 300, 0, menu, 0, nullptr));
        ShowWindow(w, SW_SHOWNORMAL);
        UpdateWindow(w);
        return w;
    }
    // The position counts from the parent's client area, and for a child the menu argument carries
    // its control id. The handle is not passed to Keep, because destroying the parent destroys its
    // children too.
    HWND Child(HWND parent, int id, int x, int y, int width, int height,
               const char* cls = "TestLogging", DWORD style = WS_CHILD | WS_VISIBLE) {
        return CreateWindow(cls, "", style, int16_t(x), int16_t(y), int16_t(width), int16_t(height),
                            parent, HMENU(id), 0, nullptr);
    }
    std::vector<HWND> PaintOrder() {
        std::vector<HWND> order;
        for (const Seen& s : seen)
            if (s.message == WM_PAINT)
                order.push_back(s.window);
        return order;
    }
    // The popup belongs to the bar once appended, and the bar to the window it is given to, so
    // destroying that window frees both.
    HMENU TwoItemMenu() {
        HMENU bar = CreateMenu();
        HMENU popup = CreatePopupMenu();
        AppendMenu(popup, MF_ENABLED, 101, CP1250("&Előző"));
        AppendMenu(bar, MF_POPUP, popup, CP1250("&Művelet"));
        return bar;
    }
};

// ------------------------------------------------------------ geometry

struct FrameCase {
    const char* what;
    DWORD style;
    bool menu;
    int left; // client origin from the window origin
    int top;
};

class Frame : public Windows, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frame, ClientOriginIsWindowOriginPlusTheFrameParts) {
    const FrameCase& c = GetParam();
    HWND w = Main(c.style, c.menu ? TwoItemMenu() : 0);
    RECT window;
    GetWindowRect(w, &window);
    // The client area's own corner is (0, 0), so converting it to screen coordinates gives the
    // client origin to compare with the window's corner.
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.x - window.left, c.left) << c.what;
    EXPECT_EQ(origin.y - window.top, c.top) << c.what;
    RECT client;
    GetClientRect(w, &client);
    // The frame is as wide on the right as on the left, so the client loses twice the left offset
    // from the 400 pixels that Main asks for.
    EXPECT_EQ(client.right, 400 - 2 * c.left) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, Frame,
    ::testing::Values(FrameCase{"caption and menu bar", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                true, metrics::kBorder,
                                metrics::kBorder + metrics::kCaption + metrics::kMenuBar},
                      FrameCase{"caption only", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, false,
                                metrics::kBorder, metrics::kBorder + metrics::kCaption},
                      FrameCase{"popup with a border", WS_POPUP | WS_BORDER, false,
                                metrics::kBorder, metrics::kBorder},
                      FrameCase{"popup without a frame", WS_POPUP, false, 0, 0}));

TEST_F(Windows, NamedPixelsCarryTheSchemeColours) {
    HWND w = Main(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, TwoItemMenu());
    HWND button = Child(w, 7, 20, 20, 100, 30, "Button", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON);
    // The child is still unpainted when it is created, so the messages must run before pixels are
    // read.
    w16::PumpMessages();
    // These repeat the corner at which Main places its window, and the points below are screen
    // coordinates built up from it.
    const int x0 = 100, y0 = 50, b = metrics::kBorder;
    // Each point is a sum of the parts before it. The button face, for example, lies past the
    // border, caption and menu bar, then 20 for the button's place in the client area and 4 more
    // to get inside its edge. The menu bar is sampled 5 pixels from the window's right end, away
    // from its one item.
    struct Point {
        const char* what;
        int x, y;
        int colour;
    } points[] = {
        {"frame", x0, y0 + 40, COLOR_WINDOWFRAME},
        {"caption", x0 + b + metrics::kCaptionBox + 3, y0 + b + 2, COLOR_ACTIVECAPTION},
        {"menu bar", x0 + 395, y0 + b + metrics::kCaption + 4, COLOR_MENU},
        {"client (class brush)", x0 + 300, y0 + 200, COLOR_APPWORKSPACE},
        {"button face", x0 + b + 20 + 4, y0 + b + metrics::kCaption + metrics::kMenuBar + 20 + 4,
         COLOR_BTNFACE},
        {"desktop", 5, 5, COLOR_BACKGROUND},
    };
    for (const Point& p : points)
        EXPECT_EQ(w16::ScreenPixel(p.x, p.y), w16::gdi::kDefaultScheme[p.colour]) << p.what;
    DestroyWindow(button);
}

// ------------------------------------------------------------ painting

TEST_F(Windows, ParentsPaintBeforeTheirChildren) {
    HWND w = Main(WS_OVERLAPPED | WS_CAPTION);
    HWND a = Child(w, 1, 10, 10, 50, 50);
    HWND b = Child(w, 2, 100, 10, 50, 50);
    HWND inner = Child(a, 3, 5, 5, 20, 20);
    w16::PumpMessages();
    seen.clear();
    // The windows are invalidated innermost first, so the expected order cannot simply be the
    // order of the requests.
    for (HWND h : {inner, b, a, w})
        InvalidateRect(h, nullptr, TRUE);
    w16::PumpMessages();
    std::vector<HWND> order = PaintOrder();
    // Four entries, with each window found among them below, mean one paint apiece. The order of
    // the siblings a and b is left open.
    ASSERT_EQ(order.size(), 4u);
    auto at = [&](HWND h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
    EXPECT_LT(at(w), at(a));
    EXPECT_LT(at(w), at(b));
    EXPECT_LT(at(a), at(inner));
}

TEST_F(Windows, AChildThatTheParentPaintedGetsNoPaintOfItsOwn) {
    HWND w = Main(WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN, 0, "TestParentPaints");
    paintedChild = Child(w, 1, 10, 10, 50, 50);
    w16::PumpMessages();
    seen.clear();
    // The child is invalidated by itself, because invalidating a parent with WS_CLIPCHILDREN does
    // not reach it. It therefore has a paint pending, which the parent's procedure takes over
    // before it can be delivered.
    InvalidateRect(paintedChild, nullptr, TRUE);
    InvalidateRect(w, nullptr, TRUE);
    w16::PumpMessages();
    EXPECT_EQ(PaintOrder(), std::vector<HWND>{w});
}

TEST_F(Windows, InvalidatingAParentThatClipsItsChildrenLeavesThemAlone) {
    for (DWORD clip : {DWORD(WS_CLIPCHILDREN), DWORD(0)}) {
        HWND w = Main(WS_OVERLAPPED | WS_CAPTION | clip);
        HWND c = Child(w, 1, 10, 10, 50, 50);
        w16::PumpMessages();
        seen.clear();
        InvalidateRect(w, nullptr, TRUE);
        w16::PumpMessages();
        std::vector<HWND> expected{w};
        if (clip == 0)
            expected.push_back(c); // painted over, so painted again
        EXPECT_EQ(PaintOrder(), expected) << (clip ? "clips" : "does not clip");
        // The next round puts its window in the same place, so this one has to go first. The
        // fixture's clean-up asks IsWindow and passes over it.
        DestroyWindow(w);
    }
}

TEST_F(Windows, MovingAWindowToItsOwnRectangleInvalidatesNothing) {
    HWND w = Main(WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN);
    HWND c = Child(w, 1, 10, 10, 50, 50);
    w16::PumpMessages();
    seen.clear();
    MoveWindow(c, 10, 10, 50, 50, TRUE);
    w16::PumpMessages();
    EXPECT_TRUE(PaintOrder().empty());
    // The child moves 10 to the right, from 10..60 to 20..70 in the parent's client area. The
    // parent regains the strip 10..20, which is the rectangle checked below.
    MoveWindow(c, 20, 10, 50, 50, TRUE);
    w16::PumpMessages();
    std::vector<HWND> order = PaintOrder();
    EXPECT_EQ(order, (std::vector<HWND>{w, c})); // the strip it left, and itself
    // The comparison above does not stop the test when it fails, so this guards the use of
    // front().
    ASSERT_FALSE(seen.empty());
    RECT strip = seen.front().paint;
    EXPECT_EQ(strip.left, 10);
    EXPECT_EQ(strip.right, 20);
}

TEST_F(Windows, UncoveringAWindowRepaintsWhatWasCovered) {
    HWND w = Main(WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN);
    HWND c = Child(w, 1, 10, 10, 100, 100);
    w16::PumpMessages();
    // A popup is placed in screen coordinates, so the parent's client origin is added to put it at
    // (80, 80) in the client area. It covers 80..140 there. The child spans 10..110, so they share
    // 80..110, which is 70..100 in the child's own coordinates.
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    // A popup over the child's corner and some of the parent.
    HWND cover =
        CreateWindow("TestLogging", "", WS_POPUP | WS_BORDER | WS_VISIBLE, int16_t(origin.x + 80),
                     int16_t(origin.y + 80), 60, 60, 0, 0, 0, nullptr);
    // The popup's own first painting has to be over before the log is cleared, or it would be
    // counted with the repaint.
    w16::PumpMessages();
    seen.clear();
    DestroyWindow(cover);
    w16::PumpMessages();
    // This stops the test on a mismatch, because the entries are then read by index.
    ASSERT_EQ(PaintOrder(), (std::vector<HWND>{w, c}));
    EXPECT_EQ(seen[0].paint.left, 80); // the parent: what the popup covered
    EXPECT_EQ(seen[0].paint.bottom, 140);
    RECT childPart = seen[1].paint; // the child: its covered corner
    EXPECT_EQ(childPart.left, 70);
    EXPECT_EQ(childPart.top, 70);
    EXPECT_EQ(childPart.right, 100);
    EXPECT_EQ(childPart.bottom, 100);
}

// ------------------------------------------------------------ handles

// A control disabled while it has the focus hands it to the next tab stop
// in the order the controls were made, going round past those that are
// disabled, hidden or no tab stop; with none left, to its parent.
TEST_F(Windows, DisablingTheFocusedControlMovesTheFocusToTheNextTabStop) {
    HWND main = Main();
    const DWORD stop = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    HWND a = Child(main, 1, 10, 10, 50, 20, "TestLogging", stop);
    HWND b = Child(main, 2, 70, 10, 50, 20, "TestLogging", stop);
    HWND plain = Child(main, 3, 130, 10, 50, 20, "TestLogging", WS_CHILD | WS_VISIBLE);
    HWND off = Child(main, 4, 190, 10, 50, 20, "TestLogging", stop | WS_DISABLED);
    HWND hidden = Child(main, 5, 250, 10, 50, 20, "TestLogging", WS_CHILD | WS_TABSTOP);
    w16::PumpMessages();
    ASSERT_TRUE(plain && off && hidden);

    // The controls were made in the order a, b, plain, off, hidden. From b the search passes the
    // last three, as none of them can take the focus, and comes round to a.
    SetFocus(b);
    EnableWindow(b, FALSE);
    EXPECT_EQ(GetFocus(), a) << "round past a plain, a disabled and a hidden control";
    // Enabling b again does not move the focus, but makes b a candidate when a is disabled next.
    EnableWindow(b, TRUE);
    EnableWindow(a, FALSE);
    EXPECT_EQ(GetFocus(), b) << "on to the next one made";
    EnableWindow(b, FALSE);
    EXPECT_EQ(GetFocus(), main) << "no tab stop left: the parent";
    EnableWindow(main, FALSE);
    EXPECT_EQ(GetFocus(), 0) << "a top-level window leaves no focus";
}

TEST_F(Windows, CallsOnAMissingOrDestroyedWindowDoNothing) {
    HWND gone = CreateWindow("TestLogging", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    DestroyWindow(gone);
    // Both kinds of bad handle go through the same calls: null, and one whose window has been
    // destroyed.
    for (HWND h : {HWND(0), gone}) {
        PAINTSTRUCT ps{};
        // The rectangle and the text are filled beforehand, so the checks can tell that a failed
        // call leaves the caller's buffers as they were.
        RECT r{1, 2, 3, 4};
        char text[8] = "x";
        EXPECT_EQ(SendMessage(h, WM_CLOSE, 0, 0), 0);
        EXPECT_FALSE(PostMessage(h, WM_CLOSE, 0, 0));
        EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL));
        EXPECT_FALSE(EnableWindow(h, FALSE));
        EXPECT_FALSE(IsWindowEnabled(h));
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(DestroyWindow(h));
        EXPECT_EQ(GetMenu(h), 0);
        EXPECT_EQ(GetParent(h), 0);
        EXPECT_EQ(BeginPaint(h, &ps), 0);
        EXPECT_EQ(DefWindowProc(h, WM_CLOSE, 0, 0), 0);
        EXPECT_EQ(GetWindowText(h, text, 8), 0);
        EXPECT_EQ(text[0], 'x');
        GetWindowRect(h, &r);
        EXPECT_EQ(r.left, 1);
        // These four are called for their effect and their results are not looked at. They pass if
        // the test gets through them.
        SetWindowText(h, "y");
        MoveWindow(h, 5, 5, 5, 5, TRUE);
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
    }
    // GetDC stands outside the loop because it treats the two handles differently: null is a valid
    // argument there.
    EXPECT_EQ(GetDC(gone), 0);
    HDC screen = GetDC(0); // a null window: the screen
    EXPECT_NE(screen, 0);
    ReleaseDC(0, screen);
}

// ------------------------------------------------------------ switch

TEST_F(Windows, TheFailureSwitchFailsRegisterClassAndCreateWindow) {
    w16::ResetFailures();
    // The 1 makes the first call fail and lets the one after it through, so the same class
    // registers on the second try.
    w16::FailNth(w16::FailCall::RegisterClass, 1);
    WNDCLASS wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = "TestSwitched";
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_NE(RegisterClass(&wc), 0);
    w16::FailNth(w16::FailCall::CreateWindow, 1);
    EXPECT_EQ(CreateWindow("TestSwitched", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
    HWND w = Keep(CreateWindow("TestSwitched", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr));
    EXPECT_NE(w, 0);
    // The refused call counts as well as the one that succeeded.
    EXPECT_EQ(w16::CallCount(w16::FailCall::CreateWindow), 2u);
    // The switch is shared by the whole process, so it is reset before other tests run.
    w16::ResetFailures();
}

TEST_F(Windows, ThePlatformsOwnWindowsAreNotCounted) {
    HWND w = Main();
    // Resetting after Main keeps the test's own window out of the count, which leaves the message
    // box as the one thing that could raise it.
    w16::ResetFailures();
    std::string error;
    // The key must be queued before the box opens, because MessageBox does not return until it is
    // answered.
    ASSERT_TRUE(w16::user::RunCommandLine("key enter", &error)) << error; // answers the box below
    EXPECT_EQ(MessageBox(w, "Text", "Caption", MB_OK), IDOK);
    EXPECT_EQ(w16::CallCount(w16::FailCall::CreateWindow), 0u);
}

// ------------------------------------------------------------ seams

TEST(Seams, ConsoleModeWritesTheBoxOnStandardErrorAndAnswers) {
    // The statement runs in a child process, so neither console mode nor the exit touches the
    // other tests. The exit code is 0 only if both answers and the count are right. The expected
    // output shows the form "caption: text", with the line break in the text written as one blank.
    EXPECT_EXIT(
        {
            w16::EnterConsoleMode();
            w16::ResetMessageBoxCount();
            int16_t a = MessageBox(0, CP1250("Kevés a szabad memória!\n\rZárjon be"),
                                   CP1250("Figyelem!"), MB_OK | MB_ICONEXCLAMATION);
            int16_t q = MessageBox(0, "?", "Q", MB_YESNO);
            std::exit(a == IDOK && q == IDYES && w16::MessageBoxCount() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Figyelem!: Kevés a szabad memória! Zárjon be");
}

TEST_F(Windows, AHandlerAnswersInPlaceOfTheScreen) {
    HWND w = Main();
    std::vector<w16::MessageBoxRequest> asked;
    w16::SetMessageBoxHandler([&](const w16::MessageBoxRequest& r) {
        asked.push_back(r);
        return int16_t(IDNO);
    });
    std::size_t before = seen.size();
    EXPECT_EQ(MessageBox(w, "Text", "Caption", MB_YESNO | MB_ICONQUESTION), IDNO);
    // The handler holds a reference to the local list, so it is removed before the test can end,
    // and before the ASSERT below, which may return early.
    w16::SetMessageBoxHandler({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].owner, w);
    EXPECT_EQ(asked[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(seen.size(), before); // nothing was shown, nothing repainted
}

TEST_F(Windows, TheRecorderKeepsCursorsAndRepaintRequests) {
    HWND w = Main();
    w16::PumpMessages();
    seen.clear();
    w16::ClearRecordedUserCalls();
    w16::RecordUserCalls(true);
    SetCursor(LoadCursor(0, IDC_WAIT));
    InvalidateRect(w, nullptr, TRUE);
    SetCursor(LoadCursor(0, IDC_ARROW));
    // Recording stops before the messages are pumped, so calls made while painting cannot add to
    // the three expected. Stopping keeps what was recorded.
    w16::RecordUserCalls(false);
    const auto& calls = w16::RecordedUserCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].kind == w16::UserCall::SetCursor && calls[0].wait);
    EXPECT_TRUE(calls[1].kind == w16::UserCall::InvalidateRect && calls[1].window == w &&
                calls[1].erase && calls[1].wholeArea);
    EXPECT_TRUE(calls[2].kind == w16::UserCall::SetCursor && !calls[2].wait);
    w16::PumpMessages();
    EXPECT_EQ(PaintOrder(), std::vector<HWND>{w}); // the recorded request was also carried out
}

} // namespace
