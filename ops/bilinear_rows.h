// The weighing between two source rows of bilinear sampling, for a whole
// stretch of bytes at once, on the widest vectors the processor has.
//
// The loop is the plain arithmetic, compiled once for each vector width
// (the x86-64 baseline, AVX2, AVX-512) and chosen when first called by what
// the processor supports, so the program runs on any x86-64.
#pragma once

#include "w16/w16.h"

#include <cstddef>

// to[t] = InterpolateBetweenRows(r0[t], r1[t], fy) for t < count: the rows
// r0 and r1 already weighed along their length (16.16 values of bytes), fy
// the fraction between them (0..65535).
void WeighBetweenRows(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to, size_t count);

// The vector widths the loop is compiled for, narrowest first.
enum class VectorWidth { Baseline, Avx2, Avx512 };

// Whether this processor can run the loop compiled for that width.
bool VectorWidthSupported(VectorWidth width);

// Makes WeighBetweenRows use the loop of that width from now on (tests run
// every width the processor supports); the widest supported is the default.
void UseVectorWidth(VectorWidth width);
