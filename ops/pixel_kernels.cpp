// The pixel kernels, compiled once per processor generation.
//
// This file is read several times: Highway's foreach_target includes it
// again for each target, with the code between HWY_BEFORE_NAMESPACE and
// HWY_AFTER_NAMESPACE compiled for that target's instructions (the plain
// loops there are vectorised for it too); the dispatch tables and the
// public entries are compiled once (HWY_ONCE).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/pixel_kernels.cpp"
// The processors with AVX-512 byte permutes (VBMI) get a target of their
// own: a table look-up of 64 bytes then costs three instructions.
#define HWY_WANT_AVX3_DL
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "ops/exact_division.h"
#include "ops/pixel_kernels.h"
#include "ops/rotate.h"

#include <algorithm>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

inline uint8_t ClampToByte(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The bytes before the first address of the run that is a multiple of
// align, at most n. Blocks start where the host allocator put them, which
// is rarely on a vector boundary; in-place passes take these bytes one by
// one, so that the vectors after them never straddle two cache lines.
inline size_t HeadToAlign(const uint8_t* p, size_t align, size_t n) {
    const size_t head = (align - reinterpret_cast<uintptr_t>(p) % align) % align;
    return head < n ? head : n;
}

// Stores a row of n >= Lanes(d) bytes whose vector at x is make(x). The last
// vector is placed to end at the row's end, overlapping the one before, so
// the row needs no bytes done one by one; make must give the same bytes for
// the same x. After the first vector the stores are aligned; streaming, they
// go past the caches (non-temporal stores).
template <class D, class Make>
HWY_INLINE void StoreRow(D d, uint8_t* target, size_t n, bool streaming, const Make& make) {
    const size_t N = hn::Lanes(d);
    hn::StoreU(make(size_t(0)), d, target);
    size_t x = N - reinterpret_cast<uintptr_t>(target) % N;
    if (streaming) {
        for (; x + N <= n; x += N)
            hn::Stream(make(x), d, target + x);
    } else {
        for (; x + N <= n; x += N)
            hn::Store(make(x), d, target + x);
    }
    if (x < n)
        hn::StoreU(make(n - N), d, target + n - N);
}

// How far ahead of the vectors being replaced their bytes are asked for.
// The processor's own prefetching of a run it walks through stays a short
// way ahead; a large picture coming from the outer caches or memory then
// waits on most lines. Asking 16 KB ahead keeps enough lines on their way
// (Negative of 16 MB in place a fifth to a third faster on one thread; no
// change on all cores).
constexpr size_t kPrefetchAhead = 16384;

// Replaces the aligned vectors of bytes from i on by op(vector) while a
// whole vector remains, and returns where it stopped. Four vectors are
// loaded before the first of them is stored, so that a picture held in the
// caches has four reads in flight where one vector at a time would wait for
// each (Negative a fifth to a quarter faster on the demonstration's
// pictures). While the run goes on for kPrefetchAhead bytes more, each
// line that far ahead is asked for; nothing is asked for past the run.
template <class D, class Op>
HWY_INLINE size_t ReplaceVectors(D d, uint8_t* HWY_RESTRICT bytes, size_t i, size_t n,
                                 const Op& op) {
    const size_t N = hn::Lanes(d);
    const auto replaceFour = [&](size_t at) {
        const auto v0 = hn::Load(d, bytes + at);
        const auto v1 = hn::Load(d, bytes + at + N);
        const auto v2 = hn::Load(d, bytes + at + 2 * N);
        const auto v3 = hn::Load(d, bytes + at + 3 * N);
        hn::Store(op(v0), d, bytes + at);
        hn::Store(op(v1), d, bytes + at + N);
        hn::Store(op(v2), d, bytes + at + 2 * N);
        hn::Store(op(v3), d, bytes + at + 3 * N);
    };
    for (; i + 4 * N + kPrefetchAhead <= n; i += 4 * N) {
        for (size_t line = 0; line < 4 * N; line += 64)
            hwy::Prefetch(bytes + i + kPrefetchAhead + line);
        replaceFour(i);
    }
    for (; i + 4 * N <= n; i += 4 * N)
        replaceFour(i);
    for (; i + N <= n; i += N)
        hn::Store(op(hn::Load(d, bytes + i)), d, bytes + i);
    return i;
}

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
// loop costs one load and one store per eight look-ups. With AVX-512 byte
// permutes the table is four registers: two two-register permutes look up
// the lower and the upper half by the low seven bits, and the top bit
// chooses between them. Highway has no such look-up, so these few lines are
// written for that target alone.
void MapKernel(uint8_t* bytes, size_t n, const uint8_t* table) {
    size_t i = 0;
#if HWY_TARGET == HWY_AVX3_DL
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    for (const size_t head = HeadToAlign(bytes, 64, n); i < head; ++i)
        bytes[i] = table[bytes[i]];
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(bytes + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i upper = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_storeu_si512(bytes + i,
                            _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        uint64_t out = 0;
        for (int k = 0; k < 8; ++k)
            out |= uint64_t(table[(w >> (8 * k)) & 0xFF]) << (8 * k);
        std::memcpy(bytes + i, &out, 8);
    }
    for (; i < n; ++i)
        bytes[i] = table[bytes[i]];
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

// Three-byte pixels. wide: with AVX-512 byte permutes, 21 pixels from each
// end at a time, 63 bytes read under a mask, reversed by one permute and
// stored under the mask (Highway has no permute across a whole vector of
// bytes, so these lines are written for that target alone). Measured on
// 4096-pixel rows, this reverses a row's halves in three quarters of the
// time of the shuffles below, but exchanges two rows in over twice theirs,
// so only the reversal within a row asks for it. Then, on targets with byte
// shuffles, sixteen pixels from each end at a time: each output vector of
// the reversed 48 bytes is the union of three shuffles of the input
// vectors. Then one pixel at a time.
void SwapReversedTriples(uint8_t* __restrict a, uint8_t* __restrict b, size_t n, bool wide) {
    size_t c = 0;
#if HWY_TARGET == HWY_AVX3_DL
    const __m512i reversal = _mm512_load_si512(kWideTripleReversal.index);
    const __mmask64 bytes = (__mmask64(1) << 63) - 1;
    for (; wide && c + 21 <= n; c += 21) {
        uint8_t* p = a + 3 * c;
        uint8_t* q = b + 3 * (n - 21 - c);
        const __m512i left = _mm512_maskz_loadu_epi8(bytes, p);
        const __m512i right = _mm512_maskz_loadu_epi8(bytes, q);
        _mm512_mask_storeu_epi8(p, bytes, _mm512_permutexvar_epi8(reversal, right));
        _mm512_mask_storeu_epi8(q, bytes, _mm512_permutexvar_epi8(reversal, left));
    }
#else
    (void)wide;
#endif
#if HWY_TARGET != HWY_SCALAR
    const hn::Full128<uint8_t> d;
    using V = hn::Vec<decltype(d)>;
    auto reverse = [&](const V in[3], V out[3]) {
        for (int v = 0; v < 3; ++v) {
            V sum = hn::Zero(d);
            for (int u = 0; u < 3; ++u)
                sum = hn::Or(
                    sum, hn::TableLookupBytesOr0(in[u], hn::Load(d, kTripleReversal.index[v][u])));
            out[v] = sum;
        }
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

// In tiles of 32 old rows: within a tile the copy goes column by column, so
// that each new row takes a run of 32 pixels, whole cache lines, while the
// tile's old rows stay cached for the next columns even where the row
// strides are multiples of 4 KB and meet in the same cache sets.
#define TURN_TILE_ROWS 32

// Transposes the 8 x 8 bytes of eight words (byte k of word j is element
// (j, k)) by exchanging the off-diagonal halves, then quarters, then single
// bytes.
inline void TransposeBytes8x8(uint64_t m[8]) {
    for (int j = 0; j < 4; ++j) {
        const uint64_t t = ((m[j] >> 32) ^ m[j + 4]) & 0x00000000FFFFFFFFull;
        m[j] ^= t << 32;
        m[j + 4] ^= t;
    }
    for (int j : {0, 1, 4, 5}) {
        const uint64_t t = ((m[j] >> 16) ^ m[j + 2]) & 0x0000FFFF0000FFFFull;
        m[j] ^= t << 16;
        m[j + 2] ^= t;
    }
    for (int j = 0; j < 8; j += 2) {
        const uint64_t t = ((m[j] >> 8) ^ m[j + 1]) & 0x00FF00FF00FF00FFull;
        m[j] ^= t << 8;
        m[j + 1] ^= t;
    }
}

// One-byte pixels: blocks of 8 old rows by 8 columns are read as eight
// words, transposed in registers and written as eight words, one to each of
// eight new rows (byte-reversed when the new columns run backwards); the
// rows and columns left over are copied one by one.
void TurnBytes(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns, uint8_t* to,
               ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
    const size_t rows8 = rows & ~size_t(7);
    const size_t columns8 = columns & ~size_t(7);
    for (size_t r0 = 0; r0 < rows8; r0 += TURN_TILE_ROWS) {
        const size_t r1 = std::min(rows8, r0 + TURN_TILE_ROWS);
        for (size_t c = 0; c < columns8; c += 8) {
            for (size_t r = r0; r < r1; r += 8) {
                uint64_t m[8];
                for (size_t j = 0; j < 8; ++j)
                    std::memcpy(&m[j], from + ptrdiff_t(r + j) * stride + c, 8);
                TransposeBytes8x8(m);
                for (size_t k = 0; k < 8; ++k) {
                    uint8_t* row = to + ptrdiff_t(c + k) * turnedStep;
                    if (pixelStep > 0) {
                        std::memcpy(row + r, &m[k], 8);
                    } else {
                        const uint64_t v = __builtin_bswap64(m[k]);
                        std::memcpy(row - ptrdiff_t(r + 7), &v, 8);
                    }
                }
            }
        }
    }
    auto copy = [&](size_t r, size_t c) {
        to[ptrdiff_t(c) * turnedStep + ptrdiff_t(r) * pixelStep] = from[ptrdiff_t(r) * stride + c];
    };
    for (size_t r = 0; r < rows8; ++r)
        for (size_t c = columns8; c < columns; ++c)
            copy(r, c);
    for (size_t r = rows8; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c)
            copy(r, c);
}

// Three-byte pixels: four old rows at a time, whose pixels of one column are
// twelve consecutive bytes of a new row; blocks of four columns go through
// a transpose in vector registers, the columns left over are gathered into
// two words and stored at once (in reverse order when the new columns run
// backwards). Such a pixel is read as four bytes where its row has a further
// pixel, three otherwise.
inline uint64_t LoadPixel(const uint8_t* p, bool further) {
    if (further) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v & 0xFFFFFFu;
    }
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
}

#if HWY_TARGET != HWY_SCALAR
// Twelve bytes of four three-byte pixels as four 32-bit lanes and back.
alignas(16) constexpr uint8_t kWidenTriples[16] = {0, 1, 2, 0x80, 3, 4,  5,  0x80,
                                                   6, 7, 8, 0x80, 9, 10, 11, 0x80};
alignas(16) constexpr uint8_t kNarrowTriples[16] = {0,  1,  2,  4,  5,    6,    8,    9,
                                                    10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};

// Four old rows by four columns: each row's four pixels widened to 32-bit
// lanes, the 4 x 4 lanes transposed by interleaving, and each column's four
// pixels narrowed again to the twelve bytes of its new row (their order
// reversed when the new columns run backwards). Every row must have 16
// bytes from its first pixel on.
HWY_INLINE void TurnTriplesBlock(const uint8_t* p, ptrdiff_t stride, uint8_t* const at[4],
                                 bool backwards) {
    const hn::Full128<uint8_t> d8;
    const hn::Full128<uint32_t> d32;
    const hn::Full128<uint64_t> d64;
    const auto widen = hn::Load(d8, kWidenTriples);
    const auto narrow = hn::Load(d8, kNarrowTriples);
    hn::Vec<decltype(d32)> row[4];
    for (int j = 0; j < 4; ++j)
        row[j] = hn::BitCast(d32, hn::TableLookupBytesOr0(hn::LoadU(d8, p + j * stride), widen));
    const auto a = hn::BitCast(d64, hn::InterleaveLower(d32, row[0], row[1]));
    const auto b = hn::BitCast(d64, hn::InterleaveLower(d32, row[2], row[3]));
    const auto c = hn::BitCast(d64, hn::InterleaveUpper(d32, row[0], row[1]));
    const auto e = hn::BitCast(d64, hn::InterleaveUpper(d32, row[2], row[3]));
    const hn::Vec<decltype(d64)> column[4] = {
        hn::InterleaveLower(d64, a, b), hn::InterleaveUpper(d64, a, b),
        hn::InterleaveLower(d64, c, e), hn::InterleaveUpper(d64, c, e)};
    for (int k = 0; k < 4; ++k) {
        auto pixels = hn::BitCast(d32, column[k]);
        if (backwards)
            pixels = hn::Reverse(d32, pixels);
        const auto bytes = hn::TableLookupBytesOr0(hn::BitCast(d8, pixels), narrow);
        const uint64_t low = hn::GetLane(hn::BitCast(d64, bytes));
        const uint32_t high = hn::GetLane(hn::ShiftRightLanes<2>(d32, hn::BitCast(d32, bytes)));
        std::memcpy(at[k], &low, 8);
        std::memcpy(at[k] + 8, &high, 4);
    }
}
#endif

void TurnTriples(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns, uint8_t* to,
                 ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
    const size_t rows4 = rows & ~size_t(3);
    for (size_t r0 = 0; r0 < rows4; r0 += TURN_TILE_ROWS) {
        const size_t r1 = std::min(rows4, r0 + TURN_TILE_ROWS);
        size_t c = 0;
#if HWY_TARGET != HWY_SCALAR
        // Blocks of four columns while the rows have 16 bytes from the
        // block's first pixel on.
        for (; c + 6 <= columns; c += 4) {
            for (size_t i = 0; i < r1 - r0; i += 4) {
                const size_t r = pixelStep > 0 ? r0 + i : r1 - 4 - i;
                uint8_t* at[4];
                for (size_t k = 0; k < 4; ++k) {
                    uint8_t* row = to + ptrdiff_t(c + k) * turnedStep;
                    at[k] = pixelStep > 0 ? row + 3 * r : row - 3 * ptrdiff_t(r + 3);
                }
                TurnTriplesBlock(from + ptrdiff_t(r) * stride + 3 * c, stride, at, pixelStep < 0);
            }
        }
#endif
        for (; c < columns; ++c) {
            const bool further = c + 1 < columns;
            uint8_t* row = to + ptrdiff_t(c) * turnedStep;
            // The new row is written in address order: old rows upwards when
            // the new columns run forwards, downwards when they run back.
            for (size_t i = 0; i < r1 - r0; i += 4) {
                const size_t r = pixelStep > 0 ? r0 + i : r1 - 4 - i;
                const uint8_t* p = from + ptrdiff_t(r) * stride + 3 * c;
                uint64_t q[4];
                for (size_t j = 0; j < 4; ++j)
                    q[j] = LoadPixel(p + ptrdiff_t(j) * stride, further);
                if (pixelStep < 0) {
                    std::swap(q[0], q[3]);
                    std::swap(q[1], q[2]);
                }
                const uint64_t low = q[0] | q[1] << 24 | q[2] << 48;
                const uint32_t high = uint32_t(q[2] >> 16 | q[3] << 8);
                uint8_t* at = pixelStep > 0 ? row + 3 * r : row - 3 * ptrdiff_t(r + 3);
                std::memcpy(at, &low, 8);
                std::memcpy(at + 8, &high, 4);
            }
        }
    }
    for (size_t r = rows4; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c)
            std::memcpy(to + ptrdiff_t(c) * turnedStep + ptrdiff_t(r) * pixelStep,
                        from + ptrdiff_t(r) * stride + 3 * c, 3);
}

void TurnPixelsKernel(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                      uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep, size_t bpp) {
    if (bpp == 1)
        TurnBytes(from, stride, rows, columns, to, turnedStep, pixelStep);
    else
        TurnTriples(from, stride, rows, columns, to, turnedStep, pixelStep);
}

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

#if HWY_ONCE

HWY_EXPORT(InvertKernel);
HWY_EXPORT(AddClampedKernel);
HWY_EXPORT(MapKernel);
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
                      size_t count) {
    HWY_DYNAMIC_DISPATCH(WeighRowsKernel)(r0, r1, fy, to, count);
}

bool TakeBytes(const uint8_t* row, const AlongRowPlan& plan, uint8_t* to) {
    return HWY_DYNAMIC_DISPATCH(TakeBytesKernel)(row, plan, to);
}

void PlanAlongRow(AlongRowPlan& plan, uint32_t rowBytes) {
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
