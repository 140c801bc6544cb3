// The failure switch: the n-th call of a kind fails, so every low-memory
// path of the program can be driven on purpose.
#include "internal/faults.h"

#include "internal/settings.h"
#include "internal/trace.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace w16 {
namespace {

// Keeps a call counter and a target ordinal for each kind of call, indexed by the FailCall value.
// Targets come from the W16_FAIL setting on first use or later from FailNth. A function such as
// GlobalAlloc asks ShouldFail before its work, which counts the call and reports whether it must
// fail. AddCounts writes the same counters, with memory figures, to a trace line.
constexpr std::size_t kKinds = static_cast<std::size_t>(FailCall::Count);

// Indexed by FailCall, so the order must match the enumerators. The names serve both as W16_FAIL
// keys and as trace field names.
constexpr const char* kNames[kKinds] = {
    "GlobalAlloc",  "GlobalLock",         "CreatePalette",  "RegisterClass",
    "CreateWindow", "CreateCompatibleDC", "CreateDIBitmap", "DialogBox",
};

struct Switches {
    std::array<unsigned, kKinds> target{}; // 0: off
    std::array<unsigned, kKinds> calls{};
    unsigned injected = 0;
};

// W16_FAIL=GlobalAlloc:3,GlobalLock:1
void ReadEnvironment(Switches& s) {
    std::string list = GetSettings().failures;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t comma = list.find(',', pos);
        std::string item =
            list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // A trailing comma ends the loop, but an empty item between two commas has no colon and
        // ends the program.
        pos = comma == std::string::npos ? list.size() : comma + 1;
        std::size_t colon = item.find(':');
        bool known = false;
        if (colon != std::string::npos) {
            std::string name = item.substr(0, colon);
            char* end = nullptr;
            unsigned long n = std::strtoul(item.c_str() + colon + 1, &end, 10);
            for (std::size_t k = 0; k < kKinds; ++k) {
                if (name == kNames[k] && end && *end == '\0') {
                    // When a name is listed twice, the later item wins.
                    s.target[k] = unsigned(n);
                    known = true;
                }
            }
        }
        if (!known) {
            std::fprintf(stderr, "w16: W16_FAIL item '%s' cannot be used: expected CALL:N\n",
                         item.c_str());
            std::exit(2);
        }
    }
}

Switches& State() {
    // The setting is read once, at the first use of any switch; a later change to it has no effect
    // here.
    static Switches s = [] {
        Switches fresh;
        ReadEnvironment(fresh);
        return fresh;
    }();
    return s;
}

} // namespace

const char* FailCallName(FailCall call) {
    return kNames[static_cast<std::size_t>(call)];
}

void FailNth(FailCall call, unsigned n) {
    Switches& s = State();
    std::size_t k = static_cast<std::size_t>(call);
    // Counts from now: after 4 calls, n = 1 gives target 5, the very next call.
    s.target[k] = n == 0 ? 0 : s.calls[k] + n;
}

void ResetFailures() {
    Switches& s = State();
    s.target.fill(0);
    s.calls.fill(0);
    s.injected = 0;
}

unsigned CallCount(FailCall call) {
    return State().calls[static_cast<std::size_t>(call)];
}

unsigned InjectedFailureCount() {
    return State().injected;
}

bool ShouldFail(FailCall call, unsigned long size) {
    Switches& s = State();
    std::size_t k = static_cast<std::size_t>(call);
    // Counts even when the switch is off, since FailNth builds on this number. With target 3,
    // calls 1 and 2 pass, call 3 fails and call 4 passes again.
    unsigned ordinal = ++s.calls[k];
    if (s.target[k] == 0 || ordinal != s.target[k])
        return false;
    ++s.injected;
    trace::Line("fail")
        .Utf8("call", kNames[k])
        .Num("ordinal", ordinal)
        .Num("size", (long long)size);
    return true;
}

void AddCounts(trace::Line& line) {
    line.Num("blocks", LiveBlockCount())
        .Num("locked", LockedBlockCount())
        .Num("gdiObjects", LiveGdiObjectCount());
    // The second field of statm: resident pages.
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    // With 4096-byte pages, 250 resident pages give 1000 KB.
    line.Num("residentKB", (long long)resident * (sysconf(_SC_PAGESIZE) / 1024));
    for (std::size_t k = 0; k < kKinds; ++k)
        line.Num(kNames[k], State().calls[k]);
}

} // namespace w16
