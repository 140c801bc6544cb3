// The failure switch, as the platform's calls consult it.
#pragma once

#include "internal/trace.h"
#include "w16/testing.h"

namespace w16 {

// Counts one call of the kind made by the program and says whether the
// switch makes it fail; an injected failure is written to the trace with the
// call, its ordinal and the size asked for (0 where there is none).
bool ShouldFail(FailCall call, unsigned long size = 0);

// Adds to a trace line what proves that nothing leaks: the live blocks,
// locked blocks and GDI objects, the process's resident memory in KB, and
// how many calls of each kind the switch has counted.
void AddCounts(trace::Line& line);

} // namespace w16
