// The failure switch, as the platform's calls consult it.
#pragma once

#include "w16/testing.h"

namespace w16 {

// Counts one call of the kind made by the program and says whether the
// switch makes it fail; an injected failure is written to the trace with the
// call, its ordinal and the size asked for (0 where there is none).
bool ShouldFail(FailCall call, unsigned long size = 0);

} // namespace w16
