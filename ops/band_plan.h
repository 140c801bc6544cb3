// What every build's bands share (bands.cpp on the machine's cores,
// bands_web.cpp on a page's workers): the threads setting, when a pass is
// worth more than one thread, and how its rows are cut into bands.
#pragma once

#include "ops/bands.h"

#include <cstdint>

// The most threads a setting may ask for.
#define MAX_THREADS 1024

// Each build's bands define these two: whether they can run on more than
// the calling thread at all (a page's module without threads cannot), and
// the threads the machine offers them when no setting is made.
bool BandsHaveThreads(void);
int MachineThreads(void);

// A pass cut into bands of units: unit u is row u and its partner
// rows - 1 - u (the middle row of an odd number of rows is a unit alone),
// so that a band [first, last) of units is the top rows first .. last - 1
// and the bottom rows rows - last .. rows - 1 - first, done by one thread.
// A pass that works on a row and its partner together (ForEachPairedBand)
// then finds both in the caches of the core that made them the pass before.
struct BandPlan {
    int32_t units;
    int32_t grain; // units a band holds at least
};

// Plans a pass of `rows` rows, each costing workPerRow bytes read and
// written, for the threads set (*threads). A pass that does not gain from
// more than one thread is done here, on the calling thread, and false
// returned; else the plan is made and true returned.
bool PlanBands(int32_t rows, int64_t workPerRow, BandWork work, void* context, int* threads,
               BandPlan* plan);

// Does the units first .. last - 1 of a pass of `rows` rows.
void DoBandUnits(int32_t rows, BandWork work, void* context, int32_t first, int32_t last);
