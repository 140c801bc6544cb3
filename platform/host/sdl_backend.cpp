// The SDL2 backend (X11 driver) — not built yet: every request for it is
// refused, so W16_BACKEND=sdl stops with a clear message and the default
// without a reachable display stays headless.
#include "host/host.h"

#include <cstdio>

namespace w16::host {

std::unique_ptr<HostBackend> CreateSdlBackend(int) {
    std::fprintf(stderr, "w16: the SDL backend is not built yet; use W16_BACKEND=headless\n");
    return nullptr;
}

} // namespace w16::host
