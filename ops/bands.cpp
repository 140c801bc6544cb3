// Bands over the cores through oneTBB: its work-stealing scheduler hands out
// the bands, inside an arena limited to the threads that are set, and as
// far as stealing allows gives each thread the bands it had the pass before.
#include "ops/bands.h"

#ifndef MIRVALEN_ONE_THREAD
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#ifndef MIRVALEN_ONE_THREAD
#include <pthread.h>
#endif

namespace {

#define MAX_THREADS 1024

// Below this many bytes read and written in all, a picture is done on one
// thread: handing out bands costs more than it gains (a pass over a 320 x
// 200 picture of the demonstration in place reads and writes 384 000 bytes,
// its enlargement to 700 x 525 reads 192 000 and writes 1.1 MB).
#define BYTES_WORTH_THREADS (2 * 1024 * 1024)

// No band is smaller than this many bytes read and written, so that every
// band pays for its hand-over.
#define BYTES_A_BAND (64 * 1024)

// MIRVALEN_THREADS, 0 when it is not set.
int ReadThreadsSetting() {
    const char* v = std::getenv("MIRVALEN_THREADS");
    if (v == nullptr)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (*v < '0' || *v > '9' || end == nullptr || *end != '\0' || n < 1 || n > MAX_THREADS) {
        // Headed by the program's own name: mirvalen or zelkorin.
        std::fprintf(stderr,
                     "%s: MIRVALEN_THREADS=%s cannot be used: expected a whole number from 1 "
                     "to %d\n",
                     program_invocation_short_name != nullptr ? program_invocation_short_name
                                                              : "mirvalen",
                     v, MAX_THREADS);
        std::exit(2);
    }
    return int(n);
}

// Read while the program starts, so that a value that cannot be used ends
// it before it does anything.
int threadsSet = ReadThreadsSetting();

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

int OperationThreads(void) {
#ifdef MIRVALEN_ONE_THREAD
    return 1;
#else
    if (threadsSet > 0)
        return threadsSet;
    return std::clamp(tbb::info::default_concurrency(), 1, MAX_THREADS);
#endif
}

void SetOperationThreads(int threads) {
    threadsSet = std::clamp(threads, 0, MAX_THREADS);
}

void RunBands(int32_t rows, int64_t workPerRow, BandWork work, void* context) {
    if (rows <= 0)
        return;
    const int threads = OperationThreads();
    const int64_t rowBytes = std::max<int64_t>(workPerRow, 1);
    if (threads == 1 || rowBytes * rows < BYTES_WORTH_THREADS) {
        work(context, 0, rows);
        return;
    }
#ifndef MIRVALEN_ONE_THREAD
    Arena& a = ArenaFor(threads);
    if (a.arena == nullptr) {
        work(context, 0, rows);
        return;
    }
    // The bands are made of units: unit u is row u and its partner
    // rows - 1 - u (the middle row of an odd number is a unit alone), so
    // that a band [first, last) of units is the top rows first .. last - 1
    // and the bottom rows rows - last .. rows - 1 - first.
    const int32_t units = (rows + 1) / 2;
    const int32_t grain = int32_t(std::clamp<int64_t>(BYTES_A_BAND / (2 * rowBytes), 1, units));
    const auto doBand = [&](int32_t first, int32_t last) {
        work(context, first, last);
        const int32_t bottom = std::max(rows - last, last);
        if (bottom < rows - first)
            work(context, bottom, rows - first);
    };
    // Should the library still fail to start a thread, the bands not done
    // are done here: each band is done once, whole, or not at all.
    std::vector<char> done(std::size_t(units), 0);
    try {
        a.arena->execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<int32_t>(0, units, grain),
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
#endif
}
