// A run of the demonstration from the user's side: leaving it by every way
// with No and then Yes, a picture replaced on disk while the program runs,
// a picture missing from the folder, and a second copy on the same desktop.
#include "demo_pages.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// Each comparison adds 0 or 1, so the result is the number of "destroy" trace lines for this
// handle: 0 when the window was never destroyed, 2 when it was reported twice.
long long DestroyCount(const RunResult& run, long long window) {
    long long n = 0;
    for (const TraceLine& t : run.Events("destroy"))
        n += t.Num("window") == window;
    return n;
}

// Compares the whole screen of two screenshots.
long ScreenDifference(const Shot& a, const Shot& b) {
    // Screenshots of different sizes give -1, which no count can equal. A check for 0 then fails,
    // as does a check for a large difference, and no pixel is read outside the smaller picture.
    if (a.width != b.width || a.height != b.height)
        return -1;
    long differ = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            differ += a.Pixel(x, y) != b.Pixel(x, y);
    return differ;
}

// ------------------------------------------------------------------ leaving

struct CloseWay {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits only.
    const char* name;
    // The script lines that ask to leave, from the main window at rest.
    std::vector<std::string> (*ask)(const Layout&);
};

// The table holds only names and function pointers; the lambdas capture nothing, so they convert
// to them. The layout comes in when a test calls ask, so building the table at program start
// doesn't call DefaultLayout, which needs a run of the program.
const CloseWay kCloseWays[] = {
    {"AltF4", [](const Layout&) { return std::vector<std::string>{"key alt+f4"}; }},
    {"SystemMenuByKeyboard",
     [](const Layout&) {
         return std::vector<std::string>{"key alt+space", "key b"};
     }},
    {"SystemMenuByMouse",
     [](const Layout& l) {
         // The system menu box, then its "&Bezárás" item.
         return std::vector<std::string>{Click(l.originX + 8, l.originY - 29), "idle",
                                         Click(l.originX + 37, l.originY + 88)};
     }},
    {"ExitItemByKeyboard",
     [](const Layout&) {
         // "&Következő" and "&Kilépés" share their letter: the second K
         // reaches "&Kilépés", Enter chooses it.
         return std::vector<std::string>{"key alt+m", "key k", "key k", "key enter"};
     }},
    {"ExitItemByMouse",
     [](const Layout& l) {
         // The "idle" between the two clicks lets the popup open before the second click aims at
         // an item in it.
         return std::vector<std::string>{Click(l.ActionMenuX(), l.MenuY()), "idle",
                                         Click(l.ItemX(), l.originY + 53)};
     }},
};

class Leaving : public ::testing::TestWithParam<CloseWay> {};

// One run asks to leave twice in the same way. The first question is answered with N and must
// leave page 2 as it was, shown by two equal screenshots; the second is answered with Enter, the
// default Yes, and must end the program. WithClose isn't used, because the second request is
// itself the close.
TEST_P(Leaving, NoChangesNothingAndYesEndsWithExitCodeZero) {
    const Layout& l = DefaultLayout();
    std::vector<std::string> ask = GetParam().ask(l);
    RunOptions options;
    // On page 2, so that a page change would show.
    options.script = {Click(l.NextX(), l.ButtonY()), "idle", "shot {dir}/before.png"};
    options.script.insert(options.script.end(), ask.begin(), ask.end());
    options.script.insert(options.script.end(), {"idle", "key n", "idle", "shot {dir}/after.png"});
    options.script.insert(options.script.end(), ask.begin(), ask.end());
    options.script.insert(options.script.end(), {"idle", "key enter"});
    RunResult run = RunMirvalen(options);

    EXPECT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    std::vector<TraceLine> boxes = MessageBoxes(run);
    ASSERT_EQ(boxes.size(), 2u) << run.TraceText();
    long long main = WindowOfClass(run, "Mirvalen");
    for (const TraceLine& box : boxes) {
        EXPECT_EQ(box.Text("text"), "Biztosan ki akar lépni?");
        EXPECT_EQ(box.Text("caption"), "Figyelmeztetés");
        EXPECT_EQ(box.Num("style"), 0x24);
        EXPECT_EQ(box.Num("owner"), main);
    }
    // The boxes are in script order: the first was answered by "key n" and so returns 7 for No,
    // the second by Enter and returns 6 for Yes.
    EXPECT_EQ(boxes[0].Num("answer"), 7);
    EXPECT_EQ(boxes[1].Num("answer"), 6);
    // The main window is destroyed once in the whole run, so the No didn't destroy and rebuild it.
    EXPECT_EQ(DestroyCount(run, main), 1);
    // The two texts are page 1 at the start and page 2 after the click on Next. A third would mean
    // that the refused close had set the page again.
    EXPECT_EQ(PageTextsShown(run).size(), 2u) << "No shows no page again";

    Shot before, after;
    ASSERT_TRUE(before.Read(run.dir + "/before.png"));
    ASSERT_TRUE(after.Read(run.dir + "/after.png"));
    EXPECT_EQ(ScreenDifference(before, after), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, Leaving, ::testing::ValuesIn(kCloseWays),
                         [](const ::testing::TestParamInfo<CloseWay>& row) {
                             return std::string(row.param.name);
                         });

// ----------------------------------------------------------------- minimising

// Minimised on a 640 x 480 desktop, the demonstration is its icon at the
// bottom left; each way back shows the window as it was, pixel for pixel,
// the Next button's focus rectangle included.
struct RestoreWay {
    const char* name;
    // Script lines sent while the window is an icon; they have to bring it back without further
    // help, since only "idle" and a screenshot follow them.
    std::vector<std::string> keys;
};

class Minimising : public ::testing::TestWithParam<RestoreWay> {};

// Takes three screenshots in one run: page 2 before minimising, the desktop with the icon, and the
// window after the keys of the parameter. The first and last must be equal, and the middle one
// must be almost bare.
TEST_P(Minimising, TheIconBringsTheWindowBackAsItWas) {
    const Layout& l = DefaultLayout();
    RunOptions options;
    // The click points still come from the layout found on the default 1024 x 768 screen, so the
    // test relies on the window standing at the same place on this smaller desktop.
    options.env["W16_SCREEN"] = "640x480";
    std::vector<std::string> script = {Click(l.NextX(), l.ButtonY()),
                                       "idle",
                                       "shot {dir}/before.png",
                                       "key alt+space",
                                       "key k",
                                       "idle",
                                       "shot {dir}/icon.png"};
    script.insert(script.end(), GetParam().keys.begin(), GetParam().keys.end());
    script.insert(script.end(), {"idle", "shot {dir}/after.png"});
    options.script = WithClose(script);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    Shot before, icon, after;
    ASSERT_TRUE(before.Read(run.dir + "/before.png"));
    ASSERT_TRUE(icon.Read(run.dir + "/icon.png"));
    ASSERT_TRUE(after.Read(run.dir + "/after.png"));
    // Minimised: nothing of the window is left but the icon's cell.
    long differ = 0;
    // Rows 0 to 391 are compared with the top left pixel. The lowest 88 rows are left out because
    // the icon stands there; the double click at y = 410 falls in that band.
    for (int y = 0; y < 480 - 88; ++y)
        for (int x = 0; x < 640; ++x)
            differ += icon.Pixel(x, y) != icon.Pixel(0, 0);
    EXPECT_EQ(differ, 0) << "the desktop above the icons is one colour";
    // At least 192001 of the 307200 pixels must change. Without this, a window that never got
    // minimised could pass the equality check below.
    EXPECT_GT(ScreenDifference(before, icon), 640 * 300);
    EXPECT_EQ(ScreenDifference(before, after), 0) << GetParam().name;
}

// The double click is two click lines with no "idle" between them, so that they arrive as one pair
// on the icon.
INSTANTIATE_TEST_SUITE_P(
    Desktop, Minimising,
    ::testing::Values(RestoreWay{"DoubleClick", {"click 48 410", "click 48 410"}},
                      RestoreWay{"Enter", {"key enter"}}, RestoreWay{"AltTab", {"key alt+tab"}}),
    [](const ::testing::TestParamInfo<RestoreWay>& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ picture files

// Every visit reads the page's file: page 2 visited, its picture replaced
// while the program shows page 3, then page 2 again shows the new picture.
TEST(PictureFiles, AReplacedPictureShowsOnTheNextVisit) {
    const Layout& l = DefaultLayout();
    RunOptions options;
    // The test names its own folder instead of leaving it to RunMirvalen's default, because it has
    // to change a file in it during the run.
    options.workDir = NewDirectory("replaced");
    CopyPictures(options.workDir);
    options.script = WithClose({Click(l.NextX(), l.ButtonY()), "idle", "shot {dir}/first.png",
                                Click(l.NextX(), l.ButtonY()), "idle", testsupport::kUntilReleased,
                                Click(l.PreviousX(), l.ButtonY()), "idle", "shot {dir}/again.png"});
    Started started = StartMirvalen(options);
    // Waits until the script has reached its await line, which comes after page 3 is shown.
    // Replacing the file earlier could let the first visit to page 2 read the new picture.
    ASSERT_TRUE(WaitForTrace(started, "\"command\":\"await "));
    // zilbet.pcx, the picture of page 3, now stands under page 2's name.
    fs::copy_file(fs::path(options.workDir) / "zilbet.pcx",
                  fs::path(options.workDir) / "vurno.tmp");
    // The copy is finished under another name and then renamed over the old file, so the program
    // can't meet a half-written picture. A plain copy_file straight onto vurno.pcx would fail, as
    // it doesn't overwrite by default.
    fs::rename(fs::path(options.workDir) / "vurno.tmp", fs::path(options.workDir) / "vurno.pcx");
    testsupport::Release(started);
    Finish(started);
    const RunResult& run = started.result;
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    std::string dir = NewDirectory("replaced-pictures");
    const PageExpectation& page2 = Pages()[1];
    long long main = WindowOfClass(run, "Mirvalen");
    for (const char* shotName : {"first", "again"}) {
        Shot screen;
        ASSERT_TRUE(screen.Read(run.dir + "/" + shotName + ".png"));
        // Both files are read from the source's pictures/, not from the changed folder, so
        // "vurno.pcx" here still means the old picture of page 2 and "zilbet.pcx" the one that
        // replaced it.
        const char* file = std::string(shotName) == "first" ? "vurno.pcx" : "zilbet.pcx";
        int id = 504;
        for (const PaneRecipe* recipe : {&page2.source, &page2.first, &page2.second}) {
            SCOPED_TRACE(std::string(shotName) + " pane " + std::to_string(id));
            Shot picture = ZelkorinPicture(dir, file, recipe->operations, "p" + std::to_string(id));
            ScreenRect pane;
            // The id moves on only here, after the trace text and the picture's name have used it,
            // so recipes source, first and second go with panes 504, 505 and 506.
            ASSERT_TRUE(ChildScreenRect(run, main, id++, pane));
            long compared = 0;
            std::string first;
            EXPECT_EQ(ComparePane(screen, pane, picture, recipe->offsetX, recipe->offsetY, compared,
                                  first),
                      0)
                << first;
            // Page 2's recipe is also applied to page 3's picture, which needn't fill the pane
            // from these offsets. So full coverage isn't asked for, only that the comparison above
            // looked at some pixels.
            EXPECT_GT(compared, 0);
        }
    }
    fs::remove_all(dir);
    fs::remove_all(options.workDir);
}

// The share of a pane's pixels that have its most common colour.
double PlainShare(const Shot& screen, const ScreenRect& pane) {
    // Counts each colour and keeps the highest count reached. In a pane of 100 x 50 pixels with
    // 4600 of one colour the result is 0.92. The pane must have an area, since its size is the
    // divisor.
    std::map<unsigned, long> counts;
    long most = 0;
    for (int y = pane.top; y < pane.bottom; ++y)
        for (int x = pane.left; x < pane.right; ++x)
            most = std::max(most, ++counts[screen.Pixel(x, y)]);
    return double(most) / (pane.Width() * pane.Height());
}

// Page 3's picture is missing: its message once, the page's text, the
// panes repainted without the pictures of page 2, and page 4 works.
TEST(PictureFiles, AMissingPictureIsReportedOnceAndThePagesGoOn) {
    const Layout& l = DefaultLayout();
    RunOptions options;
    options.workDir = NewDirectory("missing");
    CopyPictures(options.workDir);
    fs::remove(fs::path(options.workDir) / "zilbet.pcx");
    // The second Next asks for the missing picture, and "key enter" answers the message it brings
    // up. The screenshot is taken after that, so the box no longer covers the window.
    options.script =
        WithClose({Click(l.NextX(), l.ButtonY()), "idle", Click(l.NextX(), l.ButtonY()), "idle",
                   "key enter", "idle", "shot {dir}/missing.png", Click(l.NextX(), l.ButtonY()),
                   "idle", "shot {dir}/next.png"});
    RunResult run = RunMirvalen(options);
    fs::remove_all(options.workDir);
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    long long main = WindowOfClass(run, "Mirvalen");
    std::vector<TraceLine> boxes = MessageBoxes(run);
    // One box for the missing file and one for the close question; a repeated error message would
    // make it three.
    ASSERT_EQ(boxes.size(), 2u) << run.TraceText();
    EXPECT_EQ(boxes[0].Text("text"), "Hiba a file betöltésénél!");
    EXPECT_EQ(boxes[0].Text("caption"), "Figyelem!");
    EXPECT_EQ(boxes[0].Num("owner"), main);
    EXPECT_EQ(PageTextsShown(run), (std::vector<std::string>{Pages()[0].text, Pages()[1].text,
                                                             Pages()[2].text, Pages()[3].text}));

    // After the box, all three panes are painted again.
    bool afterBox = false;
    // A set, so a pane painted several times counts once. Only paints between the first message
    // box and the next screenshot are taken, which is the state that missing.png shows.
    std::set<long long> painted;
    for (const TraceLine& t : run.trace) {
        if (t.event == "messagebox")
            afterBox = true;
        else if (afterBox && t.event == "paint")
            painted.insert(t.Num("id"));
        else if (afterBox && t.event == "shot")
            break;
    }
    EXPECT_EQ(painted.count(504) + painted.count(505) + painted.count(506), 3u);

    std::vector<NavigationState> states = NavigationAtShots(run);
    ASSERT_EQ(states.size(), 2u);
    // The first screenshot is on page 3, which is neither end, so both directions must stay
    // enabled although the picture failed to load.
    EXPECT_TRUE(states[0].previousButton && states[0].nextButton && states[0].previousItem &&
                states[0].nextItem);

    Shot missing, next;
    ASSERT_TRUE(missing.Read(run.dir + "/missing.png"));
    ASSERT_TRUE(next.Read(run.dir + "/next.png"));
    std::string dir = NewDirectory("missing-pictures");
    const PageExpectation& page4 = Pages()[3];
    int id = 504;
    for (const PaneRecipe* recipe : {&page4.source, &page4.first, &page4.second}) {
        SCOPED_TRACE("pane " + std::to_string(id));
        ScreenRect pane;
        ASSERT_TRUE(ChildScreenRect(run, main, id++, pane));
        // Only the pane's background and its label: no picture is left.
        EXPECT_GT(PlainShare(missing, pane), 0.9);
        Shot picture =
            ZelkorinPicture(dir, page4.file, recipe->operations, "p" + std::to_string(id));
        long compared = 0;
        std::string first;
        EXPECT_EQ(
            ComparePane(next, pane, picture, recipe->offsetX, recipe->offsetY, compared, first), 0)
            << first;
    }
    fs::remove_all(dir);
}

// ------------------------------------------------------------- second copy

TEST(SecondCopy, RegistersNoClassAndOpensItsOwnWindow) {
    // Only the last part of the new directory's path is used, as a desktop name that both runs
    // share. The first run must find no earlier copy on that desktop.
    std::string desktop = fs::path(NewDirectory("desktop")).filename().string();
    RunOptions first;
    first.env["W16_DESKTOP"] = desktop;
    first.script = WithClose({"idle", testsupport::kUntilReleased});
    Started one = StartMirvalen(first);
    // The first copy is held at its await line while the second runs from start to end. Starting
    // the second before this point would leave open which of them finds the other.
    ASSERT_TRUE(WaitForTrace(one, "\"command\":\"await "));

    RunOptions second;
    second.env["W16_DESKTOP"] = desktop;
    second.script = WithClose({"idle"});
    RunResult two = RunMirvalen(second);
    testsupport::Release(one);
    Finish(one);

    EXPECT_EQ(one.result.exitCode, 0) << one.result.errors;
    EXPECT_EQ(two.exitCode, 0) << two.errors;
    std::vector<TraceLine> start1 = one.result.Events("start"), start2 = two.Events("start");
    ASSERT_EQ(start1.size(), 1u);
    ASSERT_EQ(start2.size(), 1u);
    EXPECT_EQ(start1[0].Num("previousInstance"), 0);
    EXPECT_EQ(start2[0].Num("previousInstance"), 1);
    // The second copy must be given the handle of the first one's instance, not just any nonzero
    // value.
    EXPECT_EQ(start2[0].Num("previous"), start1[0].Num("instance"));

    EXPECT_EQ(one.result.Events("register").size(), 1u);
    // The second copy registers nothing, yet the next check finds its window of class "Mirvalen":
    // it uses the class that the first copy registered, which is why the first must still be
    // running.
    EXPECT_TRUE(two.Events("register").empty()) << two.TraceText();
    EXPECT_NE(WindowOfClass(two, "Mirvalen"), 0);
    EXPECT_EQ(PageTextsShown(two), std::vector<std::string>{Pages()[0].text});
    EXPECT_EQ(MessageBoxes(two).size(), 1u) << "only the close question";
}

} // namespace
} // namespace shelltest
