// The System font through FreeType; font_file.cpp finds its file.
#include "gdi/font.h"

#include "gdi/dc.h"
#include "w16/cp1250.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace w16::gdi {
namespace {

struct Glyph {
    bool loaded = false;
    int left = 0; // from the pen position to the first column
    int top = 0;  // rows above the baseline
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> on; // width * rows, 1 where the glyph has ink
};

struct FontState {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string file;
    std::array<Glyph, 256> glyphs;
};

FontState& State() {
    static FontState s;
    return s;
}

// The letters with a double acute, and the letter each is drawn on.
struct DoubleAcute {
    unsigned char letter; // CP1250
    char base;
};
constexpr DoubleAcute kDoubleAcutes[] = {{0xF5, 'o'}, {0xFB, 'u'}, {0xD5, 'O'}, {0xDB, 'U'}};

// At 12 pixels the outline font's double acute comes out as two dots, one
// row high over the small letters, touching them: "ő" reads as "ö" and "ű"
// as "ü". Drawn here instead: two strokes, each two pixels wide and two
// rows high, leaning right as the acute does, one free row above the
// letter, over the middle of its ink. The rows are those of the acute over
// the same letter (ó, Ó), so the line height does not change.
constexpr int kStrokeRows = 2;
constexpr bool kDoubleAcuteInk[kStrokeRows][6] = {
    {false, true, true, false, true, true}, // upper row
    {true, true, false, true, true, false}, // lower row
};

void DrawDoubleAcute(Glyph& g, const Glyph& base) {
    const int width = 6;
    const int top = base.top + 1 + kStrokeRows; // a free row, then the strokes
    g.left = base.left;
    g.width = std::max(base.width, width);
    g.top = top;
    g.rows = top - (base.top - base.rows);
    g.on.assign(std::size_t(g.width) * std::size_t(g.rows), 0);
    for (int r = 0; r < base.rows; ++r)
        for (int x = 0; x < base.width; ++x)
            g.on[std::size_t(r + top - base.top) * std::size_t(g.width) + std::size_t(x)] =
                base.on[std::size_t(r) * std::size_t(base.width) + std::size_t(x)];
    const int from = (base.width - width + 1) / 2;
    for (int r = 0; r < kStrokeRows; ++r)
        for (int x = 0; x < width; ++x)
            if (kDoubleAcuteInk[r][x] && from + x >= 0 && from + x < g.width)
                g.on[std::size_t(r) * std::size_t(g.width) + std::size_t(from + x)] = 1;
}

const Glyph& GlyphOf(unsigned char c) {
    FontState& s = State();
    Glyph& g = s.glyphs[c];
    if (g.loaded)
        return g;
    g.loaded = true;
    for (const DoubleAcute& d : kDoubleAcutes)
        if (d.letter == c) {
            DrawDoubleAcute(g, GlyphOf(static_cast<unsigned char>(d.base)));
            return g;
        }
    char32_t cp = cp1250::ToUnicode(c);
    if (c < 0x20 || cp == 0)
        return g;
    if (FT_Load_Char(s.face, FT_ULong(cp), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return g;
    const FT_GlyphSlot slot = s.face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int(b.width);
    g.rows = int(b.rows);
    g.on.assign(std::size_t(g.width) * g.rows, 0);
    for (int r = 0; r < g.rows; ++r) {
        const unsigned char* row = b.buffer + std::ptrdiff_t(r) * b.pitch;
        for (int x = 0; x < g.width; ++x)
            g.on[std::size_t(r) * g.width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    return g;
}

} // namespace

[[noreturn]] void MissingSystemFont(const char* why) {
    std::fprintf(stderr,
                 "w16: the System font cannot be used: %s.\n"
                 "w16: it is DejaVu Sans Bold from the Debian package fonts-dejavu-core "
                 "(apt-get install fonts-dejavu-core).\n",
                 why);
    std::exit(2);
}

void LoadSystemFont() {
    FontState& s = State();
    if (s.face != nullptr)
        return;
    s.file = FindSystemFontFile();
    if (FT_Init_FreeType(&s.library) != 0)
        MissingSystemFont("FreeType cannot be initialised");
    if (FT_New_Face(s.library, s.file.c_str(), 0, &s.face) != 0)
        MissingSystemFont(("FreeType cannot read " + s.file).c_str());
    if (std::strcmp(s.face->family_name, "DejaVu Sans") != 0 ||
        std::strcmp(s.face->style_name, "Bold") != 0)
        MissingSystemFont((s.file + " is not DejaVu Sans Bold").c_str());
    if (FT_Set_Pixel_Sizes(s.face, 0, FT_UInt(kSystemFont.pixelSize)) != 0)
        MissingSystemFont("the font has no size of 12 pixels");
}

const char* SystemFontFile() {
    return State().file.c_str();
}

int TextWidth(std::string_view text) {
    int w = 0;
    for (char c : text)
        w += CharWidth(static_cast<unsigned char>(c));
    return w;
}

void DrawText(DeviceContext& dc, int x, int y, std::string_view text, COLORREF colour) {
    LoadSystemFont();
    uint32_t value = dc.Encode(colour);
    int baseline = y + kSystemFont.ascent;
    Rect box = dc.ClipBoxLogical();
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        int advance = CharWidth(c);
        if (x < box.right && x + advance + kSystemFont.maxWidth > box.left) {
            const Glyph& g = GlyphOf(c);
            const int left = x + g.left, top = baseline - g.top;
            for (int r = 0; r < g.rows; ++r)
                for (int col = 0; col < g.width; ++col)
                    if (g.on[std::size_t(r) * g.width + col])
                        dc.PutValue(left + col, top + r, value);
            // The glyph's box as changed, cut to the clipping region.
            if (g.rows > 0 && g.width > 0)
                dc.Touched(dc.clip.Bounds().Intersect(
                    Rect{left, top, left + g.width, top + g.rows}.Offset(dc.originX, dc.originY)));
        }
        x += advance;
    }
}

} // namespace w16::gdi
