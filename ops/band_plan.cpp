#include "ops/band_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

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

} // namespace

int OperationThreads(void) {
    if (!BandsHaveThreads())
        return 1;
    if (threadsSet > 0)
        return threadsSet;
    return std::clamp(MachineThreads(), 1, MAX_THREADS);
}

void SetOperationThreads(int threads) {
    threadsSet = std::clamp(threads, 0, MAX_THREADS);
}

bool PlanBands(int32_t rows, int64_t workPerRow, BandWork work, void* context, int* threads,
               BandPlan* plan) {
    if (rows <= 0)
        return false;
    *threads = OperationThreads();
    const int64_t rowBytes = std::max<int64_t>(workPerRow, 1);
    if (rows == 1 || *threads <= 1 || rowBytes * rows < BYTES_WORTH_THREADS) {
        work(context, 0, rows);
        return false;
    }
    plan->units = (rows + 1) / 2;
    plan->grain = int32_t(std::clamp<int64_t>(BYTES_A_BAND / (2 * rowBytes), 1, plan->units));
    return true;
}

void DoBandUnits(int32_t rows, BandWork work, void* context, int32_t first, int32_t last) {
    work(context, first, last);
    const int32_t bottom = std::max(rows - last, last);
    if (bottom < rows - first)
        work(context, bottom, rows - first);
}
