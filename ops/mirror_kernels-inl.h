// The mirror and half-turn kernels: exchanging rows, and reversing the
// pixels of a row or of two rows against each other.
//
// Included once for every target by ops/pixel_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
#if defined(MIRVALEN_OPS_MIRROR_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_MIRROR_KERNELS_INL_H_
#undef MIRVALEN_OPS_MIRROR_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_MIRROR_KERNELS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Exchanges whole vectors of a and b from i on while a whole one is left.
template <class D> HWY_INLINE void SwapVectors(D d, uint8_t* a, uint8_t* b, size_t& i, size_t n) {
    const size_t N = hn::Lanes(d);
    for (; i + N <= n; i += N) {
        const auto x = hn::LoadU(d, a + i);
        const auto y = hn::LoadU(d, b + i);
        hn::StoreU(y, d, a + i);
        hn::StoreU(x, d, b + i);
    }
}

// Whole vectors, then what is left in vectors of 16 bytes, then byte by
// byte: a short row (a small picture's) is done without a long run of
// single bytes at either end.
void SwapKernel(uint8_t* a, uint8_t* b, size_t n) {
    size_t i = 0;
    SwapVectors(hn::ScalableTag<uint8_t>(), a, b, i, n);
    SwapVectors(hn::CappedTag<uint8_t, 16>(), a, b, i, n);
    for (; i < n; ++i) {
        const uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// One-byte pixels: a plain loop over two runs that cannot overlap, which the
// compilers vectorise with a byte shuffle.
void SwapReversedBytes(uint8_t* __restrict a, uint8_t* __restrict b, size_t n) {
    uint8_t* __restrict last = b + n - 1;
    for (size_t c = 0; c < n; ++c) {
        const uint8_t t = a[c];
        a[c] = last[-ptrdiff_t(c)];
        last[-ptrdiff_t(c)] = t;
    }
}

// Where byte i of the output vector v of sixteen reversed three-byte pixels
// (48 bytes, three vectors) comes from in input vector u: its index there,
// or 0x80 (a zero) when it comes from another.
struct TripleReversal {
    alignas(16) uint8_t index[3][3][16];
};

constexpr TripleReversal MakeTripleReversal() {
    TripleReversal t{};
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 3; ++u)
            for (int i = 0; i < 16; ++i) {
                const int o = 16 * v + i;
                const int from = 3 * (15 - o / 3) + o % 3;
                t.index[v][u][i] = uint8_t(from / 16 == u ? from % 16 : 0x80);
            }
    return t;
}

constexpr TripleReversal kTripleReversal = MakeTripleReversal();

// Whether output vector v takes no byte of input vector u.
constexpr bool TakesNothing(int v, int u) {
    for (int i = 0; i < 16; ++i)
        if (kTripleReversal.index[v][u][i] != 0x80)
            return false;
    return true;
}
static_assert(TakesNothing(0, 0) && TakesNothing(2, 2),
              "the shuffles below leave out only input vectors that give nothing");

#if HWY_TARGET == HWY_AVX3_DL
// Where byte o of 21 reversed three-byte pixels (63 bytes of a 64-byte
// vector) comes from in the 63 bytes read; the last byte is not stored.
struct WideTripleReversal {
    alignas(64) uint8_t index[64];
};

constexpr WideTripleReversal MakeWideTripleReversal() {
    WideTripleReversal t{};
    for (int o = 0; o < 63; ++o)
        t.index[o] = uint8_t(3 * (20 - o / 3) + o % 3);
    t.index[63] = 63;
    return t;
}

constexpr WideTripleReversal kWideTripleReversal = MakeWideTripleReversal();
#endif

// The pixel exchanges of three-byte pixels below take pixel c of a and
// pixel n - 1 - c of b for the c from the one given on, and return where
// they stopped.

#if HWY_TARGET == HWY_AVX3_DL
// With AVX-512 byte permutes, 21 pixels from each end at a time: 63 bytes
// read under a mask, reversed by one permute and stored under the mask.
// Highway has no permute across a whole vector of bytes, so this helper is
// written in intrinsics for this target alone; every other target runs its
// twin ReverseTriplesByShuffles, and the tests hold both to the same
// reference. Measured on 4096-pixel rows, this reverses a row's halves in
// three quarters of the time of the shuffles, but exchanges two rows in over
// twice theirs, so only the reversal within a row asks for it.
inline size_t ReverseTriplesByPermutes(uint8_t* __restrict a, uint8_t* __restrict b, size_t n) {
    const __m512i reversal = _mm512_load_si512(kWideTripleReversal.index);
    const __mmask64 bytes = (__mmask64(1) << 63) - 1;
    size_t c = 0;
    for (; c + 21 <= n; c += 21) {
        uint8_t* p = a + 3 * c;
        uint8_t* q = b + 3 * (n - 21 - c);
        const __m512i left = _mm512_maskz_loadu_epi8(bytes, p);
        const __m512i right = _mm512_maskz_loadu_epi8(bytes, q);
        _mm512_mask_storeu_epi8(p, bytes, _mm512_permutexvar_epi8(reversal, right));
        _mm512_mask_storeu_epi8(q, bytes, _mm512_permutexvar_epi8(reversal, left));
    }
    return c;
}
#endif

#if HWY_TARGET != HWY_SCALAR
// On targets with byte shuffles, sixteen pixels from each end at a time.
// The reversed 48 bytes' first vector comes from input vectors 1 and 2, the
// middle one from all three, the last from input vectors 0 and 1
// (kTripleReversal's other indexes are all zeros): seven shuffles.
inline size_t ReverseTriplesByShuffles(uint8_t* __restrict a, uint8_t* __restrict b, size_t n,
                                       size_t c) {
    const hn::Full128<uint8_t> d;
    using V = hn::Vec<decltype(d)>;
    const auto from = [&](const V& in, int v, int u) {
        return hn::TableLookupBytesOr0(in, hn::Load(d, kTripleReversal.index[v][u]));
    };
    auto reverse = [&](const V in[3], V out[3]) {
        out[0] = hn::Or(from(in[1], 0, 1), from(in[2], 0, 2));
        out[1] = hn::Or(hn::Or(from(in[0], 1, 0), from(in[1], 1, 1)), from(in[2], 1, 2));
        out[2] = hn::Or(from(in[0], 2, 0), from(in[1], 2, 1));
    };
    for (; c + 16 <= n; c += 16) {
        uint8_t* p = a + 3 * c;
        uint8_t* q = b + 3 * (n - 16 - c);
        const V left[3] = {hn::LoadU(d, p), hn::LoadU(d, p + 16), hn::LoadU(d, p + 32)};
        const V right[3] = {hn::LoadU(d, q), hn::LoadU(d, q + 16), hn::LoadU(d, q + 32)};
        V toLeft[3], toRight[3];
        reverse(right, toLeft);
        reverse(left, toRight);
        for (int v = 0; v < 3; ++v) {
            hn::StoreU(toLeft[v], d, p + 16 * v);
            hn::StoreU(toRight[v], d, q + 16 * v);
        }
    }
    return c;
}
#endif

// Three-byte pixels: wide (the reversal within a row) by permutes where the
// target has them, then by shuffles, then one pixel at a time.
void SwapReversedTriples(uint8_t* __restrict a, uint8_t* __restrict b, size_t n, bool wide) {
    size_t c = 0;
#if HWY_TARGET == HWY_AVX3_DL
    if (wide)
        c = ReverseTriplesByPermutes(a, b, n);
#else
    (void)wide;
#endif
#if HWY_TARGET != HWY_SCALAR
    c = ReverseTriplesByShuffles(a, b, n, c);
#endif
    for (; c < n; ++c) {
        uint8_t* p = a + 3 * c;
        uint8_t* q = b + 3 * (n - 1 - c);
        const uint8_t t0 = p[0], t1 = p[1], t2 = p[2];
        p[0] = q[0];
        p[1] = q[1];
        p[2] = q[2];
        q[0] = t0;
        q[1] = t1;
        q[2] = t2;
    }
}

void SwapReversedKernel(uint8_t* a, uint8_t* b, size_t width, size_t bpp) {
    if (width == 0)
        return;
    if (bpp == 1)
        SwapReversedBytes(a, b, width);
    else
        SwapReversedTriples(a, b, width, false);
}

void ReverseRowKernel(uint8_t* row, size_t width, size_t bpp) {
    const size_t half = width / 2;
    if (half == 0)
        return;
    uint8_t* const last = row + (width - half) * bpp;
    if (bpp == 1)
        SwapReversedBytes(row, last, half);
    else
        SwapReversedTriples(row, last, half, true);
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_MIRROR_KERNELS_INL_H_
