// mirvalen_timed: the demonstration itself with a stopwatch around it.
//
// Linked from the same shell objects as mirvalen, with the linker wrapping
// three platform calls the shell makes (--wrap): WinMain (to write the
// figures when the program ends), GetMessage (to see the moment an injected
// key reaches the program) and EndPaint (to see each pane finish painting).
// The program runs unchanged; only the clock is read.
//
// MIRVALEN_SPAWN_NS: CLOCK_MONOTONIC nanoseconds at which the caller started
// the process; start-up is measured from there to the last pane's EndPaint
// before the first input. Each page turn is measured from the input that
// turns the page (the mouse button going down on Next, or the space bar
// going down on the focused Next button) to the last pane's EndPaint before
// the next input.
// MIRVALEN_TIMING names the file that gets one line:
//   startup_ns turn_ns... peak_rss_kib
#include "shell/shell.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

extern "C" {
int __real__Z7WinMainttPcs(HINSTANCE, HINSTANCE, LPSTR, int16_t);
BOOL __real__Z10GetMessageP3MSGttt(MSG*, HWND, UINT, UINT);
void __real__Z8EndPainttPK11PAINTSTRUCT(HWND, const PAINTSTRUCT*);
}

namespace {

long long Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Stopwatch {
    long long spawn = 0;
    long long lastPanePaint = 0; // the latest pane EndPaint so far
    long long turnStart = 0;     // 0: before the first key
    bool keySeen = false;
    long long startup = 0;
    std::vector<long long> turns;

    // Input reached the program: what was painted before it closes the
    // previous span.
    void Input(bool turnsThePage) {
        if (!keySeen) {
            keySeen = true;
            startup = lastPanePaint - spawn;
        } else if (turnStart != 0 && lastPanePaint > turnStart) {
            turns.push_back(lastPanePaint - turnStart);
            turnStart = 0;
        }
        if (turnsThePage)
            turnStart = Now();
    }
};

Stopwatch watch;

} // namespace

extern "C" int __wrap__Z7WinMainttPcs(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine,
                                      int16_t show) {
    if (const char* spawn = std::getenv("MIRVALEN_SPAWN_NS"))
        watch.spawn = std::atoll(spawn);
    int code = __real__Z7WinMainttPcs(instance, previous, commandLine, show);
    if (watch.turnStart != 0 && watch.lastPanePaint > watch.turnStart)
        watch.turns.push_back(watch.lastPanePaint - watch.turnStart);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    if (const char* path = std::getenv("MIRVALEN_TIMING")) {
        if (std::FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "%lld", watch.startup);
            for (long long t : watch.turns)
                std::fprintf(out, " %lld", t);
            std::fprintf(out, " %ld\n", usage.ru_maxrss);
            std::fclose(out);
        }
    }
    return code;
}

extern "C" BOOL __wrap__Z10GetMessageP3MSGttt(MSG* msg, HWND window, UINT first, UINT last) {
    BOOL got = __real__Z10GetMessageP3MSGttt(msg, window, first, last);
    if (got && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN ||
                msg->message == WM_LBUTTONDOWN))
        watch.Input(msg->message == WM_LBUTTONDOWN ||
                    (msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE));
    return got;
}

extern "C" void __wrap__Z8EndPainttPK11PAINTSTRUCT(HWND window, const PAINTSTRUCT* paint) {
    __real__Z8EndPainttPK11PAINTSTRUCT(window, paint);
    if (window != 0 && (window == sourcePane || window == firstPane || window == secondPane))
        watch.lastPanePaint = Now();
}
