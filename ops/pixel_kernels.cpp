// The pixel kernels, compiled once per processor generation.
//
// Each family of kernels is an -inl.h of its own, written for one target
// at a time. Highway's foreach_target reads this file again for every
// target and the families with it, each compiled for that target's
// instructions (the plain loops there are vectorised for it too); the
// dispatch tables and the public entries below are compiled once
// (HWY_ONCE).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/pixel_kernels.cpp"
// The processors with AVX-512 byte permutes (VBMI) get a target of their
// own: a table look-up of 64 bytes then costs three instructions.
#define HWY_WANT_AVX3_DL
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "ops/filter_kernels-inl.h"
#include "ops/mirror_kernels-inl.h"
#include "ops/resample_kernels-inl.h"
#include "ops/stream_kernels-inl.h"
#include "ops/tone_kernels-inl.h"
#include "ops/turn_kernels-inl.h"

#include "ops/pixel_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if HWY_ONCE

HWY_EXPORT(InvertKernel);
HWY_EXPORT(AddClampedKernel);
HWY_EXPORT(MapKernel);
HWY_EXPORT(ScaleAboutMiddleKernel);
HWY_EXPORT(GrayKernel);
HWY_EXPORT(SwapKernel);
HWY_EXPORT(SwapReversedKernel);
HWY_EXPORT(ReverseRowKernel);
HWY_EXPORT(TurnPixelsKernel);
HWY_EXPORT(FilterRowKernel);
HWY_EXPORT(MedianRowKernel);
HWY_EXPORT(FlushStreamsKernel);
HWY_EXPORT(StreamBytesKernel);
HWY_EXPORT(WeighRowsKernel);
HWY_EXPORT(WeighRowPairKernel);
HWY_EXPORT(WeighAlongRowKernel);
HWY_EXPORT(TakeBytesKernel);

void InvertBytes(uint8_t* bytes, size_t n) {
    HWY_DYNAMIC_DISPATCH(InvertKernel)(bytes, n);
}

void AddBytesClamped(uint8_t* bytes, size_t n, int16_t amount) {
    HWY_DYNAMIC_DISPATCH(AddClampedKernel)(bytes, n, amount);
}

void MapBytes(uint8_t* bytes, size_t n, const uint8_t table[256]) {
    HWY_DYNAMIC_DISPATCH(MapKernel)(bytes, n, table);
}

void ScaleBytesAboutMiddle(uint8_t* bytes, size_t n, int32_t slope) {
    HWY_DYNAMIC_DISPATCH(ScaleAboutMiddleKernel)(bytes, n, slope);
}

void GrayOfTriples(const uint8_t* from, uint8_t* to, size_t pixels) {
    HWY_DYNAMIC_DISPATCH(GrayKernel)(from, to, pixels);
}

void SwapBytes(uint8_t* a, uint8_t* b, size_t n) {
    HWY_DYNAMIC_DISPATCH(SwapKernel)(a, b, n);
}

void SwapReversedPixels(uint8_t* a, uint8_t* b, size_t width, size_t bpp) {
    HWY_DYNAMIC_DISPATCH(SwapReversedKernel)(a, b, width, bpp);
}

// Pixel k and pixel width - 1 - k for k < width div 2: the first half of the
// row against its last half, reversed; an odd middle pixel stays.
void ReversePixels(uint8_t* row, size_t width, size_t bpp) {
    HWY_DYNAMIC_DISPATCH(ReverseRowKernel)(row, width, bpp);
}

void TurnPixels(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns, uint8_t* to,
                ptrdiff_t turnedStep, ptrdiff_t pixelStep, size_t bpp) {
    HWY_DYNAMIC_DISPATCH(TurnPixelsKernel)
    (from, stride, rows, columns, to, turnedStep, pixelStep, bpp);
}

void CompileFilterTaps(const int16_t* kernel, int32_t bytesPerPixel, int32_t divisor,
                       int32_t offset, FilterTaps& taps) {
    taps.count = 0;
    int32_t weight = 0;
    // The lanes' 16-bit sums wrap alike in any order of the taps.
    const auto keep = [&](auto kept) {
        for (int32_t i = 0; i < 5; ++i) {
            for (int32_t j = 0; j < 5; ++j) {
                const int16_t k = kernel[i * 5 + j];
                if (k == 0 || !kept(k))
                    continue;
                taps.coefficient[taps.count] = k;
                taps.row[taps.count] = i;
                taps.column[taps.count] = j * bytesPerPixel;
                ++taps.count;
                weight += k < 0 ? -int32_t(k) : int32_t(k);
            }
        }
    };
    keep([](int16_t k) { return k == 1; });
    taps.ones = taps.count;
    keep([](int16_t k) { return k == -1; });
    taps.minusOnes = taps.count - taps.ones;
    keep([](int16_t k) { return k != 1 && k != -1; });
    taps.divisor = divisor;
    taps.offset = offset;
    taps.narrowSums = int64_t(weight) * 255 < 32768;
    taps.streaming = false;
}

void FilterRowBytes(const uint8_t* const rows[5], uint8_t* target, size_t n,
                    const FilterTaps& taps) {
    HWY_DYNAMIC_DISPATCH(FilterRowKernel)(rows, target, n, taps);
}

void MedianRowBytes(const uint8_t* below, const uint8_t* left, const uint8_t* centre,
                    const uint8_t* right, const uint8_t* above, uint8_t* target, size_t n,
                    bool streaming) {
    HWY_DYNAMIC_DISPATCH(MedianRowKernel)(below, left, centre, right, above, target, n, streaming);
}

void FlushStreams(void) {
    HWY_DYNAMIC_DISPATCH(FlushStreamsKernel)();
}

void PrefetchBytes(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; i += 64)
        hwy::Prefetch(bytes + i);
}

void StreamBytes(uint8_t* to, const uint8_t* from, size_t n) {
    HWY_DYNAMIC_DISPATCH(StreamBytesKernel)(to, from, n);
}

void WeighBetweenRows(const WeighedBytes& r0, const WeighedBytes& r1, int32_t fy, uint8_t* to,
                      size_t count, bool streaming) {
    HWY_DYNAMIC_DISPATCH(WeighRowsKernel)(r0, r1, fy, to, count, streaming);
}

bool WeighRowPair(const uint8_t* row0, const uint8_t* row1, const uint8_t* ahead0,
                  const uint8_t* ahead1, const AlongRowPlan& plan, int32_t fy, uint8_t* to) {
    return HWY_DYNAMIC_DISPATCH(WeighRowPairKernel)(row0, row1, ahead0, ahead1, plan, fy, to);
}

size_t TakeBytes(const uint8_t* row, const AlongRowPlan& plan, uint8_t* to) {
    return HWY_DYNAMIC_DISPATCH(TakeBytesKernel)(row, plan, to);
}

void PlanAlongRow(AlongRowPlan& plan, uint32_t rowBytes) {
    // A three-byte pixel taking the same source column as the one before
    // starts again at its first byte, so from may go back a little: the
    // quads take their least and greatest byte.
    plan.quadWords = 0;
    for (uint32_t q = 0; 4 * q + 4 <= plan.count; ++q) {
        const uint32_t* from = plan.from + 4 * q;
        const uint32_t base = std::min({from[0], from[1], from[2], from[3]});
        const uint32_t last = std::max({from[0], from[1], from[2], from[3]}) + plan.right;
        if (last - base >= 16 || base + 16 > rowBytes)
            break;
        plan.quadBase[q] = base;
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t* index = plan.quadIndex + 8 * q + 2 * i;
            index[0] = uint8_t(from[i] - base);
            index[1] = uint8_t(from[i] + plan.right - base);
        }
        plan.quadWords = 4 * q + 4;
    }
    plan.words = 0;
    while (plan.words < plan.count && plan.from[plan.words] + 4 <= rowBytes)
        ++plan.words;
    plan.windows = true;
    for (uint32_t t = 0, g = 0; t < plan.count; t += ALONG_ROW_GROUP, ++g) {
        const uint32_t end = std::min(plan.count, t + ALONG_ROW_GROUP);
        // Three-byte pixels: a group may begin within a pixel, whose first
        // byte can lie after the next pixel's when both take one column.
        uint32_t base = plan.from[t], last = base;
        for (uint32_t u = t; u < end; ++u) {
            base = std::min(base, plan.from[u]);
            last = std::max(last, plan.from[u]);
        }
        if (last + plan.right - base >= 128)
            plan.windows = false;
        plan.base[g] = base;
        plan.length[g] = std::min<uint32_t>(128, rowBytes - base);
        for (uint32_t u = t; u < t + ALONG_ROW_GROUP && u < ALONG_ROW_BYTES_MAX; ++u)
            if (u < end) {
                plan.index[u] = uint8_t(plan.from[u] - base);
            } else {
                plan.index[u] = 0;
                plan.fraction[u] = 0;
            }
    }
}

void WeighAlongRow(const uint8_t* row, const uint8_t* ahead, const AlongRowPlan& plan,
                   WeighedBytes& values) {
    HWY_DYNAMIC_DISPATCH(WeighAlongRowKernel)(row, ahead, plan, values);
}

#endif // HWY_ONCE
