// The weighing between two source rows of bilinear sampling, for a whole
// stretch of bytes at once, on the widest vectors the processor has.
#pragma once

#include "w16/w16.h"

#include <cstddef>

// to[t] = InterpolateBetweenRows(r0[t], r1[t], fy) for t < count: the rows
// r0 and r1 already weighed along their length (16.16 values of bytes), fy
// the fraction between them (0..65535).
void WeighBetweenRows(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to, size_t count);
