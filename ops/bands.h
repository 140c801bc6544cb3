// Bands over the cores: a picture's rows split into runs of rows that are
// worked on at the same time, each by one thread.
//
// A band's work must depend only on its own rows' positions and write only
// its own rows, so that the bytes out are the same for any split and any
// number of threads. The work runs on the calling thread alone when one
// thread is set or the picture is too small to gain from more.
#pragma once

#include <cstdint>

// The threads the operations may use: MIRVALEN_THREADS when it is set, or
// every core of the machine. A value that cannot be used (not a whole
// number from 1 to 1024) is refused before the program starts, with a
// message on standard error and exit code 2.
int OperationThreads(void);

// Sets the threads for the operations that follow; 0 stands for every core.
void SetOperationThreads(int threads);

// The work of one band: the rows first .. last - 1.
using BandWork = void (*)(void* context, int32_t first, int32_t last);

// Calls work for bands that together cover rows 0 .. rows - 1 exactly once.
// workPerRow, what one row costs in bytes the pass reads and writes for it
// (a reduction reads far more than it writes), sets how small a band may be
// and whether the whole is worth more than one thread.
//
// On several threads a band is a run of rows from the top and the run of
// their partners from the bottom (row r goes with row rows - 1 - r), which
// work gets as two calls on the same thread. A pass that works on a row and
// its partner together (a flip upside down, ForEachPairedBand) then finds
// both in the caches of the core that made them in the pass before.
void RunBands(int32_t rows, int64_t workPerRow, BandWork work, void* context);

// RunBands for a callable taking (first, last).
template <class Work> void ForEachBand(int32_t rows, int64_t workPerRow, const Work& work) {
    RunBands(
        rows, workPerRow,
        [](void* context, int32_t first, int32_t last) {
            (*static_cast<const Work*>(context))(first, last);
        },
        const_cast<void*>(static_cast<const void*>(&work)));
}

// Bands for a pass that works on row r and row rows - 1 - r together: work
// takes (first, last) and does the pairs of rows r and rows - 1 - r for r
// from first to last - 1, each r below (rows + 1) / 2 exactly once (the
// middle row of an odd number of rows is its own partner). Each band's rows
// are those RunBands gives one thread; workPerRow is one row's, as there.
template <class Work> void ForEachPairedBand(int32_t rows, int64_t workPerRow, const Work& work) {
    const int32_t pairs = (rows + 1) / 2;
    // The top rows of each band stand for their pairs; the bottom ones are
    // their partners, done with them.
    ForEachBand(rows, workPerRow, [&](int32_t first, int32_t last) {
        if (first < pairs)
            work(first, last < pairs ? last : pairs);
    });
}
