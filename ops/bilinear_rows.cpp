// WeighBetweenRows for each vector width. Per byte: d = (r0 - r1) >> 16,
// then (r0 - d * fy) >> 16, both shifts arithmetic; the result always lies
// in 0..255 (between the two weighed bytes), so it is stored as it is. The
// compiler vectorises the same loop for every width.
#include "ops/bilinear_rows.h"

#include "ops/rotate.h"

#include <initializer_list>

namespace {

[[gnu::always_inline]] inline void WeighLoop(const int32_t* __restrict r0,
                                             const int32_t* __restrict r1, int32_t fy,
                                             BYTE* __restrict to, size_t count) {
    for (size_t t = 0; t < count; ++t)
        to[t] = InterpolateBetweenRows(r0[t], r1[t], fy);
}

void WeighBaseline(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to, size_t count) {
    WeighLoop(r0, r1, fy, to, count);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void WeighAvx2(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to,
                                       size_t count) {
    WeighLoop(r0, r1, fy, to, count);
}

[[gnu::target("avx512f,avx512bw,avx512vl")]] void WeighAvx512(const int32_t* r0, const int32_t* r1,
                                                              int32_t fy, BYTE* to, size_t count) {
    WeighLoop(r0, r1, fy, to, count);
}
#else
// Elsewhere (a web page's module) the baseline loop serves every width.
void WeighAvx2(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to, size_t count) {
    WeighLoop(r0, r1, fy, to, count);
}
void WeighAvx512(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to, size_t count) {
    WeighLoop(r0, r1, fy, to, count);
}
#endif

using WeighFunction = void (*)(const int32_t*, const int32_t*, int32_t, BYTE*, size_t);

WeighFunction FunctionOf(VectorWidth width) {
    switch (width) {
    case VectorWidth::Avx512:
        return WeighAvx512;
    case VectorWidth::Avx2:
        return WeighAvx2;
    case VectorWidth::Baseline:
        break;
    }
    return WeighBaseline;
}

WeighFunction Widest() {
    for (VectorWidth width : {VectorWidth::Avx512, VectorWidth::Avx2})
        if (VectorWidthSupported(width))
            return FunctionOf(width);
    return WeighBaseline;
}

WeighFunction chosen = nullptr;

} // namespace

bool VectorWidthSupported(VectorWidth width) {
#if defined(__x86_64__)
    switch (width) {
    case VectorWidth::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
    case VectorWidth::Avx2:
        return __builtin_cpu_supports("avx2");
    case VectorWidth::Baseline:
        break;
    }
    return true;
#else
    return width == VectorWidth::Baseline;
#endif
}

void UseVectorWidth(VectorWidth width) {
    chosen = VectorWidthSupported(width) ? FunctionOf(width) : Widest();
}

void WeighBetweenRows(const int32_t* r0, const int32_t* r1, int32_t fy, BYTE* to, size_t count) {
    WeighFunction weigh = chosen;
    if (weigh == nullptr) {
        weigh = Widest();
        chosen = weigh;
    }
    weigh(r0, r1, fy, to, count);
}
