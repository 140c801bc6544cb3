/*
 * Checks that CP1250 literals hold code-page bytes and that ToUtf8 and FromUtf8 turn such bytes
 * into UTF-8 and back, refusing text with no place in the code page.
 */
#include "w16/cp1250.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Cp1250, ProgramTextsArriveAsCodePageBytes) {
    const char* text = CP1250("ő Ő ű");
    // Three letters and two spaces, one byte each, so the letters stand at 0, 2 and 4.
    ASSERT_EQ(std::strlen(text), 5u);
    EXPECT_EQ((unsigned char)text[0], 0xF5);
    EXPECT_EQ((unsigned char)text[2], 0xD5);
    EXPECT_EQ((unsigned char)text[4], 0xFB);
    // ASCII, escapes and the other Hungarian letters pass through the same table.
    EXPECT_STREQ(CP1250("a\r\nb"), "a\r\nb");
    EXPECT_EQ((unsigned char)CP1250("á")[0], 0xE1);
    EXPECT_EQ((unsigned char)CP1250("Ü")[0], 0xDC);
}

TEST(Cp1250, DecodesToUtf8AndBack) {
    std::string bytes = CP1250("Kevés a szabad memória! Előző, Következő");
    std::string utf8 = w16::cp1250::ToUtf8(bytes);
    EXPECT_EQ(utf8, "Kevés a szabad memória! Előző, Következő");
    std::string back;
    ASSERT_TRUE(w16::cp1250::FromUtf8(utf8, back));
    EXPECT_EQ(back, bytes);
}

TEST(Cp1250, RefusesWhatTheCodePageCannotHold) {
    std::string out;
    EXPECT_FALSE(w16::cp1250::FromUtf8("日本", out));
    EXPECT_FALSE(w16::cp1250::FromUtf8("\xC3", out)); // cut sequence
    // Decoding has no failure result: an undefined byte becomes U+FFFD.
    EXPECT_EQ(w16::cp1250::ToUtf8("\x81"), "\xEF\xBF\xBD");
}
