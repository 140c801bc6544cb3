// The W16_* settings of the emulated machine.
#include "internal/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace w16 {
namespace {

// Builds the settings from environment variables, once, at the first call of GetSettings or
// MutableSettings. ReadEnvironment checks the values it interprets, and an unusable one ends the
// program through BadSetting with exit code 2. Variables that are not set leave the defaults of
// Settings, except the backend, which is then chosen by looking for a display.
[[noreturn]] void BadSetting(const char* name, const char* value, const char* expected) {
    std::fprintf(stderr, "w16: %s=%s cannot be used: expected %s\n", name, value, expected);
    std::exit(2);
}

// Base 0 lets the prefix choose the base: "16", "0x10" and "020" all give 16. Empty text and
// trailing characters are refused; the range is left to the caller.
bool ParseUnsigned(const char* s, unsigned long& out) {
    if (s == nullptr || *s == '\0')
        return false;
    char* end = nullptr;
    out = std::strtoul(s, &end, 0);
    return end != nullptr && *end == '\0';
}

Settings ReadEnvironment() {
    Settings s;
    if (const char* v = std::getenv("W16_BACKEND")) {
        if (std::strcmp(v, "sdl") == 0)
            s.backend = Backend::Sdl;
        else if (std::strcmp(v, "headless") == 0)
            s.backend = Backend::Headless;
        else
            BadSetting("W16_BACKEND", v, "sdl or headless");
        s.backendGiven = true;
    } else {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A display variable that is set but empty counts as absent.
        s.backend =
            (display && *display) || (wayland && *wayland) ? Backend::Sdl : Backend::Headless;
    }
    if (const char* v = std::getenv("W16_SCREEN")) {
        int w = 0, h = 0;
        char tail = 0;
        // The extra %c catches trailing text: "640x480" converts 2 items, "640x480x" converts 3
        // and is refused.
        if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 16384 ||
            h > 16384)
            BadSetting("W16_SCREEN", v, "WIDTHxHEIGHT");
        s.screenWidth = w;
        s.screenHeight = h;
    }
    if (const char* v = std::getenv("W16_COLOR_BITS")) {
        unsigned long bits = 0;
        if (!ParseUnsigned(v, bits) || (bits != 1 && bits != 4 && bits != 8 && bits != 15 &&
                                        bits != 16 && bits != 24 && bits != 32))
            BadSetting("W16_COLOR_BITS", v, "1, 4, 8, 15, 16, 24 or 32");
        s.colorBits = int(bits);
    }
    if (const char* v = std::getenv("W16_CPU")) {
        if (std::strcmp(v, "286") == 0)
            s.cpu = Cpu::i286;
        else if (std::strcmp(v, "386") == 0)
            s.cpu = Cpu::i386;
        else if (std::strcmp(v, "486") == 0)
            s.cpu = Cpu::i486;
        else
            BadSetting("W16_CPU", v, "286, 386 or 486");
    }
    if (const char* v = std::getenv("W16_MODE")) {
        if (std::strcmp(v, "enhanced") == 0)
            s.mode = Mode::Enhanced;
        else if (std::strcmp(v, "standard") == 0)
            s.mode = Mode::Standard;
        else
            BadSetting("W16_MODE", v, "enhanced or standard");
    }
    if (const char* v = std::getenv("W16_WINFLAGS")) {
        unsigned long flags = 0;
        // Checked before the cast below, which would silently drop the higher bits where unsigned
        // long has 64.
        if (!ParseUnsigned(v, flags) || flags > 0xFFFFFFFFul)
            BadSetting("W16_WINFLAGS", v, "a number");
        // GetWinFlags then returns this number whole, ignoring the CPU and mode settings.
        s.winFlagsGiven = true;
        s.winFlags = uint32_t(flags);
    }
    if (const char* v = std::getenv("W16_MEMORY")) {
        unsigned long mb = 0;
        if (!ParseUnsigned(v, mb) || mb < 1 || mb > 4095)
            BadSetting("W16_MEMORY", v, "megabytes, 1 to 4095");
        // 4095 MB is the most that fits: 4096 << 20 would wrap to 0 in 32 bits.
        s.memoryBytes = uint32_t(mb) << 20;
        // Lets SizeGlobalMemoryForTool tell a limit that was asked for from the default.
        s.memoryGiven = true;
    }
    if (const char* v = std::getenv("W16_DESKTOP"))
        s.desktop = v;
    if (const char* v = std::getenv("W16_SCALE")) {
        unsigned long scale = 0;
        if (!ParseUnsigned(v, scale) || scale < 1 || scale > 8)
            BadSetting("W16_SCALE", v, "a whole number from 1 to 8");
        s.scale = int(scale);
    }
    if (const char* v = std::getenv("W16_TRACE"))
        s.tracePath = v;
    if (const char* v = std::getenv("W16_SCRIPT"))
        s.scriptPath = v;
    // Kept as raw text; its items are checked when the failure switches are first used.
    if (const char* v = std::getenv("W16_FAIL"))
        s.failures = v;
    return s;
}

Settings& Storage() {
    static Settings settings = ReadEnvironment();
    return settings;
}

} // namespace

const Settings& GetSettings() {
    return Storage();
}
// Changes the object GetSettings returns, but not values already taken from it, such as the heap's
// limit or the failure targets.
Settings& MutableSettings() {
    return Storage();
}

} // namespace w16
