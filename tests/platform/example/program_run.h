// Runs the example program headless, as a whole program: a script of
// W16_SCRIPT commands in, the exit code, standard error and the W16_TRACE
// lines out. Each run has a directory of its own, its current directory,
// where its screenshots land.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace w16test {

struct TraceEvent {
    std::map<std::string, std::string> fields; // strings unquoted, numbers and arrays as written
    const std::string& operator[](const std::string& key) const;
    int Num(const std::string& key) const;
    std::vector<int> Rect(const std::string& key) const; // [left, top, right, bottom]
};

struct ProgramRun {
    int exitCode = -1;
    std::string errors; // standard error
    std::vector<TraceEvent> trace;
    std::string directory;

    std::vector<TraceEvent> Events(const std::string& event) const;
    // The events of one kind whose field has a value.
    std::vector<TraceEvent> Events(const std::string& event, const std::string& key,
                                   const std::string& value) const;
    std::string File(const std::string& name) const { return directory + "/" + name; }
};

// Environment settings beyond the defaults (headless, 1024x768, 24 bits).
using Settings = std::map<std::string, std::string>;

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& script,
                      const Settings& settings = {}, int timeoutSeconds = 30);

// Starts a run in the background; Finish waits for it.
struct Started {
    int pid = -1;
    ProgramRun run;
};
Started StartProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings);
ProgramRun Finish(Started& started, int timeoutSeconds = 30);

// Removes the directories of every run made so far.
void RemoveRunDirectories();

struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;
    unsigned long Pixel(int x, int y) const; // 0x00BBGGRR, as COLORREF
};
Picture ReadPicture(const std::string& path);

} // namespace w16test
