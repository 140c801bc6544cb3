// The System font: DejaVu Sans Bold (Debian's fonts-dejavu-core), found
// through fontconfig, at a fixed pixel size, rendered without
// anti-aliasing.
//
// Layout uses only the tabled metrics below, so every text lands where it
// landed before whatever FreeType does; FreeType supplies the glyph images.
// A test holds the table against the installed font. When the font cannot
// be found the platform says so and stops: no other font stands in for it.
// The double acute of ő, ű, Ő and Ű is drawn by the platform over the
// font's o, u, O and U, so that it reads as two strokes at this size.
#pragma once

#include "gdi/region.h"
#include "w16/w16.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace w16::gdi {

struct FontMetrics {
    int pixelSize;    // the size asked of FreeType
    int ascent;       // rows above the baseline, accents of capitals included
    int descent;      // rows below it
    int height;       // ascent + descent: one line of text
    int averageWidth; // of a..z and A..Z, rounded
    int maxWidth;     // the widest character
};

inline constexpr FontMetrics kSystemFont = {12, 13, 3, 16, 8, 17};

// Advance widths of the CP1250 characters, in pixels; 0 for control
// characters and the code page's unassigned bytes.
inline constexpr unsigned char kSystemFontWidths[256] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  4, 5,  6, 10, 8,  12, 10, 4,  5,  5,  6,  10, 5,  5,  5,  4,
    8,  8,  8,  8,  8,  8,  8,  8,  8, 8,  5, 5,  10, 10, 10, 7,  12, 9,  9,  9,  10, 8,  8,  10,
    10, 4,  4,  9,  8,  12, 10, 11, 9, 10, 9, 9,  8,  10, 9,  14, 9,  8,  10, 5,  4,  5,  10, 6,
    6,  9,  9,  7,  9,  9,  5,  9,  9, 4,  4, 8,  4,  12, 9,  9,  9,  9,  6,  8,  6,  9,  7,  12,
    7,  8,  8,  9,  4,  9,  10, 7,  8, 0,  5, 0,  8,  12, 6,  6,  0,  17, 9,  5,  9,  8,  10, 10,
    0,  5,  5,  8,  8,  8,  6,  12, 0, 12, 8, 5,  8,  6,  8,  8,  4,  6,  6,  8,  8,  9,  4,  6,
    6,  12, 9,  8,  10, 5,  12, 10, 6, 10, 6, 4,  6,  9,  8,  5,  6,  9,  8,  8,  8,  6,  6,  8,
    9,  9,  9,  9,  9,  8,  9,  9,  9, 8,  8, 8,  8,  4,  4,  10, 10, 10, 10, 11, 11, 11, 11, 10,
    9,  10, 10, 10, 10, 8,  8,  9,  6, 9,  9, 9,  9,  4,  7,  7,  7,  9,  9,  9,  9,  4,  4,  9,
    9,  9,  9,  9,  9,  9,  9,  10, 6, 9,  9, 9,  9,  8,  6,  6,
};

inline int CharWidth(unsigned char c) {
    return kSystemFontWidths[c];
}
int TextWidth(std::string_view cp1250);

class DeviceContext;

// Draws text with its cell's top left at (x, y) in the DC's logical
// coordinates, clipped by the DC. Only the glyphs' pixels are drawn.
void DrawText(DeviceContext& dc, int x, int y, std::string_view cp1250, COLORREF colour);

// The font face, in font_face.cpp: FreeType draws the glyphs of the file
// that FindSystemFontFile names. A program that shows no window links
// host/no_display.cpp in its place, which loads no face and draws no ink:
// its text is laid out by the table all the same, and it loads neither
// FreeType nor fontconfig.

// Loads the font now; says so on standard error and ends the program when
// it cannot be found or read.
void LoadSystemFont();

// The font file in use (after LoadSystemFont).
const char* SystemFontFile();

// A glyph's image at the font's size.
struct GlyphImage {
    int left = 0; // from the pen position to the first column
    int top = 0;  // rows above the baseline
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> on; // width * rows, 1 where the glyph has ink
};

// Draws the character (a Unicode code point) as the loaded face has it.
// False, and the image untouched, when the face has none.
bool RenderSystemGlyph(char32_t cp, GlyphImage& image);

// The one place the font's file is looked for: font_file.cpp asks
// fontconfig; a build for a web page opens the copy in its own files
// (font_file_web.cpp), which the build takes from the same lookup.
std::string FindSystemFontFile();

// Says on standard error why the font cannot be used and ends the program
// (exit code 2).
[[noreturn]] void MissingSystemFont(const char* why);

} // namespace w16::gdi
