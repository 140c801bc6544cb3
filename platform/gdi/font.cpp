// The System font's text: widths from the table, glyphs kept once the font
// face (font_face.cpp) has drawn them, and the double acutes drawn here.
#include "gdi/font.h"

#include "gdi/dc.h"
#include "w16/cp1250.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace w16::gdi {
namespace {

struct Glyph : GlyphImage {
    bool loaded = false;
};

std::array<Glyph, 256>& Glyphs() {
    static std::array<Glyph, 256> glyphs;
    return glyphs;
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
    Glyph& g = Glyphs()[c];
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
    RenderSystemGlyph(cp, g);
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
