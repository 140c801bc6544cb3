// The resource compiler's script reader: what it makes of the statements,
// and that a script it cannot read is refused with the line of the fault.
#include "rc/emit.h"
#include "rc/script.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

using w16::rc::Error;
using w16::rc::ParseScript;
using w16::rc::Script;

constexpr uint32_t kChild = 0x50000000;      // WS_CHILD | WS_VISIBLE
constexpr uint32_t kGroup = 0x00020000;      // WS_GROUP
constexpr uint32_t kTabStop = 0x00010000;    // WS_TABSTOP
// The frame of a dialog without a STYLE statement: 0x80000000 | 0x00800000 | 0x00080000.
constexpr uint32_t kPopupFrame = 0x80880000; // WS_POPUP | WS_BORDER | WS_SYSMENU
// Holds the WS_BORDER bit 0x00800000 too, so joined to kPopupFrame it adds only 0x00400000 and
// gives 0x80C80000.
constexpr uint32_t kCaption = 0x00C00000;    // WS_CAPTION
constexpr uint32_t kSetFont = 0x40;          // DS_SETFONT

// Made on the first call and then shared by every test in the process, so files written here need
// names of their own.
std::string Folder() {
    static const std::string dir = testsupport::NewDirectory("script-reader");
    return dir;
}

// GoogleTest's ASSERT macros need a void function, so a failed parse is only recorded here and the
// script is returned as it stands. Callers therefore assert the counts before they index.
Script Read(const std::string& text) {
    Script s;
    Error e;
    EXPECT_TRUE(ParseScript(text, Folder(), s, e)) << "line " << e.line << ": " << e.message;
    return s;
}

// ------------------------------------------------------------- refusals

struct BrokenCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* label;
    const char* script;
    // Counted from 1.
    int line;
    const char* says; // a piece of the message
};
void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.label;
}

const BrokenCase kBroken[] = {
    {"control_missing_its_height",
     "D DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", -1, 1, 2, 3\nEND\n", 3, "expected ','"},
    {"unknown_style_name", "D DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_FANCY\nBEGIN\nEND\n", 2,
     "unknown style name 'WS_FANCY'"},
    {"text_not_closed", "M MENU\nBEGIN\n  POPUP \"&File\n  BEGIN\n  END\nEND\n", 3, "not closed"},
    {"unknown_control_statement",
     "D DIALOG 0, 0, 10, 10\nBEGIN\n\n  SLIDER \"a\", 1, 0, 0, 9, 9\nEND\n", 4,
     "unknown control statement 'SLIDER'"},
    {"unknown_escape", "M MENU\nBEGIN\n  MENUITEM \"a\\qb\", 1\nEND\n", 3, "unknown escape"},
    // "Ő" written as UTF-8 is C5 90; 0x90 is no CP1250 character.
    {"script_in_utf8", "M MENU\nBEGIN\n  MENUITEM \"El\xC5\x91z\xC5\x90\", 1\nEND\n", 3, "CP1250"},
    {"preprocessor_line", "#define IDOK 1\nM MENU\nBEGIN\nEND\n", 1, "preprocessor"},
    {"missing_end", "M MENU\nBEGIN\n  MENUITEM \"a\", 1\n", 4, "the end of the script"},
    {"same_name_twice", "d DIALOG 0, 0, 9, 9\nBEGIN\nEND\n\nD DIALOG 0, 0, 9, 9\nBEGIN\nEND\n", 5,
     "a second dialog named D"},
    {"coordinate_out_of_range", "D DIALOG 0, 40000, 10, 10\nBEGIN\nEND\n", 1, "out of range"},
    {"comment_never_closed", "M MENU\n/* a comment\n\nBEGIN\nEND\n", 2, "never closed"},
    {"empty_popup", "M MENU\nBEGIN\n  POPUP \"a\"\n  BEGIN\n  END\nEND\n", 3, "at least one item"},
    {"menu_item_without_id", "M MENU\nBEGIN\n  MENUITEM \"a\"\n  MENUITEM \"b\", 2\nEND\n", 3,
     "expected ',' before the item's id"},
    {"unknown_menu_option", "M MENU\nBEGIN\n  MENUITEM \"a\", 1, BOLD\nEND\n", 3, "GRAYED"},
    {"unknown_resource_type", "X BITMAP x.bmp\n", 1, "MENU, DIALOG or ICON"},
    {"icon_file_missing", "\nI ICON no_such_icon.ico\n", 2,
     "no_such_icon.ico cannot be opened: No such file or directory"},
    // The fuzzer's find: a directory named as the icon threw past the reader.
    {"icon_is_the_root_directory", "/ ICON /", 1, "the icon file / is a directory"},
    {"icon_is_a_device", "I ICON \"/dev/zero\"", 1,
     "the icon file /dev/zero is not a regular file"},
};

class BrokenScript : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenScript, IsRefusedWithTheLineOfTheFault) {
    const BrokenCase& c = GetParam();
    Script s;
    Error e;
    // A fatal check, as the line and message mean nothing if the script was accepted.
    ASSERT_FALSE(ParseScript(c.script, Folder(), s, e));
    EXPECT_EQ(e.line, c.line) << e.message;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(Reader, BrokenScript, ::testing::ValuesIn(kBroken),
                         [](const auto& row) { return std::string(row.param.label); });

// Icon files are checked when the script is read, so a program never holds
// an icon its decoder would have to refuse.
struct BadIconCase {
    const char* label;
    // A std::string with its length, because the bytes hold NULs at which a plain C text would
    // end.
    std::string bytes;
    const char* says;
};
void PrintTo(const BadIconCase& c, std::ostream* os) {
    *os << c.label;
}

// Builds the 22 bytes that open an icon file with one image: a 6-byte header (reserved 0, type 1,
// count 1) and a 16-byte entry for 32 x 32, 16 colours, 1 plane and 4 bits. The entry ends in the
// image's size and its offset from the start of the file.
std::string IconDirectory(uint32_t imageBytes, uint32_t offset) {
    // The lengths are passed because the literals hold NULs; without them the string would stop at
    // the first and be empty.
    std::string d("\0\0\1\0\1\0", 6);
    d += std::string("\x20\x20\x10\0\1\0\4\0", 8);
    // Size first, then offset, each with its low byte first: 744 is 0x2E8 and is written E8 02 00
    // 00.
    for (uint32_t v : {imageBytes, offset})
        for (int k = 0; k < 4; ++k)
            d += char((v >> (8 * k)) & 0xFF);
    return d;
}

// A 32 x 32 4-bit header with nothing after it.
std::string HeaderOnly() {
    // The fields are little-endian and their values below 256, so setting the first byte of each
    // is enough; the rest stay 0.
    std::string h(40, '\0');
    h[0] = 40;
    h[4] = 32;
    // Twice the 32 rows of the picture, because an icon's header counts the rows of its colours
    // and of its mask together.
    h[8] = 64;
    h[12] = 1;
    h[14] = 4;
    return h;
}

// Each row gets one step further into the file. The first lacks the header's leading zeros. The
// second promises 2 entries, 6 + 32 bytes, but has 22. The third places its image at 4000 in a
// file of 62 bytes. In the last, 22 + 40 is exactly the file's end, so the range holds, but the 40
// bytes are all header and leave nothing for pixels.
const BadIconCase kBadIcons[] = {
    {"not_an_icon", std::string("BM\0\0\0\0\0\0\0\0", 10), "not an icon file"},
    {"directory_cut_short", std::string("\0\0\1\0\2\0", 6) + std::string(16, '\0'), "cut short"},
    {"image_outside_the_file", IconDirectory(744, 4000) + HeaderOnly(), "outside the file"},
    {"pixels_missing", IconDirectory(40, 22) + HeaderOnly(), "shorter than its pixels"},
};

class BadIconFile : public ::testing::TestWithParam<BadIconCase> {};

TEST_P(BadIconFile, IsRefusedAtTheIconStatement) {
    const BadIconCase& c = GetParam();
    std::string name = std::string(c.label) + ".ico";
    {
        // The block closes the stream, so all bytes are in the file before ParseScript opens it.
        std::ofstream out(Folder() + "/" + name, std::ios::binary);
        out << c.bytes;
    }
    Script s;
    Error e;
    ASSERT_FALSE(ParseScript("\n\nI ICON " + name + "\n", Folder(), s, e));
    EXPECT_EQ(e.line, 3);
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(Reader, BadIconFile, ::testing::ValuesIn(kBadIcons),
                         [](const auto& row) { return std::string(row.param.label); });

// An icon file that is no file to read whole is refused at once with its
// name and why: a FIFO would block the build, an endless file fill memory.
TEST(IconFile, AFifoOrAFileOverTheLimitIsRefusedWithItsNameAndWhy) {
    std::string fifo = Folder() + "/w16rc_icon.fifo";
    // mkfifo fails when the name exists, as it would if an earlier run of this test in the same
    // process had stopped before its clean-up.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string large = Folder() + "/w16rc_large.ico";
    {
        std::ofstream out(large, std::ios::binary);
        // 22 + 1048577 bytes, past the limit of 1048576. The front is a proper directory, so the
        // size and not the contents must be what gets it refused.
        out << IconDirectory(40, 22) << std::string((1u << 20) + 1, '\0');
    }
    // The messages must give the path just as the script wrote it.
    const std::pair<std::string, std::string> cases[] = {
        {fifo, fifo + " is not a regular file"},
        {large, large + " is larger than 1 MB, the limit for an icon file"},
    };
    for (const auto& [path, says] : cases) {
        Script s;
        Error e;
        ASSERT_FALSE(ParseScript("I ICON \"" + path + "\"\n", Folder(), s, e)) << path;
        EXPECT_EQ(e.line, 1);
        EXPECT_NE(e.message.find(says), std::string::npos) << e.message;
    }
    std::remove(fifo.c_str());
    std::remove(large.c_str());
}

// ------------------------------------------------------------- readings

TEST(ScriptReader, GivesEachControlStatementItsClassAndDefaultStyle) {
    // CONTROL names its class itself, as a bare keyword or a quoted text, and takes its numbers in
    // the order id, class, style, x, y, width, height. The other statements imply the class, and
    // their style is optional and comes last.
    Script s = Read("D DIALOG 1, 2, 30, 40\n"
                    "BEGIN\n"
                    "  LTEXT \"l\", 10, 0, 0, 5, 5\n"
                    "  RTEXT \"r\", 11, 0, 0, 5, 5\n"
                    "  CTEXT \"c\", 12, 0, 0, 5, 5, WS_BORDER\n"
                    "  PUSHBUTTON \"p\", 13, 0, 0, 5, 5\n"
                    "  DEFPUSHBUTTON \"d\", 14, 0, 0, 5, 5, WS_GROUP\n"
                    "  ICON I1, 15, 7, 8\n"
                    "  CONTROL \"e\", 16, EDIT, ES_MULTILINE | 0x100, 1, 2, 3, 4\n"
                    "  CONTROL \"x\", 65535, \"MyClass\", 0, 1, 2, 3, 4\n"
                    "END\n");
    ASSERT_EQ(s.dialogs.size(), 1u);
    const auto& c = s.dialogs[0].controls;
    ASSERT_EQ(c.size(), 8u);
    // Kept in the order of the script's statements, since the loop below pairs the two by index;
    // the count of 8 asserted above keeps it inside both.
    struct Want {
        const char* cls;
        // Signed 16-bit, so the script's 65535 is expected as -1.
        int16_t id;
        // A style in the script is added to the statement's default, not put in its place: CTEXT
        // keeps kGroup and 0x1 and gains WS_BORDER, 0x00800000. CONTROL gets only kChild beside
        // what is written, so even an edit field has no tab stop unless the script asks for one.
        uint32_t style;
    } want[] = {
        {"Static", 10, kChild | kGroup | 0x0},
        {"Static", 11, kChild | kGroup | 0x2},
        {"Static", 12, kChild | kGroup | 0x1 | 0x00800000},
        {"Button", 13, kChild | kTabStop | 0x0},
        {"Button", 14, kChild | kTabStop | kGroup | 0x1},
        {"Static", 15, kChild | 0x3},
        {"Edit", 16, kChild | 0x4 | 0x100},
        {"MyClass", -1, kChild},
    };
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i].className, want[i].cls);
        EXPECT_EQ(c[i].id, want[i].id);
        EXPECT_EQ(c[i].style, want[i].style);
    }
    // An ICON statement has no caption; the name of its icon is kept as the control's text.
    EXPECT_EQ(c[5].text, "I1");
    EXPECT_EQ(c[5].x, 7);
    EXPECT_EQ(c[5].y, 8);
    EXPECT_EQ(c[6].cx, 3);
    EXPECT_EQ(c[6].cy, 4);
}

struct FrameCase {
    const char* label;
    // Put between the DIALOG line and BEGIN as it stands, so each statement needs its own line
    // end.
    const char* statements;
    uint32_t style;
};
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.label;
}

// STYLE drops the whole default, which is why 0x80000080 has neither border nor system menu.
// CAPTION and FONT add their bits to whatever style applies: WS_POPUP with a caption gives
// 0x80C00000.
const FrameCase kFrames[] = {
    {"no_statements", "", kPopupFrame},
    {"caption_adds_its_title_bar", "CAPTION \"t\"\n", kPopupFrame | kCaption},
    {"style_replaces_the_default", "STYLE WS_POPUP | DS_MODALFRAME\n", 0x80000080},
    {"caption_with_style", "STYLE WS_POPUP\nCAPTION \"t\"\n", 0x80000000 | kCaption},
    {"font_says_so", "FONT 8, \"Helv\"\n", kPopupFrame | kSetFont},
};

class DialogFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DialogFrame, TakesItsStyleFromTheStatements) {
    Script s = Read(std::string("D DIALOG 0, 0, 9, 9\n") + GetParam().statements + "BEGIN\nEND\n");
    ASSERT_EQ(s.dialogs.size(), 1u);
    EXPECT_EQ(s.dialogs[0].style, GetParam().style);
}

INSTANTIATE_TEST_SUITE_P(Reader, DialogFrame, ::testing::ValuesIn(kFrames),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(ScriptReader, ReadsTheSyntaxOfScriptsOfTheTime) {
    // Line ends CR LF, braces for BEGIN and END, comments, memory options,
    // a numeric name, a doubled quote and the escapes; texts byte for byte.
    Script s = Read("// menu\r\n"
                    "7 MENU PRELOAD DISCARDABLE\r\n"
                    "{\r\n"
                    "  POPUP \"\xC1ll\xE1s\" /* CP1250 */\r\n"
                    "  {\r\n"
                    "    MENUITEM \"Say \"\"hi\"\"\\tF1\", 0x10, GRAYED\r\n"
                    "    MENUITEM \"b\", -1, INACTIVE, CHECKED\r\n"
                    "  }\r\n"
                    "}\r\n");
    ASSERT_EQ(s.menus.size(), 1u);
    // A numeric name fills number and leaves text empty, which is how the two kinds are told
    // apart.
    EXPECT_TRUE(s.menus[0].name.text.empty());
    EXPECT_EQ(s.menus[0].name.number, 7);
    // at() throws if no item was read, which GoogleTest reports as a failure; plain indexing would
    // be undefined.
    const auto& popup = s.menus[0].items.at(0);
    EXPECT_EQ(popup.text, "\xC1ll\xE1s");
    // The popup mark, MF_POPUP, which the reader sets itself; the script gave this item no option.
    EXPECT_EQ(popup.flags, 0x10);
    ASSERT_EQ(popup.items.size(), 2u);
    // The doubled quote becomes one quote and the script's \t a real tab.
    EXPECT_EQ(popup.items[0].text, "Say \"hi\"\tF1");
    EXPECT_EQ(popup.items[0].id, 0x10);
    EXPECT_EQ(popup.items[0].flags, 0x1);
    // Menu ids are unsigned 16-bit, so -1 reads as 0xFFFF, unlike a control's id, where 65535
    // becomes -1.
    EXPECT_EQ(popup.items[1].id, 0xFFFF);
    // INACTIVE is 0x2 and CHECKED 0x8; several options on one item are joined.
    EXPECT_EQ(popup.items[1].flags, 0x2 | 0x8);
}

TEST(SourceWriter, KeepsATextByteApartFromTheDigitAfterIt) {
    // "õ1": a hexadecimal escape would swallow the digit.
    Script s = Read("M MENU\nBEGIN\n  MENUITEM \"\xF5"
                    "1\", 1\nEND\n");
    std::string source = w16::rc::EmitSource(s, "m.rc");
    // 0xF5 is 365 in octal. An octal escape takes three digits at most, so the "1" after it stays
    // a character of its own.
    EXPECT_NE(source.find("\"\\3651\""), std::string::npos) << source;
}

} // namespace

namespace {

// The third argument names the set and makes it a constant for others to refer to. Without it the
// source carries a registration object instead.
TEST(SourceWriter, APlatformSetIsNamedAndNotRegisteredForTheProgram) {
    Script s = Read("M MENU\nBEGIN\n  MENUITEM \"a\", 1\nEND\n");
    std::string program = w16::rc::EmitSource(s, "m.rc");
    std::string platform = w16::rc::EmitSource(s, "m.rc", "w16OwnSet");
    EXPECT_NE(program.find("Registration registration"), std::string::npos);
    // Searches for the bare word, so neither the type nor an object of it may appear anywhere in
    // the platform's source.
    EXPECT_EQ(platform.find("Registration"), std::string::npos) << platform;
    EXPECT_NE(platform.find("const w16::res::ResourceSet w16OwnSet = "), std::string::npos)
        << platform;
}

} // namespace
