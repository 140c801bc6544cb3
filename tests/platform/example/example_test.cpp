// The example program as a whole, headless, driven by W16_SCRIPT and read
// through W16_TRACE and its screenshots: menus by keyboard and mouse, a
// grayed item, message boxes, buttons, the edit box, repainting after a
// box, exit codes, the frame's sizes, the colours a person sees at 24 and
// 8 bits, a second copy on the same desktop, moving the window, the
// failure switch, and screenshots held against reference pictures.
#include "gdi/colours.h"
#include "program_run.h"
#include "user/draw.h"
#include "user/metrics.h"
#include "w16/cp1250.h"
#include "w16/png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using w16test::ReadPicture;
using w16test::Rect;
using w16test::RunResult;
using w16test::Shot;
using w16test::TraceLine;
namespace metrics = w16::user::metrics;
// Indexed by the COLOR_ constants, so the pixel tests follow the library's own table and hold no
// colour values of their own.
const auto& scheme = w16::gdi::kDefaultScheme;

// A run's directory stays for a look when its test failed.
class RunDirectories : public ::testing::Environment {
  public:
    // This comes after the last test, not after each one, so one failure anywhere makes the choice
    // for all the run directories together.
    void TearDown() override {
        if (::testing::UnitTest::GetInstance()->Passed())
            testsupport::RemoveRunDirectories();
        else
            testsupport::KeepRunDirectories();
    }
};
// The initialiser registers the environment before the tests start. GoogleTest owns the object
// from then on, so nothing here may delete it.
const auto* const runDirectories = ::testing::AddGlobalTestEnvironment(new RunDirectories);

// Each string of the script is one command. A program still running when its script is used up
// ends with exit code 3, so a test that never quits the program sees 3 and not 0.
RunResult RunExample(const std::vector<std::string>& script,
                     const w16test::Settings& settings = {}) {
    return w16test::RunProgram(EXAMPLE_PROGRAM, script, settings);
}

// On a 1024 x 768 screen the 640 x 480 window stands at (192, 144).
constexpr int kX = 192, kY = 144;
// A change of the frame metrics moves all the points built on these two, so clicks and pixel
// samples stay on their targets.
constexpr int kClientX = kX + metrics::kBorder;
constexpr int kClientY = kY + metrics::kBorder + metrics::kCaption + metrics::kMenuBar;

// A point as the script's commands take it: At(192, 144) gives "192 144".
std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}
// A point of the client area, in screen coordinates.
std::string Client(int x, int y) {
    // For positions inside the window. Those on the caption or the menu bar lie above the client
    // area and go through At with kX and kY.
    return At(kClientX + x, kClientY + y);
}

// Measures a menu bar item with the menu's own text measure and padding, so the clicks follow the
// font. The text is turned into code-page bytes first, and it must match the label in the menu,
// with its & mark, or the clicks miss.
int BarItemWidth(const char* utf8) {
    std::string text;
    w16::cp1250::FromUtf8(utf8, text);
    return w16::user::MnemonicTextWidth(text) + 2 * metrics::kMenuBarPadding;
}
// The centre of the first or second menu bar item ("&Művelet", "&Súgó").
std::string BarItem(int index) {
    // The first item's centre is half its width in. The second's is the whole first item plus half
    // of its own. Any index but 0 is taken for the second item.
    int x = kClientX + (index == 0 ? BarItemWidth("&Művelet") / 2
                                   : BarItemWidth("&Művelet") + BarItemWidth("&Súgó") / 2);
    return At(x, kY + metrics::kBorder + metrics::kCaption + metrics::kMenuBarLine / 2);
}
// The centre of item k of a popup without separators above it.
std::string PopupItem(int bar, int k) {
    // The popup begins at the left edge of its bar item; 30 pixels further in is on the item's row
    // whatever the length of its text.
    int x = kClientX + (bar == 0 ? 0 : BarItemWidth("&Művelet")) + 30;
    // Item k's centre lies k whole item heights and a half below the popup's first row, so k = 1
    // is one and a half heights down. A separator above the item would shift it, which this does
    // not count.
    int y = kY + metrics::kBorder + metrics::kCaption + metrics::kMenuBarLine + 1 +
            k * metrics::kMenuItemHeight + metrics::kMenuItemHeight / 2;
    return At(x, y);
}

// The texts a control was given, in the order of the trace. Comparing the whole list also catches
// a text that was set once too often.
std::vector<std::string> Texts(const RunResult& run, int id) {
    std::vector<std::string> out;
    for (const TraceLine& e : w16test::Events(run, "settext", "id", id))
        out.push_back(e.Text("text"));
    return out;
}

// One entry for each messagebox event, in trace order, so a comparison checks how many boxes there
// were as well as how each was answered.
std::vector<int> Answers(const RunResult& run) {
    std::vector<int> out;
    for (const TraceLine& e : run.Events("messagebox"))
        out.push_back(e.Num("answer"));
    return out;
}

// Control ids as the trace reports them: the line that reads "Oldal: N" and the line that counts
// the clicks.
constexpr int kPageText = 505;
constexpr int kCounter = 504;

// ------------------------------------------------------------ menus

TEST(ExampleMenus, ByKeyboard) {
    // K stands for two items of this menu, Következő and Kilépés, so the key only highlights the
    // first and Enter has to choose it. E belongs to Előző alone and chooses at once. The first
    // "Oldal: 1" in the list below is set before any menu is used.
    RunResult run = RunExample({"key alt+m", "key k", "key enter", "key alt+m", "key e"});
    EXPECT_EQ(run.exitCode, 3) << run.errors;
    EXPECT_EQ(Texts(run, kPageText),
              (std::vector<std::string>{"Oldal: 1", "Oldal: 2", "Oldal: 1"}));
}

TEST(ExampleMenus, ByMouse) {
    // Item 1 is the second of the popup, Következő, whose command id is 102.
    RunResult run = RunExample({"click " + BarItem(0), "click " + PopupItem(0, 1)});
    EXPECT_EQ(Texts(run, kPageText), (std::vector<std::string>{"Oldal: 1", "Oldal: 2"}));
    ASSERT_EQ(run.Events("menu").size(), 1u);
    EXPECT_EQ(run.Events("menu")[0].Num("id"), 102);
}

// After each try one Esc closes the popup and the next leaves the menu bar, so the following step
// starts from the plain window. The last two keys open the other menu and press Enter on its first
// item.
TEST(ExampleMenus, AGrayedItemDoesNothing) {
    // "&Szürke" is grayed: its mnemonic only highlights it, Enter and a
    // click on it choose nothing, and the menu stays open for Esc.
    RunResult run =
        RunExample({"key alt+s", "key s", "key enter", "key esc", "key esc", "click " + BarItem(1),
                    "click " + PopupItem(1, 1), "key esc", "key esc", "key alt+m", "key enter"});
    EXPECT_TRUE(run.Events("messagebox").empty());
    EXPECT_TRUE(run.Events("menu").empty())
        << "nothing was chosen, not even Előző, grayed on page 1";
    EXPECT_EQ(run.exitCode, 3);
}

// ------------------------------------------------------------ boxes

TEST(ExampleBoxes, AnsweredByEnterAndByMnemonic) {
    // Four boxes in turn: Enter takes the default button, Yes; N answers without Alt and with it;
    // and Esc on the last box, which H opens, gives IDOK.
    RunResult run =
        RunExample({"key alt+s", "key k", "key enter", "key alt+s", "key k", "key n", "key alt+s",
                    "key k", "key alt+n", "key alt+s", "key h", "key esc"});
    EXPECT_EQ(Answers(run), (std::vector<int>{IDYES, IDNO, IDNO, IDOK}));
    auto boxes = run.Events("messagebox");
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].Text("text"), "Tetszik a program?");
    EXPECT_EQ(boxes[0].Num("style"), MB_YESNO | MB_ICONQUESTION);
    // The text mixes the line breaks \n\r and \r\n, and both must reach the trace unchanged.
    EXPECT_EQ(boxes[3].Text("text"), "Ez egy hibaüzenet.\n\rA második sora\r\nés a harmadik.");
}

TEST(ExampleBoxes, AnsweredByAClickOnAButton) {
    // Where the buttons are: from a run that leaves the box open.
    RunResult open = RunExample({"key alt+s", "key k"});
    // Left, top, right and bottom of the "&Nem" button on the screen. Both runs open the box with
    // the same keys on the same screen, so the place found in the first holds for the second.
    std::vector<int> no;
    for (const TraceLine& e : w16test::Events(open, "create", "class", "Button"))
        if (e.Text("text") == "&Nem")
            no = Rect(e, "screen");
    // Stays empty when no such button was created; the indexing below needs all four numbers.
    ASSERT_EQ(no.size(), 4u);
    RunResult run =
        RunExample({"key alt+s", "key k", "click " + At((no[0] + no[2]) / 2, (no[1] + no[3]) / 2)});
    EXPECT_EQ(Answers(run), std::vector<int>{IDNO});
}

TEST(ExampleBoxes, IsCentredOverItsOwnerAndTheOwnerCannotBeUsedMeanwhile) {
    // The click falls on the owner's counter button, whose corner is at client (20, 175). The
    // Enter after it still answers the box, which shows that the click neither closed it nor took
    // the keyboard from it.
    RunResult run = RunExample({"key alt+s", "key k", "click " + Client(60, 192), "key enter"});
    auto box = w16test::Events(run, "create", "class", "MessageBox");
    ASSERT_EQ(box.size(), 1u);
    std::vector<int> r = Rect(box[0], "screen");
    // The owner is 640 x 480 at (192, 144), so its centre is (512, 384). One pixel either way is
    // allowed because a box of odd size has no whole middle.
    EXPECT_NEAR((r[0] + r[2]) / 2, kX + 320, 1);
    EXPECT_NEAR((r[1] + r[3]) / 2, kY + 240, 1);
    EXPECT_TRUE(run.Events("button").empty()) << "the click on the owner's button did nothing";
    EXPECT_EQ(Answers(run), std::vector<int>{IDYES});
}

// ------------------------------------------------------------ controls

TEST(ExampleControls, AButtonByClickAndBySpace) {
    // The click also gives the button the focus, which is why the two spaces that follow press the
    // same button.
    RunResult run = RunExample({"click " + Client(87, 192), "key space", "key space"});
    EXPECT_EQ(Texts(run, kCounter),
              (std::vector<std::string>{"Kattintások:\t1", "Kattintások:\t2", "Kattintások:\t3"}));
}

TEST(ExampleControls, TheEditBoxScrolls) {
    // The edit box stands at client (20, 20) and is 290 x 136. From its right edge, one pixel of
    // border and half the scroll bar's width lead back to the middle of the bar.
    const int barX = 20 + 290 - 1 - metrics::kScrollWidth / 2;
    // Six pixels above the bottom edge, at y = 150, which is inside the arrow at the end of the
    // bar.
    const std::string downArrow = "click " + Client(barX, 20 + 136 - 1 - 5);
    RunResult run = RunExample({"click " + Client(150, 60), "key down", "key down", "key down",
                                downArrow, "key pagedown", downArrow, "key home"});
    std::vector<int> lines;
    for (const TraceLine& e : w16test::Events(run, "scroll", "id", 503))
        lines.push_back(e.Num("line"));
    // Page Down stops at the last page; the arrow then has nothing more.
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 10, 0}));
}

TEST(ExampleControls, APaneCoveredByABoxIsRepaintedWhenTheBoxCloses) {
    // The same screen three times: untouched, with the box that the second button opens, and after
    // Enter has closed it.
    RunResult run = RunExample({"shot before.png", "click " + Client(242, 192), "shot during.png",
                                "key enter", "shot after.png"});
    Shot before = ReadPicture(run.File("before.png"));
    Shot during = ReadPicture(run.File("during.png"));
    Shot after = ReadPicture(run.File("after.png"));
    // A picture that could not be read has no width; without this check, the comparisons below
    // would have nothing to work on.
    ASSERT_GT(before.width, 0);
    auto box = w16test::Events(run, "create", "class", "MessageBox");
    ASSERT_EQ(box.size(), 1u);
    // Only the pixels under the box are compared, since those are the ones that had to be
    // restored.
    std::vector<int> covered = Rect(box[0], "screen");
    int changed = 0, paneDiffers = 0, restOfBoxDiffers = 0;
    for (int y = covered[1]; y < covered[3]; ++y)
        for (int x = covered[0]; x < covered[2]; ++x) {
            // The two panes, each 290 x 190, one above the other at client (330, 20) and (330,
            // 230).
            bool pane = x >= kClientX + 330 && x < kClientX + 620 &&
                        ((y >= kClientY + 20 && y < kClientY + 210) ||
                         (y >= kClientY + 230 && y < kClientY + 420));
            // The button that was clicked, 135 x 35 at client (175, 175); the click at (242, 192)
            // is its middle.
            bool button = x >= kClientX + 175 && x < kClientX + 310 && y >= kClientY + 175 &&
                          y < kClientY + 210;
            changed += during.ColorRef(x, y) != before.ColorRef(x, y);
            if (pane)
                paneDiffers += after.ColorRef(x, y) != before.ColorRef(x, y);
            else if (!button) // the clicked button keeps the focus and shows it
                restOfBoxDiffers += after.ColorRef(x, y) != before.ColorRef(x, y);
        }
    // Guards the two checks below: had the box never been drawn, before and after would be equal
    // without any repainting.
    EXPECT_GT(changed, 10000) << "the box covered the panes";
    EXPECT_EQ(paneDiffers, 0) << "the panes are whole again";
    EXPECT_EQ(restOfBoxDiffers, 0);
    EXPECT_FALSE(w16test::Events(run, "paint", "id", 507).empty());
    EXPECT_FALSE(w16test::Events(run, "paint", "id", 508).empty());
}

// ------------------------------------------------------------ exit codes

struct ExitCase {
    // Printed when the row fails, to tell which way of ending it was.
    const char* what;
    std::vector<std::string> script;
    // 0 and 5 come from the program ending itself, 3 from a script that ran out while the program
    // was still running.
    int code;
    // The expected answers in order; an empty list means that no box may appear at all.
    std::vector<int> answers;
};

class ExampleExit : public ::testing::TestWithParam<ExitCase> {};

// The code is checked twice, as the process returned it and as the trace reports it. There must be
// exactly one exit event, so a path that ends the program twice fails as well.
TEST_P(ExampleExit, EndsWithTheRightCode) {
    const ExitCase& c = GetParam();
    RunResult run = RunExample(c.script);
    EXPECT_EQ(run.exitCode, c.code) << c.what << "\n" << run.errors;
    EXPECT_EQ(Answers(run), c.answers) << c.what;
    auto exits = run.Events("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].Num("code"), c.code);
    if (c.code == 3) {
        EXPECT_NE(run.errors.find("script is used up"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ExampleExit,
    ::testing::Values(
        ExitCase{"the script is used up", {}, 3, {}},
        ExitCase{
            "Kilépés, Igen", {"key alt+m", "key k", "key k", "key enter", "key i"}, 0, {IDYES}},
        ExitCase{"Kilépés, Nem", {"key alt+m", "key k", "key k", "key enter", "key n"}, 3, {IDNO}},
        ExitCase{"quit with code 5", {"key alt+m", "key h"}, 5, {}},
        ExitCase{"Alt+F4, Enter", {"key alt+f4", "key enter"}, 0, {IDYES}},
        ExitCase{"the host's close request", {"close", "key enter"}, 0, {IDYES}},
        ExitCase{"the system menu's Close", {"key alt+space", "key b", "key i"}, 0, {IDYES}},
        ExitCase{"a double-click on the system-menu box, Enter",
                 {"click " + At(kX + 10, kY + 10), "click " + At(kX + 10, kY + 10), "key enter"},
                 0,
                 {IDYES}},
        // Too far apart in time: the menu opens and closes, nothing asks.
        ExitCase{"two clicks on the box 600 ms apart",
                 {"click " + At(kX + 10, kY + 10), "wait 600", "click " + At(kX + 10, kY + 10)},
                 3,
                 {}}));

// ------------------------------------------------------------ awaiting

struct AwaitCase {
    const char* what;
    std::vector<std::string> script;
    // 0 when the event came and the keys after it closed the program, 3 when the await ran into
    // its deadline.
    int code;
};

class ExampleAwait : public ::testing::TestWithParam<AwaitCase> {};

// An await lets the script go on once its event has come, even one that
// comes while a box runs its own loop; an event that never comes ends the
// run at the deadline with exit code 3 and says which line waited.
TEST_P(ExampleAwait, GoesOnWhenTheEventCameAndEndsTheRunAtTheDeadline) {
    const AwaitCase& c = GetParam();
    RunResult run = RunExample(c.script);
    EXPECT_EQ(run.exitCode, c.code) << c.what << "\n" << run.errors;
    auto exits = run.Events("exit");
    ASSERT_EQ(exits.size(), 1u);
    if (c.code == 3) {
        EXPECT_EQ(exits[0].Text("reason"), "await timed out");
        // The text looked for contains the deadline, so a row that expects 3 has to await exactly
        // 200 ms.
        EXPECT_NE(run.errors.find("nothing came within the deadline of 'await 200 "),
                  std::string::npos)
            << run.errors;
    }
}

// A long deadline costs nothing when the event comes, because the await ends with it; only the
// rows meant to fail wait their 200 ms out. The second row opens the box first and awaits it
// afterwards, so the await is served from the box's own loop. In the last row the keys after the
// await would end the program with 0, so a 3 shows that they were never reached.
INSTANTIATE_TEST_SUITE_P(
    Events, ExampleAwait,
    ::testing::Values(
        AwaitCase{"the main window, shown",
                  {"await 5000 window Példaprogram", "key alt+f4", "key enter"},
                  0},
        AwaitCase{"the close question's box",
                  {"key alt+f4", "await 5000 window Figyelmeztetés", "key enter"},
                  0},
        AwaitCase{
            "a line of the run's own trace",
            {"await 5000 trace {dir}/trace.jsonl \"event\":\"focus\"", "key alt+f4", "key enter"},
            0},
        AwaitCase{"a window that never opens", {"await 200 window Keresés", "key alt+f4"}, 3},
        AwaitCase{
            "a file nobody makes", {"await 200 file {dir}/never", "key alt+f4", "key enter"}, 3}),
    [](const ::testing::TestParamInfo<AwaitCase>& row) {
        // GoogleTest takes only letters, digits and underscores in a name, so each other character
        // becomes an underscore: "the main window, shown" gives "the_main_window__shown". Two rows
        // must not come out the same.
        std::string name;
        for (const char* c = row.param.what; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// ------------------------------------------------------------ the frame

struct ScreenCase {
    // Width and height as W16_SCREEN takes them.
    const char* screen;
    int x, y; // where the window stands
};

class ExampleFrame : public ::testing::TestWithParam<ScreenCase> {};

// The window's place is checked first, because the client origin is then measured from it.
TEST_P(ExampleFrame, ClientOriginIsWindowOriginPlusBorderCaptionAndMenuBar) {
    RunResult run = RunExample({}, {{"W16_SCREEN", GetParam().screen}});
    auto main = w16test::Events(run, "create", "class", "W16Example");
    auto edit = w16test::Events(run, "create", "class", "Edit");
    ASSERT_EQ(main.size(), 1u);
    ASSERT_EQ(edit.size(), 1u);
    std::vector<int> window = Rect(main[0], "screen");
    EXPECT_EQ(window, (std::vector<int>{GetParam().x, GetParam().y, GetParam().x + 640,
                                        GetParam().y + 480}));
    // The edit box's create event gives its rectangle twice, relative to the client area and on
    // the screen. The difference between the two is where the client area begins.
    std::vector<int> inClient = Rect(edit[0], "rect");
    std::vector<int> onScreen = Rect(edit[0], "screen");
    EXPECT_EQ(onScreen[0] - inClient[0], window[0] + metrics::kBorder);
    EXPECT_EQ(onScreen[1] - inClient[1],
              window[1] + metrics::kBorder + metrics::kCaption + metrics::kMenuBar);
}

// The window is centred: on 800x600 that is (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60. On
// 640x480 it fills the screen from (0, 0).
INSTANTIATE_TEST_SUITE_P(Screens, ExampleFrame,
                         ::testing::Values(ScreenCase{"1024x768", 192, 144},
                                           ScreenCase{"800x600", 80, 60},
                                           ScreenCase{"640x480", 0, 0}));

// The parameter is the colour depth in bits.
class ExampleColours : public ::testing::TestWithParam<int> {};

TEST_P(ExampleColours, NamedPixelsCarryTheSchemeColours) {
    RunResult run =
        RunExample({"shot screen.png"}, {{"W16_COLOR_BITS", std::to_string(GetParam())}});
    Shot shot = ReadPicture(run.File("screen.png"));
    ASSERT_EQ(shot.width, 1024);
    // Each point is chosen to lie within a part drawn in one plain colour, clear of text. The
    // colour is an index into the scheme, not a value. The button samples count from its corner at
    // client (20, 175): one pixel in is the highlight, four pixels in the face.
    struct Point {
        const char* what;
        int x, y;
        int colour;
    } points[] = {
        {"desktop", 10, 10, COLOR_BACKGROUND},
        {"frame", kX, kY + 300, COLOR_WINDOWFRAME},
        {"caption", kX + metrics::kBorder + metrics::kCaptionBox + 4, kY + 3, COLOR_ACTIVECAPTION},
        {"menu bar", kX + 600, kY + metrics::kBorder + metrics::kCaption + 4, COLOR_MENU},
        {"line under the menu bar", kX + 600, kClientY - 1, COLOR_WINDOWFRAME},
        {"client area", kClientX + 400, kClientY + 430, COLOR_APPWORKSPACE},
        {"button face", kClientX + 20 + 4, kClientY + 175 + 4, COLOR_BTNFACE},
        {"button highlight", kClientX + 20 + 1, kClientY + 175 + 1, COLOR_BTNHIGHLIGHT},
        {"button shadow", kClientX + 20 + 134 - 1, kClientY + 175 + 20, COLOR_BTNSHADOW},
        {"scroll track", kClientX + 20 + 290 - 9, kClientY + 20 + 100, COLOR_SCROLLBAR},
        {"edit box", kClientX + 100, kClientY + 20 + 133, COLOR_WINDOW},
    };
    // At 16 bits a colour keeps its upper 5, 6 and 5 bits.
    auto stored = [&](unsigned long c) {
        // Red is the low byte, green the middle and blue the high one, so white, 0xFFFFFF, becomes
        // 0xF8FCF8. Both sides of the comparison go through this, so the low bits lost at 16 bits
        // do not count; at 24 and 8 bits the colours must match exactly.
        return GetParam() != 16 ? c : (c & 0xF8) | (c & 0xFC00) | (c & 0xF80000);
    };
    for (const Point& p : points)
        EXPECT_EQ(stored(shot.ColorRef(p.x, p.y)), stored(scheme[p.colour]))
            << p.what << " at " << GetParam() << " bits";
}

INSTANTIATE_TEST_SUITE_P(Depths, ExampleColours, ::testing::Values(24, 8, 16));

// The example's picture: palette entry i and where it stands.
COLORREF EntryColour(int i) {
    // For i from 0 to 199 each part stays within a byte: red 20 to 219, green 200 down to 101,
    // blue 30 to 229. Red alone makes every entry different. Entry 2 is RGB(22, 199, 104).
    return RGB(20 + i, 200 - i / 2, (i * 37) % 200 + 30);
}
// Each entry is a column 4 pixels wide, and each band of 40 rows begins 50 entries after the one
// below it. Bands count from the bottom of a picture 240 rows high, hence 239 - topRow. At (2, 2)
// that is 237 / 40 = 5 bands, 250 % 200 = entry 50.
int PictureIndex(int x, int topRow) {
    return (x / 4 + (239 - topRow) / 40 * 50) % 200;
}

TEST(ExampleEightBits, ARealizedPaletteShowsExactColoursTheDefaultOneStaticColoursOnly) {
    RunResult run = RunExample({"shot screen.png"}, {{"W16_COLOR_BITS", "8"}});
    Shot shot = ReadPicture(run.File("screen.png"));
    ASSERT_EQ(shot.width, 1024);
    // The colours that the lower pane may use. Only membership is checked there, not which static
    // colour stands for which entry.
    std::set<unsigned long> statics;
    for (const auto& s : w16::gdi::kStaticColours)
        statics.insert(s.colour);
    int exact = 0, nonStatic = 0;
    for (int y = 0; y < 190; ++y)
        for (int x = 0; x < 290; ++x) {
            // The upper pane, drawn with its palette realized, must show the exact entry at every
            // pixel.
            exact += shot.ColorRef(kClientX + 330 + x, kClientY + 20 + y) ==
                     EntryColour(PictureIndex(x, y));
            nonStatic += statics.count(shot.ColorRef(kClientX + 330 + x, kClientY + 230 + y)) == 0;
        }
    // All 55100 pixels of the pane.
    EXPECT_EQ(exact, 290 * 190);
    EXPECT_EQ(nonStatic, 0);
}

// ------------------------------------------------------------ the desktop

TEST(ExampleCopies, ASecondCopyOnTheSameDesktopHasAPreviousInstance) {
    // The process id keeps test programs that run at the same time off each other's desktop.
    std::string desktop = "example-" + std::to_string(getpid());
    // This script holds the first copy open until Release, so that it is still there when the
    // others start.
    w16test::Started first = w16test::StartProgram(EXAMPLE_PROGRAM, {testsupport::kUntilReleased},
                                                   {{"W16_DESKTOP", desktop}});
    // The first copy is up once it has registered its class.
    ASSERT_TRUE(testsupport::WaitForTrace(first, "\"register\""));
    RunResult second = RunExample({}, {{"W16_DESKTOP", desktop}});
    // Runs while the first copy is still up, so its 0 below shows that the desktop's name keeps
    // them apart and not that the first has gone.
    RunResult alone = RunExample({}, {{"W16_DESKTOP", desktop + "-elsewhere"}});
    // Only now, after both other copies have ended; an earlier release could take away the
    // previous instance that the second copy has to find.
    testsupport::Release(first);
    RunResult firstRun = w16test::Finish(first);
    auto firstStart = firstRun.Events("start");
    auto secondStart = second.Events("start");
    ASSERT_EQ(firstStart.size(), 1u);
    ASSERT_EQ(secondStart.size(), 1u);
    EXPECT_EQ(firstStart[0].Num("previousInstance"), 0);
    EXPECT_EQ(secondStart[0].Num("previousInstance"), 1);
    // The second copy is given the first one's own instance handle, not merely a sign that there
    // is one.
    EXPECT_EQ(secondStart[0].Num("previous"), firstStart[0].Num("instance"));
    EXPECT_EQ(firstRun.Events("register").size(), 1u);
    EXPECT_TRUE(second.Events("register").empty()) << "the first copy's class counts as registered";
    EXPECT_EQ(w16test::Events(second, "create", "class", "W16Example").size(), 1u);
    EXPECT_EQ(second.Events("messagebox").size(), 0u);
    EXPECT_EQ(alone.Events("start")[0].Num("previousInstance"), 0);
}

TEST(ExampleCopies, HeadlessCopiesWithoutADesktopDoNotMeet) {
    // Both copies are up at the same time here too, but with no W16_DESKTOP. The second must find
    // no previous instance and register the class itself.
    w16test::Started first =
        w16test::StartProgram(EXAMPLE_PROGRAM, {testsupport::kUntilReleased}, {});
    ASSERT_TRUE(testsupport::WaitForTrace(first, "\"register\""));
    RunResult second = RunExample({});
    testsupport::Release(first);
    w16test::Finish(first);
    EXPECT_EQ(second.Events("start")[0].Num("previousInstance"), 0);
    EXPECT_EQ(second.Events("register").size(), 1u);
}

// ------------------------------------------------------------ moving

TEST(ExampleMoving, DraggingTheCaptionMovesTheWindow) {
    // Takes the caption at a point clear of its boxes and pulls it 40 pixels to the right, with no
    // change in height.
    RunResult run =
        RunExample({"drag " + At(kX + 500, kY + 8) + " " + At(kX + 540, kY + 8), "shot moved.png"});
    auto moves = w16test::Events(run, "move", "class", "W16Example");
    ASSERT_FALSE(moves.empty());
    // A drag may leave several move events; the last one has to give the final place, 40 pixels on
    // and still 640 x 480.
    EXPECT_EQ(Rect(moves.back(), "screen"), (std::vector<int>{kX + 40, kY, kX + 680, kY + 480}));
    Shot shot = ReadPicture(run.File("moved.png"));
    EXPECT_EQ(shot.ColorRef(kX + 10, kY + 100), scheme[COLOR_BACKGROUND]) << "the strip it left";
    EXPECT_EQ(shot.ColorRef(kX + 40, kY + 100), scheme[COLOR_WINDOWFRAME]) << "its left edge";
    EXPECT_EQ(shot.ColorRef(kX + 40 + 30, kY + 3), scheme[COLOR_ACTIVECAPTION]);
}

// ------------------------------------------------------------ the switch

struct FailCase {
    // The call to fail and which one of its calls, as "CreateWindow:2" for the second.
    const char* fail;
    const char* box; // the box the program shows, "" for none
    // 0 when the program gives up after its message, 3 when it carries on without what failed
    // until the script is used up.
    int code;
};

class ExampleFailures : public ::testing::TestWithParam<FailCase> {};

// Enter closes the message box in the rows that have one. In the others it must not change how the
// run ends.
TEST_P(ExampleFailures, TheProgramMeetsTheFailure) {
    RunResult run = RunExample({"key enter", "shot screen.png"}, {{"W16_FAIL", GetParam().fail}});
    EXPECT_EQ(run.exitCode, GetParam().code) << run.errors;
    auto boxes = run.Events("messagebox");
    if (*GetParam().box == '\0') {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text("text"), GetParam().box);
    }
    // The switch has to fire once and only once; no fail event would mean that the call was never
    // reached.
    EXPECT_EQ(run.Events("fail").size(), 1u);
}

// A failure of the second window gives the same message as one of the main window itself. A failed
// bitmap or memory device context brings no box and does not stop the program.
INSTANTIATE_TEST_SUITE_P(
    Calls, ExampleFailures,
    ::testing::Values(FailCase{"RegisterClass:1", "Az ablakosztályt nem tudtam regisztrálni", 0},
                      FailCase{"CreateWindow:1", "A főablakot nem tudtam létrehozni", 0},
                      FailCase{"CreateWindow:2", "A főablakot nem tudtam létrehozni", 0},
                      FailCase{"CreateDIBitmap:1", "", 3},
                      FailCase{"CreateCompatibleDC:2", "", 3}));

// Both panes are sampled at (2, 2), which is entry 50, RGB(70, 175, 80). No 8-bit depth is set
// here, so the lower pane shows the exact colour as well.
TEST(ExampleFailures, AFailedBitmapLeavesItsPaneUnpaintedAndTheOtherDrawn) {
    RunResult run = RunExample({"shot screen.png"}, {{"W16_FAIL", "CreateDIBitmap:1"}});
    Shot shot = ReadPicture(run.File("screen.png"));
    ASSERT_EQ(shot.width, 1024);
    EXPECT_NE(shot.ColorRef(kClientX + 330 + 2, kClientY + 20 + 2),
              EntryColour(PictureIndex(2, 2)));
    EXPECT_EQ(shot.ColorRef(kClientX + 330 + 2, kClientY + 230 + 2),
              EntryColour(PictureIndex(2, 2)));
}

// ------------------------------------------------------------ display

TEST(ExampleDisplay, ChangesWhileTheProgramRuns) {
    // The window keeps its place at (192, 144) although the screen shrinks under it, and so
    // reaches past the new right and bottom edges, to 832 and 624.
    RunResult run = RunExample({"display 800x600 32", "shot small.png"});
    Shot shot = ReadPicture(run.File("small.png"));
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
    EXPECT_EQ(shot.ColorRef(kX + 30, kY + 3), scheme[COLOR_ACTIVECAPTION])
        << "the window stays where it was";
    auto displays = run.Events("display");
    // One event for the display at the start and one for the change, so index 1 is the new mode.
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[1].Num("bits"), 32);
}

// ------------------------------------------------------------ references

struct ReferenceCase {
    // Serves three times: as the file the run writes, as the reference under REFERENCE_DIR and,
    // without its ending, as the test's name.
    const char* name;
    const char* bits;
    std::vector<std::string> script;
};

// GoogleTest finds this by the argument's type and prints the row with it; otherwise it would
// print the struct's raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* out) {
    *out << c.name;
}

class ExampleScreenshot : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ExampleScreenshot, EqualsItsReferencePicture) {
    const ReferenceCase& c = GetParam();
    std::vector<std::string> script = c.script;
    // The shot comes last, so it shows what the script left standing, such as an open menu or box.
    script.push_back(std::string("shot ") + c.name);
    RunResult run = RunExample(script, {{"W16_COLOR_BITS", c.bits}});
    Shot shot = ReadPicture(run.File(c.name));
    Shot reference = ReadPicture(std::string(REFERENCE_DIR) + "/" + c.name);
    // A missing reference reads as a picture without width, and is reported as such before the
    // sizes are compared.
    ASSERT_GT(reference.width, 0) << "no reference " << c.name;
    ASSERT_EQ(shot.width, reference.width);
    ASSERT_EQ(shot.height, reference.height);
    long differing = 0;
    // No tolerance: a single pixel of another colour fails the test. The sizes were checked above,
    // so each point lies in both pictures.
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            differing += shot.ColorRef(x, y) != reference.ColorRef(x, y);
    EXPECT_EQ(differing, 0) << "see " << run.File(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ExampleScreenshot,
    ::testing::Values(ReferenceCase{"example_24.png", "24", {}},
                      ReferenceCase{"example_8.png", "8", {}},
                      ReferenceCase{"menu_24.png", "24", {"key alt+m", "key k"}},
                      ReferenceCase{"question_box_24.png", "24", {"key alt+s", "key k"}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& i) {
        // "menu_24.png" becomes "menu_24", since a test's name may not contain a dot. Two
        // references must therefore differ in more than their ending.
        std::string n = i.param.name;
        return n.substr(0, n.find('.'));
    });

} // namespace
