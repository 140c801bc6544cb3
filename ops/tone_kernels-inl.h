// The tonal kernels: Negative, Brightness, the 256-entry table of
// Contrast and the gray of three-byte pixels.
//
// Included once for every target by ops/pixel_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
#if defined(MIRVALEN_OPS_TONE_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_TONE_KERNELS_INL_H_
#undef MIRVALEN_OPS_TONE_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_TONE_KERNELS_INL_H_
#endif

#include <hwy/highway.h>

#include "ops/shared_kernels-inl.h"

#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void InvertKernel(uint8_t* bytes, size_t n) {
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    const auto all = hn::Set(d, 255);
    size_t i = 0;
    for (const size_t head = HeadToAlign(bytes, N, n); i < head; ++i)
        bytes[i] = uint8_t(255 - bytes[i]);
    i = ReplaceVectors(d, bytes, i, n, [&](auto v) { return hn::Sub(all, v); });
    for (; i < n; ++i)
        bytes[i] = uint8_t(255 - bytes[i]);
}

void AddClampedKernel(uint8_t* bytes, size_t n, int16_t amount) {
    // b + amount for b in 0..255: at or above 255 everywhere, or at or below
    // 0 everywhere, the amount gives one value; otherwise it is a byte's
    // saturating addition or subtraction.
    if (n == 0)
        return;
    if (amount >= 255 || amount <= -255) {
        std::memset(bytes, amount > 0 ? 255 : 0, n);
        return;
    }
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    const auto step = hn::Set(d, uint8_t(amount < 0 ? -amount : amount));
    size_t i = 0;
    for (const size_t head = HeadToAlign(bytes, N, n); i < head; ++i)
        bytes[i] = ClampToByte(int32_t(bytes[i]) + amount);
    if (amount >= 0)
        i = ReplaceVectors(d, bytes, i, n, [&](auto v) { return hn::SaturatedAdd(v, step); });
    else
        i = ReplaceVectors(d, bytes, i, n, [&](auto v) { return hn::SaturatedSub(v, step); });
    for (; i < n; ++i)
        bytes[i] = ClampToByte(int32_t(bytes[i]) + amount);
}

// A table look-up has no vector form for a 256-entry table on most of the
// targets: eight bytes are read as one word and written as one word, so the
// loop costs one load and one store per eight look-ups. From byte i on;
// returns where it stopped (fewer than eight bytes before n).
inline size_t MapByWords(uint8_t* bytes, size_t i, size_t n, const uint8_t* table) {
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        uint64_t out = 0;
        for (int k = 0; k < 8; ++k)
            out |= uint64_t(table[(w >> (8 * k)) & 0xFF]) << (8 * k);
        std::memcpy(bytes + i, &out, 8);
    }
    return i;
}

#if HWY_TARGET == HWY_AVX3_DL
// With AVX-512 byte permutes the table is four registers: two two-register
// permutes look up the lower and the upper half by the low seven bits, and
// the top bit chooses between them. Highway has no such look-up, so this
// helper is written in intrinsics for this target alone; every other
// target runs its twin MapByWords, and the tests hold both to the same
// reference. The bytes before the first 64-byte boundary one by one, then
// 64 at a time; returns where it stopped (fewer than 64 bytes before n).
inline size_t MapByPermutes(uint8_t* bytes, size_t n, const uint8_t* table) {
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    size_t i = 0;
    for (const size_t head = HeadToAlign(bytes, 64, n); i < head; ++i)
        bytes[i] = table[bytes[i]];
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(bytes + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i upper = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_storeu_si512(bytes + i,
                            _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
    }
    return i;
}
#endif

// A table that gives every byte itself (Grayscale of a picture whose
// palette is the gray ramp) leaves the bytes as they are: they are not
// read or written.
inline bool IsIdentityTable(const uint8_t* table) {
    for (int v = 0; v < 256; ++v)
        if (table[v] != v)
            return false;
    return true;
}

void MapKernel(uint8_t* bytes, size_t n, const uint8_t* table) {
    if (IsIdentityTable(table))
        return;
    size_t i = 0;
#if HWY_TARGET == HWY_AVX3_DL
    i = MapByPermutes(bytes, n, table);
#endif
    i = MapByWords(bytes, i, n, table);
    for (; i < n; ++i)
        bytes[i] = table[bytes[i]];
}

// The contrast arithmetic in 16-bit lanes, exactly: with x = b - 128 and
// |slope| = high * 65536 + low (high at most 128), |x * slope| div 65536 is
// |x| * high + (|x| * low) div 65536, at most 16511, and takes the sign of
// x * slope; 128 plus that fits the lane, and the saturating narrowing to a
// byte is the clamp.
template <class D16>
HWY_INLINE hn::Vec<D16> ScaledAboutMiddle(D16 d16, hn::Vec<D16> b, hn::Vec<D16> high,
                                          hn::Vec<D16> low, hn::Vec<D16> slopeSign) {
    const hn::RebindToUnsigned<D16> du16;
    const auto middle = hn::Set(d16, 128);
    const auto x = hn::Sub(b, middle);
    const auto a = hn::Abs(x);
    const auto q =
        hn::Add(hn::Mul(a, high),
                hn::BitCast(d16, hn::MulHigh(hn::BitCast(du16, a), hn::BitCast(du16, low))));
    // -1 where the product is negative: q then becomes -q.
    const auto negative = hn::Xor(hn::ShiftRight<15>(x), slopeSign);
    return hn::Add(middle, hn::Sub(hn::Xor(q, negative), negative));
}

void ScaleAboutMiddleKernel(uint8_t* bytes, size_t n, int32_t slope) {
    const int32_t magnitude = slope < 0 ? -slope : slope;
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint8_t> d8;
    const hn::Half<decltype(d8)> half;
    const hn::Rebind<int16_t, decltype(half)> d16;
    const auto high = hn::Set(d16, int16_t(magnitude >> 16));
    const auto low = hn::Set(d16, int16_t(uint16_t(magnitude & 0xFFFF)));
    const auto slopeSign = hn::Set(d16, int16_t(slope < 0 ? -1 : 0));
    const auto scale = [&](auto v) {
        const auto lower = hn::PromoteTo(d16, hn::LowerHalf(half, v));
        const auto upper = hn::PromoteTo(d16, hn::UpperHalf(half, v));
        return hn::Combine(d8,
                           hn::DemoteTo(half, ScaledAboutMiddle(d16, upper, high, low, slopeSign)),
                           hn::DemoteTo(half, ScaledAboutMiddle(d16, lower, high, low, slopeSign)));
    };
    const size_t N = hn::Lanes(d8);
    for (const size_t head = HeadToAlign(bytes, N, n); i < head; ++i)
        bytes[i] = ScaledByteAboutMiddle(bytes[i], slope);
    i = ReplaceVectors(d8, bytes, i, n, scale);
#endif
    (void)magnitude;
    for (; i < n; ++i)
        bytes[i] = ScaledByteAboutMiddle(bytes[i], slope);
}

// The sum of three bytes is at most 765; for such n, (n * 21846) >> 16 is
// n div 3 (21846 exceeds 65536 / 3 by 2/3, too little to carry the quotient
// of any n <= 765 past the next integer).
#define DIVIDE_BY_THREE_MULTIPLIER 21846

void GrayKernel(const uint8_t* from, uint8_t* to, size_t pixels) {
    const hn::ScalableTag<int16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const size_t N = hn::Lanes(d16);
    const auto third = hn::Set(d16, DIVIDE_BY_THREE_MULTIPLIER);
    size_t c = 0;
    for (; c + N <= pixels; c += N) {
        hn::Vec<decltype(d8)> b, g, r;
        hn::LoadInterleaved3(d8, from + 3 * c, b, g, r);
        const auto sum =
            hn::Add(hn::Add(hn::PromoteTo(d16, b), hn::PromoteTo(d16, g)), hn::PromoteTo(d16, r));
        hn::StoreU(hn::DemoteTo(d8, hn::MulHigh(sum, third)), d8, to + c);
    }
    for (; c < pixels; ++c)
        to[c] = uint8_t((int32_t(from[3 * c]) + from[3 * c + 1] + from[3 * c + 2]) / 3);
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_TONE_KERNELS_INL_H_
