// What a web page's key events mean to USER: the key names the page gets
// (KeyboardEvent.key) through the SDL backend's tables to virtual-key codes
// and CP1250 characters, as the SDL backend reads the same keys.
#include "host/web_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct KeyCase {
    const char* name; // UTF-8, as the page gives it
    bool shift;
    bool held; // Alt or Ctrl
    WORD virtualKey;
    BYTE character;
};

class PageKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PageKeys, MapToTheVirtualKeyAndCharacterOfTheSdlTables) {
    const KeyCase& c = GetParam();
    w16::host::web::PageKey k = w16::host::web::TranslateKey(c.name, c.shift, c.held);
    EXPECT_EQ(k.virtualKey, c.virtualKey) << c.name;
    EXPECT_EQ(int(k.character), int(c.character)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PageKeys,
    ::testing::Values(
        // Named keys, with the control characters that some of them type.
        KeyCase{"Enter", false, false, VK_RETURN, '\r'},
        KeyCase{"Escape", false, false, VK_ESCAPE, 0x1B}, KeyCase{"Tab", true, false, VK_TAB, '\t'},
        KeyCase{"Backspace", false, false, VK_BACK, '\b'},
        KeyCase{"ArrowUp", false, false, VK_UP, 0}, KeyCase{"PageDown", false, false, VK_NEXT, 0},
        KeyCase{"Home", false, false, VK_HOME, 0}, KeyCase{"F4", false, true, VK_F4, 0},
        KeyCase{"F10", false, false, VK_F10, 0}, KeyCase{"Alt", false, true, VK_MENU, 0},
        KeyCase{"Shift", true, false, VK_SHIFT, 0}, KeyCase{"Control", false, true, VK_CONTROL, 0},
        KeyCase{" ", false, false, VK_SPACE, ' '},
        // Letters and digits: the key's code, the character typed.
        KeyCase{"a", false, false, 'A', 'a'}, KeyCase{"A", true, false, 'A', 'A'},
        KeyCase{"7", false, false, '7', '7'},
        // With Alt or Ctrl the key's own symbol, upper case with Shift.
        KeyCase{"m", false, true, 'M', 'm'}, KeyCase{"M", true, true, 'M', 'M'},
        // Central European characters in CP1250; no key code of their own.
        KeyCase{"\xC5\x91", false, false, 0, 0xF5}, KeyCase{"\xC5\x90", true, false, 0, 0xD5},
        KeyCase{"\xC3\xA1", false, false, 0, 0xE1}, KeyCase{"\xE2\x82\xAC", false, false, 0, 0x80},
        // Neither: keys the tables do not hold, characters CP1250 cannot.
        KeyCase{"F2", false, false, 0, 0}, KeyCase{"Insert", false, false, 0, 0},
        KeyCase{"Dead", false, false, 0, 0}, KeyCase{"\xE2\x86\x92", false, false, 0, 0},
        KeyCase{"", false, false, 0, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& row) {
        std::string name;
        for (const char* p = row.param.name; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return "n" + std::to_string(row.index) + "_" + name + (row.param.shift ? "_shift" : "") +
               (row.param.held ? "_held" : "");
    });

} // namespace
