// Start-up, run headless: where the main window lands on screens of several
// sizes, the six controls in their order, the refusals outside enhanced
// mode and below 8 colour bits, the 8-bit warning and gray pictures, and
// what happens when the class, the window or a control cannot be made.
#include "demo_pages.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace shelltest {
namespace {

// Plays short input scripts against the program in headless runs and judges the outcome from the
// traced events, the exit code, the error text and screenshots. A typical test fills a RunOptions
// with environment settings and script lines, calls RunMirvalen, and looks in the trace for the
// main window, then for children whose parent number is that window. The parameterized suites
// start one run per case. The two fixtures with a static run start the program once and share the
// result, so their tests only read it. A trace line found by pointer belongs to its RunResult and
// must not be used after that result is gone.
const TraceLine* MainWindowCreated(const RunResult& run) {
    for (const TraceLine& t : run.trace)
        if (t.event == "create" && t.Text("class") == "Mirvalen")
            return &t;
    return nullptr;
}

// Keeps the order of the trace, so callers can compare the children by index with the order in
// which they were created. Only direct children match. The lines are copied, so the result does
// not depend on the run staying alive.
std::vector<TraceLine> ChildrenCreated(const RunResult& run, long long parent) {
    std::vector<TraceLine> children;
    for (const TraceLine& t : run.trace)
        if (t.event == "create" && t.Num("parent") == parent)
            children.push_back(t);
    return children;
}

// ------------------------------------------------------------- no display

// Started by hand where no display can be reached (no DISPLAY, or one that
// names no server) and with no script to play, the program says so and how
// to get a display, instead of starting headless with no input at all.
TEST(NoDisplay, SaysSoAndHowToGetOne) {
    for (const char* display : {"", ":93"}) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        // RunCommand hands the child this process's whole environment, so env has to strip each
        // setting that could supply a display, a backend or a script from outside the test.
        std::vector<std::string> command = {"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "-u",
                                            "W16_BACKEND",  "-u", "W16_SCRIPT",      "-u",
                                            "W16_TRACE",    "-u", "DISPLAY"};
        // env carries out its -u removals before its NAME=value assignments. DISPLAY is therefore
        // always removed first, and is set again only when this pass has a name for it.
        if (*display != '\0')
            command.push_back(std::string("DISPLAY=") + display);
        command.push_back(MirvalenPath());
        std::string output;
        // A program that hangs also fails here, because RunCommand returns -1 after the 30
        // seconds. The output holds stdout followed by stderr, so the message is found on either
        // stream.
        EXPECT_EQ(RunCommand(command, &output, 30), 2) << output;
        EXPECT_NE(output.find("no display was found"), std::string::npos) << output;
        EXPECT_NE(output.find("xvfb-run"), std::string::npos) << output;
        EXPECT_NE(output.find("W16_BACKEND=headless"), std::string::npos) << output;
        EXPECT_EQ(output.find("used up"), std::string::npos)
            << "it speaks of a script the user never gave: " << output;
    }
}

// ------------------------------------------------------------ window position

struct ScreenCase {
    const char* screen;
    // Expected top left corner of the main window; negative where the screen is narrower than the
    // window.
    int x, y;
};

class WindowPosition : public ::testing::TestWithParam<ScreenCase> {};

// The corner is (screen size - window size) / 2 in integer arithmetic. For 639 pixels that is -1 /
// 2, which C++ cuts to 0 where rounding down would give -1. For 600 it is -40 / 2 = -20, so the
// window may start left of the screen.
TEST_P(WindowPosition, IsCentredWithDivisionTowardZero) {
    RunOptions options;
    options.env["W16_SCREEN"] = GetParam().screen;
    options.script = WithClose({"idle"});
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const TraceLine* main = MainWindowCreated(run);
    ASSERT_NE(main, nullptr) << run.TraceText();
    int x = GetParam().x, y = GetParam().y;
    // The array reads left, top, right, bottom, with right and bottom just past the window: at
    // 1024x768 it is 192, 144, 832, 624.
    EXPECT_EQ(main->Array("screen"), (std::vector<long long>{x, y, x + 640, y + 480}));
    EXPECT_EQ(main->Text("text"), "A Zelkorint bemutató program");
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPosition,
                         ::testing::Values(ScreenCase{"640x480", 0, 0},
                                           ScreenCase{"800x600", 80, 60},
                                           ScreenCase{"1024x768", 192, 144},
                                           ScreenCase{"639x480", 0, 0},
                                           ScreenCase{"600x480", -20, 0}),
                         [](const ::testing::TestParamInfo<ScreenCase>& row) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique. A size such as 640x480 meets both
                             // rules without conversion.
                             return std::string("Screen") + row.param.screen;
                         });

// ------------------------------------------------------ class and controls

class FirstStart : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The result has to be static because GoogleTest
    // builds a new fixture object for every test.
    static void SetUpTestSuite() {
        RunOptions options;
        options.script = WithClose({"idle"});
        run = new RunResult(RunMirvalen(options));
    }
    static void TearDownTestSuite() { delete run; }
    static RunResult* run;
};

RunResult* FirstStart::run = nullptr;

TEST_F(FirstStart, RegistersTheClassAndCreatesTheWindowWithItsStyle) {
    std::vector<TraceLine> registered = run->Events("register");
    ASSERT_EQ(registered.size(), 1u) << run->TraceText();
    EXPECT_EQ(registered[0].Text("class"), "Mirvalen");
    EXPECT_EQ(registered[0].Num("style"), 0x1003);
    const TraceLine* main = MainWindowCreated(*run);
    ASSERT_NE(main, nullptr);
    // Caption, system menu, minimize box and clipped children; no sizing
    // border and no maximize box.
    const long long wanted = 0x00C00000 | 0x00080000 | 0x00020000 | 0x02000000;
    // Comparing the masked value with the whole mask demands every wanted bit and leaves the other
    // style bits free to change.
    EXPECT_EQ(main->Num("style") & wanted, wanted);
    // Here the masked value must be zero, so either of the two bits alone fails the test.
    EXPECT_EQ(main->Num("style") & (0x00040000 | 0x00010000), 0);
    EXPECT_EQ(main->Num("parent"), 0);
}

TEST_F(FirstStart, CreatesTheSixControlsInOrder) {
    struct Control {
        const char* className;
        int id;
        const char* text;
        long long style;
        std::vector<long long> rect;
    };
    const long long button = 0x50010000, edit = 0x50A00804, pane = 0x50000001;
    // The order of the rows is the expected order of creation. Both buttons start with the same
    // provisional rectangle; their final places come with the first paint, which
    // FirstPaintPutsTheButtonsUnderTheTextBox checks.
    const Control expected[] = {
        {"Button", 501, "Előző", button, {100, 100, 200, 200}},
        {"Button", 502, "Következő", button, {100, 100, 200, 200}},
        {"Edit", 503, "", edit, {20, 20, 310, 156}},
        {"Static", 504, "\r\nEredeti kép helye", pane, {330, 20, 620, 210}},
        {"Static", 505, "\r\nElső feldolgozott kép helye", pane, {20, 230, 310, 420}},
        {"Static", 506, "\r\nMásodik feldolgozott kép helye", pane, {330, 230, 620, 420}},
    };
    std::vector<TraceLine> children = ChildrenCreated(*run, WindowOfClass(*run, "Mirvalen"));
    // Has to stop the test on a wrong count, since the loop below indexes six children without
    // looking at the size again.
    ASSERT_EQ(children.size(), 6u) << run->TraceText();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(children[i].Text("class"), expected[i].className);
        EXPECT_EQ(children[i].Num("id"), expected[i].id);
        EXPECT_EQ(children[i].Text("text"), expected[i].text);
        EXPECT_EQ(children[i].Num("style"), expected[i].style);
        EXPECT_EQ(children[i].Array("rect"), expected[i].rect);
    }
}

TEST_F(FirstStart, FirstPaintPutsTheButtonsUnderTheTextBox) {
    long long main = WindowOfClass(*run, "Mirvalen");
    std::vector<long long> previous, next;
    for (const TraceLine& t : run->Events("move")) {
        // The empty() test keeps only the first move of each button, so later moves cannot change
        // the result. If a button never moves, its vector stays empty and the comparison below
        // fails.
        if (t.Num("parent") == main && t.Num("id") == 501 && previous.empty())
            previous = t.Array("rect");
        if (t.Num("parent") == main && t.Num("id") == 502 && next.empty())
            next = t.Array("rect");
    }
    // The text box spans 20 to 310 and ends at 156. The buttons start below it at 175, each 135
    // wide, with 20 between them: 20 to 155 and 175 to 310, flush with both edges of the box.
    EXPECT_EQ(previous, (std::vector<long long>{20, 175, 155, 210}));
    EXPECT_EQ(next, (std::vector<long long>{175, 175, 310, 210}));
}

TEST_F(FirstStart, ShowsPageOneWithoutAnyMessage) {
    std::vector<TraceLine> boxes = MessageBoxes(*run);
    // The one box is the question asked when the script closes the program, so start-up itself
    // showed none.
    ASSERT_EQ(boxes.size(), 1u) << run->TraceText();
    EXPECT_EQ(boxes[0].Text("text"), "Biztosan ki akar lépni?");
    EXPECT_EQ(PageTextsShown(*run), std::vector<std::string>{Pages()[0].text});
    EXPECT_EQ(run->exitCode, 0);
}

// ------------------------------------------------------------------ refusals

struct RefusalCase {
    const char* name;
    // Settings that make the pretended machine unfit; they become the run's whole RunOptions env.
    std::map<std::string, std::string> env;
    const char* text;
};

const char* const kEnhancedOnly = "Ez a program csak enhanced módban futtatható!";
const char* const kTooFewColours = "A program futásához minimum 256 szinű megjelenítés szükséges! "
                                   "\n\r( Ajánlott a 65.000 szín használata. )";

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The program runs in an empty folder: loading a page's picture would show
// the loader's message, so the refusal being the only box proves that no
// picture was opened.
TEST_P(Refusal, ShowsItsBoxAloneAndEndsWithExitCodeZero) {
    RunOptions options;
    options.env = GetParam().env;
    options.workDir = NewDirectory("empty");
    // One key dismisses the box and no close is scripted, because the program has to end by itself
    // after the refusal.
    options.script = {"key enter"};
    RunResult run = RunMirvalen(options);
    // Removed before the checks, since a failing ASSERT leaves the test at once and would skip the
    // clean-up. The trace and the error text are already in memory.
    std::filesystem::remove_all(options.workDir);

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<TraceLine> boxes = MessageBoxes(run);
    ASSERT_EQ(boxes.size(), 1u) << run.TraceText();
    EXPECT_EQ(boxes[0].Text("text"), GetParam().text);
    EXPECT_EQ(boxes[0].Text("caption"), "Figyelem!");
    EXPECT_EQ(boxes[0].Num("style"), 0x10);
    // The window exists and owns the box, yet no child was traced under it. This places the
    // refusal after the window is created and before its controls are.
    long long main = WindowOfClass(run, "Mirvalen");
    EXPECT_NE(main, 0);
    EXPECT_EQ(boxes[0].Num("owner"), main);
    EXPECT_TRUE(ChildrenCreated(run, main).empty());
    EXPECT_TRUE(PageTextsShown(run).empty());
    for (const TraceLine& cursor : run.Events("cursor"))
        EXPECT_NE(cursor.Text("shape"), "wait") << "nothing is loaded or processed";
}

// StandardModeAtFourBits fails both requirements and expects the text about the mode, which pins
// down that the mode is judged before the colours.
INSTANTIATE_TEST_SUITE_P(
    Machines, Refusal,
    ::testing::Values(RefusalCase{"FourColourBits", {{"W16_COLOR_BITS", "4"}}, kTooFewColours},
                      RefusalCase{"OneColourBit", {{"W16_COLOR_BITS", "1"}}, kTooFewColours},
                      RefusalCase{"StandardMode", {{"W16_MODE", "standard"}}, kEnhancedOnly},
                      RefusalCase{"StandardModeAtFourBits",
                                  {{"W16_MODE", "standard"}, {"W16_COLOR_BITS", "4"}},
                                  kEnhancedOnly},
                      RefusalCase{
                          "NoModeBitInTheFlags", {{"W16_WINFLAGS", "0x0009"}}, kEnhancedOnly}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// A thread count for the operations that cannot be used ends the program
// before it shows anything, as a machine setting that cannot be used does.
TEST(ThreadsSetting, ThatCannotBeUsedEndsTheProgramWithExitCodeTwo) {
    // Three ways to be unusable: a number that is too small, a word, and a number that is too
    // large.
    for (const char* value : {"0", "many", "2000"}) {
        RunOptions options;
        options.env["MIRVALEN_THREADS"] = value;
        options.script = WithClose({"idle"});
        RunResult run = RunMirvalen(options);
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_NE(run.errors.find(std::string("MIRVALEN_THREADS=") + value + " cannot be used"),
                  std::string::npos)
            << run.errors;
        // No main window was traced, so the setting is judged before the window is created.
        EXPECT_EQ(MainWindowCreated(run), nullptr) << value;
    }
    // The counterpart with a usable value shows that the refusals above come from the values and
    // not from the variable being set at all.
    RunOptions options;
    options.env["MIRVALEN_THREADS"] = "1";
    options.script = WithClose({"idle"});
    EXPECT_EQ(RunMirvalen(options).exitCode, 0);
}

// --------------------------------------------------------------- colour bits

class NoWarning : public ::testing::TestWithParam<const char*> {};

TEST_P(NoWarning, AboveEightBitsPicturesShowInColour) {
    RunOptions options;
    options.env["W16_COLOR_BITS"] = GetParam();
    options.script = WithClose({"idle", "shot {dir}/page1.png"});
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<TraceLine> boxes = MessageBoxes(run);
    // The single box has the caption of the closing question, not the "Figyelem!" of the 8-bit
    // warning, so no warning appeared.
    ASSERT_EQ(boxes.size(), 1u) << run.TraceText();
    EXPECT_EQ(boxes[0].Text("caption"), "Figyelmeztetés");

    Shot shot;
    ASSERT_TRUE(shot.Read(run.dir + "/page1.png"));
    ScreenRect pane;
    ASSERT_TRUE(ChildScreenRect(run, WindowOfClass(run, "Mirvalen"), 504, pane));
    long colourful = 0;
    for (int y = pane.top; y < pane.bottom; ++y)
        for (int x = pane.left; x < pane.right; ++x) {
            unsigned p = shot.Pixel(x, y);
            // Adds 1 when red or green differs from blue, else 0. Gray has three equal parts, so
            // 0x808080 adds nothing while 0x808081 counts as colourful.
            colourful += (p >> 16) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF);
        }
    EXPECT_GT(colourful, 1000) << "the title card is shown in its colours";
}

INSTANTIATE_TEST_SUITE_P(Bits, NoWarning, ::testing::Values("15", "16", "24", "32"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return std::string("Bits") + row.param;
                         });

// At 8 bits: the warning once, then every page in gray.
class EightBitDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const Layout& l = DefaultLayout();
        RunOptions options;
        options.env["W16_COLOR_BITS"] = "8";
        // The first enter dismisses the warning, which is already up when the script begins; only
        // then is page one photographed.
        options.script = {"key enter", "idle", "shot {dir}/page1.png"};
        // Page one is there after start-up, so eight clicks on the next button reach pages 2 to 9.
        // The number in each file name is the page number, by which EveryPageIsShownInGray finds
        // its shot.
        for (int page = 2; page <= 9; ++page) {
            options.script.push_back(Click(l.NextX(), l.ButtonY()));
            options.script.push_back("idle");
            options.script.push_back("shot {dir}/page" + std::to_string(page) + ".png");
        }
        options.script = WithClose(options.script);
        run = new RunResult(RunMirvalen(options));
        // Holds the reference pictures made for the comparison, apart from the run's own files.
        pictureDir = new std::string(NewDirectory("gray"));
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*pictureDir);
        delete pictureDir;
        delete run;
    }
    static RunResult* run;
    static std::string* pictureDir;
};

RunResult* EightBitDisplay::run = nullptr;
std::string* EightBitDisplay::pictureDir = nullptr;

TEST_F(EightBitDisplay, WarnsOnceAtStartUp) {
    EXPECT_EQ(run->exitCode, 0) << run->errors;
    std::vector<TraceLine> boxes = MessageBoxes(*run);
    // Two boxes for the whole walk, the warning and the closing question, so turning to the other
    // eight pages does not repeat the warning.
    ASSERT_EQ(boxes.size(), 2u) << run->TraceText();
    EXPECT_EQ(boxes[0].Text("text"),
              "256 színű megjelenítő esetén a képek szűrkeskálásan jelenek meg.\n\rHa színes "
              "megjelenítést szeretne kapcsolja át a Windows megjelenítését hicolor vagy "
              "truecolor üzemmódba.");
    EXPECT_EQ(boxes[0].Text("caption"), "Figyelem!");
    EXPECT_EQ(boxes[0].Num("style"), 0x30);
    EXPECT_EQ(boxes[0].Num("owner"), WindowOfClass(*run, "Mirvalen"));
    EXPECT_EQ(boxes[1].Text("text"), "Biztosan ki akar lépni?");
    EXPECT_EQ(PageTextsShown(*run).size(), 9u);
}

// The warning's long second line wraps at spaces: on every screen the box
// is at most five eighths of the screen wide, and it grows in height as
// the screen narrows rather than running past that width.
TEST(EightBitWarning, WrapsToFiveEighthsOfTheScreenAndGrowsInHeight) {
    struct Screen {
        int width, height;
    };
    // Must stay sorted from widest to narrowest: each height is compared with the one before it,
    // and the final check takes the first and last entries as the extremes.
    const Screen screens[] = {{1920, 1080}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}};
    int previousHeight = 0, widestHeight = 0;
    for (const Screen& screen : screens) {
        RunOptions options;
        options.env["W16_COLOR_BITS"] = "8";
        options.env["W16_SCREEN"] =
            std::to_string(screen.width) + "x" + std::to_string(screen.height);
        // The first enter closes the warning, alt+f4 brings up the closing question and the second
        // enter confirms it.
        options.script = {"idle", "key enter", "idle", "key alt+f4", "idle", "key enter"};
        RunResult run = RunMirvalen(options);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const TraceLine* shown = nullptr;
        // Takes the first message box shown, which is the warning; the closing question comes
        // later in the trace. The pointer is good only within this pass of the loop, as the run is
        // local to it.
        for (const TraceLine& t : run.trace)
            if (t.event == "show" && t.Text("class") == "MessageBox" && shown == nullptr)
                shown = &t;
        ASSERT_NE(shown, nullptr) << run.TraceText();
        std::vector<long long> r = shown->Array("screen");
        ASSERT_EQ(r.size(), 4u);
        int width = int(r[2] - r[0]), height = int(r[3] - r[1]);
        SCOPED_TRACE(std::to_string(screen.width) + " wide: box " + std::to_string(width) + " x " +
                     std::to_string(height));
        // Five eighths in whole pixels: 1200 for the 1920 screen, 800 for 1280, 640 for 1024, 500
        // for 800 and 400 for 640.
        EXPECT_LE(width, screen.width * 5 / 8);
        EXPECT_GE(height, previousHeight);
        // Together with the limit above this leaves a band of 120 pixels: 681 to 800 on the 1280
        // screen, 281 to 400 on the 640 one. The 1920 screen is left out, as the text need not
        // fill its 1200.
        if (screen.width <= 1280) {
            // The text has to wrap here: it fills the width it may take.
            EXPECT_GT(width, screen.width * 5 / 8 - 120);
        }
        // Set on the first pass only, with 0 meaning not yet measured, so it keeps the height on
        // the widest screen.
        if (widestHeight == 0)
            widestHeight = height;
        previousHeight = height;
    }
    // The narrowest screen needs more lines than the widest.
    EXPECT_GT(previousHeight, widestHeight);
}

// The loaded picture is turned gray before the recipe runs, and its gray
// ramp is realized for the upper right pane: that pane shows what zelkorin
// makes of the file turned gray first, each level as the nearest colour the
// 236 free entries of the system palette and its 20 static colours hold. The two copies have no
// palette of their own and are matched against the default palette of the
// pane, so they show only colours of the 20 static ones.
TEST_F(EightBitDisplay, EveryPageIsShownInGray) {
    // Written as 0xRRGGBB, the form Shot::Pixel returns, so the values can be compared directly.
    const std::vector<unsigned> staticColours = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                                 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                                 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                                 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    long long main = WindowOfClass(*run, "Mirvalen");
    for (const PageExpectation& page : Pages()) {
        SCOPED_TRACE("page " + std::to_string(page.page));
        Shot shot;
        ASSERT_TRUE(shot.Read(run->dir + "/page" + std::to_string(page.page) + ".png"));

        std::vector<std::string> operations = {"grayscale"};
        operations.insert(operations.end(), page.source.operations.begin(),
                          page.source.operations.end());
        Shot gray =
            ZelkorinPicture(*pictureDir, page.file, operations, "gray" + std::to_string(page.page));
        ScreenRect pane;
        ASSERT_TRUE(ChildScreenRect(*run, main, 504, pane));
        long compared = 0;
        std::string first;
        EXPECT_EQ(ComparePane(shot, pane, gray, page.source.offsetX, page.source.offsetY, compared,
                              first, 12),
                  0)
            << first;
        // Every pixel of the pane must have been compared; otherwise zero differences could simply
        // mean that little was looked at.
        EXPECT_EQ(compared, long(pane.Width()) * pane.Height());

        // These are the two panes with the processed copies, which are held to the static colours
        // instead of to a reference picture.
        for (int id : {505, 506}) {
            ASSERT_TRUE(ChildScreenRect(*run, main, id, pane));
            std::vector<unsigned> seen;
            long foreign = 0;
            for (int y = pane.top; y < pane.bottom; ++y)
                for (int x = pane.left; x < pane.right; ++x) {
                    unsigned p = shot.Pixel(x, y);
                    // A pixel outside the static list counts as foreign. The others enter seen
                    // once per colour, so its size is the number of distinct colours in the pane.
                    if (std::find(staticColours.begin(), staticColours.end(), p) ==
                        staticColours.end())
                        ++foreign;
                    else if (std::find(seen.begin(), seen.end(), p) == seen.end()) {
                        seen.push_back(p);
                    }
                }
            EXPECT_EQ(foreign, 0) << "pane " << id;
            // A pane filled with one plain colour would pass the foreign check, so at least two
            // colours are required as a sign of a picture.
            EXPECT_GE(seen.size(), 2u) << "pane " << id << " shows a picture";
        }
    }
}

// ------------------------------------------------------- what cannot be made

struct FailureCase {
    const char* name;
    // Value for W16_FAIL: the call that is to fail and, after the colon, which call of that kind,
    // counted from 1.
    const char* fail;
    const char* text;
    const char* caption;
    // False where the failure leaves no main window to own the box; the owner is then not checked.
    bool ownedByMainWindow;
};

class CannotBeMade : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CannotBeMade, SaysSoAndEndsWithoutLoadingAPicture) {
    RunOptions options;
    options.env["W16_FAIL"] = GetParam().fail;
    options.workDir = NewDirectory("empty");
    // One enter for the one box. As with the refusals, the program must then end without a
    // scripted close.
    options.script = {"key enter"};
    RunResult run = RunMirvalen(options);
    std::filesystem::remove_all(options.workDir);

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(run.timedOut);
    std::vector<TraceLine> boxes = MessageBoxes(run);
    ASSERT_EQ(boxes.size(), 1u) << run.TraceText();
    EXPECT_EQ(boxes[0].Text("text"), GetParam().text);
    EXPECT_EQ(boxes[0].Text("caption"), GetParam().caption);
    EXPECT_EQ(boxes[0].Num("style"), 0);
    long long main = WindowOfClass(run, "Mirvalen");
    if (GetParam().ownedByMainWindow) {
        EXPECT_EQ(boxes[0].Num("owner"), main);
    }
    EXPECT_TRUE(PageTextsShown(run).empty());
}

// CreateWindow:1 is the main window and the six controls follow in their order of creation: 2 is
// the previous button, 4 the text box and 7 the last pane. A control added or moved in the program
// shifts these numbers.
INSTANTIATE_TEST_SUITE_P(
    Failures, CannotBeMade,
    ::testing::Values(FailureCase{"Class", "RegisterClass:1",
                                  "Az ablakosztályt nem tudtam regisztrálni", "Hiba!", false},
                      FailureCase{"MainWindow", "CreateWindow:1",
                                  "A főablakot nem tudtam létrehozni", "Hiba!", false},
                      FailureCase{"PreviousButton", "CreateWindow:2",
                                  "Az ablak elemeit nem tudtam létrehozni", "Hiba!", true},
                      FailureCase{"TextBox", "CreateWindow:4",
                                  "Az ablak elemeit nem tudtam létrehozni", "Hiba!", true},
                      FailureCase{"SecondPane", "CreateWindow:7",
                                  "Az ablak elemeit nem tudtam létrehozni", "Hiba!", true}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace shelltest
