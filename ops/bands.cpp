// Bands over the cores through oneTBB: its work-stealing scheduler hands out
// the bands, inside an arena limited to the threads that are set, and as
// far as stealing allows gives each thread the bands it had the pass before.
#include "ops/band_plan.h"

#ifndef MIRVALEN_ONE_THREAD
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#ifndef MIRVALEN_ONE_THREAD
#include <pthread.h>
#endif

namespace {

#ifndef MIRVALEN_ONE_THREAD
// The partitioner remembers which thread did which band, and the next pass
// gives each thread the same bands again as far as stealing allows: one
// operation after another on a picture, every thread then reads the rows it
// has just written, from its own caches rather than another core's (the
// median filter after a pass on all cores at 4096 x 4096 in 0.49 ms instead
// of 0.69).
struct Arena {
    int threads = 0;
    std::unique_ptr<tbb::task_arena> arena;
    std::unique_ptr<tbb::affinity_partitioner> affinity;
};

// A band's work needs little stack: each thread gets 1 MB of address space
// for it instead of the library's default, so that a program running under
// a limit of its address space (ulimit -v) can still start its threads.
#define BAND_STACK_BYTES (1024 * 1024)

// How many of `wanted` threads with a band's stack the system starts now,
// all at once. Under a limit of the address space the pictures may leave
// room for fewer, and a thread that the library cannot start ends the
// program from whichever thread tried, so the arena is given only as many
// as start here. They wait until all are started, then end; their stacks
// stay cached for the library's own threads.
struct StartGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
};

void* WaitAtGate(void* context) {
    auto* gate = static_cast<StartGate*>(context);
    std::unique_lock<std::mutex> hold(gate->lock);
    gate->opened.wait(hold, [gate] { return gate->open; });
    return nullptr;
}

int ThreadsThatStart(int wanted) {
    pthread_attr_t attr;
    if (wanted <= 0 || pthread_attr_init(&attr) != 0)
        return 0;
    pthread_attr_setstacksize(&attr, BAND_STACK_BYTES);
    StartGate gate;
    std::vector<pthread_t> started;
    started.reserve(std::size_t(wanted));
    for (int i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, WaitAtGate, &gate) != 0)
            break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attr);
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
    return int(started.size());
}

// The arena for `threads` threads, or null when no thread beside the
// calling one can be started.
Arena& ArenaFor(int threads) {
    static tbb::global_control stack(tbb::global_control::thread_stack_size, BAND_STACK_BYTES);
    static Arena a;
    if (a.threads != threads) {
        const int helpers = ThreadsThatStart(threads - 1);
        a.arena = helpers > 0 ? std::make_unique<tbb::task_arena>(helpers + 1) : nullptr;
        a.affinity = std::make_unique<tbb::affinity_partitioner>();
        a.threads = threads;
    }
    return a;
}
#endif

} // namespace

bool BandsHaveThreads(void) {
#ifdef MIRVALEN_ONE_THREAD
    return false;
#else
    return true;
#endif
}

int MachineThreads(void) {
#ifdef MIRVALEN_ONE_THREAD
    return 1;
#else
    return tbb::info::default_concurrency();
#endif
}

void RunBands(int32_t rows, int64_t workPerRow, BandWork work, void* context) {
    int threads = 1;
    BandPlan plan;
    if (!PlanBands(rows, workPerRow, work, context, &threads, &plan))
        return;
#ifndef MIRVALEN_ONE_THREAD
    Arena& a = ArenaFor(threads);
    if (a.arena == nullptr) {
        work(context, 0, rows);
        return;
    }
    const int32_t units = plan.units;
    const auto doBand = [&](int32_t first, int32_t last) {
        DoBandUnits(rows, work, context, first, last);
    };
    // Should the library still fail to start a thread, the bands not done
    // are done here: each band is done once, whole, or not at all.
    std::vector<char> done(std::size_t(units), 0);
    try {
        a.arena->execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<int32_t>(0, units, plan.grain),
                [&](const tbb::blocked_range<int32_t>& band) {
                    doBand(band.begin(), band.end());
                    std::fill(done.begin() + band.begin(), done.begin() + band.end(), 1);
                },
                *a.affinity);
        });
    } catch (const std::exception&) {
        for (int32_t first = 0; first < units;) {
            int32_t last = first;
            while (last < units && !done[std::size_t(last)])
                ++last;
            if (last > first)
                doBand(first, last);
            first = last;
            while (first < units && done[std::size_t(first)])
                ++first;
        }
    }
#else
    work(context, 0, rows);
#endif
}
