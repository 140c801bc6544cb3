// Running a whole program on w16 headless for the tests: a script of
// W16_SCRIPT commands in; the exit code, standard error and the W16_TRACE
// lines out. Each run gets a directory of its own for its script, trace,
// standard error and screenshots.
#pragma once

#include "support/scratch.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// One line of the W16_TRACE log: a flat JSON object of texts, numbers,
// booleans and arrays of numbers.
struct TraceLine {
    std::string event;
    std::map<std::string, std::string> texts; // "event" among them
    std::map<std::string, long long> numbers; // booleans as 0 and 1
    std::map<std::string, std::vector<long long>> arrays;
    std::string raw; // the line as written

    bool Has(const std::string& key) const;
    // The text of key, or "" when the line has none.
    std::string Text(const std::string& key) const;
    // The number of key, or fallback.
    long long Num(const std::string& key, long long fallback = -999999) const;
    // The array of key; empty when the line has none.
    std::vector<long long> Array(const std::string& key) const;
};

// Parses one line; false when it is not a flat JSON object.
bool ParseTraceLine(const std::string& line, TraceLine& out);
// Every line of a trace file that parses, in order.
std::vector<TraceLine> ReadTrace(const std::string& path);
// The lines of one event, in order.
std::vector<TraceLine> Events(const std::vector<TraceLine>& trace, const std::string& event);

struct RunOptions {
    std::string program;
    std::vector<std::string> args; // the program's arguments
    // The script, one command a line; "{dir}" in a line becomes the run's
    // own directory.
    std::vector<std::string> script;
    // Settings for this run. The child gets our environment without any
    // W16_ variable, then these; an empty value leaves the variable out.
    // W16_SCRIPT and W16_TRACE are the runner's, W16_BACKEND is headless
    // unless given here.
    std::map<std::string, std::string> env;
    // The program's current directory; empty: the run's own directory.
    std::string workDir;
    int timeoutSeconds = 100; // under the tests' own TIMEOUT of 120
};

struct RunResult {
    int exitCode = -1; // -1: ended by a signal, or killed at the deadline
    bool timedOut = false;
    std::string dir;     // the run's own directory
    std::string workDir; // where the program ran
    std::string errors;  // standard error
    std::vector<TraceLine> trace;

    std::vector<TraceLine> Events(const std::string& event) const {
        return testsupport::Events(trace, event);
    }
    // Every trace line, one a line, for failure messages.
    std::string TraceText() const;
    std::string File(const std::string& name) const { return dir + "/" + name; }
};

// A run going on in the background, for tests that run two side by side or
// watch a run's trace while it goes.
struct Started {
    int pid = -1;
    RunResult result;
};

// Starts a run in dir, a directory made for it.
Started StartIn(const std::string& dir, const RunOptions& options);
// Starts a run in a new directory.
Started Start(const RunOptions& options);
// Waits for the run to end (killing it and what it started at the
// deadline), then reads its standard error and trace.
void Finish(Started& run, int timeoutSeconds = 100);
RunResult Run(const RunOptions& options);

// A script line that holds a started run (handling its messages, other
// copies' requests among them) until the test calls Release, for tests
// that need a program up while something else happens. Past a minute the
// run ends with exit code 3.
inline constexpr const char* kUntilReleased = "await 60000 file {dir}/released";
// Lets a run held by kUntilReleased go on with its script.
void Release(const Started& run);

// Waits until the running program's trace holds the text; false at the
// deadline, or when the program ended without writing it.
bool WaitForTrace(const Started& run, const std::string& text, int timeoutSeconds = 30);
// Waits until the trace file at path holds a line of event; its lines then
// (without one at the deadline).
std::vector<TraceLine> WaitForEvent(const std::string& path, const std::string& event,
                                    int timeoutSeconds);

// The lines of one event whose text or number field has the value.
std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, const std::string& value);
std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, long long value);
// A rectangle field, [left, top, right, bottom].
std::vector<int> Rect(const TraceLine& line, const std::string& key);

// A command to run to its end: argv[0] is looked for on PATH when it names
// no folder; it gets our environment with the NAME=value settings of
// `environment` in place of ours, runs in workDir (ours when empty) with
// standard input from `input`, and is killed with all it started at the
// deadline.
struct CommandOptions {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string workDir;
    std::string input = "/dev/null";
    int timeoutSeconds = 60;
};
// How it ended: its exit code (-1 when a signal ended it or the deadline
// came), the signal that ended it (0 for none), and its standard output
// and error.
struct CommandRun {
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out, err;
};
CommandRun RunCommand(const CommandOptions& options);
// Runs a command line (argv, our whole environment) to its end; its exit
// code, or -1. Its standard output and error go to output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               int timeoutSeconds = 60);

// A screenshot or picture read from a PNG: top-down rows of red, green and
// blue bytes.
struct Shot {
    int width = 0;
    int height = 0;
    std::string rgb;

    // False (and an empty shot) when the file is not a readable PNG.
    bool Read(const std::string& path);
    // Pixel (x, y) as 0xRRGGBB.
    unsigned Pixel(int x, int y) const;
    // Pixel (x, y) as a COLORREF, 0x00BBGGRR.
    unsigned long ColorRef(int x, int y) const;
};

// A PNG file; an empty picture when it cannot be read.
Shot ReadPicture(const std::string& path);

} // namespace testsupport
