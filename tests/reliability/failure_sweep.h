// What the failure sweeps share: the calls they make fail, the message boxes
// the failure tables allow, and reading a run's trace.
//
// A sweep runs a whole program again and again with W16_FAIL set to the
// 1st, 2nd, ... call of one kind, until the trace shows that no call was
// left to fail. Each run's trace must name the failed call, and the message
// boxes that followed it must be exactly the ones that the failure tables
// give for the routine that made the call.
#pragma once

#include "tests/shell/program_run.h"
#include "w16/testing.h"

#include <string>
#include <vector>

namespace reliability {

// The calls a sweep makes fail, as W16_FAIL names them.
struct SweptCall {
    w16::FailCall call;
    const char* name;
};

// The allocations, locks and palette creations the program's routines make.
inline constexpr SweptCall kMemoryCalls[] = {
    {w16::FailCall::GlobalAlloc, "GlobalAlloc"},
    {w16::FailCall::GlobalLock, "GlobalLock"},
    {w16::FailCall::CreatePalette, "CreatePalette"},
};

// What a message box said, as the failure tables name it.
enum class Box { OutOfMemory, LoadFailure, ExitQuestion, Other };
using Boxes = std::vector<Box>;

Box Classify(const shelltest::TraceLine& messagebox);
// "out-of-memory, load-failure" for a report.
std::string Describe(const Boxes& boxes);

// The lines of a trace file (W16_TRACE), parsed; empty when there is none.
std::vector<shelltest::TraceLine> ReadTrace(const std::string& path);

// The "fail" lines of a trace.
std::vector<shelltest::TraceLine> Failures(const std::vector<shelltest::TraceLine>& trace);

// The message boxes of a trace, in order, from line `from` on.
Boxes BoxesFrom(const std::vector<shelltest::TraceLine>& trace, std::size_t from = 0);

// The index of the first "fail" line, or trace.size() when there is none.
std::size_t FirstFailure(const std::vector<shelltest::TraceLine>& trace);

} // namespace reliability
