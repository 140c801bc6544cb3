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

// The record of one pane as zelkorin makes it, as a picture.
Shot RecipePicture(const std::string& dir, const PageExpectation& page, int pane) {
    const PaneRecipe& recipe = pane == 0 ? page.source : pane == 1 ? page.first : page.second;
    return ZelkorinPicture(dir, page.file, recipe.operations,
                           "page" + std::to_string(page.page) + "_" + std::to_string(pane));
}

// One run through the pages by the buttons: Next from page 1 to page 9,
// then Previous back to page 1, a screenshot after each page.
class PagesByButtons : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const Layout& l = DefaultLayout();
        RunOptions options;
        options.script = {"idle", "shot {dir}/forward1.png"};
        for (int page = 2; page <= 9; ++page) {
            options.script.push_back(Click(l.NextX(), l.ButtonY()));
            options.script.push_back("idle");
            options.script.push_back("shot {dir}/forward" + std::to_string(page) + ".png");
        }
        for (int page = 8; page >= 1; --page) {
            options.script.push_back(Click(l.PreviousX(), l.ButtonY()));
            options.script.push_back("idle");
            options.script.push_back("shot {dir}/back" + std::to_string(page) + ".png");
        }
        options.script.insert(options.script.end(), kCloseYes.begin(), kCloseYes.end());
        run = new RunResult(RunMirvalen(options));
        pictureDir = new std::string(NewDirectory("recipes"));
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*pictureDir);
        delete run;
        delete pictureDir;
    }

    static Shot Screen(const std::string& name) {
        Shot shot;
        EXPECT_TRUE(shot.Read(run->dir + "/" + name + ".png")) << name;
        return shot;
    }

    static RunResult* run;
    static std::string* pictureDir;
};

RunResult* PagesByButtons::run = nullptr;
std::string* PagesByButtons::pictureDir = nullptr;

TEST_F(PagesByButtons, EndsWithExitCodeZero) {
    EXPECT_EQ(run->exitCode, 0) << run->errors;
    EXPECT_TRUE(MessageBoxes(*run).size() == 1) << run->TraceText();
}

TEST_F(PagesByButtons, ShowsTheTextOfEveryPageInTurn) {
    std::vector<std::string> expected;
    for (int page = 1; page <= 9; ++page)
        expected.push_back(Pages()[page - 1].text);
    for (int page = 8; page >= 1; --page)
        expected.push_back(Pages()[page - 1].text);
    EXPECT_EQ(PageTextsShown(*run), expected);
}

TEST_F(PagesByButtons, PreviousIsOffOnPageOneAndNextOnPageNine) {
    std::vector<NavigationState> states = NavigationAtShots(*run);
    ASSERT_EQ(states.size(), 17u);
    for (std::size_t i = 0; i < states.size(); ++i) {
        int page = i < 9 ? int(i) + 1 : 17 - int(i);
        SCOPED_TRACE("page " + std::to_string(page));
        EXPECT_EQ(states[i].previousButton, page != 1);
        EXPECT_EQ(states[i].previousItem, page != 1);
        EXPECT_EQ(states[i].nextButton, page != 9);
        EXPECT_EQ(states[i].nextItem, page != 9);
    }
}

class PagePanes : public PagesByButtons, public ::testing::WithParamInterface<int> {};

TEST_P(PagePanes, EveryPaneShowsTheRecordOfThePageRecipe) {
    const PageExpectation& page = Pages()[GetParam() - 1];
    Shot screen = Screen("forward" + std::to_string(page.page));
    long long main = WindowOfClass(*run, "Mirvalen");
    for (int pane = 0; pane < 3; ++pane) {
        SCOPED_TRACE(kPaneNames[pane]);
        const PaneRecipe& recipe = pane == 0 ? page.source : pane == 1 ? page.first : page.second;
        ScreenRect rect;
        ASSERT_TRUE(ChildScreenRect(*run, main, kPaneIds[pane], rect));
        Shot picture = RecipePicture(*pictureDir, page, pane);
        long compared = 0;
        std::string first;
        long differ =
            ComparePane(screen, rect, picture, recipe.offsetX, recipe.offsetY, compared, first);
        EXPECT_EQ(differ, 0) << first;
        // The pictures fill every pane from its offset.
        EXPECT_EQ(compared, long(rect.Width()) * rect.Height());
    }
}

INSTANTIATE_TEST_SUITE_P(Page, PagePanes, ::testing::Range(1, 10),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return std::to_string(row.param);
                         });

// Pages 8 to 1 are shown a second time on the way back.
class PageComingBack : public PagesByButtons, public ::testing::WithParamInterface<int> {};

TEST_P(PageComingBack, RebuildsThePageFromItsFile) {
    int page = GetParam();
    Shot forward = Screen("forward" + std::to_string(page));
    Shot back = Screen("back" + std::to_string(page));
    long long main = WindowOfClass(*run, "Mirvalen");
    for (int pane = 0; pane < 3; ++pane) {
        SCOPED_TRACE(kPaneNames[pane]);
        ScreenRect rect;
        ASSERT_TRUE(ChildScreenRect(*run, main, kPaneIds[pane], rect));
        // The forward screenshot, cut to the pane, as the picture to match.
        long compared = 0;
        std::string first;
        EXPECT_EQ(ComparePane(back, rect, forward, rect.left, rect.top, compared, first), 0)
            << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Page, PageComingBack, ::testing::Range(1, 9),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return std::to_string(row.param);
                         });

// The same pages by the menu: forward with the mouse on "&Művelet" and
// "&Következő", back with the keyboard (Alt+M, then E for "&Előző").
class PagesByMenu : public PagesByButtons {
  protected:
    static void SetUpTestSuite() {
        PagesByButtons::SetUpTestSuite();
        const Layout& l = DefaultLayout();
        RunOptions options;
        options.script = {"idle", "shot {dir}/menu1.png"};
        for (int page = 2; page <= 9; ++page) {
            options.script.push_back(Click(l.ActionMenuX(), l.MenuY()));
            options.script.push_back("idle");
            options.script.push_back(Click(l.ItemX(), l.originY + 27));
            options.script.push_back("idle");
            options.script.push_back("shot {dir}/menu" + std::to_string(page) + ".png");
        }
        for (int page = 8; page >= 1; --page) {
            options.script.push_back("key alt+m");
            options.script.push_back("key e");
            options.script.push_back("idle");
            options.script.push_back("shot {dir}/keys" + std::to_string(page) + ".png");
        }
        options.script.insert(options.script.end(), kCloseYes.begin(), kCloseYes.end());
        menuRun = new RunResult(RunMirvalen(options));
    }
    static void TearDownTestSuite() {
        delete menuRun;
        PagesByButtons::TearDownTestSuite();
    }
    static RunResult* menuRun;
};

RunResult* PagesByMenu::menuRun = nullptr;

TEST_F(PagesByMenu, ReachesEveryPageWithTheCommandsOfTheMenu) {
    EXPECT_EQ(menuRun->exitCode, 0) << menuRun->errors;
    std::vector<long long> commands;
    for (const TraceLine& t : menuRun->Events("menu"))
        commands.push_back(t.Num("id"));
    std::vector<long long> expected(8, 102);
    expected.insert(expected.end(), 8, 101);
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(PageTextsShown(*menuRun), PageTextsShown(*run));
    std::vector<NavigationState> byMenu = NavigationAtShots(*menuRun);
    std::vector<NavigationState> byButtons = NavigationAtShots(*run);
    ASSERT_EQ(byMenu.size(), byButtons.size());
    for (std::size_t i = 0; i < byMenu.size(); ++i) {
        EXPECT_EQ(byMenu[i].previousItem, byButtons[i].previousItem) << i;
        EXPECT_EQ(byMenu[i].nextItem, byButtons[i].nextItem) << i;
        EXPECT_EQ(byMenu[i].previousButton, byButtons[i].previousButton) << i;
        EXPECT_EQ(byMenu[i].nextButton, byButtons[i].nextButton) << i;
    }
}

TEST_F(PagesByMenu, ShowsThePanesTheButtonsShow) {
    long long main = WindowOfClass(*menuRun, "Mirvalen");
    for (int page = 1; page <= 9; ++page) {
        for (const char* way : {"menu", "keys"}) {
            if (std::string(way) == "keys" && page == 9)
                continue;
            SCOPED_TRACE(std::string(way) + " page " + std::to_string(page));
            Shot byMenu;
            ASSERT_TRUE(byMenu.Read(menuRun->dir + "/" + way + std::to_string(page) + ".png"));
            Shot byButtons = Screen("forward" + std::to_string(page));
            for (int pane = 0; pane < 3; ++pane) {
                ScreenRect rect;
                ASSERT_TRUE(ChildScreenRect(*menuRun, main, kPaneIds[pane], rect));
                long compared = 0;
                std::string first;
                EXPECT_EQ(
                    ComparePane(byMenu, rect, byButtons, rect.left, rect.top, compared, first), 0)
                    << kPaneNames[pane] << ": " << first;
            }
        }
    }
}

} // namespace
} // namespace shelltest
