// Text: the System font is DejaVu Sans Bold at its fixed size and the
// metrics table holds for the installed font; line breaking and
// mnemonics.
#include "gdi/font.h"
#include "user/draw.h"
#include "w16/cp1250.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SystemFont, IsDejaVuSansBoldFoundThroughFontconfig) {
    // Both font tests load the font themselves, so either can run alone.
    w16::gdi::LoadSystemFont();
    std::string file = w16::gdi::SystemFontFile();
    EXPECT_NE(file.find("DejaVuSans-Bold.ttf"), std::string::npos) << file;
}

TEST(SystemFont, TheMetricsTableHoldsForTheInstalledFont) {
    w16::gdi::LoadSystemFont();
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, w16::gdi::SystemFontFile(), 0, &face), 0);
    // A width of 0 tells FreeType to use the same size as the height.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(w16::gdi::kSystemFont.pixelSize)), 0);
    int widest = 0, letters = 0;
    for (int c = 0; c < 256; ++c) {
        char32_t cp = w16::cp1250::ToUnicode(static_cast<unsigned char>(c));
        int expected = 0;
        // Control bytes and bytes without a Unicode character must have width 0 in the table.
        if (c >= 0x20 && cp != 0) {
            // The glyph is hinted and rendered for one-bit output, because hinting for grey levels
            // can give other advances and shapes. Rendering is also what fills in the bitmap
            // fields checked below.
            ASSERT_EQ(FT_Load_Char(face, FT_ULong(cp), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
            // FreeType gives the advance in 64ths of a pixel, so 576 becomes 9.
            expected = int(face->glyph->advance.x >> 6);
            // Every glyph fits the line: ascent above the baseline, descent below.
            EXPECT_LE(face->glyph->bitmap_top, w16::gdi::kSystemFont.ascent) << "byte " << c;
            // bitmap_top counts the rows from the baseline up, so the remaining rows lie below it:
            // 12 rows with a top of 9 reach 3 below.
            EXPECT_LE(int(face->glyph->bitmap.rows) - face->glyph->bitmap_top,
                      w16::gdi::kSystemFont.descent)
                << "byte " << c;
            EXPECT_EQ(face->glyph->bitmap.pixel_mode, FT_PIXEL_MODE_MONO) << "no anti-aliasing";
        }
        EXPECT_EQ(w16::gdi::CharWidth(static_cast<unsigned char>(c)), expected) << "byte " << c;
        widest = std::max(widest, expected);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            letters += expected;
    }
    EXPECT_EQ(w16::gdi::kSystemFont.maxWidth, widest);
    // The average is taken over the 52 unaccented letters. Adding 26, half the divisor, rounds to
    // the nearest pixel: a sum of 494 gives 10, while 493 gives 9.
    EXPECT_EQ(w16::gdi::kSystemFont.averageWidth, (letters + 26) / 52);
    EXPECT_EQ(w16::gdi::kSystemFont.height,
              w16::gdi::kSystemFont.ascent + w16::gdi::kSystemFont.descent);
    // The face goes first, since closing the library also destroys the faces it still owns.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// Width is in pixels. With 'a' at 9 and a blank at 4, "aaa aaa" takes 27 + 4 + 27 = 58, which just
// fits 58 but not 40. At width 30, "aaaaaa" takes 54 and stays whole unless breakWords is set;
// then it is cut after three letters, since a fourth would reach 36.
struct WrapCase {
    const char* what;
    const char* text;
    int width;
    bool breakWords;
    std::vector<std::string> lines;
};

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, BreaksLinesWhereAPersonExpects) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(w16::user::WrapText(c.text, c.width, c.breakWords), c.lines) << c.what;
}

// Widths: 'a' is 9 pixels, a blank 4.
INSTANTIATE_TEST_SUITE_P(
    Texts, Wrap,
    ::testing::Values(
        WrapCase{"CR LF", "aa\r\nbb", 100, false, {"aa", "bb"}},
        WrapCase{"LF CR, as the program's boxes write it", "aa\n\rbb", 100, false, {"aa", "bb"}},
        WrapCase{"an empty first line", "\r\naa", 100, false, {"", "aa"}},
        WrapCase{"two breaks make an empty line", "aa\r\n\r\nbb", 100, false, {"aa", "", "bb"}},
        WrapCase{
            "a word that does not fit goes to the next line", "aaa aaa", 40, false, {"aaa", "aaa"}},
        WrapCase{"exactly full", "aaa aaa", 58, false, {"aaa aaa"}},
        WrapCase{"a long word stands alone", "aaaaaa a", 30, false, {"aaaaaa", "a"}},
        WrapCase{"a long word is broken in the edit box", "aaaaaa", 30, true, {"aaa", "aaa"}},
        WrapCase{"blanks at a break are dropped", "aa     bb", 20, false, {"aa", "bb"}}));

struct MnemonicCase {
    const char* text;
    const char* key; // UTF-8, "" for none
};

class Mnemonic : public ::testing::TestWithParam<MnemonicCase> {};

TEST_P(Mnemonic, IsTheUpperCaseLetterAfterTheAmpersand) {
    std::string text;
    // The mnemonic is looked up in code page 1250 bytes, while the rows and the failure messages
    // are in UTF-8, so the text is converted on the way in and the key on the way out.
    ASSERT_TRUE(w16::cp1250::FromUtf8(GetParam().text, text));
    std::string key;
    unsigned char m = w16::user::MnemonicOf(text);
    // Zero means no mnemonic. Converting it would give a string holding one zero byte, which is
    // not equal to "".
    if (m != 0)
        key = w16::cp1250::ToUtf8(std::string(1, char(m)));
    EXPECT_EQ(key, GetParam().key) << GetParam().text;
}

// A doubled ampersand stands for a plain one and is passed over, so "&&a &b" gives B. An ampersand
// at the very end marks nothing. The accented rows check that upper-casing reaches beyond ASCII.
INSTANTIATE_TEST_SUITE_P(Texts, Mnemonic,
                         ::testing::Values(MnemonicCase{"&Következő", "K"},
                                           MnemonicCase{"Súgó &használata", "H"},
                                           MnemonicCase{"&&a &b", "B"}, MnemonicCase{"&őz", "Ő"},
                                           MnemonicCase{"&ľ", "Ľ"}, MnemonicCase{"Ok", ""},
                                           MnemonicCase{"a&", ""}));

} // namespace
