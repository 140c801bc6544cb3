// Runs the example program headless through the tests' runner, on the
// screen its tests expect: 1024 x 768 at 24 bits, no display. Each run's
// directory is its current directory, where its screenshots land.
#pragma once

#include "support/program_run.h"

#include <map>
#include <string>
#include <vector>

namespace w16test {

using testsupport::RunResult;
using testsupport::Shot;
using testsupport::Started;
using testsupport::TraceLine;

// Environment settings beyond the defaults (headless, 1024x768, 24 bits).
using Settings = std::map<std::string, std::string>;

RunResult RunProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings = {}, int timeoutSeconds = 30);
// Starts a run in the background; Finish waits for it.
Started StartProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings);
RunResult Finish(Started& started, int timeoutSeconds = 30);

// The lines of one event whose text or number field has the value.
std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, const std::string& value);
std::vector<TraceLine> Events(const RunResult& run, const std::string& event,
                              const std::string& key, long long value);
// A rectangle field, [left, top, right, bottom].
std::vector<int> Rect(const TraceLine& line, const std::string& key);

// A PNG file; an empty picture when it cannot be read.
Shot ReadPicture(const std::string& path);

} // namespace w16test
