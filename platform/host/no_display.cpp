// The SDL backend's and the font face's place in a program that never shows
// a window: there is no display to open, so the platform runs headless, and
// no one sees its screen, so its text is laid out by the font's table but
// drawn without ink. Such a program loads neither SDL2 and Xlib nor FreeType
// and fontconfig.
#include "gdi/font.h"
#include "host/host.h"

#include <cstdio>

namespace w16::host {

std::unique_ptr<HostBackend> CreateSdlBackend(int) {
    std::fprintf(stderr, "w16: this program shows no window and has no SDL backend\n");
    return nullptr;
}

} // namespace w16::host

namespace w16::gdi {

void LoadSystemFont() {}

const char* SystemFontFile() {
    return "";
}

bool RenderSystemGlyph(char32_t, GlyphImage&) {
    return false;
}

} // namespace w16::gdi
