// The SDL backend's place in a program that never shows a window: there is
// no display to open, so the platform runs headless, and such a program
// loads neither SDL2 nor Xlib. gdi/no_font_face.cpp stands in for the font
// face the same way.
#include "host/host.h"

#include <cstdio>

namespace w16::host {

std::unique_ptr<HostBackend> CreateSdlBackend(int) {
    std::fprintf(stderr, "w16: this program shows no window and has no SDL backend\n");
    return nullptr;
}

} // namespace w16::host
