// Runs the example program headless through the tests' runner, on the
// screen its tests expect: 1024 x 768 at 24 bits, no display. Each run's
// directory is its current directory, where its screenshots land.
#pragma once

#include "support/program_run.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Environment settings beyond the defaults (headless, 1024x768, 24 bits).
using Settings = std::map<std::string, std::string>;

RunResult RunProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings = {}, int timeoutSeconds = 30);
// Starts a run in the background; FinishProgram waits for it.
Started StartProgram(const std::string& program, const std::vector<std::string>& script,
                     const Settings& settings);
RunResult FinishProgram(Started& started, int timeoutSeconds = 30);

} // namespace testsupport
