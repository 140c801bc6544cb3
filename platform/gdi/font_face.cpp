// The System font's face through FreeType; font_file.cpp (or, for a web
// page, font_file_web.cpp) finds its file.
#include "gdi/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>

namespace w16::gdi {
namespace {

// Keeps one FreeType library and face for the whole run and turns single characters into images of
// one byte per pixel. LoadSystemFont must come first: before it, RenderSystemGlyph returns false
// and SystemFontFile an empty string.
struct FaceState {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string file;
};

FaceState& State() {
    static FaceState s;
    return s;
}

} // namespace

void LoadSystemFont() {
    FaceState& s = State();
    // DrawText calls this for every text, so a loaded face returns at once.
    if (s.face != nullptr)
        return;
    s.file = FindSystemFontFile();
    if (FT_Init_FreeType(&s.library) != 0)
        MissingSystemFont("FreeType cannot be initialised");
    if (FT_New_Face(s.library, s.file.c_str(), 0, &s.face) != 0)
        MissingSystemFont(("FreeType cannot read " + s.file).c_str());
    // The width table fits this face only, so any other family or style ends the program.
    if (std::strcmp(s.face->family_name, "DejaVu Sans") != 0 ||
        std::strcmp(s.face->style_name, "Bold") != 0)
        MissingSystemFont((s.file + " is not DejaVu Sans Bold").c_str());
    if (FT_Set_Pixel_Sizes(s.face, 0, FT_UInt(kSystemFont.pixelSize)) != 0)
        MissingSystemFont("the font has no size of 12 pixels");
}

const char* SystemFontFile() {
    return State().file.c_str();
}

bool RenderSystemGlyph(char32_t cp, GlyphImage& g) {
    FaceState& s = State();
    if (s.face == nullptr ||
        FT_Load_Char(s.face, FT_ULong(cp), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return false;
    // The slot belongs to the face and the next load overwrites it, so the pixels are copied out.
    const FT_GlyphSlot slot = s.face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int(b.width);
    g.rows = int(b.rows);
    g.on.assign(std::size_t(g.width) * g.rows, 0);
    for (int r = 0; r < g.rows; ++r) {
        const unsigned char* row = b.buffer + std::ptrdiff_t(r) * b.pitch;
        // Eight pixels share a byte, the leftmost in the highest bit: column 10 is in byte 1,
        // shifted right by 5.
        for (int x = 0; x < g.width; ++x)
            g.on[std::size_t(r) * g.width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    return true;
}

} // namespace w16::gdi
