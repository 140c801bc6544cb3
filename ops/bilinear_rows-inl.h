// The vector code of WeighBetweenRows, compiled once for every target that
// Highway offers (included by bilinear_rows.cpp through foreach_target.h).
//
// Per byte: d = (r0 - r1) >> 16, then (r0 - d * fy) >> 16, both shifts
// arithmetic. The result always lies in 0..255 (it lies between the two
// weighed bytes, the whole part of their difference being weighed), so the
// saturating narrowing to bytes gives exactly the truncated byte.
#include "ops/rotate.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace mirvalen {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void WeighBetweenRowsOn(const int32_t* HWY_RESTRICT r0, const int32_t* HWY_RESTRICT r1, int32_t fy,
                        BYTE* HWY_RESTRICT to, size_t count) {
    const hn::ScalableTag<int32_t> d32;
    const hn::Rebind<uint8_t, decltype(d32)> d8;
    const size_t lanes = hn::Lanes(d32);
    const auto fraction = hn::Set(d32, fy);
    size_t t = 0;
    for (; t + lanes <= count; t += lanes) {
        const auto a = hn::LoadU(d32, r0 + t);
        const auto b = hn::LoadU(d32, r1 + t);
        const auto whole = hn::ShiftRight<16>(hn::Sub(a, b));
        const auto weighed = hn::ShiftRight<16>(hn::Sub(a, hn::Mul(whole, fraction)));
        hn::StoreU(hn::DemoteTo(d8, weighed), d8, to + t);
    }
    for (; t < count; ++t)
        to[t] = InterpolateBetweenRows(r0[t], r1[t], fy);
}

} // namespace HWY_NAMESPACE
} // namespace mirvalen
HWY_AFTER_NAMESPACE();
