// Input on the headless screen, played as a script plays it: menus by
// keyboard and mouse, the system menu and the caption, message boxes,
// push buttons, the edit control's scrolling, and static text layout.
#include "gdi/colours.h"
#include "gdi/font.h"
#include "screen_fixture.h"
#include "user/menus.h"
#include "user/metrics.h"
#include "user/script.h"
#include "user/window_manager.h"
#include "w16/cp1250.h"
#include "w16/resources.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using w16test::Play;
using w16test::ScreenTest;
namespace metrics = w16::user::metrics;

// MainProc serves each window of the class TestInput, so these logs mix the messages of main_ and
// of the second windows that some tests create. SetUp empties commands and closes, while a test
// that reads paints or menusOpened resets it itself first.
std::vector<WPARAM> commands;  // WM_COMMAND ids, in order
std::vector<WPARAM> closes;    // WM_CLOSE seen (the window stays)
int paints;                    // WM_PAINT of the main window
std::vector<HWND> menusOpened; // WM_INITMENU: the window whose menu loop began

// Records what reaches the windows under test, so that a test can compare the logs with what the
// script should have caused.
LRESULT MainProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        commands.push_back(wParam);
        return 0;
    case WM_CLOSE:
        // Answering without DefWindowProc keeps the window alive, since the default handling would
        // destroy it. A test can thus count close requests and still use main_ afterwards.
        closes.push_back(1);
        return 0;
    case WM_PAINT:
        ++paints;
        // DefWindowProc still has to run, because it validates the update region. Without that,
        // WM_PAINT would be sent again and again.
        return DefWindowProc(w, message, wParam, lParam);
    case WM_INITMENU:
        // The handle is kept rather than a count, because the Alt test has two windows of this
        // class and must tell whose menu began.
        menusOpened.push_back(w);
        return 0;
    default:
        return DefWindowProc(w, message, wParam, lParam);
    }
}

constexpr int kX = 100, kY = 50; // the main window's top left
// Screen position of the client area's origin: the border on the left, and border, caption and one
// menu bar line at the top. Tests add client coordinates to these, while frame positions are
// counted from kX and kY.
constexpr int kClientX = kX + metrics::kBorder;
constexpr int kClientY = kY + metrics::kBorder + metrics::kCaption + metrics::kMenuBar;

// Gives each test a fresh main window at (100, 50), 400 by 300, with a two-popup menu, and turns
// menu items into screen positions for the script's click command.
class Input : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The class lives as long as the process while SetUp runs for every test, and registering
        // a name twice fails. The flag takes the result of RegisterClass, so a failed attempt is
        // made again by the next test.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = MainProc;
            wc.hCursor = LoadCursor(0, IDC_ARROW);
            // A class background may be a system colour index plus one, so that index 0 differs
            // from no brush. The caption drag test later expects this colour in the client area.
            wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
            wc.lpszClassName = "TestInput";
            registered = RegisterClass(&wc) != 0;
        }
        commands.clear();
        closes.clear();
        // The demonstration's menu: two items of the first popup share K.
        HMENU bar = CreateMenu();
        HMENU first = CreatePopupMenu();
        HMENU second = CreatePopupMenu();
        // The order here is a contract with PopupItem: positions 0, 1 and 3 are the ids 101, 102
        // and 110, and position 2 is the separator. The letter after & is the mnemonic, so E
        // belongs to 101 alone and K to both 102 and 110.
        AppendMenu(first, MF_ENABLED, 101, CP1250("&Előző"));
        AppendMenu(first, MF_ENABLED, 102, CP1250("&Következő"));
        AppendMenu(first, MF_SEPARATOR, 0, nullptr);
        AppendMenu(first, MF_ENABLED, 110, CP1250("&Kilépés"));
        AppendMenu(second, MF_ENABLED, 201, CP1250("&Súgó"));
        AppendMenu(second, MF_ENABLED, 202, CP1250("Súgó &használata"));
        // With MF_POPUP the id argument carries the handle of the popup, which becomes part of the
        // bar.
        AppendMenu(bar, MF_POPUP, first, CP1250("&Művelet"));
        AppendMenu(bar, MF_POPUP, second, CP1250("&Súgó"));
        // The style has a minimize box but no maximize box, and the system menu cases depend on
        // it: Minimize works and Maximize is grayed.
        main_ = Keep(CreateWindow("TestInput", "Main",
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, kX, kY,
                                  400, 300, 0, bar, 0, nullptr));
        menu_ = bar;
        // Showing, updating and then draining the queue leaves the window painted before the test
        // body starts, so pixels read there are settled ones.
        ShowWindow(main_, SW_SHOWNORMAL);
        UpdateWindow(main_);
        w16::PumpMessages();
    }
    // The centre of a menu bar item, and of an item of the popup under the
    // first bar item.
    std::string BarItem(int index) {
        // The rectangles are relative to the window's corner, not to its client area, hence kX and
        // kY are added below. The result is "X Y", ready to follow "click ".
        w16::user::Window* w = w16::user::Find(main_);
        w16::gdi::Rect r = w16::user::MenuBarItemRects(*w)[std::size_t(index)];
        return std::to_string(kX + (r.left + r.right) / 2) + " " +
               std::to_string(kY + (r.top + r.bottom) / 2);
    }
    // Walks down the first popup by adding the heights of the items above, then goes half an item
    // further. For index 3 it passes two items and the separator and lands in the middle of the
    // item 110.
    std::string PopupItem(int index) {
        int y = kY + metrics::kBorder + metrics::kCaption + metrics::kMenuBarLine + 1;
        // Must match the items SetUp appends to the first popup, in the same order. An index above
        // 3 would read past the array.
        const int heights[] = {metrics::kMenuItemHeight, metrics::kMenuItemHeight,
                               metrics::kMenuSeparatorHeight, metrics::kMenuItemHeight};
        for (int i = 0; i < index; ++i)
            y += heights[i];
        return std::to_string(kX + 40) + " " + std::to_string(y + heights[index] / 2);
    }
    HWND main_ = 0;
    HMENU menu_ = 0;
};

// ------------------------------------------------------------ menus

struct MenuCase {
    const char* what;
    std::vector<std::string> keys;
    // Grays the item 101, the first of the first popup, before the keys are played.
    bool previousGrayed;
    // The WM_COMMAND ids expected in order; empty means that the keys must choose nothing.
    std::vector<WPARAM> chosen;
};

class MenuKeys : public Input, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuKeys, ChooseTheItemAPersonMeans) {
    const MenuCase& c = GetParam();
    // The menu is changed before it opens, so the highlight and the mnemonics meet the grayed
    // state from the start.
    if (c.previousGrayed)
        EnableMenuItem(menu_, 101, MF_BYCOMMAND | MF_GRAYED);
    std::vector<std::string> keys = c.keys;
    // Some cases end with the menu still open, such as the one that only moves the highlight by K.
    // Esc chooses nothing, so the extra keys cannot add a command to those compared below.
    keys.insert(keys.end(), {"key esc", "key esc", "key esc"}); // whatever is still open closes
    Play(keys);
    EXPECT_EQ(commands, c.chosen) << c.what;
}

// The K cases trace one walk. Alt+M highlights 101, the first K moves to 102, the second to 110
// and the third back to 102, and Enter sends the id highlighted at that moment. E has a single
// owner and needs no Enter. In the grayed cases 101 can still be highlighted, but neither Enter
// nor its mnemonic sends anything, and Down goes on to 102.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, MenuKeys,
    ::testing::Values(
        MenuCase{"Alt+M opens on the first item", {"key alt+m", "key enter"}, false, {101}},
        MenuCase{"a mnemonic of its own chooses at once", {"key alt+m", "key e"}, false, {101}},
        MenuCase{"a shared mnemonic only moves the highlight", {"key alt+m", "key k"}, false, {}},
        MenuCase{"K, Enter: the first K item", {"key alt+m", "key k", "key enter"}, false, {102}},
        MenuCase{"K, K, Enter: the second K item",
                 {"key alt+m", "key k", "key k", "key enter"},
                 false,
                 {110}},
        MenuCase{"K three times comes round again",
                 {"key alt+m", "key k", "key k", "key k", "key enter"},
                 false,
                 {102}},
        MenuCase{"Up from the first item wraps to the last",
                 {"key alt+m", "key up", "key enter"},
                 false,
                 {110}},
        MenuCase{"Down skips the separator",
                 {"key alt+m", "key down", "key down", "key enter"},
                 false,
                 {110}},
        MenuCase{
            "Right opens the next popup", {"key alt+m", "key right", "key enter"}, false, {201}},
        MenuCase{
            "Alt alone, then Enter opens", {"key alt", "key enter", "key enter"}, false, {101}},
        MenuCase{"F10, Right, Down opens the second popup",
                 {"key f10", "key right", "key down", "key enter"},
                 false,
                 {201}},
        MenuCase{"Esc twice leaves the menu",
                 {"key alt+m", "key esc", "key esc", "key enter"},
                 false,
                 {}},
        MenuCase{"a grayed item is highlighted, Enter does nothing",
                 {"key alt+m", "key enter"},
                 true,
                 {}},
        MenuCase{
            "a grayed item's mnemonic does nothing", {"key alt+m", "key e", "key enter"}, true, {}},
        MenuCase{"past a grayed item", {"key alt+m", "key down", "key enter"}, true, {102}}));

TEST_F(Input, MenusOpenAndChooseByMouse) {
    // Position 1 of the popup is the item 102. Each click is a press and a release, so the popup
    // has to stay open after the first one.
    Play({"click " + BarItem(0), "click " + PopupItem(1)});
    EXPECT_EQ(commands, std::vector<WPARAM>{102});
}

TEST_F(Input, AGrayedItemClickedLeavesTheMenuOpen) {
    EnableMenuItem(menu_, 101, MF_BYCOMMAND | MF_GRAYED);
    // The grayed item's click chooses nothing; the menu stays, so the next click chooses.
    Play({"click " + BarItem(0), "click " + PopupItem(0), "click " + PopupItem(3)});
    EXPECT_EQ(commands, std::vector<WPARAM>{110});
}

TEST_F(Input, APressOutsideTheMenuLeavesIt) {
    // The point (600, 400) lies outside the main window, which spans 100 to 500 across and 50 to
    // 350 down. The last click aims where item 102 was, so a popup still open would send its id.
    Play({"click " + BarItem(0), "click 600 400", "click " + PopupItem(1)});
    EXPECT_TRUE(commands.empty());
}

TEST_F(Input, APopupPutsBackWhatItCoveredWithoutARepaint) {
    COLORREF before = w16::ScreenPixel(kX + 40, kY + 100);
    // SetUp has already caused paints, so the count starts again here. Zero at the end shows that
    // the covered pixels came back without a WM_PAINT.
    paints = 0;
    // The first Esc closes the popup and the second leaves the menu bar.
    Play({"key alt+m", "key esc", "key esc"});
    EXPECT_EQ(w16::ScreenPixel(kX + 40, kY + 100), before);
    EXPECT_EQ(paints, 0);
}

// ------------------------------------------------------------ the frame

struct SystemCase {
    const char* what;
    std::vector<std::string> keys;
    // On this desktop a minimised window is not visible, so the test reads this state through
    // IsWindowVisible.
    bool minimized;
    std::size_t closeRequests;
};

class SystemMenu : public Input, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemMenu, WorksAsTheStylesAllow) {
    const SystemCase& c = GetParam();
    std::vector<std::string> keys = c.keys;
    // Leaves a system menu that the case did not close, as when the mnemonic of the grayed
    // Maximize did nothing.
    keys.insert(keys.end(), {"key esc", "key esc"});
    Play(keys);
    EXPECT_EQ(IsWindowVisible(main_) == FALSE, c.minimized) << c.what;
    EXPECT_EQ(closes.size(), c.closeRequests) << c.what;
    // Two cases leave the window minimised, and this brings it back before the fixture ends.
    ShowWindow(main_, SW_RESTORE);
}

// The mnemonics used are B for Close, K for Minimize, T for Maximize and, in the move test, H for
// Move. A close request leaves the window visible because MainProc swallows WM_CLOSE. The minimize
// box is clicked at (490, 60), ten pixels in from the window's right edge and ten down from its
// top.
INSTANTIATE_TEST_SUITE_P(
    Frame, SystemMenu,
    ::testing::Values(
        SystemCase{"Alt+Space, Close", {"key alt+space", "key b"}, false, 1},
        SystemCase{"Alt+Space, Minimize", {"key alt+space", "key k"}, true, 0},
        SystemCase{"Alt+Space, Maximize is grayed", {"key alt+space", "key t"}, false, 0},
        SystemCase{"Alt+F4", {"key alt+f4"}, false, 1},
        SystemCase{"the host asks to close", {"close"}, false, 1},
        SystemCase{"the minimize box",
                   {"click " + std::to_string(kX + 400 - 10) + " " + std::to_string(kY + 10)},
                   true,
                   0},
        SystemCase{"Left from the menu bar reaches the system menu",
                   {"key alt+m", "key left", "key b"},
                   false,
                   1}));

TEST_F(Input, TheSystemMenusMoveGoesByTheArrowKeys) {
    // Each arrow key moves the window by 8 pixels: two to the right make 16 and one down makes 8.
    // Enter keeps the new place.
    Play({"key alt+space", "key h", "key right", "key right", "key down", "key enter"});
    RECT r;
    GetWindowRect(main_, &r);
    EXPECT_EQ(r.left, kX + 16);
    EXPECT_EQ(r.top, kY + 8);
    // Left alone would bring the window to kX + 8; the unchanged kX + 16 shows that Esc undid it.
    Play({"key alt+space", "key h", "key left", "key esc"}); // Esc puts it back
    GetWindowRect(main_, &r);
    EXPECT_EQ(r.left, kX + 16);
}

TEST_F(Input, DraggingTheCaptionMovesTheWindow) {
    // The caption is gripped at (300, 58) and let go at (340, 78), so the window must move by
    // exactly 40 across and 20 down.
    Play({"drag " + std::to_string(kX + 200) + " " + std::to_string(kY + 8) + " " +
          std::to_string(kX + 240) + " " + std::to_string(kY + 28)});
    RECT r;
    GetWindowRect(main_, &r);
    EXPECT_EQ(r.left, kX + 40);
    EXPECT_EQ(r.top, kY + 20);
    const auto& scheme = w16::gdi::kDefaultScheme;
    // Three samples of the screen after the move: the caption in its new place, a point at (110,
    // 53) that only the old place covered, and the client area, which must have moved with its
    // frame.
    EXPECT_EQ(w16::ScreenPixel(kX + 40 + 25, kY + 20 + 3), scheme[COLOR_ACTIVECAPTION]);
    EXPECT_EQ(w16::ScreenPixel(kX + 10, kY + 3), scheme[COLOR_BACKGROUND]); // what it uncovered
    EXPECT_EQ(w16::ScreenPixel(kX + 40 + 300, kY + 20 + 200), scheme[COLOR_APPWORKSPACE]);
}

// ------------------------------------------------- minimised on the desktop

// The whole screen, pixel by pixel.
std::vector<COLORREF> Screen() {
    // Row by row, 640 by 480, which gives 307200 values. Two snapshots can be compared with ==.
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            pixels.push_back(w16::ScreenPixel(x, y));
    return pixels;
}

// Pixels of a colour inside a rectangle of the screen.
int Count(COLORREF colour, int left, int top, int right, int bottom) {
    // Right and bottom are exclusive, so a rectangle filled with the colour gives exactly width
    // times height.
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += w16::ScreenPixel(x, y) == colour;
    return n;
}

const std::string kMinimizeBox =
    "click " + std::to_string(kX + 400 - 10) + " " + std::to_string(kY + 10);

struct RestoreCase {
    const char* what;
    std::vector<std::string> keys;
};

class Minimised : public Input, public ::testing::WithParamInterface<RestoreCase> {};

// Takes a snapshot of the whole screen, minimises the window, checks the icon cell pixel by pixel,
// and then restores it in the way the case gives and demands the same snapshot.
TEST_P(Minimised, IsAnIconOnTheDesktopAndComesBackAsItWas) {
    const auto& scheme = w16::gdi::kDefaultScheme;
    // A push button with the focus: its focus rectangle must come back too.
    HWND button = CreateWindow("Button", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 80,
                               30, main_, HMENU(7), 0, nullptr);
    // The focus is set and painted before the snapshot, so the focus rectangle is part of what
    // must come back.
    SetFocus(button);
    w16::PumpMessages();
    std::vector<COLORREF> before = Screen();
    Play({kMinimizeBox});
    ASSERT_FALSE(IsWindowVisible(main_));
    // The window's place is desktop now; the first cell at the bottom left
    // holds its icon and its title, marked as the active window's.
    EXPECT_EQ(Count(scheme[COLOR_BACKGROUND], kX, kY, kX + 400, kY + 300), 400 * 300);
    // A cell is 96 wide and 88 high, so the first one starts at row 392. Within it the icon takes
    // columns 32 to 63 and rows 396 to 427, and the title lies from row 430 down.
    int cellTop = 480 - 88;
    EXPECT_GT(Count(RGB(0, 0, 0), 32, cellTop + 4, 64, cellTop + 36), 20) << "the icon";
    EXPECT_GT(Count(scheme[COLOR_ACTIVECAPTION], 0, cellTop + 38, 96, 480), 100) << "the title";
    EXPECT_GT(Count(scheme[COLOR_CAPTIONTEXT], 0, cellTop + 38, 96, 480), 10) << "its text";
    // The rest of the bottom strip must be bare desktop: 544 columns by 88 rows, so nothing of the
    // icon or title spills out of the first cell.
    EXPECT_EQ(Count(scheme[COLOR_BACKGROUND], 96, cellTop, 640, 480), (640 - 96) * 88);
    // One click on the icon is not enough.
    Play({"click 20 " + std::to_string(cellTop + 20)});
    ASSERT_FALSE(IsWindowVisible(main_));

    Play(GetParam().keys);
    ASSERT_TRUE(IsWindowVisible(main_)) << GetParam().what;
    EXPECT_EQ(GetActiveWindow(), main_);
    EXPECT_EQ(GetFocus(), button);
    // The comparison is wrapped in EXPECT_TRUE, so a failure reports the case and not a run of
    // pixel values.
    EXPECT_TRUE(Screen() == before) << GetParam().what << ": the screen differs from before";
}

// The points lie in the first cell: (48, 420) on the icon and (50, 450) on the title. The title's
// second click is one pixel off in both directions and must still make a double click.
INSTANTIATE_TEST_SUITE_P(
    Desktop, Minimised,
    ::testing::Values(RestoreCase{"a double click on the icon", {"click 48 420", "click 48 420"}},
                      RestoreCase{"a double click on its title", {"click 50 450", "click 51 451"}},
                      RestoreCase{"Enter", {"key enter"}},
                      RestoreCase{"Alt+Tab", {"key alt+tab"}}));

TEST_F(Input, MinimisedWindowsTakeTheFirstFreeCell) {
    HWND second = Keep(CreateWindow("TestInput", "Second window with a long title to wrap",
                                    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 20,
                                    20, 200, 100, 0, 0, 0, nullptr));
    ShowWindow(second, SW_SHOWNORMAL);
    w16::PumpMessages();
    // The order decides the cells: main_ goes first and takes cell 0, the second window takes cell
    // 1 and is also the one minimised last.
    ShowWindow(main_, SW_MINIMIZE);
    ShowWindow(second, SW_MINIMIZE);
    w16::PumpMessages();
    const auto& scheme = w16::gdi::kDefaultScheme;
    // Tells whether a cell holds an icon by counting black pixels in its 32 by 32 icon area; for
    // cell 1 that is columns 128 to 159.
    auto marked = [&](int cell) {
        return Count(RGB(0, 0, 0), cell * 96 + 32, 480 - 84, cell * 96 + 64, 480 - 52) > 20;
    };
    EXPECT_TRUE(marked(0));
    EXPECT_TRUE(marked(1));
    // The second's three lines of title stay inside its cell.
    EXPECT_EQ(Count(scheme[COLOR_BACKGROUND], 192, 480 - 88, 640, 480), (640 - 192) * 88);
    // Alt+Tab restores the active one; the other keeps its cell.
    Play({"key alt+tab"});
    EXPECT_TRUE(IsWindowVisible(second));
    EXPECT_FALSE(IsWindowVisible(main_));
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(0));
    // A window destroyed while minimised gives its cell back.
    ShowWindow(second, SW_MINIMIZE);
    // At this point main_ holds cell 0 and the second window is back in cell 1. Destroying main_
    // empties cell 0 and must not make the other icon move over.
    DestroyWindow(main_);
    w16::PumpMessages();
    EXPECT_FALSE(marked(0));
    EXPECT_TRUE(marked(1));
}

// ------------------------------------------------------------ message boxes

struct BoxCase {
    const char* what;
    UINT type;
    std::vector<std::string> keys;
    int16_t answer;
};

class Boxes : public Input, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(Boxes, AnswerAsThePersonChose) {
    const BoxCase& c = GetParam();
    // MessageBox returns only once it has been answered, so the keys must be queued beforehand and
    // are taken up by the box's own loop.
    for (const std::string& k : c.keys) {
        std::string error;
        ASSERT_TRUE(w16::user::RunCommandLine(k, &error)) << error; // waiting for the box
    }
    EXPECT_EQ(
        MessageBox(main_, CP1250("Biztosan ki akar lépni?"), CP1250("Figyelmeztetés"), c.type),
        c.answer)
        << c.what;
    EXPECT_TRUE(IsWindowEnabled(main_)) << "the owner takes input again";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Boxes,
    ::testing::Values(
        BoxCase{"OK by Enter", MB_OK, {"key enter"}, IDOK},
        BoxCase{"OK by Esc", MB_OK | MB_ICONSTOP, {"key esc"}, IDOK},
        BoxCase{"Yes by Enter", MB_YESNO | MB_ICONQUESTION, {"key enter"}, IDYES},
        BoxCase{"No by its mnemonic", MB_YESNO, {"key n"}, IDNO},
        BoxCase{"Yes by Alt and its mnemonic", MB_YESNO, {"key alt+i"}, IDYES},
        BoxCase{
            "Esc cannot close a Yes/No box", MB_YESNO, {"key esc", "key alt+f4", "key n"}, IDNO},
        BoxCase{"Tab moves to No", MB_YESNO, {"key tab", "key enter"}, IDNO},
        BoxCase{"the second button as default", MB_YESNO | MB_DEFBUTTON2, {"key enter"}, IDNO},
        BoxCase{"Space presses the focused button", MB_YESNO, {"key right", "key space"}, IDNO},
        BoxCase{"Alt+F4 closes an OK box", MB_OK, {"key alt+f4"}, IDOK}));

TEST_F(Input, WhileABoxIsOpenItsOwnerTakesNoInput) {
    std::string error;
    // The click is queued before the box exists and handled while it is open. If the owner took
    // it, its menu would open and the Enter behind it would no longer go to the box.
    ASSERT_TRUE(
        w16::user::RunCommandLine("click " + BarItem(0), &error)); // on the owner's menu bar
    ASSERT_TRUE(w16::user::RunCommandLine("key enter", &error));
    EXPECT_EQ(MessageBox(main_, "?", "Q", MB_OK), IDOK);
    EXPECT_TRUE(commands.empty());
}

TEST_F(Input, ABoxCoversItsOwnerAndTheOwnerRepaintsAfterwards) {
    const int x = kX + 200, y = kY + 150; // the middle of the owner, where the box will be
    COLORREF before = w16::ScreenPixel(x, y);
    std::string error;
    ASSERT_TRUE(w16::user::RunCommandLine("key enter", &error));
    MessageBox(main_, "Text", "Caption", MB_OK);
    // The owner is repainted through a queued WM_PAINT, so the queue has to be drained before the
    // pixel is read.
    w16::PumpMessages();
    EXPECT_EQ(w16::ScreenPixel(x, y), before);
}

// Alt pressed and released alone opens the menu of the window it was
// pressed in, and only there: not when its release reaches another window
// (one activated meanwhile), nor when the host re-read Alt's state as the
// keyboard went away and came back while Alt was down.
TEST_F(Input, AltAloneOpensTheMenuOfTheWindowItWasPressedInOnly) {
    using Kind = w16::host::HostInput::Kind;
    // Queues a raw key event, because the script's "key alt" would send press and release together
    // and leave no room for anything in between. The alt flag tells the state after the event, so
    // it is true for the press and false for the release.
    auto alt = [](Kind kind, bool stateOnly) {
        w16::host::HostInput in;
        in.kind = kind;
        in.key = VK_MENU;
        in.alt = kind == Kind::KeyDown;
        in.stateOnly = stateOnly;
        w16::user::QueueInput(in);
    };
    HWND other = Keep(CreateWindow("TestInput", "Other", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                   20, 300, 200, 100, 0, 0, 0, nullptr));
    struct Case {
        const char* what;
        bool activateOther; // between the press and the release
        bool reread;        // a state-only release and press between them
        std::vector<HWND> opened;
    };
    const Case cases[] = {
        {"pressed and released in one window", false, false, {main_}},
        {"released in a window activated meanwhile", true, false, {}},
        {"re-read while the keyboard was away", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with the second window hidden and main_ active, so that the Alt press
        // goes to main_ whatever the previous case did.
        ShowWindow(other, SW_HIDE);
        w16::user::Activate(main_);
        w16::PumpMessages();
        menusOpened.clear();
        alt(Kind::KeyDown, false);
        w16::PumpMessages();
        if (c.activateOther) {
            // Showing it normally also activates it, so the release below arrives at another
            // window than the press; the assertion makes sure of that.
            ShowWindow(other, SW_SHOWNORMAL);
            w16::PumpMessages();
            ASSERT_EQ(GetActiveWindow(), other);
        }
        if (c.reread) {
            // The state-only pair leaves Alt down as before, but the press no longer counts as one
            // made in this window. The real release that follows must then open nothing.
            alt(Kind::KeyUp, true);
            alt(Kind::KeyDown, true);
        }
        alt(Kind::KeyUp, false);
        // A menu that opened is left again.
        Play({"key esc", "key esc"});
        EXPECT_EQ(menusOpened, c.opened);
    }
}

// ------------------------------------------------------------ controls

class Controls : public Input {
  protected:
    // Creates a visible child of main_ at client coordinates, with the id passed in the menu
    // argument as child windows require. Draining the queue has it painted before the caller reads
    // pixels.
    HWND Make(const char* cls, const char* text, DWORD style, int id, int x, int y, int width,
              int height) {
        HWND h = CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, int16_t(x), int16_t(y),
                              int16_t(width), int16_t(height), main_, HMENU(id), 0, nullptr);
        w16::PumpMessages();
        return h;
    }
    // Turns a client position of main_ into the "X Y" of screen coordinates that the script
    // commands take.
    static std::string At(int x, int y) {
        return std::to_string(kClientX + x) + " " + std::to_string(kClientY + y);
    }
};

TEST_F(Controls, AButtonIsClickedByTheMouseAndBySpace) {
    HWND b = Make("Button", "Gomb", BS_PUSHBUTTON, 501, 20, 20, 100, 30);
    Play({"key space"}); // the focus is on the main window: nothing
    EXPECT_TRUE(commands.empty());
    // The button covers 20 to 120 across and 20 to 50 down, so this is a point well inside. The
    // click also gives it the focus, which the next Space depends on.
    Play({"click " + At(60, 35)});
    EXPECT_EQ(commands, std::vector<WPARAM>{501});
    EXPECT_EQ(GetFocus(), b);
    Play({"key space"});
    EXPECT_EQ(commands, (std::vector<WPARAM>{501, 501}));
    // The press is on the button and the release far outside, which must cancel the click: the
    // count stays at two.
    Play({"drag " + At(60, 35) + " " + At(200, 200)}); // pressed, then released elsewhere
    EXPECT_EQ(commands.size(), 2u);
    EnableWindow(b, FALSE);
    Play({"click " + At(60, 35)});
    EXPECT_EQ(commands.size(), 2u);
}

TEST_F(Controls, APressedButtonLooksPressed) {
    Make("Button", "Gomb", BS_PUSHBUTTON, 501, 20, 20, 100, 30);
    // One pixel inside the outline lies the bevel, light while the button is up and dark while it
    // is held down.
    const int x = kClientX + 20 + 1, y = kClientY + 20 + 1; // inside the outline, top left
    EXPECT_EQ(w16::ScreenPixel(x, y), w16::gdi::kDefaultScheme[COLOR_BTNHIGHLIGHT]);
    std::string error;
    w16::user::RunCommandLine("move " + At(60, 35), &error);
    // Press and release are queued as separate events so that the pixel can be read while the
    // button is held; a scripted click would have let it go already.
    w16::host::HostInput down;
    down.kind = w16::host::HostInput::Kind::ButtonDown;
    down.x = int16_t(kClientX + 60);
    down.y = int16_t(kClientY + 35);
    w16::user::QueueInput(down);
    w16::PumpMessages();
    EXPECT_EQ(w16::ScreenPixel(x, y), w16::gdi::kDefaultScheme[COLOR_BTNSHADOW]);
    down.kind = w16::host::HostInput::Kind::ButtonUp;
    w16::user::QueueInput(down);
    w16::PumpMessages();
    EXPECT_EQ(w16::ScreenPixel(x, y), w16::gdi::kDefaultScheme[COLOR_BTNHIGHLIGHT]);
}

TEST_F(Controls, TheEditBoxScrollsByKeyboardAndScrollBar) {
    std::string text;
    // Each line ends with a line break, so an empty line follows the thirtieth and the control
    // counts 31.
    for (int i = 1; i <= 30; ++i)
        text += "Sor " + std::to_string(i) + "\r\n";
    HWND e = Make("Edit", text.c_str(), WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 503,
                  20, 20, 200, 130);
    auto first = [&] { return SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0); };
    const int visible = (130 - 2) / w16::gdi::kSystemFont.height; // 8 whole lines
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 31);
    Play({"key down"}); // no focus yet: nothing
    EXPECT_EQ(first(), 0);
    Play({"click " + At(50, 50), "key down", "key down"});
    EXPECT_EQ(first(), 2);
    Play({"key pagedown"});
    EXPECT_EQ(first(), 2 + visible - 1);
    Play({"key end"});
    // The last position shows the final line at the bottom: 31 lines less 8 visible give 23.
    EXPECT_EQ(first(), 31 - visible);
    Play({"key home"});
    // Half a scroll bar's width in from the right border, so the clicks land in the middle of the
    // bar.
    EXPECT_EQ(first(), 0);
    // The scroll bar: the down arrow at the bottom, then the thumb dragged to the bottom.
    const int barX = 20 + 200 - 1 - metrics::kScrollWidth / 2;
    Play({"click " + At(barX, 20 + 130 - 1 - 5)});
    EXPECT_EQ(first(), 1);
    EXPECT_EQ(GetScrollPos(e, SB_VERT), 1);
    // The grip is just below the top border and the up arrow, three pixels into the thumb's track.
    // The release lies at the control's bottom edge, beyond the track, so the position has to stop
    // at its maximum.
    Play({"drag " + At(barX, 20 + 1 + metrics::kScrollWidth + 3) + " " + At(barX, 20 + 130)});
    EXPECT_EQ(first(), 31 - visible);
}

// The wheel scrolls the window under the pointer that has a scroll bar,
// three lines a notch, whether the pointer is on its text or on a child of
// it, with or without the focus; never a window behind a modal box.
TEST_F(Controls, TheWheelScrollsTheEditBoxThreeLinesANotch) {
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "Sor " + std::to_string(i) + "\r\n";
    HWND e = Make("Edit", text.c_str(), WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 503,
                  20, 20, 200, 130);
    HWND plain = Make("Static", "Nincs", SS_LEFT, 504, 240, 20, 100, 40);
    // Without this control the wheel turn at (290, 30) would meet the parent, and the case of a
    // static text would not be tested.
    ASSERT_NE(plain, 0);
    auto first = [&] { return SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0); };
    const int visible = (130 - 2) / w16::gdi::kSystemFont.height;
    // A negative count scrolls down. The positions follow from three lines a notch: -1 gives 3, -2
    // adds six and gives 9, and 1 goes back to 6.
    Play({"wheel " + At(50, 50) + " -1"});
    EXPECT_EQ(first(), 3);
    Play({"wheel " + At(50, 50) + " -2"});
    EXPECT_EQ(first(), 9);
    EXPECT_EQ(GetScrollPos(e, SB_VERT), 9);
    Play({"wheel " + At(50, 50) + " 1"});
    EXPECT_EQ(first(), 6);
    Play({"wheel " + At(50, 50) + " -100"});
    EXPECT_EQ(first(), 31 - visible) << "no further than the last line";
    // Both turns go upwards from the end, so one that wrongly reached the edit box would show as
    // 20 instead of 23.
    Play({"wheel " + At(290, 30) + " 1", "wheel " + At(150, 200) + " 1"});
    EXPECT_EQ(first(), 31 - visible) << "a static text and the parent have no scroll bar";

    // Turned while a message box is open: the owner's box does not scroll.
    std::string error;
    // Three notches up would move the edit box from 23 to 14. The Enter queued after them closes
    // the box, so MessageBox returns.
    ASSERT_TRUE(w16::user::RunCommandLine("wheel " + At(50, 50) + " 3", &error)) << error;
    ASSERT_TRUE(w16::user::RunCommandLine("key enter", &error)) << error;
    EXPECT_EQ(MessageBox(main_, "?", "Q", MB_OK), IDOK);
    w16::PumpMessages();
    EXPECT_EQ(first(), 31 - visible);
}

TEST_F(Controls, StaticTextIsAlignedAndItsTabsExpand) {
    const COLORREF ink = w16::gdi::kDefaultScheme[COLOR_WINDOWTEXT];
    // The first and last columns with ink in a row band of the control.
    auto inkColumns = [&](int x0, int y0, int width, int rowFrom, int rowTo, int& first,
                          int& last) {
        first = last = -1;
        for (int x = 0; x < width; ++x)
            for (int y = rowFrom; y < rowTo; ++y)
                if (w16::ScreenPixel(kClientX + x0 + x, kClientY + y0 + y) == ink) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
    };
    const char* word = "Kilenc";
    int width = w16::gdi::TextWidth(word);
    int first, last;
    Make("Static", word, SS_RIGHT, 1, 10, 10, 200, 20);
    inkColumns(10, 10, 200, 0, 16, first, last);
    // A few columns of slack on each side allow for the blank space a glyph has within its width.
    EXPECT_GE(last, 200 - 3);
    EXPECT_LE(first, 200 - width + 2);
    Make("Static", word, SS_CENTER, 2, 10, 40, 200, 20);
    inkColumns(10, 40, 200, 0, 16, first, last);
    // The midpoint of the ink is compared with the middle of the 200 wide control.
    EXPECT_NEAR((first + last) / 2.0, 100, 3);
    // The text starts with a line break, so the row band 0 to 16 must be empty and both letters
    // stand in the band 16 to 32.
    Make("Static", "\r\nI\tI", SS_LEFT, 3, 10, 70, 200, 40);
    inkColumns(10, 70, 200, 0, 16, first, last);
    EXPECT_EQ(first, -1) << "the first line is empty";
    inkColumns(10, 70, 200, 16, 32, first, last);
    EXPECT_LT(first, 4);
    EXPECT_GE(last, 8 * w16::gdi::kSystemFont.averageWidth)
        << "the second I stands at the first tab stop";
    EXPECT_LT(last, 8 * w16::gdi::kSystemFont.averageWidth + 6);
}

TEST_F(Controls, AnIconControlShowsItsIconResourceAtIconSize) {
    std::ifstream file(std::string(SOURCE_DIR) + "/shell/icon_1.ico", std::ios::binary);
    // The icon points into these bytes and the set points to the icon, so all are static like the
    // registration. Statics of a function are destroyed in reverse order, so the registration goes
    // before the data it was made from.
    static const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    static const w16::res::Icon icon{{"TEST_ICON", 0}, bytes.data(), DWORD(bytes.size())};
    static const w16::res::ResourceSet set{nullptr, 0, nullptr, 0, &icon, 1};
    static const w16::res::Registration registration(set);
    // For SS_ICON the text names the resource, so it must equal the name registered above. The
    // control is asked for at 100 by 100 and must shrink to the icon's 32 by 32.
    HWND h = Make("Static", "TEST_ICON", SS_ICON, 9, 40, 40, 100, 100);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 32);
    EXPECT_EQ(r.bottom, 32);
    w16::res::IconPixels pixels;
    ASSERT_TRUE(w16::res::DecodeIcon(icon, 32, 32, pixels));
    int drawn = 0, mismatched = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            std::size_t at = std::size_t(y) * 32 + x;
            // A set mask bit means transparent: the background shows there, so the pixel has no
            // colour of the icon to compare.
            if (pixels.mask[at])
                continue;
            ++drawn;
            mismatched +=
                w16::ScreenPixel(kClientX + 40 + x, kClientY + 40 + y) != pixels.colour[at];
        }
    // Guards against an empty comparison, since an icon decoded as all transparent would give no
    // mismatches either.
    EXPECT_GT(drawn, 100);
    EXPECT_EQ(mismatched, 0);
}

// ------------------------------------------------------------ the script reader

// A script is read whole before anything runs; the first line that cannot
// be read is named with its reason. Coordinates are 16-bit: larger ones were
// once taken and overflowed the steps of a drag (a fuzzer's find).
TEST(ScriptReader, ReadsCommandsAndRefusesTheFirstLineThatCannotBeRead) {
    std::vector<std::pair<int, std::string>> lines;
    w16::user::ScriptError error;
    ASSERT_TRUE(w16::user::ReadScript("# start\n\n  key alt+m\r\ndrag -32768 0 32767 5\nidle",
                                      lines, error))
        << error.message;
    // The numbers are those of the source lines, counted from 1, so the comment and the blank line
    // still count although they give no command. Indentation and the carriage return are stripped,
    // and the last line needs no line break.
    EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{
                         {3, "key alt+m"}, {4, "drag -32768 0 32767 5"}, {5, "idle"}}));

    const std::pair<std::string, std::string> refused[] = {
        {"idle\ndrag 0 0 2000000000 0\n", "drag needs X1 Y1 X2 Y2 (-32768 to 32767)"},
        {"idle\nclick 10 -40000\n", "click needs X Y (-32768 to 32767)"},
        {"idle\nmove 10\n", "move needs X Y"},
        {"idle\nkey hyper+q\n", "unknown key 'hyper+q'"},
        {"idle\nawait file /tmp/x\n", "await needs milliseconds"},
        {"idle\nawait 100 trace /tmp/x\n", "await MS trace needs a file and a text"},
        {"idle\nawait 100 window\n", "await needs file PATH, trace PATH TEXT or window TITLE"},
        {"idle\nawait 100 sound beep\n", "await needs file PATH"},
        {"idle\n" + std::string(4097, 'k') + "\n", "longer than 4 KB, the limit for a script line"},
    };
    for (const auto& [text, says] : refused) {
        EXPECT_FALSE(w16::user::ReadScript(text, lines, error)) << says;
        EXPECT_EQ(error.line, 2) << says;
        EXPECT_NE(error.message.find(says), std::string::npos) << error.message;
        // On the first round lines still holds the three commands read above, so ReadScript must
        // clear it. The good "idle" before the bad line must not be handed over either.
        EXPECT_TRUE(lines.empty());
    }
}

} // namespace
