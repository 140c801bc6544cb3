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
