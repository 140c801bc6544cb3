// The PCX reader's kernels, compiled once per processor generation.
//
// This file is read several times: Highway's foreach_target includes it
// again for each target, with the code between HWY_BEFORE_NAMESPACE and
// HWY_AFTER_NAMESPACE compiled for that target's instructions; the dispatch
// tables and the public entries are compiled once (HWY_ONCE).
//
// Token decoding. Photographs are mostly single bytes, and a byte of 0xC0 or
// more is written as a run of one: 0xC1 and the byte. Which bytes of a block
// of data (64 bytes, or one vector where a vector is longer than 32) are
// count bytes follows from the bytes alone, given that the first is the
// start of a token: a byte below 0xC0 is never a count, so the byte after it
// starts a token; in a stretch of bytes of 0xC0 or more that starts a token,
// the first, third, fifth ... are counts and the others their values. With
// the counts known, the block's bytes without their count bytes are packed
// once (a compress); the tokens of one byte each between two longer runs are
// then a piece of the packed bytes, copied a vector or two at once, and each
// longer run is filled where it stands. A photograph has several short runs
// in every vector, so a run costs a few instructions and no compress of its
// own.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/pcx_kernels.cpp"
#define HWY_WANT_AVX3_DL
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "image/pcx_kernels.h"

#include <array>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A vector of bytes, at most 64 so that its lanes fit the bits of a word.
using Bytes = hn::CappedTag<uint8_t, 64>;

// The positions 0 .. n - 1 of a vector; n is at most 64.
inline uint64_t LanesBelow(size_t n) {
    return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

// A word of lane bits as the bytes LoadMaskBits reads.
inline std::array<uint8_t, 8> MaskBytes(uint64_t bits) {
    std::array<uint8_t, 8> bytes;
    std::memcpy(bytes.data(), &bits, 8);
    return bytes;
}

template <class M> inline uint64_t BitsOf(Bytes d, M mask) {
    uint8_t bits[8] = {};
    hn::StoreMaskBits(d, mask, bits);
    uint64_t word;
    std::memcpy(&word, bits, 8);
    return word;
}

// The count bytes among the positions in high (bytes of 0xC0 or more), when
// position 0 starts a token: in each stretch of adjacent positions of high,
// those an even distance from the stretch's first.
inline uint64_t CountBytes(uint64_t high, uint64_t lanes) {
    const uint64_t even = 0x5555555555555555ull & lanes;
    const uint64_t firsts = high & ~(high << 1);
    // Adding each stretch's first bit clears the stretch: the stretches
    // whose first lies at an odd position are the bits that the sum clears.
    const uint64_t oddStretches = high & ~(high + (firsts & ~even));
    return (high & ~oddStretches & even) | (oddStretches & ~even);
}

#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_AVX3_DL
// For each eight-bit mask, the positions of its set bits in order, then
// zeros: a byte shuffle by this row gathers the bytes the mask keeps.
struct CompressIndices {
    alignas(8) uint8_t index[256][8];
};

constexpr CompressIndices MakeCompressIndices() {
    CompressIndices t{};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int i = 0; i < 8; ++i)
            if (mask & (1 << i))
                t.index[mask][k++] = uint8_t(i);
    }
    return t;
}

constexpr CompressIndices kCompressIndices = MakeCompressIndices();
#endif

#if HWY_TARGET != HWY_SCALAR
// Stores the bytes of the n bytes at from (n a multiple of 8 up to 64: a
// vector, or two) whose bits are set in keep, in order, at to, and returns
// how many. Up to n bytes are written at to. With byte compression in the
// processor (AVX-512 VBMI2, whose vector is the whole 64 bytes) the vector
// at once, in a register and stored whole (a compress straight to memory is
// slow on some processors); elsewhere eight bytes at a time by a shuffle
// from a table, since Highway's own compress of bytes there copies a 2 KB
// table onto the stack at every call.
HWY_INLINE size_t CompressBytes(Bytes d, const uint8_t* from, size_t n, uint64_t keep,
                                uint8_t* to) {
#if HWY_TARGET == HWY_AVX3_DL
    (void)n;
    hn::StoreU(hn::Compress(hn::LoadU(d, from), hn::LoadMaskBits(d, MaskBytes(keep).data())), d,
               to);
    return size_t(hwy::PopCount(keep));
#else
    (void)d;
    const hn::Full64<uint8_t> d8;
    size_t x = 0;
    for (size_t g = 0; g < n; g += 8) {
        const uint32_t bits = uint32_t(keep >> g) & 0xFF;
        const auto bytes = hn::LoadU(d8, from + g);
        hn::StoreU(hn::TableLookupBytes(bytes, hn::Load(d8, kCompressIndices.index[bits])), d8,
                   to + x);
        x += size_t(hwy::PopCount(bits));
    }
    return x;
#endif
}
#endif

size_t DecodeTokensKernel(const uint8_t* in, size_t available, uint8_t* out, size_t room,
                          size_t& produced) {
    size_t p = 0, x = 0;
#if HWY_TARGET != HWY_SCALAR
    const Bytes d;
    const size_t N = hn::Lanes(d);
    // A block of data is two vectors where they fit the 64 bits of a word:
    // the work of finding the tokens is done once for both.
    const size_t V = N <= 32 ? 2 : 1;
    const size_t B = N * V;
    const uint64_t lanes = LanesBelow(B);
    const uint64_t lastLane = uint64_t(1) << (B - 1);
    const auto runMark = hn::Set(d, uint8_t(0xC0));
    const auto runOfTwo = hn::Set(d, uint8_t(0xC2));
    // The block with the count byte of each run of two made a copy of its
    // value; the kept bytes of the block, and room to read a block from any
    // of them.
    alignas(64) uint8_t block[64];
    alignas(64) uint8_t packed[2 * 64] = {};
    // A block is read with the byte after it, the value of a count in its
    // last lane.
    while (available - p > B && room - x >= B) {
        uint64_t high = 0, longer = 0, two = 0;
        for (size_t k = 0; k < V; ++k) {
            const auto v = hn::LoadU(d, in + p + k * N);
            high |= BitsOf(d, hn::Eq(hn::And(v, runMark), runMark)) << (k * N);
            longer |= BitsOf(d, hn::Ne(hn::SaturatedSub(v, runOfTwo), hn::Zero(d))) << (k * N);
            two |= BitsOf(d, hn::Eq(v, runOfTwo)) << (k * N);
        }
        const uint64_t counts = CountBytes(high, lanes);
        // The positions decoded from this block, always a first part of it:
        // not a count in the last lane, whose byte is in the next block.
        const uint64_t taken = counts & lastLane ? lanes & ~lastLane : lanes;
        // Most runs in a photograph are of two bytes: the count byte stands
        // for the first of them, its value for the second, and neither needs
        // a run of its own.
        const uint64_t twos = counts & two & taken;
        const uint64_t kept = (taken & ~counts) | twos;
        uint64_t runs = counts & longer & taken;
        for (size_t k = 0; k < V; ++k) {
            const auto v = hn::LoadU(d, in + p + k * N);
            const auto after = hn::LoadU(d, in + p + k * N + 1);
            const auto copies = hn::LoadMaskBits(d, MaskBytes(twos >> (k * N)).data());
            hn::StoreU(hn::IfThenElse(copies, after, v), d, block + k * N);
        }
        CompressBytes(d, block, B, kept, packed);
        // Positions from `from` on are still to do, their kept bytes from
        // packed[next] on: up to the next longer run a piece of the packed
        // bytes, then the run's bytes.
        size_t from = 0, next = 0;
        bool full = false;
        for (;;) {
            const size_t until = runs != 0 ? size_t(hwy::Num0BitsBelowLS1Bit_Nonzero64(runs))
                                           : size_t(hwy::PopCount(taken));
            if (room - x < B) {
                full = true;
                break;
            }
            // The bytes past the piece's are written over by what follows.
            const size_t upto = size_t(hwy::PopCount(kept & LanesBelow(until)));
            hn::StoreU(hn::LoadU(d, packed + next), d, out + x);
            if (V == 2 && upto - next > N)
                hn::StoreU(hn::LoadU(d, packed + next + N), d, out + x + N);
            x += upto - next;
            from = until;
            if (runs == 0)
                break;
            const size_t count = size_t(in[p + from] - 0xC0);
            const uint8_t value = in[p + from + 1];
            if (count > room - x) {
                full = true;
                break;
            }
            if (count <= N && room - x >= N) {
                hn::StoreU(hn::Set(d, value), d, out + x);
            } else {
                std::memset(out + x, value, count);
            }
            x += count;
            from += 2;
            next = upto + 1; // past the run's value, which packed holds
            runs &= runs - 1;
        }
        p += from;
        if (full)
            break;
    }
#else
    (void)in, (void)available, (void)out, (void)room;
#endif
    produced = x;
    return p;
}

void WeaveKernel(const uint8_t* first, const uint8_t* second, const uint8_t* third, uint8_t* to,
                 size_t n) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    for (; i + N <= n; i += N)
        hn::StoreInterleaved3(hn::LoadU(d, first + i), hn::LoadU(d, second + i),
                              hn::LoadU(d, third + i), d, to + 3 * i);
#endif
    for (; i < n; ++i) {
        to[3 * i] = first[i];
        to[3 * i + 1] = second[i];
        to[3 * i + 2] = third[i];
    }
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

HWY_EXPORT(DecodeTokensKernel);
HWY_EXPORT(WeaveKernel);

size_t DecodePcxTokens(const uint8_t* in, size_t available, uint8_t* out, size_t room,
                       size_t& produced) {
    return HWY_DYNAMIC_DISPATCH(DecodeTokensKernel)(in, available, out, room, produced);
}

void WeavePlanes(const uint8_t* first, const uint8_t* second, const uint8_t* third, uint8_t* to,
                 size_t n) {
    HWY_DYNAMIC_DISPATCH(WeaveKernel)(first, second, third, to, n);
}

#endif
