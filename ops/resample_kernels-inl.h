// The resizing kernels: a source row weighed along its length, nearest
// neighbour taken from a row, and the weighing between two rows.
//
// Included once for every target by ops/pixel_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
#if defined(MIRVALEN_OPS_RESAMPLE_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_RESAMPLE_KERNELS_INL_H_
#undef MIRVALEN_OPS_RESAMPLE_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_RESAMPLE_KERNELS_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "ops/pixel_kernels.h"
#include "ops/rotate.h"

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Bilinear sampling in 16-bit lanes. A weighed value A = p0 * 65536 -
// (p0 - p1) * fx lies in 0 .. 255 * 65536: its whole part H and fraction L
// each fit 16 bits, and both steps are done exactly on such halves. With e
// = p0 - p1 and P = e * fx = Phi * 65536 + Plo (Plo its unsigned low half),
// A = (p0 - Phi) * 65536 - Plo, so L = -Plo mod 65536 and H = p0 - Phi, one
// less where Plo is not 0. Between the rows, d = (A0 - A1) >> 16 = H0 - H1,
// one less where L0 < L1; with d * fy = Qhi * 65536 + Qlo, the new byte
// (A0 - d * fy) >> 16 is H0 - Qhi, one less where L0 < Qlo; its low byte is
// the new byte. The signed 16-bit high product takes a fraction of 32768 or
// more as that less 65536, so there the other factor is added back to it.

// Along a row, one new channel byte at a time, as the plain arithmetic.
void WeighAlongRowBytes(const uint8_t* HWY_RESTRICT row, const AlongRowPlan& plan,
                        WeighedBytes& values) {
    const uint32_t right = plan.right;
    for (size_t t = 0; t < plan.count; ++t) {
        const uint8_t* at = row + plan.from[t];
        const int32_t value = InterpolateAlongRow(at[0], at[right], plan.fraction[t]);
        values.high[t] = uint16_t(value >> 16);
        values.low[t] = uint16_t(value);
    }
}

#if HWY_TARGET == HWY_AVX3_DL
// The window of group g of the plan in a source row, as two registers: its
// bytes past the row's used bytes are not read (they are 0).
HWY_INLINE void LoadWindow(const uint8_t* row, const AlongRowPlan& plan, size_t g, __m512i& lower,
                           __m512i& upper) {
    const uint8_t* window = row + plan.base[g];
    const uint32_t length = plan.length[g];
    if (length >= 128) {
        lower = _mm512_loadu_si512(window);
        upper = _mm512_loadu_si512(window + 64);
    } else {
        const __mmask64 lowerMask = length >= 64 ? ~0ull : (1ull << length) - 1;
        const __mmask64 upperMask = length <= 64 ? 0 : (1ull << (length - 64)) - 1;
        lower = _mm512_maskz_loadu_epi8(lowerMask, window);
        upper = _mm512_maskz_loadu_epi8(upperMask, window + 64);
    }
}
#endif

// Along a row. With AVX-512 byte permutes, a group of 32 new channel bytes
// at a time: its window of 128 source bytes is two registers (loaded under
// a mask where the row ends sooner, so nothing past its used bytes is
// read), and two two-register permutes put each byte and its neighbour
// into the low byte of a 16-bit lane. Elsewhere, and for plans without
// windows, one byte at a time.
void WeighAlongRowKernel(const uint8_t* HWY_RESTRICT row, const uint8_t* ahead,
                         const AlongRowPlan& plan, WeighedBytes& values) {
#if HWY_TARGET == HWY_AVX3_DL
    if (plan.windows) {
        const __m512i right = _mm512_set1_epi16(int16_t(plan.right));
        const __m512i one = _mm512_set1_epi16(1);
        const __mmask64 lowBytes = 0x5555555555555555ull;
        for (size_t g = 0, t = 0; t < plan.count; ++g, t += ALONG_ROW_GROUP) {
            __m512i lower, upper;
            LoadWindow(row, plan, g, lower, upper);
            if (ahead != nullptr) {
                hwy::Prefetch(ahead + plan.base[g]);
                hwy::Prefetch(ahead + plan.base[g] + plan.length[g] - 1);
            }
            const __m512i at = _mm512_cvtepu8_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.index + t)));
            const __m512i p0 = _mm512_maskz_permutex2var_epi8(lowBytes, lower, at, upper);
            const __m512i p1 =
                _mm512_maskz_permutex2var_epi8(lowBytes, lower, _mm512_add_epi16(at, right), upper);
            const __m512i fx = _mm512_loadu_si512(plan.fraction + t);
            const __m512i e = _mm512_sub_epi16(p0, p1);
            const __m512i productLow = _mm512_mullo_epi16(e, fx);
            __m512i productHigh = _mm512_mulhi_epi16(e, fx);
            productHigh =
                _mm512_mask_add_epi16(productHigh, _mm512_movepi16_mask(fx), productHigh, e);
            __m512i high = _mm512_sub_epi16(p0, productHigh);
            high = _mm512_mask_sub_epi16(high, _mm512_test_epi16_mask(productLow, productLow), high,
                                         one);
            _mm512_store_si512(values.high + t, high);
            _mm512_store_si512(values.low + t,
                               _mm512_sub_epi16(_mm512_setzero_si512(), productLow));
        }
        return;
    }
#endif
    (void)ahead;
    WeighAlongRowBytes(row, plan, values);
}

// Nearest neighbour: with AVX-512 byte permutes, a group of 32 new bytes
// is one two-register permute of its window. Elsewhere the caller copies.
bool TakeBytesKernel(const uint8_t* HWY_RESTRICT row, const AlongRowPlan& plan,
                     uint8_t* HWY_RESTRICT to) {
#if HWY_TARGET == HWY_AVX3_DL
    if (!plan.windows)
        return false;
    for (size_t g = 0, t = 0; t < plan.count; ++g, t += ALONG_ROW_GROUP) {
        __m512i lower, upper;
        LoadWindow(row, plan, g, lower, upper);
        const __m512i at = _mm512_castsi256_si512(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.index + t)));
        const __m256i bytes = _mm512_castsi512_si256(_mm512_permutex2var_epi8(lower, at, upper));
        if (t + ALONG_ROW_GROUP <= plan.count)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + t), bytes);
        else
            _mm256_mask_storeu_epi8(to + t, __mmask32((1ull << (plan.count - t)) - 1), bytes);
    }
    return true;
#else
    (void)row, (void)plan, (void)to;
    return false;
#endif
}

// Between the rows. With AVX-512, 32 bytes at a time on the halves; the
// last bytes under a mask. Elsewhere the plain loop on the values put
// together again, which the compiler vectorises for each target.
void WeighRowsKernel(const WeighedBytes& r0, const WeighedBytes& r1, int32_t fy,
                     uint8_t* HWY_RESTRICT to, size_t count) {
#if HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX3
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i weight = _mm512_set1_epi16(int16_t(uint16_t(fy)));
    const __m512i weightHigh = _mm512_set1_epi16(fy >= 32768 ? -1 : 0);
    for (size_t t = 0; t < count; t += 32) {
        const __m512i h0 = _mm512_load_si512(r0.high + t);
        const __m512i l0 = _mm512_load_si512(r0.low + t);
        const __m512i h1 = _mm512_load_si512(r1.high + t);
        const __m512i l1 = _mm512_load_si512(r1.low + t);
        __m512i d = _mm512_sub_epi16(h0, h1);
        d = _mm512_mask_sub_epi16(d, _mm512_cmplt_epu16_mask(l0, l1), d, one);
        const __m512i productLow = _mm512_mullo_epi16(d, weight);
        const __m512i productHigh =
            _mm512_add_epi16(_mm512_mulhi_epi16(d, weight), _mm512_and_si512(d, weightHigh));
        __m512i byte = _mm512_sub_epi16(h0, productHigh);
        byte = _mm512_mask_sub_epi16(byte, _mm512_cmplt_epu16_mask(l0, productLow), byte, one);
        if (t + 32 <= count)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + t), _mm512_cvtepi16_epi8(byte));
        else
            _mm512_mask_cvtepi16_storeu_epi8(to + t, __mmask32((1ull << (count - t)) - 1), byte);
    }
#else
    for (size_t t = 0; t < count; ++t)
        to[t] = InterpolateBetweenRows(int32_t(uint32_t(r0.high[t]) << 16 | r0.low[t]),
                                       int32_t(uint32_t(r1.high[t]) << 16 | r1.low[t]), fy);
#endif
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_RESAMPLE_KERNELS_INL_H_
