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
// MIRVALEN_TIMING names the file that gets one line of nanoseconds, each
// span as wall time and the process's processor time:
//   startup_wall startup_cpu (turn_wall turn_cpu)... peak_rss_kib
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

long long Clock(clockid_t id) {
    timespec t;
    clock_gettime(id, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Wall time and the process's processor time at one moment.
struct Moment {
    long long wall = 0, cpu = 0;
    static Moment Now() { return {Clock(CLOCK_MONOTONIC), Clock(CLOCK_PROCESS_CPUTIME_ID)}; }
};

struct Span {
    long long wall, cpu;
};

struct Stopwatch {
    Moment lastPanePaint; // the latest pane EndPaint so far
    Moment turnStart;     // wall 0: no turn under way
    bool inputSeen = false;
    Span startup{0, 0};
    std::vector<Span> turns;

    void CloseTurn() {
        if (turnStart.wall != 0 && lastPanePaint.wall > turnStart.wall)
            turns.push_back(
                {lastPanePaint.wall - turnStart.wall, lastPanePaint.cpu - turnStart.cpu});
        turnStart = Moment();
    }

    // Input reached the program: what was painted before it closes the
    // previous span.
    void Input(bool turnsThePage, long long spawn) {
        if (!inputSeen) {
            inputSeen = true;
            // The processor time of the process counts from its start.
            startup = {lastPanePaint.wall - spawn, lastPanePaint.cpu};
        } else {
            CloseTurn();
        }
        if (turnsThePage)
            turnStart = Moment::Now();
    }
};

Stopwatch watch;
long long spawnTime = 0;

} // namespace

extern "C" int __wrap__Z7WinMainttPcs(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine,
                                      int16_t show) {
    if (const char* spawn = std::getenv("MIRVALEN_SPAWN_NS"))
        spawnTime = std::atoll(spawn);
    int code = __real__Z7WinMainttPcs(instance, previous, commandLine, show);
    watch.CloseTurn();
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    if (const char* path = std::getenv("MIRVALEN_TIMING")) {
        if (std::FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "%lld %lld", watch.startup.wall, watch.startup.cpu);
            for (const Span& t : watch.turns)
                std::fprintf(out, " %lld %lld", t.wall, t.cpu);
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
                        (msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE),
                    spawnTime);
    return got;
}

extern "C" void __wrap__Z8EndPainttPK11PAINTSTRUCT(HWND window, const PAINTSTRUCT* paint) {
    __real__Z8EndPainttPK11PAINTSTRUCT(window, paint);
    if (window != 0 && (window == sourcePane || window == firstPane || window == secondPane))
        watch.lastPanePaint = Moment::Now();
}
