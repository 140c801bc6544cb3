// Running a program on w16 headless with a script and a trace, and reading
// the trace back: for the whole-program tests of the dialogs, the open-file
// dialog and the help viewer.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace restest {

// One line of W16_TRACE: a flat JSON object of texts, numbers, booleans
// (as 0 and 1) and arrays of numbers.
struct TraceLine {
    std::string event;
    std::string raw;
    std::map<std::string, std::string> texts;
    std::map<std::string, long long> numbers;
    std::map<std::string, std::vector<long long>> arrays;

    std::string Text(const std::string& key) const; // "" when missing
    long long Num(const std::string& key, long long fallback = -999999) const;
    std::vector<long long> Array(const std::string& key) const;
};

std::vector<TraceLine> ReadTrace(const std::string& path);
std::vector<TraceLine> Events(const std::vector<TraceLine>& trace, const std::string& event);

struct RunRequest {
    std::string program;
    std::vector<std::string> script;        // "{dir}" becomes the run's folder
    std::map<std::string, std::string> env; // beside W16_BACKEND, W16_SCRIPT, W16_TRACE
    std::string workDir;                    // empty: the run's folder
    int timeoutSeconds = 60;
};

struct Run {
    int exitCode = -1; // -1: did not end in time (killed)
    std::string dir;
    std::string errors; // standard error
    std::vector<TraceLine> trace;
    std::vector<TraceLine> Events(const std::string& event) const {
        return restest::Events(trace, event);
    }
};

// A new empty folder for one run or fixture.
std::string NewDirectory(const std::string& stem);
Run RunProgram(const RunRequest& request);

// Waits until the trace file at path holds a line of event; its lines then.
std::vector<TraceLine> WaitForEvent(const std::string& path, const std::string& event,
                                    int timeoutSeconds);

} // namespace restest
