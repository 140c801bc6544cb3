// What the fuzz targets share: message boxes answered OK and remembered, the
// live block, lock and GDI object counts that prove nothing is left behind,
// and the stop that turns every finding into a crash the fuzzer keeps.
//
// Each target defines LLVMFuzzerTestOneInput (one input, checked) and
// FuzzFailureSweep (the same input again with the 1st, 2nd, ... allocation,
// lock and palette creation failing in turn). Under libFuzzer the first is
// the entry point; the plain replayer (replay_main.cpp) runs both over every
// file of the corpus folders it is given.
#pragma once

#include "w16/testing.h"
#include "w16/w16.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
int FuzzFailureSweep(const uint8_t* data, size_t size);

namespace fuzzharness {

// The owner of every message box the targets cause.
inline constexpr HWND kOwner = 0x0F22;

// A finding: says what broke on standard error and aborts, so that libFuzzer
// keeps the input as a crash and the replayer's test fails.
[[noreturn]] void Finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From the first call on, every message box is answered OK and its text
// (CP1250) is remembered until ClearBoxes.
void AnswerBoxes();
const std::vector<std::string>& Boxes();
void ClearBoxes();
bool IsOutOfMemoryBox(const std::string& text);
bool IsLoadFailureBox(const std::string& text);
// The boxes as one line of short names, for the report of a finding.
std::string BoxSummary();

struct Counts {
    unsigned blocks = 0;
    unsigned locked = 0;
    unsigned gdiObjects = 0;
};
Counts CountsNow();
// A finding unless the counts equal `before`.
void ExpectCounts(const Counts& before, const char* when);

// The calls the failure sweep makes fail, in turn.
inline constexpr w16::FailCall kSweptCalls[] = {
    w16::FailCall::GlobalAlloc, w16::FailCall::GlobalLock, w16::FailCall::CreatePalette};

// While one exists, a far-pointer fault (which ends the program with exit
// code 70) aborts instead, so that libFuzzer records the input. Only the
// libFuzzer build links the hook; elsewhere the fault's exit code fails the
// replay test by itself.
class FaultsAbort {
  public:
    FaultsAbort();
    ~FaultsAbort();
    FaultsAbort(const FaultsAbort&) = delete;
    FaultsAbort& operator=(const FaultsAbort&) = delete;
};

} // namespace fuzzharness
