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
#include "ops/shared_kernels-inl.h"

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

// Along a row, one new channel byte at a time from t on, as the plain
// arithmetic.
void WeighAlongRowBytes(const uint8_t* HWY_RESTRICT row, const AlongRowPlan& plan, size_t t,
                        WeighedBytes& values) {
    const uint32_t right = plan.right;
    for (; t < plan.count; ++t) {
        const uint8_t* at = row + plan.from[t];
        const int32_t value = InterpolateAlongRow(at[0], at[right], plan.fraction[t]);
        values.high[t] = uint16_t(value >> 16);
        values.low[t] = uint16_t(value);
    }
}

#if HWY_TARGET != HWY_SCALAR
// The weighing along a row of a vector of new channel bytes whose bytes p0
// and their neighbours p1 are in 32-bit lanes, with their fractions from
// fraction on: the 16.16 value of the plain arithmetic, stored as its
// halves from t on.
template <class D32>
HWY_INLINE void StoreWeighed(D32 d32, hn::Vec<D32> p0, hn::Vec<D32> p1, const AlongRowPlan& plan,
                             size_t t, WeighedBytes& values) {
    const hn::Rebind<uint16_t, D32> d16;
    const auto fx = hn::PromoteTo(d32, hn::LoadU(d16, plan.fraction + t));
    const auto value = hn::Sub(hn::ShiftLeft<16>(p0), hn::Mul(hn::Sub(p0, p1), fx));
    hn::StoreU(hn::DemoteTo(d16, hn::ShiftRight<16>(value)), d16, values.high + t);
    hn::StoreU(hn::DemoteTo(d16, hn::And(value, hn::Set(d32, 0xFFFF))), d16, values.low + t);
}

// The same in 16-bit lanes, twice as many to a vector, by the halves of
// the comment at the top: with e = p0 - p1 and P = e * fx, the fraction is
// -Plo and the whole part p0 - Phi, one less where Plo is not 0.
template <class D16>
HWY_INLINE void WeighedHalves(D16 d16, hn::Vec<D16> p0, hn::Vec<D16> p1, const AlongRowPlan& plan,
                              size_t t, hn::Vec<D16>& high, hn::Vec<D16>& low) {
    const hn::RebindToUnsigned<D16> du16;
    const auto fx = hn::BitCast(d16, hn::LoadU(du16, plan.fraction + t));
    const auto e = hn::Sub(p0, p1);
    const auto productLow = hn::Mul(e, fx);
    // The signed high product takes a fraction of 32768 or more as that
    // less 65536: e is added back there.
    const auto productHigh = hn::Add(hn::MulHigh(e, fx), hn::And(e, hn::ShiftRight<15>(fx)));
    const auto notZero = hn::VecFromMask(d16, hn::Ne(productLow, hn::Zero(d16)));
    high = hn::Add(hn::Sub(p0, productHigh), notZero);
    low = hn::Neg(productLow);
}

template <class D16>
HWY_INLINE void StoreWeighedHalves(D16 d16, hn::Vec<D16> p0, hn::Vec<D16> p1,
                                   const AlongRowPlan& plan, size_t t, WeighedBytes& values) {
    const hn::RebindToUnsigned<D16> du16;
    hn::Vec<D16> high, low;
    WeighedHalves(d16, p0, p1, plan, t, high, low);
    hn::StoreU(hn::BitCast(du16, high), du16, values.high + t);
    hn::StoreU(hn::BitCast(du16, low), du16, values.low + t);
}

// The 16 row bytes from base[0] on in block 0 of a vector of bytes, from
// base[2] on in block 1, and so on: the windows of every other quad.
template <class D8>
HWY_INLINE hn::Vec<D8> LoadWindows(D8 d8, const uint8_t* HWY_RESTRICT row, const uint32_t* base) {
    if constexpr (hn::MaxLanes(d8) <= 16) {
        return hn::LoadU(d8, row + base[0]);
    } else {
        const hn::Half<D8> half;
        return hn::Combine(d8, LoadWindows(half, row, base + 2 * (hn::MaxLanes(half) / 16)),
                           LoadWindows(half, row, base));
    }
}

// New channel bytes t .. t + Lanes(du16) - 1 of the plan's quads, each
// byte in the low half of its lane and its neighbour in the high half: in
// each 128-bit block two quads, the window of 16 row bytes of each shuffled
// by the two quads' index, the first quad's lanes kept from the one and the
// second's from the other.
template <class DU16>
HWY_INLINE hn::Vec<DU16> PairsOfQuads(DU16 du16, const uint8_t* HWY_RESTRICT row,
                                      const AlongRowPlan& plan, size_t t) {
    const hn::Repartition<uint8_t, DU16> d8;
    const hn::Repartition<uint64_t, DU16> d64;
    const uint32_t* base = plan.quadBase + t / 4;
    const auto index = hn::LoadU(d8, plan.quadIndex + 2 * t);
    const auto first = hn::TableLookupBytes(LoadWindows(d8, row, base), index);
    const auto second = hn::TableLookupBytes(LoadWindows(d8, row, base + 1), index);
    return hn::BitCast(du16, hn::OddEven(hn::BitCast(d64, second), hn::BitCast(d64, first)));
}

// Asks for the line of ahead at offset, unless it is the one asked last.
HWY_INLINE void AskAhead(const uint8_t* ahead, uint32_t offset, uintptr_t& askedLine) {
    const uintptr_t line = uintptr_t(ahead + offset) >> 6;
    if (line != askedLine) {
        hwy::Prefetch(ahead + offset);
        askedLine = line;
    }
}

// Along a row, a vector of new channel bytes at a time: first the plan's
// quads in 16-bit lanes (PairsOfQuads), eight new bytes to a 128-bit block.
// Then,
// while the new bytes have four row bytes from their source byte on, in
// 32-bit lanes, a lane's four bytes fetched by a gather (one instruction
// where the processor has it), holding the byte and its neighbour (at most
// three bytes further). Each cache line of ahead that the vectors' bytes
// fall in is asked for. Returns where it stopped, for the plain arithmetic
// to do the rest.
HWY_INLINE size_t WeighAlongRowVectors(const uint8_t* HWY_RESTRICT row, const uint8_t* ahead,
                                       const AlongRowPlan& plan, WeighedBytes& values) {
    const hn::ScalableTag<int16_t> d16;
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const size_t N16 = hn::Lanes(d16);
    const auto lowByte = hn::Set(du16, 0xFF);
    uintptr_t askedLine = 0;
    size_t t = 0;
    for (; t + N16 <= plan.quadWords; t += N16) {
        if (ahead != nullptr)
            AskAhead(ahead, plan.quadBase[(t + N16) / 4 - 1] + 15, askedLine);
        const auto pair = PairsOfQuads(du16, row, plan, t);
        StoreWeighedHalves(d16, hn::BitCast(d16, hn::And(pair, lowByte)),
                           hn::BitCast(d16, hn::ShiftRight<8>(pair)), plan, t, values);
    }
    const hn::ScalableTag<int32_t> d32;
    const hn::RebindToUnsigned<decltype(d32)> du32;
    const size_t N = hn::Lanes(d32);
    const auto byte = hn::Set(d32, 0xFF);
    const int shift = int(8 * plan.right);
    const int32_t* words = reinterpret_cast<const int32_t*>(row);
    for (; t + N <= plan.words; t += N) {
        if (ahead != nullptr) {
            AskAhead(ahead, plan.from[t], askedLine);
            AskAhead(ahead, plan.from[t + N - 1], askedLine);
        }
        const auto offset = hn::BitCast(d32, hn::LoadU(du32, plan.from + t));
        const auto w = hn::GatherOffset(d32, words, offset);
        StoreWeighed(d32, hn::And(w, byte), hn::And(hn::ShiftRightSame(w, shift), byte), plan, t,
                     values);
    }
    return t;
}
#endif

#if HWY_TARGET == HWY_AVX3_DL
// Highway has no permute of bytes across a whole vector, so the two
// helpers below are written in AVX-512 intrinsics for this target alone.
// Each has a portable twin that every other target runs and that the tests
// hold to the same reference: WeighAlongRowVectors and the caller's copy of
// nearest pixels (NearestStretch in ops/resize.cpp).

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

// Along a row by permutes, for a plan with windows: a group of 32 new
// channel bytes at a time, its window of 128 source bytes in two registers
// (loaded under a mask where the row ends sooner, so nothing past its used
// bytes is read), and two two-register permutes put each byte and its
// neighbour into the low byte of a 16-bit lane.
HWY_INLINE void WeighWindowsByPermutes(const uint8_t* HWY_RESTRICT row, const uint8_t* ahead,
                                       const AlongRowPlan& plan, WeighedBytes& values) {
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
        productHigh = _mm512_mask_add_epi16(productHigh, _mm512_movepi16_mask(fx), productHigh, e);
        __m512i high = _mm512_sub_epi16(p0, productHigh);
        high =
            _mm512_mask_sub_epi16(high, _mm512_test_epi16_mask(productLow, productLow), high, one);
        _mm512_store_si512(values.high + t, high);
        _mm512_store_si512(values.low + t, _mm512_sub_epi16(_mm512_setzero_si512(), productLow));
    }
}

// Nearest neighbour by permutes, for a plan with windows: a group of 32
// new bytes is one two-register permute of its window.
HWY_INLINE void TakeWindowsByPermutes(const uint8_t* HWY_RESTRICT row, const AlongRowPlan& plan,
                                      uint8_t* HWY_RESTRICT to) {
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
}
#endif

// Along a row: by permutes of windows where the target has them and the
// plan allows, otherwise in vectors of quads and of words; the bytes left
// one by one.
void WeighAlongRowKernel(const uint8_t* HWY_RESTRICT row, const uint8_t* ahead,
                         const AlongRowPlan& plan, WeighedBytes& values) {
#if HWY_TARGET == HWY_AVX3_DL
    if (plan.windows) {
        WeighWindowsByPermutes(row, ahead, plan, values);
        return;
    }
#endif
    size_t t = 0;
#if HWY_TARGET != HWY_SCALAR
    t = WeighAlongRowVectors(row, ahead, plan, values);
#else
    (void)ahead;
#endif
    WeighAlongRowBytes(row, plan, t, values);
}

// Nearest neighbour: by permutes of windows where the target has them and
// the plan allows; otherwise a vector of new bytes at a time from the
// plan's quads, the low bytes of two vectors of pairs, while the quads go
// on. Returns how many new bytes it took; the caller copies the rest.
size_t TakeBytesKernel(const uint8_t* HWY_RESTRICT row, const AlongRowPlan& plan,
                       uint8_t* HWY_RESTRICT to) {
#if HWY_TARGET == HWY_AVX3_DL
    if (plan.windows) {
        TakeWindowsByPermutes(row, plan, to);
        return plan.count;
    }
#endif
    size_t t = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::Repartition<uint8_t, decltype(du16)> d8;
    const size_t N16 = hn::Lanes(du16);
    for (; t + 2 * N16 <= plan.quadWords; t += 2 * N16) {
        const auto lower = hn::BitCast(d8, PairsOfQuads(du16, row, plan, t));
        const auto upper = hn::BitCast(d8, PairsOfQuads(du16, row, plan, t + N16));
        hn::StoreU(hn::ConcatEven(d8, upper, lower), d8, to + t);
    }
#else
    (void)row, (void)plan, (void)to;
#endif
    return t;
}

#if HWY_TARGET != HWY_SCALAR
// Between the rows, one vector of 16-bit halves of each row's values: the
// new bytes t .. t + Lanes(d) - 1. kHighWeight: the weight fy is 32768 or
// more, which the signed high product takes as fy - 65536, so diff is added
// back to it.
template <bool kHighWeight, class D>
HWY_INLINE hn::Vec<hn::Rebind<uint8_t, D>> BetweenRowsVector(D d, hn::Vec<D> h0, hn::Vec<D> l0,
                                                             hn::Vec<D> h1, hn::Vec<D> l1,
                                                             hn::Vec<D> weight) {
    const hn::RebindToUnsigned<D> du;
    const hn::Rebind<uint8_t, D> d8;
    const auto ul0 = hn::BitCast(du, l0);
    // A mask as a vector is -1 in its lanes: adding it takes one off.
    const auto lessOne = [&](auto v, auto mask) {
        return hn::Add(v, hn::BitCast(d, hn::VecFromMask(du, mask)));
    };
    const auto diff = lessOne(hn::Sub(h0, h1), hn::Lt(ul0, hn::BitCast(du, l1)));
    const auto productLow = hn::Mul(diff, weight);
    const auto productHigh =
        kHighWeight ? hn::Add(hn::MulHigh(diff, weight), diff) : hn::MulHigh(diff, weight);
    const auto result = lessOne(hn::Sub(h0, productHigh), hn::Lt(ul0, hn::BitCast(du, productLow)));
    // The new byte lies in 0..255, so the saturating narrowing keeps it.
    return hn::DemoteTo(d8, result);
}

template <bool kHighWeight, class D>
HWY_INLINE hn::Vec<hn::Rebind<uint8_t, D>>
WeighRowsVector(D d, const WeighedBytes& r0, const WeighedBytes& r1, size_t t, hn::Vec<D> weight) {
    const hn::RebindToUnsigned<D> du;
    const auto load = [&](const uint16_t* halves) {
        return hn::BitCast(d, hn::LoadU(du, halves + t));
    };
    return BetweenRowsVector<kHighWeight>(d, load(r0.high), load(r0.low), load(r1.high),
                                          load(r1.low), weight);
}

// Between the rows by vectors, for count of at least Lanes(d).
template <bool kHighWeight>
HWY_INLINE void WeighRowsVectors(const WeighedBytes& r0, const WeighedBytes& r1, int32_t fy,
                                 uint8_t* HWY_RESTRICT to, size_t count, bool streaming) {
    const hn::ScalableTag<int16_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const hn::Repartition<uint8_t, decltype(d)> bytes;
    const size_t N = hn::Lanes(d);
    const auto weight = hn::Set(d, int16_t(uint16_t(fy)));
    if (count >= 2 * N) {
        StoreRow(bytes, to, count, streaming, [&](size_t x) {
            return hn::Combine(bytes, WeighRowsVector<kHighWeight>(d, r0, r1, x + N, weight),
                               WeighRowsVector<kHighWeight>(d, r0, r1, x, weight));
        });
        return;
    }
    size_t t = 0;
    for (; t + N <= count; t += N)
        hn::StoreU(WeighRowsVector<kHighWeight>(d, r0, r1, t, weight), d8, to + t);
    if (t < count)
        hn::StoreU(WeighRowsVector<kHighWeight>(d, r0, r1, count - N, weight), d8, to + count - N);
}
#endif

// Between the rows, a whole vector of new bytes (two vectors of halves) at
// a time by StoreRow, past the caches when streaming; a stretch shorter than
// that a vector of halves at a time, the last one placed to end at the last
// byte (the bytes it repeats get the same values); one shorter still, and
// every one on a target without vectors, by the plain loop on the values put
// together again.
void WeighRowsKernel(const WeighedBytes& r0, const WeighedBytes& r1, int32_t fy,
                     uint8_t* HWY_RESTRICT to, size_t count, bool streaming) {
    size_t t = 0;
#if HWY_TARGET != HWY_SCALAR
    if (count >= hn::Lanes(hn::ScalableTag<int16_t>())) {
        if (fy >= 32768)
            WeighRowsVectors<true>(r0, r1, fy, to, count, streaming);
        else
            WeighRowsVectors<false>(r0, r1, fy, to, count, streaming);
        return;
    }
#else
    (void)streaming;
#endif
    for (; t < count; ++t)
        to[t] = InterpolateBetweenRows(int32_t(uint32_t(r0.high[t]) << 16 | r0.low[t]),
                                       int32_t(uint32_t(r1.high[t]) << 16 | r1.low[t]), fy);
}

// Two source rows weighed along and between at once, for a new row whose
// two source rows no other new row samples (a reduction to half or less):
// a vector of the plan's quads from each row, and the new bytes from them
// straight away; the bytes after the quads by the plain arithmetic. Each
// cache line of ahead0 and ahead1 (rows a later new row samples, or null)
// that the quads fall in is asked for. False, with nothing written, when
// the quads do not reach the last vector of the stretch.
bool WeighRowPairKernel(const uint8_t* HWY_RESTRICT row0, const uint8_t* HWY_RESTRICT row1,
                        const uint8_t* ahead0, const uint8_t* ahead1, const AlongRowPlan& plan,
                        int32_t fy, uint8_t* HWY_RESTRICT to) {
    size_t t = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int16_t> d16;
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const size_t N16 = hn::Lanes(d16);
    if (plan.quadWords + N16 < plan.count)
        return false;
    const auto lowByte = hn::Set(du16, 0xFF);
    const auto weight = hn::Set(d16, int16_t(uint16_t(fy)));
    uintptr_t asked0 = 0, asked1 = 0;
    const auto weighed = [&](const uint8_t* row, hn::Vec<decltype(d16)>& high,
                             hn::Vec<decltype(d16)>& low) {
        const auto pair = PairsOfQuads(du16, row, plan, t);
        WeighedHalves(d16, hn::BitCast(d16, hn::And(pair, lowByte)),
                      hn::BitCast(d16, hn::ShiftRight<8>(pair)), plan, t, high, low);
    };
    for (; t + N16 <= plan.quadWords; t += N16) {
        const uint32_t last = plan.quadBase[(t + N16) / 4 - 1] + 15;
        if (ahead0 != nullptr)
            AskAhead(ahead0, last, asked0);
        if (ahead1 != nullptr)
            AskAhead(ahead1, last, asked1);
        hn::Vec<decltype(d16)> h0, l0, h1, l1;
        weighed(row0, h0, l0);
        weighed(row1, h1, l1);
        hn::StoreU(fy >= 32768 ? BetweenRowsVector<true>(d16, h0, l0, h1, l1, weight)
                               : BetweenRowsVector<false>(d16, h0, l0, h1, l1, weight),
                   d8, to + t);
    }
#else
    (void)ahead0, (void)ahead1;
#endif
    const uint32_t right = plan.right;
    for (; t < plan.count; ++t) {
        const uint8_t* at0 = row0 + plan.from[t];
        const uint8_t* at1 = row1 + plan.from[t];
        to[t] =
            InterpolateBetweenRows(InterpolateAlongRow(at0[0], at0[right], plan.fraction[t]),
                                   InterpolateAlongRow(at1[0], at1[right], plan.fraction[t]), fy);
    }
    return true;
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_RESAMPLE_KERNELS_INL_H_
