// The nine pages, run headless: each page's text, the enabled state of
// Previous and Next at both ends, and the pixels in every pane against the
// record that the page's recipe makes, computed through zelkorin from the
// same picture file.
#include "demo_pages.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace shelltest {
namespace {

constexpr int kPaneIds[3] = {504, 505, 506};
const char* const kPaneNames[3] = {"upper right", "lower left", "lower right"};

const PaneRecipe& RecipeOf(const PageExpectation& page, int pane) {
    return pane == 0 ? page.source : pane == 1 ? page.first : page.second;
}

// Every pane of the screenshot against the records that zelkorin makes with
// the page's recipe, each drawn from the pane's offset.
void ExpectPanesOfPage(const RunResult& run, const std::string& shotName, int pageNumber) {
    SCOPED_TRACE("page " + std::to_string(pageNumber));
    const PageExpectation& page = Pages()[pageNumber - 1];
    Shot screen;
    ASSERT_TRUE(screen.Read(run.dir + "/" + shotName + ".png")) << shotName;
    std::string dir = NewDirectory("recipes");
    long long main = WindowOfClass(run, "Mirvalen");
    for (int pane = 0; pane < 3; ++pane) {
        SCOPED_TRACE(kPaneNames[pane]);
        const PaneRecipe& recipe = RecipeOf(page, pane);
        ScreenRect rect;
        ASSERT_TRUE(ChildScreenRect(run, main, kPaneIds[pane], rect));
        Shot picture =
            ZelkorinPicture(dir, page.file, recipe.operations,
                            "page" + std::to_string(page.page) + "_" + std::to_string(pane));
        long compared = 0;
        std::string first;
        EXPECT_EQ(
            ComparePane(screen, rect, picture, recipe.offsetX, recipe.offsetY, compared, first), 0)
            << first;
        // The pictures fill every pane from its offset.
        EXPECT_EQ(compared, long(rect.Width()) * rect.Height());
    }
    std::filesystem::remove_all(dir);
}

std::vector<std::string> NextByButton(int page) {
    const Layout& l = DefaultLayout();
    return {Click(l.NextX(), l.ButtonY()), "idle",
            "shot {dir}/page" + std::to_string(page) + ".png"};
}

// ------------------------------------------------------------ the buttons

// Next from page 1 to page 9, then Previous back to page 1.
TEST(PagesByButtons, TurnForwardAndBackWithEachPageTextAndTheEndsDisabled) {
    const Layout& l = DefaultLayout();
    RunOptions options;
    options.script = {"idle", "shot {dir}/page1.png"};
    for (int page = 2; page <= 9; ++page) {
        std::vector<std::string> next = NextByButton(page);
        options.script.insert(options.script.end(), next.begin(), next.end());
    }
    for (int page = 8; page >= 1; --page)
        options.script.insert(options.script.end(),
                              {Click(l.PreviousX(), l.ButtonY()), "idle", "shot {dir}/back.png"});
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(MessageBoxes(run).size(), 1u) << "only the close question";
    std::vector<std::string> expected;
    for (int page = 1; page <= 9; ++page)
        expected.push_back(Pages()[page - 1].text);
    for (int page = 8; page >= 1; --page)
        expected.push_back(Pages()[page - 1].text);
    EXPECT_EQ(PageTextsShown(run), expected);

    std::vector<NavigationState> states = NavigationAtShots(run);
    ASSERT_EQ(states.size(), 17u);
    for (std::size_t i = 0; i < states.size(); ++i) {
        int page = i < 9 ? int(i) + 1 : 17 - int(i);
        SCOPED_TRACE("page " + std::to_string(page) + (i < 9 ? " forward" : " back"));
        EXPECT_EQ(states[i].previousButton, page != 1);
        EXPECT_EQ(states[i].previousItem, page != 1);
        EXPECT_EQ(states[i].nextButton, page != 9);
        EXPECT_EQ(states[i].nextItem, page != 9);
    }
}

// The button pressed last is disabled at either end while it has the
// focus: the focus moves on to the other button, so Space goes on turning
// the pages, from page 1 to page 9 by Next and back by Previous.
TEST(PagesByButtons, TheFocusLeavesADisabledButtonForTheOther) {
    const Layout& l = DefaultLayout();
    RunOptions options;
    options.script = {"idle", Click(l.NextX(), l.ButtonY()), "idle"};
    for (int page = 3; page <= 9; ++page)
        options.script.insert(options.script.end(), {"key space", "idle"});
    // Next is disabled now; Space reaches Previous.
    for (int page = 8; page >= 1; --page)
        options.script.insert(options.script.end(), {"key space", "idle"});
    // And Previous is disabled: Space reaches Next again.
    options.script.insert(options.script.end(), {"key space", "idle"});
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<std::string> expected;
    for (int page = 1; page <= 9; ++page)
        expected.push_back(Pages()[page - 1].text);
    for (int page = 8; page >= 1; --page)
        expected.push_back(Pages()[page - 1].text);
    expected.push_back(Pages()[1].text);
    EXPECT_EQ(PageTextsShown(run), expected);
}

class PagePanes : public ::testing::TestWithParam<int> {};

TEST_P(PagePanes, EveryPaneShowsTheRecordOfThePageRecipe) {
    int page = GetParam();
    RunOptions options;
    options.script = {"idle", "shot {dir}/page1.png"};
    for (int p = 2; p <= page; ++p) {
        std::vector<std::string> next = NextByButton(p);
        options.script.insert(options.script.end(), next.begin(), next.end());
    }
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ExpectPanesOfPage(run, "page" + std::to_string(page), page);
}

INSTANTIATE_TEST_SUITE_P(Page, PagePanes, ::testing::Range(1, 10),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return std::to_string(row.param);
                         });

// A page shown again after the next one: every page starts again from its
// file, so applying its recipe twice never accumulates.
class PageComingBack : public ::testing::TestWithParam<int> {};

TEST_P(PageComingBack, RebuildsThePageFromItsFile) {
    int page = GetParam();
    const Layout& l = DefaultLayout();
    RunOptions options;
    options.script = {"idle"};
    for (int p = 2; p <= page + 1; ++p)
        options.script.insert(options.script.end(), {Click(l.NextX(), l.ButtonY()), "idle"});
    options.script.insert(options.script.end(),
                          {Click(l.PreviousX(), l.ButtonY()), "idle", "shot {dir}/back.png"});
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(PageTextsShown(run).size(), std::size_t(page) + 2);
    EXPECT_EQ(PageTextsShown(run).back(), Pages()[page - 1].text);
    ExpectPanesOfPage(run, "back", page);
}

INSTANTIATE_TEST_SUITE_P(Page, PageComingBack, ::testing::Range(1, 9),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return std::to_string(row.param);
                         });

// --------------------------------------------------------------- the menu

std::vector<long long> PageCommands(const RunResult& run) {
    std::vector<long long> commands;
    for (const TraceLine& t : run.Events("menu"))
        if (t.Num("system") == 0)
            commands.push_back(t.Num("id"));
    return commands;
}

// "&Művelet", then "&Következő" with the mouse, from page 1 to page 9.
TEST(PagesByMenu, TheMouseReachesEveryPageWithNext) {
    const Layout& l = DefaultLayout();
    RunOptions options;
    options.script = {"idle"};
    for (int page = 2; page <= 9; ++page)
        options.script.insert(options.script.end(),
                              {Click(l.ActionMenuX(), l.MenuY()), "idle",
                               Click(l.ItemX(), l.originY + 27), "idle",
                               "shot {dir}/page" + std::to_string(page) + ".png"});
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(PageCommands(run), std::vector<long long>(8, 102));
    for (int page = 2; page <= 9; ++page)
        ExpectPanesOfPage(run, "page" + std::to_string(page), page);
    std::vector<NavigationState> states = NavigationAtShots(run);
    ASSERT_EQ(states.size(), 8u);
    EXPECT_FALSE(states.back().nextItem);
    EXPECT_FALSE(states.back().nextButton);
}

// Alt+M, then K and Enter for "&Következő" (K is also "&Kilépés"'s letter)
// to page 9, and Alt+M, E for "&Előző" back to page 1.
TEST(PagesByMenu, TheKeyboardTurnsForwardAndBack) {
    RunOptions options;
    options.script = {"idle"};
    for (int page = 2; page <= 9; ++page)
        options.script.insert(options.script.end(),
                              {"key alt+m", "key k", "key enter", "idle", "shot {dir}/next.png"});
    for (int page = 8; page >= 1; --page)
        options.script.insert(options.script.end(),
                              {"key alt+m", "key e", "idle", "shot {dir}/previous.png"});
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<long long> expected(8, 102);
    expected.insert(expected.end(), 8, 101);
    EXPECT_EQ(PageCommands(run), expected);
    std::vector<std::string> texts = PageTextsShown(run);
    ASSERT_EQ(texts.size(), 17u);
    EXPECT_EQ(texts[8], Pages()[8].text);
    EXPECT_EQ(texts[16], Pages()[0].text);
    std::vector<NavigationState> states = NavigationAtShots(run);
    ASSERT_EQ(states.size(), 16u);
    EXPECT_FALSE(states[7].nextItem);
    EXPECT_TRUE(states[7].previousItem);
    EXPECT_FALSE(states[15].previousItem);
    EXPECT_FALSE(states[15].previousButton);
    EXPECT_TRUE(states[15].nextItem);
    ExpectPanesOfPage(run, "previous", 1);
}

} // namespace
} // namespace shelltest
