// The W16_SCRIPT reader on any text: the input is a script, read and
// checked line by line as the platform reads it before anything runs.
//
// Findings, besides a crash or a sanitizer report:
// - a refusal without a message, or at a line the text does not have;
// - a success with a command that is empty, starts with a blank or '#',
//   holds a line break, or is longer than a script line may be, or with
//   line numbers that do not rise;
// - a command that reads once and not a second time on its own.
#include "fuzz_harness.h"

#include "user/script.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace fuzzharness;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<int, std::string>> lines;
    w16::user::ScriptError error;
    int count = 1 + int(std::count(text.begin(), text.end(), '\n'));
    if (!w16::user::ReadScript(text, lines, error)) {
        if (error.message.empty())
            Finding("a refusal at line %d without a message", error.line);
        if (error.line < 1 || error.line > count)
            Finding("a refusal at line %d of a script of %d lines", error.line, count);
        if (!lines.empty())
            Finding("a refusal that left %zu commands", lines.size());
        return 0;
    }
    int previous = 0;
    for (const auto& [number, command] : lines) {
        if (number <= previous || number > count)
            Finding("command line %d after line %d of %d", number, previous, count);
        previous = number;
        if (command.empty() || command[0] == ' ' || command[0] == '\t' || command[0] == '#' ||
            command.find('\n') != std::string::npos || command.size() > 4096)
            Finding("line %d read as the command \"%s\"", number, command.c_str());
        std::vector<std::pair<int, std::string>> again;
        w16::user::ScriptError second;
        if (!w16::user::ReadScript(command, again, second) || again.size() != 1)
            Finding("line %d, \"%s\", does not read again on its own: %s", number, command.c_str(),
                    second.message.c_str());
    }
    return 0;
}

// The reader allocates no global memory: nothing to make fail.
int FuzzFailureSweep(const uint8_t*, size_t) {
    return 0;
}
