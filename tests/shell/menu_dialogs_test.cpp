// The menu, the help commands and the two dialogs, run headless: every item
// by keyboard and by mouse, the system information the box shows on several
// machines, the ways a dialog ends, and the help viewer that the help
// commands start and that outlives the program.
#include "demo_pages.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace shelltest {
namespace {

// The help viewer gets a script of its own, so that it ends by itself.
std::map<std::string, std::string> HelpSettings(const std::string& dir,
                                                const std::vector<std::string>& script) {
    // The directory must exist already. The stream closes on return, so the script is complete
    // before the caller starts the program with these settings.
    std::ofstream out(dir + "/help_script.txt");
    for (const std::string& line : script)
        out << line << "\n";
    return {{"W16_HELP_SCRIPT", dir + "/help_script.txt"},
            {"W16_HELP_TRACE", dir + "/help_trace.jsonl"}};
}

// Waits for the help viewer's trace to show its end.
std::vector<TraceLine> HelpTraceWhenEnded(const std::string& path, int seconds = 20) {
    // Reads the whole trace again every 20 ms until it holds an exit event. When time runs out it
    // returns what there is, so a caller that needs the end must look for the event itself. The
    // clock is tested after a read, so even 0 seconds reads the trace once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::vector<TraceLine> lines = ReadTrace(path);
        for (const TraceLine& t : lines)
            if (t.event == "exit")
                return lines;
        if (std::chrono::steady_clock::now() > deadline)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ------------------------------------------------------------ menu items

// What choosing an item shows in the trace.
enum class Effect { PageCommand, CloseQuestion, Help, Dialog };

// One menu item with both ways to choose it. The command is the id expected in the trace's menu
// event, and the two offsets are added to the layout's client origin to get the points to click.
struct ItemCase {
    const char* name;
    long long command;
    std::vector<std::string> keys;  // from the main window at rest
    int popupX;                     // the popup's title on the menu bar, from the client origin
    int itemY;                      // the item's middle, from the client origin
    std::vector<std::string> after; // what ends the effect
    Effect effect;
    const char* detail; // the help file or the dialog template
};

// Next and Exit answer to the same letter k, so the letter only moves the selection: one k and
// Enter chooses Next, two and Enter chooses Exit. The other items run on their letter alone.
const ItemCase kItems[] = {
    {"Previous", 101, {"key alt+m", "key e"}, 30, 9, {}, Effect::PageCommand, ""},
    {"Next", 102, {"key alt+m", "key k", "key enter"}, 30, 27, {}, Effect::PageCommand, ""},
    {"Exit",
     110,
     {"key alt+m", "key k", "key k", "key enter"},
     30,
     53,
     {"key n"},
     Effect::CloseQuestion,
     ""},
    {"Help", 201, {"key alt+s", "key s"}, 95, 9, {}, Effect::Help, "mirvalen.hlp"},
    {"HelpOnHelp", 202, {"key alt+s", "key h"}, 95, 27, {}, Effect::Help, "winhelp.hlp"},
    {"SystemInformation",
     203,
     {"key alt+s", "key r"},
     95,
     45,
     {"key esc"},
     Effect::Dialog,
     "SYSINFO"},
    {"About", 210, {"key alt+s", "key m"}, 95, 72, {"key esc"}, Effect::Dialog, "DEMOABOUT"},
};

// Holds a copy of the case, and the flag that chooses between its keys and its mouse offsets.
struct ItemRow {
    ItemCase item;
    bool mouse;
};

class MenuItem : public ::testing::TestWithParam<ItemRow> {};

// Runs the program once per row, always from page 2, and checks first that the trace holds exactly
// the item's command and then the effect that belongs to it.
TEST_P(MenuItem, RunsItsCommand) {
    const ItemCase& item = GetParam().item;
    const Layout& l = DefaultLayout();
    RunOptions options;
    std::string helpDir = NewDirectory("help");
    options.env = HelpSettings(helpDir, {"idle", "key esc"});
    // Previous needs a page before the current one.
    options.script = {Click(l.NextX(), l.ButtonY()), "idle"};
    if (GetParam().mouse) {
        // The first click opens the popup by its title and the second hits the item 17 pixels
        // further right, inside the open popup. For Next these are originX + 30 on the menu bar,
        // then originX + 47 and originY + 27.
        options.script.push_back(Click(l.originX + item.popupX, l.MenuY()));
        options.script.push_back("idle");
        options.script.push_back(Click(l.originX + item.popupX + 17, l.originY + item.itemY));
    } else {
        options.script.insert(options.script.end(), item.keys.begin(), item.keys.end());
    }
    options.script.push_back("idle");
    // Steps that end the effect, such as Esc for a dialog. They must come before the closing
    // steps, which need the main window at rest; for a page command the list is empty.
    options.script.insert(options.script.end(), item.after.begin(), item.after.end());
    options.script.push_back("idle");
    options.script = WithClose(options.script);
    RunResult run = RunMirvalen(options);

    EXPECT_EQ(run.exitCode, 0) << run.errors << run.TraceText();
    // Entries marked as system are left out. Comparing the whole list also catches an item that
    // ran twice or ran a second command.
    std::vector<long long> commands;
    for (const TraceLine& t : run.Events("menu"))
        if (t.Num("system") == 0)
            commands.push_back(t.Num("id"));
    EXPECT_EQ(commands, std::vector<long long>{item.command});

    std::vector<TraceLine> boxes = MessageBoxes(run);
    switch (item.effect) {
    case Effect::PageCommand:
        // Page 1 at the start, page 2 after the opening click, then the page the command leads to:
        // index 0 of Pages() for Previous, index 2 for Next.
        ASSERT_EQ(PageTextsShown(run).size(), 3u);
        EXPECT_EQ(PageTextsShown(run)[2], Pages()[item.command == 101 ? 0 : 2].text);
        break;
    case Effect::CloseQuestion:
        // The first box is the item's own question, answered with n, and 7 is IDNO. The program
        // must go on running, so the closing steps bring up the second.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].Text("text"), "Biztosan ki akar lépni?");
        EXPECT_EQ(boxes[0].Num("answer"), 7);
        break;
    case Effect::Help: {
        std::vector<TraceLine> help = run.Events("winhelp");
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].Text("file"), item.detail);
        // These are the WinHelp commands: 3 is HELP_CONTENTS and 4 is HELP_HELPONHELP.
        EXPECT_EQ(help[0].Num("command"), item.command == 201 ? 3 : 4);
        EXPECT_EQ(help[0].Num("started"), 1);
        break;
    }
    case Effect::Dialog: {
        std::vector<TraceLine> dialogs = run.Events("dialog");
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].Text("template"), item.detail);
        EXPECT_EQ(run.Events("enddialog").size(), 1u);
        break;
    }
    }
    if (item.effect != Effect::CloseQuestion) {
        EXPECT_EQ(boxes.size(), 1u) << "only the final close question";
    }
    // Keeps the test from finishing while its viewer is still running. An item that starts no
    // viewer passes 0, or it would wait the full 20 seconds for a trace that never shows an end.
    HelpTraceWhenEnded(helpDir + "/help_trace.jsonl", item.effect == Effect::Help ? 20 : 0);
}

// Seven items, each by keyboard and by mouse, give 14 rows.
std::vector<ItemRow> ItemRows() {
    std::vector<ItemRow> rows;
    for (const ItemCase& item : kItems)
        for (bool mouse : {false, true})
            rows.push_back({item, mouse});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Items, MenuItem, ::testing::ValuesIn(ItemRows()),
                         [](const ::testing::TestParamInfo<ItemRow>& row) {
                             // Test names must be unique within the suite, and each item appears
                             // twice, so the way of choosing it is added, as in NextByMouse.
                             return std::string(row.param.item.name) +
                                    (row.param.mouse ? "ByMouse" : "ByKeyboard");
                         });

// ------------------------------------------------------ system information

// The four texts the box was given when it opened, by control id.
std::map<long long, std::string> SysInfoTexts(const RunResult& run) {
    // Takes the first dialog of the run and gives an empty map if there was none. A text set again
    // for the same id replaces the earlier one.
    std::map<long long, std::string> texts;
    std::vector<TraceLine> dialogs = run.Events("dialog");
    if (dialogs.empty())
        return texts;
    long long box = dialogs[0].Num("window");
    for (const TraceLine& t : run.Events("settext"))
        if (t.Num("window") > box && t.Num("id") >= 101 && t.Num("id") <= 104)
            texts[t.Num("id")] = t.Text("text");
    return texts;
}

// Opens the box and ends it with Esc, so the closing steps can follow directly.
const std::vector<std::string> kOpenSysInfo = {"key alt+s", "key r", "idle", "key esc", "idle"};

struct MachineCase {
    const char* name;
    std::map<std::string, std::string> env;
    // The text expected in control 101. A processor is named when one of the two processor bits is
    // set alone: 0x002D is 0x0020 + 0x0008 + 0x0004 + 0x0001, which has both, so the answer is the
    // same as for 0x0021, which has neither.
    const char* processor;
};

class SysInfoProcessor : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SysInfoProcessor, NamesTheProcessorFromTheSystemFlags) {
    RunOptions options;
    options.env = GetParam().env;
    options.script = WithClose(kOpenSysInfo);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::map<long long, std::string> texts = SysInfoTexts(run);
    // Checked before any lookup, since indexing the map with a missing id would add an empty text.
    ASSERT_EQ(texts.size(), 4u) << run.TraceText();
    EXPECT_EQ(texts[101], GetParam().processor);
}

// The flags always carry the enhanced-mode bit, or the program would refuse
// to run; 0x0001 is protected mode, 0x0004 the 386 bit, 0x0008 the 486 bit.
INSTANTIATE_TEST_SUITE_P(
    Machines, SysInfoProcessor,
    ::testing::Values(MachineCase{"Cpu386", {{"W16_CPU", "386"}}, "80386"},
                      MachineCase{"Cpu486", {{"W16_CPU", "486"}}, "80486"},
                      MachineCase{"NeitherBit", {{"W16_WINFLAGS", "0x0021"}}, "Ismeretlen"},
                      MachineCase{"BothBits", {{"W16_WINFLAGS", "0x002D"}}, "Ismeretlen"},
                      MachineCase{"Cpu286InEnhancedMode", {{"W16_CPU", "286"}}, "Ismeretlen"}),
    [](const ::testing::TestParamInfo<MachineCase>& row) { return std::string(row.param.name); });

TEST(SysInfo, ShowsTheScreenAndTheColourBits) {
    RunOptions options;
    // Three different numbers, so a value shown in the wrong field cannot pass.
    options.env = {{"W16_SCREEN", "1024x768"}, {"W16_COLOR_BITS", "16"}};
    options.script = WithClose(kOpenSysInfo);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::map<long long, std::string> texts = SysInfoTexts(run);
    EXPECT_EQ(texts[102], "1024");
    EXPECT_EQ(texts[103], "768");
    EXPECT_EQ(texts[104], "16");
}

// The four labels end in a tab and a colon: the colons stand in one column
// on the screen, the tab stop's, however long the text before the tab.
TEST(SysInfo, TheColonsOfTheLabelsLineUp) {
    RunOptions options;
    options.script =
        WithClose({"key alt+s", "key r", "idle", "shot {dir}/sysinfo.png", "key esc", "idle"});
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    Shot shot;
    ASSERT_TRUE(shot.Read(run.dir + "/sysinfo.png"));
    std::vector<int> colonColumns;
    for (const TraceLine& t : run.Events("create")) {
        std::string text = t.Text("text");
        // Picks out the labels by their ending. The length has to be tested first: for a shorter
        // text, size() - 2 would wrap round and compare would throw.
        if (t.Text("class") != "Static" || text.size() < 2 ||
            text.compare(text.size() - 2, 2, "\t:") != 0)
            continue;
        // Left, top, right and bottom on the screen, the last two exclusive. The screenshot is
        // indexed with the same coordinates, so no offset is applied.
        std::vector<long long> r = t.Array("screen");
        ASSERT_EQ(r.size(), 4u);
        // The colon is the label's last ink: its rightmost dark column.
        int last = -1;
        for (int y = int(r[1]); y < int(r[3]); ++y)
            for (int x = int(r[0]); x < int(r[2]); ++x)
                if (shot.Pixel(x, y) == 0x000000)
                    last = std::max(last, x);
        colonColumns.push_back(last);
    }
    // Exactly the four labels must have been found; this also makes the use of element 0 below
    // valid.
    ASSERT_EQ(colonColumns.size(), 4u) << run.TraceText();
    for (int column : colonColumns)
        EXPECT_EQ(column, colonColumns[0]);
}

// The size is measured when the box opens; the colour bits are those the
// program found at start-up.
TEST(SysInfo, AfterADisplayChangeShowsTheNewSizeAndTheStartUpBits) {
    RunOptions options;
    options.env = {{"W16_SCREEN", "1024x768"}, {"W16_COLOR_BITS", "16"}};
    // The change comes after start-up and before the box opens. Both the size and the depth
    // change, so the expected 800, 600 and 16 show which values are fresh and which is kept: a
    // depth read again would be 24.
    std::vector<std::string> script = {"idle", "display 800x600 24", "idle"};
    script.insert(script.end(), kOpenSysInfo.begin(), kOpenSysInfo.end());
    options.script = WithClose(script);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::map<long long, std::string> texts = SysInfoTexts(run);
    EXPECT_EQ(texts[102], "800");
    EXPECT_EQ(texts[103], "600");
    EXPECT_EQ(texts[104], "16");
}

// ----------------------------------------------------------- ending a dialog

struct EndCase {
    const char* name;
    const char* open; // the item's letter in "&Súgó"
    std::vector<std::string> end;
};

// Both dialogs, each ended in three ways: by Esc, by the close item of its system menu, and by
// Enter.
const EndCase kEnds[] = {
    {"SysInfoByEsc", "key r", {"key esc"}},
    {"SysInfoByClose", "key r", {"key alt+space", "key b"}},
    {"SysInfoByEnter", "key r", {"key enter"}},
    {"AboutByEsc", "key m", {"key esc"}},
    {"AboutByClose", "key m", {"key alt+space", "key b"}},
    {"AboutByEnter", "key m", {"key enter"}},
};

class DialogEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DialogEnd, EndsTheBoxAndLeavesTheWindowAsItWas) {
    RunOptions options;
    // The first picture is taken before the menu opens and the second after the box has gone, so
    // anything the menu or the box left on the screen shows as a difference.
    std::vector<std::string> script = {"idle", "shot {dir}/before.png", "key alt+s",
                                       GetParam().open, "idle"};
    script.insert(script.end(), GetParam().end.begin(), GetParam().end.end());
    script.insert(script.end(), {"idle", "shot {dir}/after.png"});
    options.script = WithClose(script);
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors << run.TraceText();

    std::vector<TraceLine> ends = run.Events("enddialog");
    ASSERT_EQ(ends.size(), 1u) << run.TraceText();
    // The result is 0 whichever way the box was ended, Enter included.
    EXPECT_EQ(ends[0].Num("result"), 0);
    // The window that ended must be the one that was opened.
    EXPECT_EQ(ends[0].Num("window"), run.Events("dialog")[0].Num("window"));
    EXPECT_EQ(MessageBoxes(run).size(), 1u) << "only the final close question";
    // Only the first page's text: a key that got through to the main window and turned the page
    // would add another.
    EXPECT_EQ(PageTextsShown(run).size(), 1u);

    Shot before, after;
    ASSERT_TRUE(before.Read(run.dir + "/before.png"));
    ASSERT_TRUE(after.Read(run.dir + "/after.png"));
    long differ = 0;
    // Compares the whole screenshot, not only the area the dialog covered.
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            differ += before.Pixel(x, y) != after.Pixel(x, y);
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, DialogEnd, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& row) {
                             return std::string(row.param.name);
                         });

// --------------------------------------------------------------- help viewer

struct HelpCase {
    const char* name;
    const char* key;
    const char* file;       // as the program names it
    // Begins with a slash so that the whole file name has to match, not just the end of a longer
    // one.
    const char* viewedFile; // the end of the path the viewer reads
    const char* title;      // of the contents topic
};

class HelpViewer : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpViewer, StartsOnTheContentsAndOutlivesTheProgram) {
    RunOptions options;
    std::string helpDir = NewDirectory("help");
    // The viewer waits until the test has seen the program end without
    // it, then ends itself.
    options.env =
        HelpSettings(helpDir, {"idle", "await 30000 file " + helpDir + "/released", "key esc"});
    options.script = WithClose({"idle", "key alt+s", GetParam().key, "idle"});
    RunResult run = RunMirvalen(options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    std::vector<TraceLine> help = run.Events("winhelp");
    ASSERT_EQ(help.size(), 1u) << run.TraceText();
    EXPECT_EQ(help[0].Text("file"), GetParam().file);
    EXPECT_EQ(help[0].Num("started"), 1);
    long long pid = help[0].Num("pid");
    ASSERT_GT(pid, 0);
    // The program has ended; its viewer has not.
    EXPECT_EQ(kill(pid_t(pid), 0), 0) << "the viewer ended with the program";
    std::vector<TraceLine> before = ReadTrace(helpDir + "/help_trace.jsonl");
    for (const TraceLine& t : before)
        EXPECT_NE(t.event, "exit");
    std::ofstream(helpDir + "/released").put('\n');

    std::vector<TraceLine> viewer = HelpTraceWhenEnded(helpDir + "/help_trace.jsonl");
    std::string path, topic, title;
    bool ended = false;
    for (const TraceLine& t : viewer) {
        if (t.event == "helpfile" && path.empty())
            path = t.Text("path");
        if (t.event == "helptopic" && topic.empty()) {
            topic = t.Text("id");
            title = t.Text("title");
        }
        ended = ended || t.event == "exit";
    }
    std::string wanted = GetParam().viewedFile;
    ASSERT_GE(path.size(), wanted.size());
    EXPECT_EQ(path.substr(path.size() - wanted.size()), wanted);
    EXPECT_EQ(topic, "contents");
    EXPECT_EQ(title, GetParam().title);
    EXPECT_TRUE(ended);
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpViewer,
                         ::testing::Values(HelpCase{"Help", "key s", "mirvalen.hlp",
                                                    "/mirvalen.hlp", "A Zelkorin bemutató program"},
                                           HelpCase{"HelpOnHelp", "key h", "winhelp.hlp",
                                                    "/winhelp.hlp", "A súgó használata"}),
                         [](const ::testing::TestParamInfo<HelpCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace shelltest
