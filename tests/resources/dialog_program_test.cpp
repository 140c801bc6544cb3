// The example program run headless: a dialog from its resource script, the
// open-file dialog through LoadImageFile without a file, and the help
// viewer started by WinHelp. Everything is read from the trace.
#include "gdi/font.h"
#include "help/help_file.h"
#include "help/topic_layout.h"
#include "support/program_run.h"
#include "user/metrics.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TraceLine;

// The example's SHEET dialog as its script writes it, in dialog units.
struct Placed {
    // Compared with the class text of the create event, so the spelling and case must match the
    // trace.
    const char* className;
    int id;
    // Position and size in dialog units, not pixels. The position counts from the dialog's client
    // origin, and Px and Py turn the numbers into pixels for the comparison.
    int x, y, cx, cy;
};
// Place and size of the dialog's client area. The caption and border lie outside it, which is why
// the outer rectangle is checked with inequalities further down.
constexpr int kSheetX = 170, kSheetY = 16, kSheetCx = 184, kSheetCy = 104;
// The rows stand in creation order, because the check pairs row i with the i-th child created. The
// statics with 0xFFFF share that id, so an id alone would not tell them apart. Moving a row breaks
// the comparison even when the ids are right.
const Placed kSheetControls[] = {
    {"Static", 0xFFFF, 8, 8, 16, 16}, {"Static", 0xFFFF, 40, 10, 70, 8},
    {"Static", 110, 112, 10, 40, 8},  {"Static", 0xFFFF, 40, 22, 70, 8},
    {"Static", 111, 112, 22, 40, 8},  {"Static", 0xFFFF, 40, 34, 70, 8},
    {"Static", 112, 112, 34, 60, 8},  {"Button", 120, 8, 56, 52, 14},
    {"Button", 121, 66, 56, 52, 14},  {"Button", 122, 124, 56, 52, 14},
    {"Button", 1, 37, 80, 52, 14},    {"Button", 2, 95, 80, 52, 14},
};

// Dialog units to pixels with the system font's base units.
int Px(int units) {
    // Adding 2 before dividing by 4 rounds to the nearest pixel instead of down. With an average
    // width of 7, 37 units give (259 + 2) / 4 = 65, where plain division would give 64. This holds
    // for units of zero or more.
    return (units * w16::gdi::kSystemFont.averageWidth + 2) / 4;
}
int Py(int units) {
    // The same rounding with half of 8. With a height of 15, 10 units give (150 + 4) / 8 = 19,
    // where plain division would give 18.
    return (units * w16::gdi::kSystemFont.height + 4) / 8;
}

// Alt+P and then A bring up the sheet from the main window. The closing idle stands between
// opening the dialog and the keys a test appends, so those keys are meant for the dialog.
const std::vector<std::string> kOpenSheet = {"idle", "key alt+p", "key a", "idle"};

RunOptions Example(std::vector<std::string> script) {
    RunOptions s;
    s.program = W16_EXAMPLE;
    s.script = std::move(script);
    return s;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    // Both parameters can be temporaries: the first is taken by value and extended, so a shared
    // list such as kOpenSheet stays unchanged for the next test.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The last line of an event; an empty line when there is none.
TraceLine Last(const std::vector<TraceLine>& lines) {
    // The empty line lets a caller go on to an ASSERT on the event name and fail there, since
    // back() on an empty vector is undefined.
    return lines.empty() ? TraceLine{} : lines.back();
}

// The text the example's main window shows last (the command's answer).
std::string MainTitle(const RunResult& run) {
    std::string title;
    // Id 0 alone does not single out the answer, so the text must also begin with one of the two
    // prefixes the commands use. A later match replaces an earlier one, and the result is empty
    // when no command has answered.
    for (const TraceLine& t : run.Events("settext"))
        if (t.Num("id") == 0 && t.Text("text").rfind("Adatlap", 0) == 0)
            title = t.Text("text");
        else if (t.Num("id") == 0 && t.Text("text").rfind("Kép", 0) == 0)
            title = t.Text("text");
    return title;
}

std::vector<long long> FocusIds(const RunResult& run, long long dialog) {
    // Works in two passes: first the windows created with the dialog as parent, then the focus
    // events that went to one of them. Matching by window instead of by id keeps out a control of
    // another window that happens to carry the same id.
    std::vector<long long> ids;
    std::vector<long long> children;
    for (const TraceLine& c : run.Events("create"))
        if (c.Num("parent") == dialog)
            children.push_back(c.Num("window"));
    for (const TraceLine& f : run.Events("focus")) {
        bool child = std::find(children.begin(), children.end(), f.Num("window")) != children.end();
        // Repeated focus on the same control counts once: 120, 120, 121, 120 becomes 120, 121,
        // 120. A return after a stay elsewhere is kept, which the case that tabs round to the
        // first button needs.
        if (child && (ids.empty() || ids.back() != f.Num("id")))
            ids.push_back(f.Num("id"));
    }
    return ids;
}

// ------------------------------------------------------------ the dialog

TEST(DialogFromTemplate, EveryControlStandsWhereItsTemplatePutsIt) {
    // After Esc has closed the sheet, Alt+F4 asks the program to end and Enter answers its exit
    // question. Without these last keys the program would have no scripted way to end.
    RunResult run = testsupport::Run(
        Example(Concat(kOpenSheet, {"key esc", "idle", "key alt+f4", "key enter"})));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    TraceLine d = Last(run.Events("dialog"));
    // An empty line from Last has no event name, so this stops the test when no dialog was traced,
    // before the window number is used to find the children.
    ASSERT_EQ(d.event, "dialog");
    EXPECT_EQ(d.Text("template"), "SHEET");
    EXPECT_EQ(d.Num("baseX"), w16::gdi::kSystemFont.averageWidth);
    EXPECT_EQ(d.Num("baseY"), w16::gdi::kSystemFont.height);
    long long dialog = d.Num("window");

    // The loop relies on the order of the trace: the main window's create event has to come before
    // the dialog's and before those of its own children, since both are compared with mainWindow.
    long long mainWindow = 0;
    std::vector<long long> ownerOrigin, dialogOrigin;
    std::vector<TraceLine> controls;
    for (const TraceLine& c : run.Events("create")) {
        if (c.Text("class") == "W16Example")
            mainWindow = c.Num("window");
        if (c.Num("window") == dialog) {
            // The styles are tested as a mask, so further bits such as WS_VISIBLE may be set
            // without failing the check.
            constexpr long long kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
            EXPECT_EQ(c.Num("style") & kFrame, kFrame);
            EXPECT_EQ(c.Num("owner"), mainWindow);
        }
        // A child's screen position less its position in the parent gives the parent's client
        // origin: screen 110, 140 with rect 10, 20 gives 100, 120. The first child is enough. The
        // test against 0 keeps parentless windows created earlier from matching while mainWindow
        // is still unset.
        if (c.Num("parent") == mainWindow && mainWindow != 0 && ownerOrigin.empty())
            ownerOrigin = {c.Array("screen")[0] - c.Array("rect")[0],
                           c.Array("screen")[1] - c.Array("rect")[1]};
        if (c.Num("parent") == dialog)
            controls.push_back(c);
    }
    // Must be an ASSERT, because the loop below uses the same index for both lists.
    ASSERT_EQ(controls.size(), std::size(kSheetControls));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Placed& p = kSheetControls[i];
        const TraceLine& c = controls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(c.Text("class"), p.className);
        EXPECT_EQ(c.Num("id"), p.id);
        // Right and bottom are the rounded position plus the rounded size, not the rounded sum.
        // With an average width of 7, x = 2 and cx = 2 give 4 + 4 = 8, while Px(4) is 7.
        EXPECT_EQ(c.Array("rect"), (std::vector<long long>{Px(p.x), Py(p.y), Px(p.x) + Px(p.cx),
                                                           Py(p.y) + Py(p.cy)}));
        // The same subtraction as for the owner, taken from the first control, gives the dialog's
        // client origin without knowing how thick its frame is.
        if (dialogOrigin.empty())
            dialogOrigin = {c.Array("screen")[0] - c.Array("rect")[0],
                            c.Array("screen")[1] - c.Array("rect")[1]};
    }
    // The client area lies at the template's place from the owner's client origin.
    ASSERT_EQ(ownerOrigin.size(), 2u);
    EXPECT_EQ(dialogOrigin,
              (std::vector<long long>{ownerOrigin[0] + Px(kSheetX), ownerOrigin[1] + Py(kSheetY)}));
    std::vector<long long> outer;
    for (const TraceLine& c : run.Events("create"))
        if (c.Num("window") == dialog)
            outer = c.Array("screen");
    ASSERT_EQ(outer.size(), 4u);
    // The frame must stick out to the left and above, so these two are strict. On the right and
    // below it is enough that the client area of the template's size fits inside.
    EXPECT_LT(outer[0], dialogOrigin[0]);
    EXPECT_LT(outer[1], dialogOrigin[1]) << "the caption lies above the client area";
    EXPECT_GE(outer[2], dialogOrigin[0] + Px(kSheetCx));
    EXPECT_GE(outer[3], dialogOrigin[1] + Py(kSheetCy));
}

TEST(DialogFromTemplate, SetDlgItemIntShowsSignedAndUnsignedNumbers) {
    RunResult run = testsupport::Run(
        Example(Concat(kOpenSheet, {"key esc", "idle", "key alt+f4", "key enter"})));
    std::map<long long, std::string> texts;
    // The map keeps the last text set for an id. An id that was not set reads as an empty string,
    // which fails the comparisons below.
    for (const TraceLine& t : run.Events("settext"))
        texts[t.Num("id")] = t.Text("text");
    // The two numbers tell the signed and unsigned readings of 16 bits apart. Read as unsigned,
    // -1234 would show as 64302; read as signed, 65535 would show as -1.
    EXPECT_EQ(texts[110], "-1234");
    EXPECT_EQ(texts[111], "65535");
}

// One row of the key table. The focus list is a required beginning, not the whole sequence, and an
// empty title means that the title is not checked.
struct KeyCase {
    const char* label;
    std::vector<std::string> keys; // while the dialog is open
    std::vector<long long> focus;  // ids that got the focus, in turn
    std::string last;              // the "Utoljára" text, "" when no button was pressed
    std::string title;             // the owner's title afterwards
};

// GoogleTest finds this overload through the namespace of KeyCase and prints the label for a
// failing case. Without it the parameter would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.label;
}

// The focus starts on 120. Tab goes to 121, passes over the disabled 122 to 1 and then 2, and
// wraps round to 120; Shift+Tab from 120 reaches 2. Buttons 1 and 2 end the dialog with their id,
// which the owner shows after "Adatlap: ", while 120 and 121 set the text of 112 and leave the
// dialog open.
const KeyCase kKeyCases[] = {
    {"tab_then_enter_presses_the_focused_button",
     {"key tab", "key enter", "key esc"},
     {120, 121},
     "Második",
     "Adatlap: 2"},
    {"tab_skips_the_disabled_button",
     {"key tab", "key tab", "key enter"},
     {120, 121, 1},
     "",
     "Adatlap: 1"},
    {"shift_tab_goes_round_to_the_last",
     {"key shift+tab", "key enter"},
     {120, 2},
     "",
     "Adatlap: 2"},
    {"tab_goes_round_to_the_first",
     {"key shift+tab", "key tab", "key enter"},
     {120, 2, 120},
     "Első",
     ""},
    {"alt_and_an_underlined_letter_press_its_button",
     {"key alt+m", "key esc"},
     {120, 121},
     "Második",
     "Adatlap: 2"},
    {"a_letter_presses_its_button_while_a_button_has_the_focus",
     {"key m", "key e", "key esc"},
     {120, 121, 120},
     "Első",
     "Adatlap: 2"},
    {"esc_cancels", {"key esc"}, {120}, "", "Adatlap: 2"},
    {"close_of_the_system_menu_cancels", {"key alt+f4"}, {120}, "", "Adatlap: 2"},
    {"host_close_request_cancels", {"close"}, {120}, "", "Adatlap: 2"},
};

class DialogKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DialogKeys, MoveTheFocusAndEndTheDialogAsTheDialogManagerSays) {
    const KeyCase& c = GetParam();
    std::vector<std::string> script = Concat(kOpenSheet, c.keys);
    // The added Esc closes a dialog that the case's own keys left open, as when Enter pressed 120.
    // Without it Alt+F4 would go to the dialog instead of the main window.
    script = Concat(script, {"idle", "key esc", "idle", "key alt+f4", "key enter"});
    RunResult run = testsupport::Run(Example(script));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    TraceLine d = Last(run.Events("dialog"));
    ASSERT_EQ(d.event, "dialog");
    std::vector<long long> focus = FocusIds(run, d.Num("window"));
    // Guards the iterator arithmetic below, which would run past the end if fewer focus changes
    // had been traced than the case expects.
    ASSERT_GE(focus.size(), c.focus.size());
    EXPECT_EQ(std::vector<long long>(focus.begin(), focus.begin() + long(c.focus.size())), c.focus);
    // Stays empty when the text of 112 was not set, which is how a case states that neither 120
    // nor 121 was pressed.
    std::string last;
    for (const TraceLine& t : run.Events("settext"))
        if (t.Num("id") == 112)
            last = t.Text("text");
    EXPECT_EQ(last, c.last);
    if (!c.title.empty()) {
        EXPECT_EQ(MainTitle(run), c.title);
    }
}

// The label becomes part of the test's name, so it must be unique and hold nothing but letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sheet, DialogKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(DialogFromTemplate, TheOwnerTakesNoInputWhileTheDialogIsOpen) {
    // Where the example's count button is: from a run that only starts.
    RunResult first = testsupport::Run(Example({"idle", "key alt+f4", "key enter"}));
    std::vector<long long> button;
    for (const TraceLine& c : first.Events("create"))
        if (c.Num("id") == 501)
            button = c.Array("screen");
    // The rectangle is left, top, right, bottom. An empty vector here means the button was not
    // created, and the arithmetic below would read past its end.
    ASSERT_EQ(button.size(), 4u);
    // The middle of the button in screen coordinates: edges 100 and 180 give 140. The place comes
    // from a separate run, so the main window has to open at the same position in both.
    std::string click = "click " + std::to_string((button[0] + button[2]) / 2) + " " +
                        std::to_string((button[1] + button[3]) / 2);
    // With the dialog open the click and Alt+M reach nothing of the owner;
    // after it the same click counts.
    RunResult run = testsupport::Run(Example(Concat(
        kOpenSheet, {click, "idle", "key esc", "idle", click, "idle", "key alt+f4", "key enter"})));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // A counted click sets the text of 504 once. If the click made while the dialog was open got
    // through as well, the count would be 2.
    int counts = 0;
    for (const TraceLine& t : run.Events("settext"))
        if (t.Num("id") == 504)
            ++counts;
    EXPECT_EQ(counts, 1) << "only the click after the dialog counted";
    std::vector<bool> enabled;
    for (const TraceLine& e : run.Events("enable"))
        if (e.Num("id") == 0)
            enabled.push_back(e.Num("enabled") != 0);
    // The exact order matters: the owner is disabled when the dialog opens and enabled again when
    // it ends. A missing second entry would mean a main window left without input.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
}

TEST(DialogFromTemplate, TheFailureSwitchFailsDialogBoxWithMinusOne) {
    // The command is given twice. The first attempt meets the failure switch, and the second shows
    // that the program can still open the dialog, which Esc then ends with 2.
    RunOptions request = Example(Concat(
        kOpenSheet, {"key alt+p", "key a", "idle", "key esc", "idle", "key alt+f4", "key enter"}));
    request.env["W16_FAIL"] = "DialogBox:1";
    RunResult run = testsupport::Run(request);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Takes the texts of windows with id 0 without a prefix test, unlike MainTitle, so an
    // unexpected title in between also fails the comparison.
    std::vector<std::string> titles;
    for (const TraceLine& t : run.Events("settext"))
        if (t.Num("id") == 0)
            titles.push_back(t.Text("text"));
    // The first DialogBox shows nothing and returns -1; the second opens.
    EXPECT_EQ(titles, (std::vector<std::string>{"Adatlap: -1", "Adatlap: 2"}));
    // The refused call leaves a dialog event too, marked with the reason, so there are two of
    // these but a single enddialog.
    ASSERT_EQ(run.Events("dialog").size(), 2u);
    EXPECT_EQ(run.Events("dialog")[0].Text("failed"), "the failure switch");
    EXPECT_EQ(run.Events("enddialog").size(), 1u);
}

} // namespace

namespace {

// ------------------------------------------------------ the open-file dialog

// A small 8-bit bitmap file: 4 x 2 pixels with a gray colour table.
void WriteBitmap(const std::string& path) {
    std::string f;
    // Low byte first, as the bitmap format stores its numbers. u32 is built from two u16 calls,
    // low half first, so 1078 is written as 36 04 00 00.
    auto u16 = [&](unsigned v) { f += char(v & 0xFF), f += char(v >> 8 & 0xFF); };
    auto u32 = [&](unsigned long v) { u16(unsigned(v & 0xFFFF)), u16(unsigned(v >> 16)); };
    // The pixels begin after the file header, the info header and 256 colour entries of 4 bytes:
    // 14 + 40 + 1024 = 1078. With 8 bytes of pixels the file is 1086 bytes long.
    unsigned long offBits = 14 + 40 + 1024;
    f += "BM";
    u32(offBits + 8);
    u32(0);
    u32(offBits);
    u32(40), u32(4), u32(2), u16(1), u16(8), u32(0), u32(8), u32(0), u32(0), u32(256), u32(0);
    for (int i = 0; i < 256; ++i)
        f += char(i), f += char(i), f += char(i), f += char(0);
    // Two rows of four one-byte pixels. A row in a bitmap file is padded to a multiple of 4 bytes,
    // and a width of 4 needs no padding; another width would need it here and in both sizes above.
    for (int i = 0; i < 8; ++i)
        f += char(i * 30);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary) << f;
}

// A folder of pictures to choose from, with names the list must leave out.
class OpenFileRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The names cover both cases of the extension, a hidden file, a name the code page lacks
        // and a subfolder with its own picture. The expected rows in the tests spell out this
        // content, so a new file here changes them.
        dir_ = testsupport::NewDirectory("pictures");
        WriteBitmap(dir_ + "/kep.bmp");
        WriteBitmap(dir_ + "/NAGY.BMP");
        WriteBitmap(dir_ + "/.rejtett.bmp");
        WriteBitmap(dir_ + "/\xE6\x97\xA5\xE6\x9C\xAC.bmp"); // no CP1250 name
        fs::copy_file(std::string(W16_PICTURES) + "/ures.pcx", dir_ + "/ures.pcx");
        fs::copy_file(std::string(W16_PICTURES) + "/repulo.pcx", dir_ + "/Masik.PCX");
        fs::create_directory(dir_ + "/sub");
        WriteBitmap(dir_ + "/sub/belso.bmp");
    }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult Choose(const std::vector<std::string>& keys) {
        // The given keys have to finish the open-file dialog themselves: what is added afterwards
        // is meant for the main window and ends the program.
        RunOptions request = Example(Concat({"idle", "key alt+p", "key m", "idle"}, keys));
        request.script = Concat(request.script, {"idle", "key alt+f4", "key enter"});
        // The program runs inside the picture folder, which is why the dialog lists it at once and
        // the expected paths begin with dir_.
        request.workDir = dir_;
        return testsupport::Run(request);
    }

    // The rows the list with this id showed last.
    static std::string Rows(const RunResult& run, long long id) {
        // A list that was shown empty gives "", so this text keeps the case of no listbox event
        // apart from it.
        std::string rows = "(never shown)";
        for (const TraceLine& t : run.Events("listbox"))
            if (t.Num("id") == id)
                rows = t.Text("rows");
        return rows;
    }

    std::string dir_;
};

// Keys that clear the name field ("kezdo.bmp", the record's title) and type a name.
std::vector<std::string> Type(const std::string& name) {
    std::vector<std::string> keys = {"key end"};
    // Nine is the length of "kezdo.bmp". With the caret at the end, that many backspaces empty the
    // field; a longer starting title would leave a rest in front of the typed name.
    for (int i = 0; i < 9; ++i)
        keys.push_back("key backspace");
    // A character doubles as its key name, except the period, which is spelled out. That suits the
    // lower-case names used here; "ures.pcx" becomes u, r, e, s, period, p, c, x.
    for (char c : name)
        keys.push_back(c == '.' ? "key period" : std::string("key ") + c);
    return keys;
}

// Control ids used to pick the right lists out of the listbox events. Tab reaches the file list
// first from the name field, then the folder list, then the filter list.
constexpr long long kFileList = 1120;
constexpr long long kFolderList = 1121;

TEST_F(OpenFileRun, ListsTheFilesOfTheFilterWithoutRegardToCaseAndTheFolders) {
    RunResult run = Choose({"key tab", "key tab", "key tab", "key down", "idle", "key esc"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::vector<std::string> files;
    for (const TraceLine& t : run.Events("listbox"))
        if (t.Num("id") == kFileList)
            files.push_back(t.Text("rows"));
    // The bitmap filter first, then the PCX filter chosen with Down.
    ASSERT_GE(files.size(), 2u);
    // Sorted without regard to case: by byte values NAGY.BMP would come before kep.bmp. The hidden
    // file and the one without a CP1250 name must be absent.
    EXPECT_EQ(files.front(), "kep.bmp|NAGY.BMP");
    EXPECT_EQ(files.back(), "Masik.PCX|ures.pcx");
    EXPECT_EQ(Rows(run, kFolderList), "[..]|[sub]");
    EXPECT_EQ(Rows(run, 1136), "Windows Bitmap  (*.bmp)|PC Paitbrush  (*.pcx)");
}

TEST_F(OpenFileRun, AChosenBitmapGivesTitlePathAndFilterIndexAndLoads) {
    // Tab to the file list, Down chooses its first file, Enter takes it.
    RunResult run = Choose({"key tab", "key down", "key enter"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    TraceLine answer = Last(run.Events("getopenfilename"));
    EXPECT_EQ(answer.Num("ok"), 1);
    EXPECT_EQ(answer.Text("file"), dir_ + "/kep.bmp");
    EXPECT_EQ(answer.Text("title"), "kep.bmp");
    EXPECT_EQ(answer.Num("filterIndex"), 1);
    // The title holds the load result, then the record's file title, its full path and its filter
    // index. The leading 1 therefore shows that the bitmap was loaded, not just chosen.
    EXPECT_EQ(MainTitle(run), "Kép: 1 kep.bmp | " + dir_ + "/kep.bmp | 1");
    EXPECT_TRUE(run.Events("messagebox").size() == 1u) << "only the exit question";
}

TEST_F(OpenFileRun, APcxFileChosenWithTheBitmapFilterIsTakenAsABitmapAndFailsToLoad) {
    // The first Enter accepts the typed name and the second answers the error box. The filter is
    // left alone, so index 1 and not the extension decides how the file is read.
    RunResult run = Choose(Concat(Type("ures.pcx"), {"key enter", "idle", "key enter"}));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    TraceLine answer = Last(run.Events("getopenfilename"));
    EXPECT_EQ(answer.Num("filterIndex"), 1);
    std::vector<TraceLine> boxes = run.Events("messagebox");
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text("text"), "Hiba a file betöltésénél!");
    // The choice itself succeeded, so title and path are filled in although the load result is 0.
    EXPECT_EQ(MainTitle(run), "Kép: 0 ures.pcx | " + dir_ + "/ures.pcx | 1");
}

TEST_F(OpenFileRun, APcxFileChosenWithThePcxFilterLoads) {
    // To the filter list and Down (PCX), back to the file list, its first file.
    RunResult run = Choose({"key tab", "key tab", "key tab", "key down", "key shift+tab",
                            "key shift+tab", "key down", "key enter"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Last(run.Events("getopenfilename")).Num("filterIndex"), 2);
    // Masik.PCX sorts before ures.pcx, so Down lands on it, and the changed filter shows as index
    // 2.
    EXPECT_EQ(MainTitle(run), "Kép: 1 Masik.PCX | " + dir_ + "/Masik.PCX | 2");
}

TEST_F(OpenFileRun, CancelLeavesTheRecordAsItWas) {
    for (const char* key : {"key esc", "key alt+f4"}) {
        // Down marks a file before the dialog is cancelled, so the unchanged title proves that a
        // mere selection does not reach the record.
        RunResult run = Choose({"key tab", "key down", key});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(Last(run.Events("getopenfilename")).Num("ok"), 0) << key;
        EXPECT_EQ(MainTitle(run), "Kép: 0 kezdo.bmp | kezdo.bmp | 2") << key;
    }
}

TEST_F(OpenFileRun, AMissingNameGetsTheMessageAndTheDialogStays) {
    // The second Enter answers the message. The remaining keys go on from the name field: Tab to
    // the file list, Down to kep.bmp, Enter to take it.
    RunResult run = Choose(Concat(Type("nincs"), {"key enter", "idle", "key enter", "idle",
                                                  "key tab", "key down", "key enter"}));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::vector<TraceLine> boxes = run.Events("messagebox");
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text("text"),
              "nincs\nA fájl nem található.\nEllenőrizze, hogy helyesen adta-e meg a fájl nevét.");
    EXPECT_EQ(boxes[0].Text("caption"), "Megnyitás");
    EXPECT_EQ(boxes[0].Num("style"), MB_OK | MB_ICONEXCLAMATION);
    // After the message the same dialog goes on and a file can be chosen.
    EXPECT_EQ(run.Events("dialog").size(), 1u);
    EXPECT_EQ(MainTitle(run), "Kép: 1 kep.bmp | " + dir_ + "/kep.bmp | 1");
}

TEST_F(OpenFileRun, AFolderNameEntersTheFolder) {
    // The first Enter changes the folder instead of closing the dialog. The same Tab, Down and
    // Enter as in the other tests then pick from the refilled list.
    RunResult run =
        Choose(Concat(Type("sub"), {"key enter", "idle", "key tab", "key down", "key enter"}));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Rows(run, kFileList), "belso.bmp");
    // sub has no folders of its own, so just the way up is left.
    EXPECT_EQ(Rows(run, kFolderList), "[..]");
    EXPECT_EQ(MainTitle(run), "Kép: 1 belso.bmp | " + dir_ + "/sub/belso.bmp | 1");
}

} // namespace

namespace {

// ------------------------------------------------------------ the help viewer

class HelpRun : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testsupport::NewDirectory("help"); }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the example with the command's mnemonic and the viewer's own
    // script; the viewer's trace once it has ended.
    std::vector<TraceLine> Help(const std::string& mnemonic,
                                const std::vector<std::string>& viewerScript, RunResult& run) {
        {
            std::ofstream s(dir_ + "/viewer.txt");
            for (const std::string& line : viewerScript)
                s << line << "\n";
        }
        fs::remove(dir_ + "/viewer.jsonl"); // the trace is appended to
        fs::remove(Released());
        RunOptions request =
            Example({"idle", "key alt+p", "key " + mnemonic, "idle", "key alt+f4", "key enter"});
        request.env["W16_HELP_SCRIPT"] = dir_ + "/viewer.txt";
        request.env["W16_HELP_TRACE"] = dir_ + "/viewer.jsonl";
        run = testsupport::Run(request);
        viewerRunning_ =
            testsupport::Events(testsupport::ReadTrace(dir_ + "/viewer.jsonl"), "exit").empty();
        std::ofstream(Released()).put('\n');
        return testsupport::WaitForEvent(dir_ + "/viewer.jsonl", "exit", 30);
    }

    // A viewer's script line that holds it until the program has ended.
    std::string Released() const { return dir_ + "/released"; }
    std::string AwaitReleased() const { return "await 30000 file " + Released(); }

    static std::vector<std::string> Topics(const std::vector<TraceLine>& trace) {
        std::vector<std::string> ids;
        // Keeps the order and the repeats, so a topic shown again after Back appears again in the
        // list.
        for (const TraceLine& t : testsupport::Events(trace, "helptopic"))
            ids.push_back(t.Text("id"));
        return ids;
    }

    std::string dir_;
    // Set by Help and meaningful after it has returned.
    bool viewerRunning_ = false;
};

TEST_F(HelpRun, HelpOnHelpOpensTheContentsFollowsALinkAndGoesBackAndToTheContents) {
    RunResult run;
    // The viewer waits first until the program has ended.
    // Tab marks the first link and Enter follows it; Contents (Alt+T) and
    // Back (Alt+V) twice walk the way back.
    std::vector<TraceLine> viewer =
        Help("h",
             {AwaitReleased(), "idle", "key tab", "key enter", "idle", "key alt+t", "idle",
              "key alt+v", "idle", "key alt+v", "idle", "key esc"},
             run);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    TraceLine started = Last(run.Events("winhelp"));
    EXPECT_EQ(started.Text("file"), "winhelp.hlp");
    EXPECT_EQ(started.Num("command"), HELP_HELPONHELP);
    EXPECT_EQ(started.Num("started"), 1);
    EXPECT_TRUE(viewerRunning_) << "the viewer had ended with the program";
    // winhelp.hlp is not in the current directory: the platform's own is read.
    TraceLine file = Last(testsupport::Events(viewer, "helpfile"));
    EXPECT_EQ(file.Text("path"), std::string(W16_HELP_DIR) + "/winhelp.hlp");
    EXPECT_EQ(Topics(viewer),
              (std::vector<std::string>{"contents", "window", "contents", "window", "contents"}));
    EXPECT_EQ(Last(testsupport::Events(viewer, "exit")).Num("code"), 0);
    EXPECT_TRUE(testsupport::Events(viewer, "messagebox").empty());
}

// A viewer that cannot be started: WinHelp says so in a box naming the
// viewer it tried and why, and the program goes on.
struct NotStartedCase {
    const char* name;
    const char* viewer; // W16_HELP_VIEWER in the run's directory; "": the installed one
    const char* reason;
};
// The first three rows name something that cannot be run, for three different reasons. The last
// sets no viewer and checks the place searched by default. The names serve as test names and
// follow the same limits as the labels above.
const NotStartedCase kNotStarted[] = {
    {"missing", "nincs-ilyen", "A program nem található."},
    {"not_a_program", "szoveg.txt", "A fájl nem futtatható program."},
    {"a_folder", "mappa", "Ez egy mappa, nem program."},
    {"not_beside_the_program", "", "A program nem található."},
};

class ViewerNotStarted : public ::testing::TestWithParam<NotStartedCase> {};

TEST_P(ViewerNotStarted, IsReportedInABoxNamingTheViewerAndWhy) {
    const NotStartedCase& c = GetParam();
    std::string dir = testsupport::NewDirectory("no-viewer");
    // An executable file that holds text: execve refuses it in the viewer's
    // own process, after every check before it passed.
    {
        std::ofstream(dir + "/szoveg.txt") << "nem program\n";
        // The execute right is what takes the file past the earlier checks. Without it the refusal
        // would come sooner and the start in the viewer's own process would go untested.
        fs::permissions(dir + "/szoveg.txt", fs::perms::owner_all);
        fs::create_directory(dir + "/mappa");
    }
    // The first Enter answers the help box, and the last one answers the exit question after
    // Alt+F4.
    RunOptions run = Example(
        {"idle", "key alt+p", "key h", "idle", "key enter", "idle", "key alt+f4", "key enter"});
    std::string tried;
    if (*c.viewer != '\0') {
        tried = dir + "/" + c.viewer;
        run.env["W16_HELP_VIEWER"] = tried;
    } else {
        // A copy of the program in a folder with no viewer installed beside it.
        fs::create_directories(dir + "/bin");
        fs::copy_file(W16_EXAMPLE, dir + "/bin/example");
        run.program = dir + "/bin/example";
        // The path keeps its ".." because the trace and the box are compared with it as text; a
        // normalized path would not match.
        tried = dir + "/bin/../libexec/mirvalen/w16help";
    }
    RunResult result = testsupport::Run(run);
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.TraceText();
    TraceLine help = Last(result.Events("winhelp"));
    EXPECT_EQ(help.Num("started"), 0);
    EXPECT_EQ(help.Text("viewer"), tried);
    std::vector<TraceLine> boxes = result.Events("messagebox");
    ASSERT_EQ(boxes.size(), 2u) << "the help box, then the exit question\n" << result.TraceText();
    EXPECT_EQ(boxes[0].Text("text"), "A súgó nem indítható el:\n" + tried + "\n" + c.reason);
    EXPECT_EQ(boxes[0].Text("caption"), "Súgó");
    EXPECT_EQ(boxes[0].Num("style"), MB_OK | MB_ICONSTOP);
}

INSTANTIATE_TEST_SUITE_P(Viewers, ViewerNotStarted, ::testing::ValuesIn(kNotStarted),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(HelpRun, AMissingFileGetsTheViewersOwnBoxAndNothingElse) {
    RunResult run;
    // The Enter in the viewer's script answers the viewer's own box, after which it ends with code
    // 1.
    std::vector<TraceLine> viewer = Help("f", {"idle", "key enter"}, run);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::vector<TraceLine> boxes = testsupport::Events(viewer, "messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text("text"), "A súgó fájl nem nyitható meg:\nnincs.hlp");
    EXPECT_EQ(boxes[0].Text("caption"), "Súgó");
    EXPECT_EQ(boxes[0].Num("style"), MB_OK | MB_ICONSTOP);
    EXPECT_TRUE(Topics(viewer).empty());
    for (const TraceLine& c : testsupport::Events(viewer, "create"))
        EXPECT_NE(c.Text("class"), "W16HelpViewer") << "no viewer window besides the box";
    EXPECT_EQ(Last(testsupport::Events(viewer, "exit")).Num("code"), 1);
    // The program itself saw nothing of it.
    EXPECT_EQ(run.Events("messagebox").size(), 1u) << "only the exit question";
    // Standard error, which the viewer shares with the program, names the
    // folders looked in: the current one, the program's, the viewer's.
    std::ifstream in(run.File("stderr.txt"));
    // The extra parentheses keep the line from being read as a function declaration instead of a
    // string built from the whole file.
    std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string programFolder = fs::path(W16_EXAMPLE).parent_path().string();
    // The folders must appear in this order. The run's folder is compared in its resolved form,
    // and fs::canonical throws when the path does not exist, so the folder must outlast the run.
    EXPECT_NE(errors.find("w16help: nincs.hlp not found in " + fs::canonical(run.workDir).string() +
                          ", " + programFolder + ", " + W16_HELP_DIR + "\n"),
              std::string::npos)
        << errors;
}

} // namespace

namespace {

TEST_F(HelpRun, ALinkClickedWithTheMouseIsFollowed) {
    // Where the pane is: from a run that only opens the contents.
    RunResult run;
    // The first run supplies the pane's screen rectangle, so the viewer has to open at the same
    // place when it is started again for the click.
    std::vector<TraceLine> first = Help("h", {"idle", "key esc"}, run);
    std::vector<long long> pane;
    for (const TraceLine& c : testsupport::Events(first, "create"))
        if (c.Text("class") == "W16HelpText")
            pane = c.Array("screen");
    ASSERT_EQ(pane.size(), 4u);
    // The contents topic laid out as the viewer lays it out: inside the
    // pane's border, 8 pixels of margin.
    w16::help::HelpFile file;
    w16::help::ParseError error;
    ASSERT_TRUE(w16::help::LoadHelpFile(std::string(W16_HELP_DIR) + "/winhelp.hlp", file, error));
    constexpr int kBorder = 1, kMargin = 8;
    // The text width is what remains after both borders, the scroll bar and both margins. A pane
    // 400 wide with a 16 pixel scroll bar leaves 400 - 2 - 16 - 16 = 366. A different width could
    // break the lines elsewhere and move the link away from the computed point.
    int width =
        int(pane[2] - pane[0]) - 2 * kBorder - w16::user::metrics::kScrollWidth - 2 * kMargin;
    w16::help::TopicLayout layout =
        w16::help::LayOut(file.Contents(), width, w16::gdi::kSystemFont.height,
                          [](std::string_view s) { return w16::gdi::TextWidth(s); });
    // The second link is used below, so two must exist.
    ASSERT_GE(layout.links.size(), 2u);
    const w16::help::LinkPlace& link = layout.links[1];
    // A link can have more than one box, and the middle of the first lies on the link itself.
    const w16::help::Box& box = link.boxes.front();
    // The boxes count from the top left corner of the text, so the pane's corner, border and
    // margin are added: a pane at 100 with a box from 20 to 60 gives 100 + 1 + 8 + 40 = 149. This
    // holds while the pane is not scrolled.
    long long x = pane[0] + kBorder + kMargin + (box.left + box.right) / 2;
    long long y = pane[1] + kBorder + kMargin + (box.top + box.bottom) / 2;
    std::vector<TraceLine> viewer = Help(
        "h", {"idle", "click " + std::to_string(x) + " " + std::to_string(y), "idle", "key esc"},
        run);
    // The first check compares the topic shown with the target of the link that was clicked. The
    // second fixes that target by name, so a reordering of the links in the contents is noticed.
    EXPECT_EQ(Topics(viewer), (std::vector<std::string>{"contents", link.target}));
    EXPECT_EQ(link.target, "links");
}

} // namespace
