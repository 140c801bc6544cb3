// The emulated machine: the W16_* settings, read once from the environment.
#pragma once

#include <cstdint>
#include <string>

namespace w16 {

enum class Backend { Sdl, Headless };
enum class Cpu { i286, i386, i486 };
enum class Mode { Enhanced, Standard };

struct Settings {
    Backend backend = Backend::Headless;
    bool backendGiven = false; // W16_BACKEND was set
    int screenWidth = 0;       // 0: not given (the host's, or 1024 headless)
    int screenHeight = 0;
    int colorBits = 0; // 0: not given (the host's, or 24 headless)
    Cpu cpu = Cpu::i486;
    Mode mode = Mode::Enhanced;
    bool winFlagsGiven = false; // W16_WINFLAGS overrides cpu and mode
    uint32_t winFlags = 0;
    uint32_t memoryBytes = 256u << 20;
    bool memoryGiven = false; // W16_MEMORY was set
    std::string desktop;      // W16_DESKTOP
    int scale = 0;            // 0: not given
    std::string tracePath;    // W16_TRACE
    std::string scriptPath;   // W16_SCRIPT
    std::string failures;     // W16_FAIL
};

// Reads the environment on first use. A value that cannot be read is
// reported on standard error and ends the program: a test that asks for a
// machine must get that machine or nothing.
const Settings& GetSettings();

// Tests change the settings between cases.
Settings& MutableSettings();

} // namespace w16
