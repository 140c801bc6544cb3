// Copies written past the caches, and making them visible.
//
// Included once for every target by ops/pixel_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
#if defined(MIRVALEN_OPS_STREAM_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_STREAM_KERNELS_INL_H_
#undef MIRVALEN_OPS_STREAM_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_STREAM_KERNELS_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "ops/shared_kernels-inl.h"

#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A copy written past the caches: whole vectors from the first aligned
// address on, with one ordinary store at each end.
void StreamBytesKernel(uint8_t* HWY_RESTRICT to, const uint8_t* HWY_RESTRICT from, size_t n) {
    const hn::ScalableTag<uint8_t> d;
    if (n < hn::Lanes(d)) {
        std::memcpy(to, from, n);
        return;
    }
    StoreRow(d, to, n, true, [&](size_t x) { return hn::LoadU(d, from + x); });
}

// Makes the non-temporal stores of a streaming pass visible to whatever
// reads the block next.
void FlushStreamsKernel() {
    hwy::FlushStream();
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_STREAM_KERNELS_INL_H_
