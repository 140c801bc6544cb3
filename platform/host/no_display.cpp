// The SDL backend's place in a program that never shows a window: there is
// no display to open, so the platform runs headless.
#include "host/host.h"

#include <cstdio>

namespace w16::host {

std::unique_ptr<HostBackend> CreateSdlBackend(int) {
    std::fprintf(stderr, "w16: this program shows no window and has no SDL backend\n");
    return nullptr;
}

} // namespace w16::host
