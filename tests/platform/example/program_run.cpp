// Running the example program as a whole program.
#include "program_run.h"

namespace testsupport {

// Merges fixed headless defaults with the caller's settings and hands them to Start; the blocking
// run goes through the same two steps as a background one, so both get the same environment.
Started StartProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings) {
    RunOptions options;
    options.program = program;
    options.script = script;
    options.env = {{"W16_BACKEND", "headless"},
                   {"W16_SCREEN", "1024x768"},
                   {"W16_COLOR_BITS", "24"},
                   {"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""}};
    // Assigned after the defaults so that the caller wins: a W16_SCREEN of 640x480 replaces
    // 1024x768, while new keys are added.
    for (const auto& [k, v] : settings)
        options.env[k] = v;
    return Start(options);
}

RunResult FinishProgram(Started& started, int timeoutSeconds) {
    Finish(started, timeoutSeconds);
    // Read only after Finish has returned; started stays with the caller.
    return started.result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings, int timeoutSeconds) {
    Started started = StartProgram(program, script, settings);
    return FinishProgram(started, timeoutSeconds);
}

} // namespace testsupport
