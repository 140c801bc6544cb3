// The shared part of the fuzz targets.
#include "fuzz_harness.h"

#include "w16/cp1250.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Read by the exit hook of the libFuzzer build (exit_hook.cpp).
bool fuzzFaultsAbort = false;

namespace fuzzharness {
namespace {

// The one list behind the message box handler, Boxes, ClearBoxes and BoxSummary, made on first
// use.
std::vector<std::string>& BoxList() {
    static std::vector<std::string> boxes;
    return boxes;
}

} // namespace

void Finding(const char* format, ...) {
    std::fprintf(stderr, "finding: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    // Flushed by hand, since abort need not write out buffered text.
    std::fflush(stderr);
    std::abort();
}

void AnswerBoxes() {
    static bool installed = false;
    // Later calls change nothing, so each target may call this from its own start-up; boxes
    // already remembered stay.
    if (installed)
        return;
    installed = true;
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest& request) {
        BoxList().push_back(request.text);
        return int16_t(IDOK);
    });
}

// Refers to the live list, not a copy: ClearBoxes or a new box changes what the caller holds.
const std::vector<std::string>& Boxes() {
    return BoxList();
}
void ClearBoxes() {
    BoxList().clear();
}

// The whole text must match, byte for byte in CP1250, the form in which boxes are remembered.
bool IsOutOfMemoryBox(const std::string& text) {
    static const std::string expected =
        CP1250("Kevés a szabad memória!\n\rZárjon be néhány alkalmazást,\n\rmajd próbálja újra.");
    return text == expected;
}

bool IsLoadFailureBox(const std::string& text) {
    static const std::string expected = CP1250("Hiba a file betöltésénél!");
    return text == expected;
}

// Keeps the order shown, as in "out-of-memory, load-failure"; a box of neither kind appears with
// its full text.
std::string BoxSummary() {
    std::string s;
    for (const std::string& text : BoxList()) {
        if (!s.empty())
            s += ", ";
        s += IsOutOfMemoryBox(text)   ? "out-of-memory"
             : IsLoadFailureBox(text) ? "load-failure"
                                      : text;
    }
    return s.empty() ? "(none)" : s;
}

Counts CountsNow() {
    return Counts{w16::LiveBlockCount(), w16::LockedBlockCount(), w16::LiveGdiObjectCount()};
}

// Any difference counts, so a block freed once too often is reported as well as one left over.
void ExpectCounts(const Counts& before, const char* when) {
    Counts now = CountsNow();
    if (now.blocks != before.blocks || now.locked != before.locked ||
        now.gdiObjects != before.gdiObjects)
        Finding("%s: blocks %u -> %u, locked %u -> %u, GDI objects %u -> %u", when, before.blocks,
                now.blocks, before.locked, now.locked, before.gdiObjects, now.gdiObjects);
}

// A plain flag, not a count: guards must not nest, as the inner one's end would switch off the
// outer.
FaultsAbort::FaultsAbort() {
    fuzzFaultsAbort = true;
}
FaultsAbort::~FaultsAbort() {
    fuzzFaultsAbort = false;
}

} // namespace fuzzharness
