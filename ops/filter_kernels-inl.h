// The filter kernels: the 5 x 5 convolution of a row and the median of
// five.
//
// Included once for every target by ops/pixel_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
#if defined(MIRVALEN_OPS_FILTER_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_FILTER_KERNELS_INL_H_
#undef MIRVALEN_OPS_FILTER_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_FILTER_KERNELS_INL_H_
#endif

#include <hwy/highway.h>

#include "ops/exact_division.h"
#include "ops/pixel_kernels.h"
#include "ops/shared_kernels-inl.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A window's sum, one byte at a time, in 32 bits.
inline int32_t WindowSum(const uint8_t* const rows[5], size_t x, const FilterTaps& taps) {
    int32_t acc = 0;
    for (int32_t t = 0; t < taps.count; ++t)
        acc += int32_t(taps.coefficient[t]) * rows[taps.row[t]][size_t(taps.column[t]) + x];
    return acc;
}

template <class Divide>
void FilterBytesOneByOne(const uint8_t* const rows[5], uint8_t* target, size_t from, size_t n,
                         const FilterTaps& taps, const Divide& divide) {
    for (size_t x = from; x < n; ++x)
        target[x] = ClampToByte(divide(WindowSum(rows, x, taps)) + taps.offset);
}

// Sums of 16-bit lanes: one vector of targets at a time, every tap a load,
// a widening and an addition into the same register. The taps of
// coefficient 1 and -1 (first in the taps) are added and subtracted as they
// are, the others multiplied first. The division by a
// power of two (or by 1) is done in the lanes. The offset is added with
// saturation and the narrowing to bytes saturates too: a sum beyond the
// 16-bit range lies beyond 0..255 on the same side, so both give the
// clamped value.
struct NarrowFilter {
    const uint8_t* tap[FILTER_TAPS_MAX];
    const int16_t* coefficient;
    int32_t ones;
    int32_t minusOnes;
    int32_t count;
    int shift;
    bool negative;
};

template <class D16>
HWY_INLINE hn::Vec<hn::Rebind<uint8_t, D16>> FilterVector(D16 d16, const NarrowFilter& f, size_t x,
                                                          hn::Vec<D16> bias, hn::Vec<D16> offset) {
    const hn::Rebind<uint8_t, D16> d8;
    auto acc = hn::Zero(d16);
    int32_t t = 0;
    for (; t < f.ones; ++t)
        acc = hn::Add(acc, hn::PromoteTo(d16, hn::LoadU(d8, f.tap[t] + x)));
    for (; t < f.ones + f.minusOnes; ++t)
        acc = hn::Sub(acc, hn::PromoteTo(d16, hn::LoadU(d8, f.tap[t] + x)));
    for (; t < f.count; ++t)
        acc = hn::Add(acc, hn::Mul(hn::PromoteTo(d16, hn::LoadU(d8, f.tap[t] + x)),
                                   hn::Set(d16, f.coefficient[t])));
    // Raised by 2^L - 1 where negative, so that the shift truncates toward
    // zero.
    acc = hn::ShiftRightSame(hn::Add(acc, hn::And(hn::ShiftRight<15>(acc), bias)), f.shift);
    if (f.negative)
        acc = hn::Neg(acc);
    return hn::DemoteTo(d8, hn::SaturatedAdd(acc, offset));
}

// Every target byte, a full vector of bytes (two vectors of sums) at a
// time; a row shorter than that is left to the caller.
bool FilterNarrowLanes(const uint8_t* const rows[5], uint8_t* target, size_t n,
                       const FilterTaps& taps, uint32_t shift, bool negative) {
#if HWY_TARGET == HWY_SCALAR
    // One lane: the bytes one by one are as fast.
    (void)rows, (void)target, (void)n, (void)taps, (void)shift, (void)negative;
    return false;
#else
    const hn::ScalableTag<int16_t> d16;
    const hn::ScalableTag<uint8_t> d8;
    const size_t N = hn::Lanes(d16);
    if (n < 2 * N)
        return false;
    NarrowFilter f;
    for (int32_t t = 0; t < taps.count; ++t)
        f.tap[t] = rows[taps.row[t]] + taps.column[t];
    f.coefficient = taps.coefficient;
    f.ones = taps.ones;
    f.minusOnes = taps.minusOnes;
    f.count = taps.count;
    f.shift = int(shift);
    f.negative = negative;
    const auto offset = hn::Set(d16, int16_t(taps.offset < -32768  ? -32768
                                             : taps.offset > 32767 ? 32767
                                                                   : taps.offset));
    const auto bias = hn::Set(d16, int16_t((int32_t(1) << shift) - 1));
    StoreRow(d8, target, n, taps.streaming, [&](size_t x) {
        return hn::Combine(d8, FilterVector(d16, f, x + N, bias, offset),
                           FilterVector(d16, f, x, bias, offset));
    });
    return true;
#endif
}

void FilterRowKernel(const uint8_t* const rows[5], uint8_t* target, size_t n,
                     const FilterTaps& taps) {
    if (taps.count == 0)
        return;
    DivideByPowerOfTwo power{};
    if (MakePowerOfTwoDivisor(taps.divisor, power)) {
        if (!(taps.narrowSums &&
              FilterNarrowLanes(rows, target, n, taps, power.shift, power.sign != 0)))
            FilterBytesOneByOne(rows, target, 0, n, taps, power);
    } else {
        FilterBytesOneByOne(rows, target, 0, n, taps, MakeExactDivisor(taps.divisor));
    }
}

// The median of five in nine minimum and maximum steps: of the two pairs'
// smaller values the larger, and of their larger values the smaller, are the
// second and third of the four; the median of the five is the median of
// those two and the fifth.
void MedianRowKernel(const uint8_t* below, const uint8_t* left, const uint8_t* centre,
                     const uint8_t* right, const uint8_t* above, uint8_t* target, size_t n,
                     bool streaming) {
    const hn::ScalableTag<uint8_t> d;
    size_t t = 0;
    if (n >= hn::Lanes(d)) {
        StoreRow(d, target, n, streaming, [&](size_t x) {
            const auto a = hn::LoadU(d, below + x);
            const auto b = hn::LoadU(d, left + x);
            const auto c = hn::LoadU(d, right + x);
            const auto e = hn::LoadU(d, above + x);
            const auto m = hn::LoadU(d, centre + x);
            const auto low = hn::Max(hn::Min(a, b), hn::Min(c, e));
            const auto high = hn::Min(hn::Max(a, b), hn::Max(c, e));
            return hn::Max(hn::Min(low, high), hn::Min(hn::Max(low, high), m));
        });
        t = n;
    }
    for (; t < n; ++t) {
        const uint8_t a = below[t], b = left[t], c = right[t], e = above[t], m = centre[t];
        const uint8_t x = std::max(std::min(a, b), std::min(c, e));
        const uint8_t y = std::min(std::max(a, b), std::max(c, e));
        target[t] = std::max(std::min(x, y), std::min(std::max(x, y), m));
    }
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_FILTER_KERNELS_INL_H_
