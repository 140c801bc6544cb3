// Bands over the cores of a web page's module: the page's worker threads
// (emscripten's pthreads, which a page has where it is cross-origin
// isolated) take bands from a shared count while the calling thread, the
// page's own, takes bands too and then waits for the last. A module built
// without threads does every band on the calling thread.
#include "ops/band_plan.h"

#include <algorithm>

#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#endif

namespace {

#ifdef __EMSCRIPTEN_PTHREADS__
// The workers the module starts with (-sPTHREAD_POOL_SIZE): a thread taken
// from them starts at once, while a thread beyond them would wait for the
// page's thread to return to the browser, which a band never does.
#ifndef MIRVALEN_WEB_WORKERS
#define MIRVALEN_WEB_WORKERS 3
#endif

// One pass's bands, handed out from `next` a band at a time.
struct Pass {
    BandWork work = nullptr;
    void* context = nullptr;
    int32_t rows = 0;
    int32_t units = 0; // bands of units, as band_plan.h cuts them
    int32_t grain = 1;
    int helpers = 0; // the helpers that take part: those numbered below
    std::atomic<int32_t> next{0};
};

struct Crew {
    std::mutex lock;
    std::condition_variable started;
    uint64_t pass = 0; // counts the passes; a helper waits for the next
    Pass current;
    std::atomic<int> working{0}; // helpers still on the current pass
    int helpers = 0;
    bool busy = false; // a pass is under way
};

Crew crew;

void DoBands(Pass& p) {
    for (;;) {
        const int32_t first = p.next.fetch_add(p.grain);
        if (first >= p.units)
            return;
        DoBandUnits(p.rows, p.work, p.context, first, std::min(first + p.grain, p.units));
    }
}

void* Help(void* number) {
    const int me = int(reinterpret_cast<intptr_t>(number));
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(crew.lock);
            crew.started.wait(hold, [&] { return crew.pass != seen; });
            seen = crew.pass;
        }
        // Every helper answers every pass, those not asked to take part
        // too, so that none is still reading a pass when the next is set.
        if (me < crew.current.helpers)
            DoBands(crew.current);
        crew.working.fetch_sub(1);
    }
    return nullptr;
}

// Starts the helpers once; how many there are.
int Helpers() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        for (int i = 0; i < MIRVALEN_WEB_WORKERS; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, Help, reinterpret_cast<void*>(intptr_t(i))) != 0)
                break;
            pthread_detach(thread);
            ++crew.helpers;
        }
    }
    return crew.helpers;
}
#endif

} // namespace

bool BandsHaveThreads(void) {
#ifdef __EMSCRIPTEN_PTHREADS__
    return true;
#else
    return false;
#endif
}

int MachineThreads(void) {
#ifdef __EMSCRIPTEN_PTHREADS__
    return std::min(emscripten_num_logical_cores(), MIRVALEN_WEB_WORKERS + 1);
#else
    return 1;
#endif
}

void RunBands(int32_t rows, int64_t workPerRow, BandWork work, void* context) {
    int threads = 1;
    BandPlan plan;
    if (!PlanBands(rows, workPerRow, work, context, &threads, &plan))
        return;
#ifdef __EMSCRIPTEN_PTHREADS__
    // Bands are handed out by the page's thread alone, one pass at a time:
    // a band's work that asks for bands again does them itself.
    if (crew.busy || !emscripten_is_main_runtime_thread()) {
        work(context, 0, rows);
        return;
    }
    const int all = Helpers();
    const int helpers = std::min(all, threads - 1);
    if (helpers == 0) {
        work(context, 0, rows);
        return;
    }
    Pass& p = crew.current;
    p.work = work;
    p.context = context;
    p.rows = rows;
    p.units = plan.units;
    p.grain = plan.grain;
    p.helpers = helpers;
    p.next.store(0);
    crew.working.store(all);
    {
        std::lock_guard<std::mutex> hold(crew.lock);
        ++crew.pass;
    }
    crew.busy = true;
    crew.started.notify_all();
    DoBands(p);
    // The page's thread may not sleep: it waits for the helpers' last bands
    // by looking, answering meanwhile any call a helper hands to it.
    while (crew.working.load() != 0)
        emscripten_main_thread_process_queued_calls();
    crew.busy = false;
#else
    work(context, 0, rows);
#endif
}
