// Running the example program as a whole program.
#include "program_run.h"

namespace w16test {

// Returns while the program is still running; the caller has to pass the result to Finish to wait
// for it and get its complete output.
Started StartProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings) {
    testsupport::RunOptions options;
    options.program = program;
    options.script = script;
    // The empty display variables hide any desktop the tests are run from, so nothing depends on
    // it.
    options.env = {{"W16_BACKEND", "headless"},
                   {"W16_SCREEN", "1024x768"},
                   {"W16_COLOR_BITS", "24"},
                   {"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""}};
    // Applied after the defaults so that a test's own value wins: W16_COLOR_BITS of "8" replaces
    // the "24".
    for (const auto& [k, v] : settings)
        options.env[k] = v;
    return testsupport::Start(options);
}

// Fills in started.result through testsupport::Finish and returns a copy of it.
RunResult Finish(Started& started, int timeoutSeconds) {
    testsupport::Finish(started, timeoutSeconds);
    return started.result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings, int timeoutSeconds) {
    Started started = StartProgram(program, script, settings);
    return w16test::Finish(started, timeoutSeconds);
}

// A line without the key is passed over before its value is read, so events of one kind need not
// all carry it.
std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, const std::string& value) {
    std::vector<TraceLine> lines;
    for (const TraceLine& t : run.Events(event))
        if (t.texts.count(key) != 0 && t.Text(key) == value)
            lines.push_back(t);
    return lines;
}

// The same for keys traced as numbers; the type of the value chooses the overload.
std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, long long value) {
    std::vector<TraceLine> lines;
    for (const TraceLine& t : run.Events(event))
        if (t.numbers.count(key) != 0 && t.Num(key) == value)
            lines.push_back(t);
    return lines;
}

// Callers read the numbers as left, top, right, bottom and check the size first where the
// rectangle may be absent.
std::vector<int> Rect(const TraceLine& line, const std::string& key) {
    std::vector<int> rect;
    for (long long v : line.Array(key))
        rect.push_back(int(v));
    return rect;
}

Shot ReadPicture(const std::string& path) {
    Shot shot;
    shot.Read(path);
    return shot;
}

} // namespace w16test
