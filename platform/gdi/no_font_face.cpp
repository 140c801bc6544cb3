// The font face's place in a program that never shows a window
// (host/no_display.cpp): no one sees its screen, so its text is laid out by
// the font's table but drawn without ink, and it loads neither FreeType nor
// fontconfig.
#include "gdi/font.h"

namespace w16::gdi {

void LoadSystemFont() {}

const char* SystemFontFile() {
    return "";
}

bool RenderSystemGlyph(char32_t, GlyphImage&) {
    return false;
}

} // namespace w16::gdi
