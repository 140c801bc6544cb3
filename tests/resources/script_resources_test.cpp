// The demonstration's resource script, compiled by the build and linked into
// this test as into the program: the menu, the two dialogs and the icon must
// come out with the values below, written here from the program's tables.
#include "rc/ico_format.h"
#include "w16/cp1250.h"
#include "w16/resources.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>
#include <string>
#include <vector>

namespace {

using w16::res::DialogControl;

// ------------------------------------------------------------------ menu

struct ItemRow {
    // Looks up the linked menu, dialogs and icon by name and compares them field by field with
    // tables of expected values. The tables hold UTF-8, so resource texts pass through Utf8 before
    // they are compared, except where a test is about the CP1250 bytes themselves. Rows are
    // matched by position, which makes the order of menu items and controls part of what is
    // checked. Other tests cover the lookup: how names and numbers are told apart, and that case
    // does not matter.
    const char* text; // UTF-8 here; the resource holds CP1250
    WORD id;
    // When true, only the item's flags are compared; the text and id of the row are ignored.
    bool separator;
};

const ItemRow kOperationItems[] = {
    {"&Előző", 101, false},
    {"&Következő", 102, false},
    {nullptr, 0, true},
    {"&Kilépés", 110, false},
};
const ItemRow kHelpItems[] = {
    {"&Súgó", 201, false},
    {"Súgó &használata", 202, false},
    {"&Rendszer információ...", 203, false},
    {nullptr, 0, true},
    {"&Magamról...", 210, false},
};

// A null text counts as an empty one, so the conversion is not handed a null pointer.
std::string Utf8(const char* cp1250) {
    return w16::cp1250::ToUtf8(cp1250 ? cp1250 : "");
}

// A failed assertion in here leaves only this function, so the test goes on to its next popup. The
// count is asserted before the loop because rows and items share one index.
void ExpectPopup(const w16::res::MenuItem& popup, const char* text, const ItemRow* rows,
                 std::size_t count) {
    EXPECT_EQ(Utf8(popup.text), text);
    EXPECT_EQ(popup.flags, MF_POPUP) << text; // enabled, not grayed
    ASSERT_EQ(popup.count, count) << text;
    for (std::size_t i = 0; i < count; ++i) {
        const w16::res::MenuItem& item = popup.items[i];
        // Failures name the popup and the item, counted from 1, since the same lines run for every
        // row.
        SCOPED_TRACE(std::string(text) + " item " + std::to_string(i + 1));
        if (rows[i].separator) {
            EXPECT_EQ(item.flags, MF_SEPARATOR);
            continue;
        }
        EXPECT_EQ(Utf8(item.text), rows[i].text);
        EXPECT_EQ(item.id, rows[i].id);
        EXPECT_EQ(item.flags, 0) << "every item starts enabled";
        EXPECT_EQ(item.count, 0);
    }
}

TEST(DemoMenu, HasBothPopupsWithEveryItemAndCommand) {
    const w16::res::Menu* menu = w16::res::FindMenu("DEMOMENU");
    ASSERT_NE(menu, nullptr);
    // Both popups are indexed below, so a menu with fewer must stop the test here.
    ASSERT_EQ(menu->count, 2);
    ExpectPopup(menu->items[0], "&Művelet", kOperationItems, std::size(kOperationItems));
    ExpectPopup(menu->items[1], "&Súgó", kHelpItems, std::size(kHelpItems));
}

TEST(DemoMenu, IsFoundWithoutRegardToCaseAndNotUnderOtherNames) {
    EXPECT_EQ(w16::res::FindMenu("demomenu"), w16::res::FindMenu("DEMOMENU"));
    // The extra letter shows that the whole name has to match, not just its beginning.
    EXPECT_EQ(w16::res::FindMenu("DEMOMENUX"), nullptr);
    EXPECT_EQ(w16::res::FindMenu("SYSINFO"), nullptr) << "a dialog is no menu";
    // A menu with a text name is not reachable by a number, not even by its place in the list.
    EXPECT_EQ(w16::res::FindMenu(MAKEINTRESOURCE(1)), nullptr);
    EXPECT_EQ(w16::res::FindMenu(nullptr), nullptr);
}

// A name is a number only when MAKEINTRESOURCE made it, whatever its
// address: a 32-bit host may keep the program's texts below 0x10000, where
// the old rule "any address below 0x10000" took them for numbers. The
// addresses below are compared, never read.
TEST(ResourceNames, NumbersAreMarkedAndEveryOtherAddressIsAText) {
    // The ends of the 16-bit range are included: number 0 must still give a name that is not null,
    // or it would look like no name at all.
    for (WORD number : {WORD(0), WORD(1), WORD(255), WORD(32512), WORD(0xFFFF)}) {
        LPCSTR name = MAKEINTRESOURCE(number);
        EXPECT_NE(name, nullptr) << number;
        EXPECT_TRUE(IS_INTRESOURCE(name)) << number;
        EXPECT_EQ(w16::ResourceNumber(name), number);
    }
    // 0xFFFF and 0x10000 lie on either side of the old limit, and the last value is the highest
    // address there is; none of them carries the mark of a number.
    for (uintptr_t address : {uintptr_t(0), uintptr_t(1), uintptr_t(0x400), uintptr_t(0xFFFF),
                              uintptr_t(0x10000), ~uintptr_t(0)})
        EXPECT_FALSE(IS_INTRESOURCE(reinterpret_cast<LPCSTR>(address))) << std::hex << address;
    // The copy has the same letters as the literal at another address.
    const std::string copy = "DEMOMENU";
    EXPECT_FALSE(IS_INTRESOURCE("DEMOMENU"));
    EXPECT_FALSE(IS_INTRESOURCE(copy.c_str()));
}

TEST(ResourceNames, TextsAndNumbersFindTheirOwnResources) {
    // Found although neither its address nor its case is that of the literal, so the lookup
    // compares characters.
    const std::string copy = "DemoMenu";
    EXPECT_EQ(w16::res::FindMenu(copy.c_str()), w16::res::FindMenu("DEMOMENU"));
    // Needed beside the line above, where two failed lookups would also be equal.
    EXPECT_NE(w16::res::FindMenu(copy.c_str()), nullptr);
    // The handle has the value of the cursor's number: IDC_WAIT is 32514.
    EXPECT_EQ(LoadCursor(0, IDC_WAIT), HCURSOR(32514));
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), HCURSOR(32512));
    EXPECT_EQ(LoadCursor(0, "DEMOMENU"), HCURSOR(0)) << "no cursor has a text name";
}

// --------------------------------------------------------------- dialogs

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// One expected control; the position and size are in dialog units, as in the template, not in
// pixels.
struct ControlRow {
    const char* className;
    const char* text; // UTF-8
    int16_t id;
    int16_t x, y, cx, cy;
    DWORD style;
};

// The order is the template's and is compared by index. Blanks and tabs inside the labels belong
// to the text. Labels share the id -1, while the four empty fields have ids of their own, 101 to
// 104.
const ControlRow kSysInfoControls[] = {
    {"Button", "Ok", 1, 63, 75, 24, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {"Static", "CPU típusa            \t:", -1, 15, 10, 70, 8, kChild | SS_LEFT | WS_GROUP},
    {"Static", "- Szélessége \t:", -1, 15, 35, 70, 8, kChild | SS_LEFT | WS_GROUP},
    {"Static", "- Magassága \t:", -1, 15, 45, 70, 8, kChild | SS_LEFT | WS_GROUP},
    {"Static", "- Szinbitek száma\t:", -1, 15, 55, 70, 8, kChild | SS_LEFT | WS_GROUP},
    {"Static", "Megjelenítés", -1, 15, 25, 45, 8, kChild | SS_LEFT | WS_GROUP},
    {"Static", "", 101, 90, 10, 45, 8, kChild | SS_LEFT | WS_GROUP},
    {"Static", "", 102, 95, 35, 16, 8, kChild | SS_RIGHT | WS_GROUP},
    {"Static", "", 103, 95, 45, 16, 8, kChild | SS_RIGHT | WS_GROUP},
    {"Static", "", 104, 95, 55, 16, 8, kChild | SS_RIGHT | WS_GROUP},
    {"Static", "Pixel", -1, 120, 35, 16, 8, kChild | SS_LEFT | WS_GROUP},
    {"Static", "Pixel", -1, 120, 45, 16, 8, kChild | SS_LEFT | WS_GROUP},
};

// The author line is ours; its place and style are the template's.
const char* const kAuthorLine = "A Zelkorin fejlesztői";

// The first row's text is the name of the icon to show, the same ICON_1 that the icon tests look
// up. The author line has to stay third, because AboutBox reads it as controls[2].
const ControlRow kAboutControls[] = {
    {"Static", "ICON_1", -1, 71, 10, 16, 16, kChild | SS_ICON},
    {"Static", "A Zelkorint  bemutató program", -1, 13, 30, 132, 8, kChild | SS_CENTER | WS_GROUP},
    {"Static", kAuthorLine, -1, 26, 56, 105, 8, kChild | SS_CENTER | WS_GROUP},
    {"Static", "1997. május 18.", -1, 26, 66, 105, 8, kChild | SS_CENTER | WS_GROUP},
    {"Button", "OK", 1, 67, 82, 24, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"Static", "Verzió 1.00", -1, 26, 40, 106, 8, kChild | SS_CENTER | WS_GROUP},
};

struct DialogRow {
    const char* name;
    const char* caption; // UTF-8
    int16_t x, y, cx, cy;
    // The two tables differ in length, so each row has a pointer and a count; std::size fills in
    // the count, which then follows the table when controls are added.
    const ControlRow* controls;
    std::size_t count;
};
void PrintTo(const DialogRow& c, std::ostream* os) {
    *os << c.name;
}

const DialogRow kDialogs[] = {
    {"SYSINFO", "Rendszer információ", 82, 54, 151, 95, kSysInfoControls,
     std::size(kSysInfoControls)},
    {"DEMOABOUT", "Magamról...", 89, 46, 158, 106, kAboutControls, std::size(kAboutControls)},
};

class DialogTemplate : public ::testing::TestWithParam<DialogRow> {};

TEST_P(DialogTemplate, HasItsCaptionFrameAndEveryControlInOrder) {
    const DialogRow& row = GetParam();
    const w16::res::Dialog* d = w16::res::FindDialog(row.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->style, kDialogStyle);
    EXPECT_EQ(d->x, row.x);
    EXPECT_EQ(d->y, row.y);
    EXPECT_EQ(d->cx, row.cx);
    EXPECT_EQ(d->cy, row.cy);
    EXPECT_EQ(Utf8(d->caption), row.caption);
    EXPECT_EQ(d->fontName, nullptr) << "the system font";
    EXPECT_EQ(d->fontSize, 0);
    // Asserted, not expected: the loop below reads row.count controls and would run past a shorter
    // list.
    ASSERT_EQ(d->count, row.count);
    for (std::size_t i = 0; i < row.count; ++i) {
        const DialogControl& c = d->controls[i];
        const ControlRow& want = row.controls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(c.className, want.className);
        EXPECT_EQ(Utf8(c.text), want.text);
        EXPECT_EQ(c.id, want.id);
        EXPECT_EQ(c.x, want.x);
        EXPECT_EQ(c.y, want.y);
        EXPECT_EQ(c.cx, want.cx);
        EXPECT_EQ(c.cy, want.cy);
        EXPECT_EQ(c.style, want.style);
    }
}

INSTANTIATE_TEST_SUITE_P(Script, DialogTemplate, ::testing::ValuesIn(kDialogs),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AboutBox, AuthorLineIsHungarianAndFitsTheCodePage) {
    // Written through the code page: a character CP1250 lacks would have
    // been refused by the compiler or lost here.
    const w16::res::Dialog* d = w16::res::FindDialog("DEMOABOUT");
    ASSERT_NE(d, nullptr);
    // Compares the raw CP1250 bytes instead of converting back, so ő must be the single byte 0xF5
    // in the resource.
    EXPECT_STREQ(d->controls[2].text, CP1250("A Zelkorin fejlesztői"));
}

// ------------------------------------------------------------------ icon

TEST(ProgramIcon, IsOneImageOf32By32In16Colours) {
    const w16::res::Icon* icon = w16::res::FindIcon("ICON_1");
    ASSERT_NE(icon, nullptr);
    std::vector<w16::ico::Image> images;
    std::string why;
    // An assertion, since images is used only after a successful read; why then tells the reason
    // for a failure.
    ASSERT_TRUE(w16::ico::ReadImages(icon->bytes, icon->size, images, why)) << why;
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 32);
    EXPECT_EQ(images[0].height, 32);
    EXPECT_EQ(images[0].bitCount, 4);
    // Four bits a pixel allow 2^4 = 16 colours.
    EXPECT_EQ(images[0].colours, 16u);
}

TEST(ProgramIcon, DecodesToAPictureWithAClearSurround) {
    // In small letters, so this also checks that icon names are found whatever their case.
    const w16::res::Icon* icon = w16::res::FindIcon("icon_1");
    ASSERT_NE(icon, nullptr);
    w16::res::IconPixels px;
    ASSERT_TRUE(w16::res::DecodeIcon(*icon, 32, 32, px));
    // Pixels are indexed as row * 32 + column below, which holds only for this size: the corners
    // are 0, 31, 992 and 1023.
    ASSERT_EQ(px.width, 32);
    ASSERT_EQ(px.height, 32);
    // The corners show the screen through; the middle is drawn, in many
    // colours.
    for (int at : {0, 31, 31 * 32, 32 * 32 - 1})
        EXPECT_EQ(px.mask[at], 1) << at;
    // Collects each colour of the drawn pixels once; those with mask 1 are skipped, so the
    // surround adds none.
    std::vector<COLORREF> seen;
    for (int i = 0; i < 32 * 32; ++i)
        if (px.mask[i] == 0 && std::find(seen.begin(), seen.end(), px.colour[i]) == seen.end())
            seen.push_back(px.colour[i]);
    // Index 528, row 16 and column 16: a mask of 0 means the pixel is drawn.
    EXPECT_EQ(px.mask[16 * 32 + 16], 0);
    // At least six different colours, so a picture decoded to a single flat colour fails.
    EXPECT_GE(seen.size(), 6u);
}

} // namespace
