// The free rotation kernels for one target: a stretch of a destination
// row sampled along a slanted line of the source.
//
// Included once for every target by ops/rotate_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
//
// A stretch whose positions all fit 32 bits is done a vector of pixels at a
// time: positions, inside tests and source offsets in 32-bit lanes, the
// source words fetched by gathers, the weighing in 32-bit lanes, and the
// results packed and stored a vector at a time. Any other stretch, and every
// stretch on a processor without vectors, takes the plain walk in 64 bits.
#if defined(MIRVALEN_OPS_ROTATE_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_ROTATE_KERNELS_INL_H_
#undef MIRVALEN_OPS_ROTATE_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_ROTATE_KERNELS_INL_H_
#endif

#include <hwy/highway.h>

#include "ops/rotate.h"
#include "ops/rotate_kernels.h"

#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The plain walk: every pixel's position in 64 bits, one pixel at a time.
// Below 0 is far above the sizes unsigned.
template <uint32_t BPP>
void NearestPixels(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X, int64_t Y,
                   int64_t stepX, int64_t stepY) {
    const uint64_t columns = uint64_t(s.width);
    const uint64_t rows = uint64_t(s.height);
    for (uint32_t j = 0; j < count; ++j, to += BPP, X += stepX, Y += stepY) {
        const int64_t sx = X / 65536 + s.hw;
        const int64_t sy = Y / 65536 + s.hh;
        if (uint64_t(sx) < columns && uint64_t(sy) < rows) {
            const uint8_t* from = s.bytes + uint64_t(sy) * s.stride + uint64_t(sx) * BPP;
            for (uint32_t k = 0; k < BPP; ++k)
                to[k] = from[k];
        } else {
            for (uint32_t k = 0; k < BPP; ++k)
                to[k] = 0;
        }
    }
}

// The positions already carry the centre: a position moved by whole pixels
// moves its integer part by as many and keeps its fraction.
template <uint32_t BPP>
void BilinearPixels(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X, int64_t Y,
                    int64_t stepX, int64_t stepY) {
    const uint64_t lastColumn = uint64_t(s.width - 2);
    const uint64_t lastRow = uint64_t(s.height - 2);
    for (uint32_t j = 0; j < count; ++j, to += BPP, X += stepX, Y += stepY) {
        const int64_t sx = X >> 16;
        const int64_t sy = Y >> 16;
        if (uint64_t(sx) <= lastColumn && uint64_t(sy) <= lastRow) {
            const uint8_t* at = s.bytes + uint64_t(sy) * s.stride + uint64_t(sx) * BPP;
            const int32_t fx = Fraction(int32_t(X));
            const int32_t fy = Fraction(int32_t(Y));
            for (uint32_t k = 0; k < BPP; ++k)
                to[k] = BilinearWeigh(at + k, BPP, s.stride, fx, fy);
        } else {
            for (uint32_t k = 0; k < BPP; ++k)
                to[k] = 0;
        }
    }
}

#if HWY_TARGET != HWY_SCALAR
using DI = hn::ScalableTag<int32_t>;
using VI = hn::Vec<DI>;

// Whether first + j * step lies in 32 bits for every j < count (count >= 1):
// the positions are linear in j, so the two ends decide.
inline bool Fits32Bits(int64_t first, int64_t step, uint32_t count) {
    const int64_t last = first + int64_t(count - 1) * step;
    return first >= INT32_MIN && first <= INT32_MAX && last >= INT32_MIN && last <= INT32_MAX;
}

// Whether every byte offset within the block fits a gather's signed 32-bit
// offsets; then so do the sizes and the centre, a row being at least as
// long as its pixels.
inline bool OffsetsFit32Bits(const RotationSource& s) {
    return uint64_t(s.stride) * uint64_t(s.height) <= uint64_t(INT32_MAX);
}

// The low 32 bits, as the lanes hold them.
inline int32_t Low32(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

// The positions of a vector of pixels, lane l at pixel j + l. They are
// worked out modulo 2^32 from the first one, which gives each the exact
// value wherever that fits 32 bits; lanes past the stretch may hold
// anything, and only go as far as the inside tests.
struct LanePositions {
    VI x, y;
    VI moveX, moveY; // a whole vector of pixels further

    LanePositions(DI di, int64_t X, int64_t Y, int64_t stepX, int64_t stepY) {
        const VI lane = hn::Iota(di, 0);
        const uint32_t n = uint32_t(hn::Lanes(di));
        x = hn::Set(di, Low32(X)) + lane * hn::Set(di, Low32(stepX));
        y = hn::Set(di, Low32(Y)) + lane * hn::Set(di, Low32(stepY));
        moveX = hn::Set(di, int32_t(uint32_t(uint64_t(stepX)) * n));
        moveY = hn::Set(di, int32_t(uint32_t(uint64_t(stepY)) * n));
    }
    void Advance() {
        x = x + moveX;
        y = y + moveY;
    }
};

// The words of pixels at the byte offsets, each fetched from the source by
// a 4-byte gather. A word that would reach past the block's last byte is
// fetched from the last four bytes and shifted into place, so no fetch
// leaves the block; the bytes beyond the pixel are left as they come.
HWY_INLINE VI PixelWords(DI di, const uint8_t* bytes, VI offset, VI lastWord) {
    const VI from = hn::Min(offset, lastWord);
    const VI word = hn::GatherOffset(di, reinterpret_cast<const int32_t*>(bytes), from);
    return word >> hn::ShiftLeft<3>(offset - from);
}

// Stores the pixels of one vector (lane l holds pixel j + l in its low bytes)
// at pixel j of a stretch of count. Full vectors go straight to the row:
// three-byte pixels are packed within each 16-byte block and the blocks'
// twelve bytes then moved together, and the vector's last bytes, past its
// pixels, are overwritten by the next vector. What would reach past the
// stretch goes through a buffer, so only the stretch's bytes are written.
template <uint32_t BPP> class PixelStore {
  public:
    explicit PixelStore(DI di) {
        alignas(64) int32_t index[64];
        const size_t n = hn::Lanes(di);
        for (size_t l = 0; l < n; ++l)
            index[l] = int32_t(l < 3 * n / 4 ? (l / 3) * 4 + l % 3 : l);
        blocks_ = hn::SetTableIndices(di, index);
        narrow_ = hn::LoadDup128(d8_, kNarrowTriples);
    }

    HWY_INLINE void Store(DI di, VI pixels, uint8_t* to, uint32_t j, uint32_t count) const {
        const size_t n = hn::Lanes(di);
        if (BPP == 3) {
            const auto packed = hn::TableLookupLanes(
                hn::BitCast(di, hn::TableLookupBytesOr0(hn::BitCast(d8_, pixels), narrow_)),
                blocks_);
            if (3 * size_t(j) + 4 * n <= 3 * size_t(count)) {
                hn::StoreU(hn::BitCast(d8_, packed), d8_, to + 3 * size_t(j));
            } else {
                alignas(64) uint8_t buffer[256];
                hn::Store(hn::BitCast(d8_, packed), d8_, buffer);
                std::memcpy(to + 3 * size_t(j), buffer, 3 * std::min<size_t>(n, count - j));
            }
        } else {
            const hn::Rebind<uint8_t, DI> dn;
            const auto bytes = hn::DemoteTo(dn, pixels & hn::Set(di, 0xFF));
            if (size_t(j) + n <= count) {
                hn::StoreU(bytes, dn, to + j);
            } else {
                alignas(64) uint8_t buffer[64];
                hn::Store(bytes, dn, buffer);
                std::memcpy(to + j, buffer, count - j);
            }
        }
    }

  private:
    // The three bytes of each 32-bit lane of a 16-byte block, packed at its
    // start.
    alignas(16) static constexpr uint8_t kNarrowTriples[16] = {
        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
    hn::Repartition<uint8_t, DI> d8_;
    decltype(hn::SetTableIndices(DI(), static_cast<const int32_t*>(nullptr))) blocks_;
    hn::Vec<hn::Repartition<uint8_t, DI>> narrow_;
};

template <uint32_t BPP>
void NearestVectors(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X, int64_t Y,
                    int64_t stepX, int64_t stepY) {
    const DI di;
    const hn::RebindToUnsigned<DI> du;
    const uint32_t n = uint32_t(hn::Lanes(di));
    const PixelStore<BPP> store(di);
    const VI low16 = hn::Set(di, 0xFFFF);
    const VI hw = hn::Set(di, int32_t(s.hw));
    const VI hh = hn::Set(di, int32_t(s.hh));
    const auto columns = hn::Set(du, uint32_t(s.width));
    const auto rows = hn::Set(du, uint32_t(s.height));
    const VI stride = hn::Set(di, int32_t(s.stride));
    const VI lastWord = hn::Set(di, int32_t(s.stride * uint32_t(s.height) - 4));
    LanePositions p(di, X, Y, stepX, stepY);
    for (uint32_t j = 0; j < count; j += n, p.Advance()) {
        // Truncation toward zero: a negative position is raised by all but
        // one of a pixel before the arithmetic shift.
        const VI sx = hn::ShiftRight<16>(p.x + (hn::ShiftRight<31>(p.x) & low16)) + hw;
        const VI sy = hn::ShiftRight<16>(p.y + (hn::ShiftRight<31>(p.y) & low16)) + hh;
        const auto inside = hn::RebindMask(
            di, hn::And(hn::Lt(hn::BitCast(du, sx), columns), hn::Lt(hn::BitCast(du, sy), rows)));
        // The corners of a turned picture lie outside the source: a
        // vector of pixels all outside is 0 without fetching anything.
        if (hn::AllFalse(di, inside)) {
            store.Store(di, hn::Zero(di), to, j, count);
            continue;
        }
        const VI offset =
            hn::IfThenElseZero(inside, sy * stride + (BPP == 3 ? sx + hn::ShiftLeft<1>(sx) : sx));
        const VI pixels = hn::IfThenElseZero(inside, PixelWords(di, s.bytes, offset, lastWord));
        store.Store(di, pixels, to, j, count);
    }
}

// One channel of a vector of words: the byte at bit SHIFT.
template <int SHIFT> HWY_INLINE VI ByteAt(DI di, VI words) {
    return hn::ShiftRight<SHIFT>(words) & hn::Set(di, 0xFF);
}

// The eight bytes at each byte offset, fetched by 8-byte gathers: the first
// four of lane l in low[l], the last four in high[l].
HWY_INLINE void EightBytes(DI di, const uint8_t* bytes, VI offset, VI& low, VI& high) {
    const hn::Half<DI> dh;
    const hn::Repartition<int64_t, DI> dw;
    const int64_t* const base = reinterpret_cast<const int64_t*>(bytes);
    const VI first =
        hn::BitCast(di, hn::GatherOffset(dw, base, hn::PromoteTo(dw, hn::LowerHalf(dh, offset))));
    const VI second =
        hn::BitCast(di, hn::GatherOffset(dw, base, hn::PromoteTo(dw, hn::UpperHalf(dh, offset))));
    low = hn::ConcatEven(di, second, first);
    high = hn::ConcatOdd(di, second, first);
}

// BilinearWeigh in 32-bit lanes: the same steps, exactly (every value lies
// well within 32 bits).
HWY_INLINE VI Weigh(DI di, VI p00, VI p10, VI p01, VI p11, VI fx, VI fy) {
    const VI r0 = hn::ShiftLeft<16>(p00) - (p00 - p10) * fx;
    const VI r1 = hn::ShiftLeft<16>(p01) - (p01 - p11) * fx;
    const VI d = hn::ShiftRight<16>(r0 - r1);
    return hn::ShiftRight<16>(r0 - d * fy) & hn::Set(di, 0xFF);
}

// The positions carry the centre. The four pixels are fetched as words that
// stay inside the block: a base pixel is at most at the last column and row
// but one, so a word at its offset ends within its right neighbour or the
// row above; the neighbours come from words starting before them (shifted
// down), which end at the neighbour's last byte. Lanes outside fetch from
// offset 0, within the first two rows.
template <uint32_t BPP>
void BilinearVectors(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X, int64_t Y,
                     int64_t stepX, int64_t stepY) {
    const DI di;
    const hn::RebindToUnsigned<DI> du;
    const uint32_t n = uint32_t(hn::Lanes(di));
    const PixelStore<BPP> store(di);
    const VI low16 = hn::Set(di, 0xFFFF);
    const auto columns = hn::Set(du, uint32_t(s.width - 1));
    const auto rows = hn::Set(du, uint32_t(s.height - 1));
    const VI stride = hn::Set(di, int32_t(s.stride));
    const int32_t* const words = reinterpret_cast<const int32_t*>(s.bytes);
    LanePositions p(di, X, Y, stepX, stepY);
    for (uint32_t j = 0; j < count; j += n, p.Advance()) {
        const VI sx = hn::ShiftRight<16>(p.x);
        const VI sy = hn::ShiftRight<16>(p.y);
        const VI fx = p.x & low16;
        const VI fy = p.y & low16;
        const auto inside = hn::RebindMask(
            di, hn::And(hn::Lt(hn::BitCast(du, sx), columns), hn::Lt(hn::BitCast(du, sy), rows)));
        if (hn::AllFalse(di, inside)) {
            store.Store(di, hn::Zero(di), to, j, count);
            continue;
        }
        const VI offset =
            hn::IfThenElseZero(inside, sy * stride + (BPP == 3 ? sx + hn::ShiftLeft<1>(sx) : sx));
        VI pixels;
        if (BPP == 3) {
            // A pixel and its right neighbour are six bytes: one 8-byte
            // fetch for the lower pair, [B0 G0 R0 B1] [G1 R1 - -] as two
            // words, and one ending at the upper pair's last byte,
            // [- - B0 G0] [R0 B1 G1 R1]: half the gathers of four words.
            VI below0, below1, above0, above1;
            EightBytes(di, s.bytes, offset, below0, below1);
            EightBytes(di, s.bytes, offset + stride - hn::Set(di, 2), above0, above1);
            const VI c0 = Weigh(di, ByteAt<0>(di, below0), ByteAt<24>(di, below0),
                                ByteAt<16>(di, above0), ByteAt<8>(di, above1), fx, fy);
            const VI c1 = Weigh(di, ByteAt<8>(di, below0), ByteAt<0>(di, below1),
                                ByteAt<24>(di, above0), ByteAt<16>(di, above1), fx, fy);
            const VI c2 = Weigh(di, ByteAt<16>(di, below0), ByteAt<8>(di, below1),
                                ByteAt<0>(di, above1), ByteAt<24>(di, above1), fx, fy);
            pixels = c0 | hn::ShiftLeft<8>(c1) | hn::ShiftLeft<16>(c2);
        } else {
            const VI below = hn::GatherOffset(di, words, offset);
            const VI above =
                hn::ShiftRight<16>(hn::GatherOffset(di, words, offset + stride - hn::Set(di, 2)));
            pixels = Weigh(di, ByteAt<0>(di, below), ByteAt<8>(di, below), ByteAt<0>(di, above),
                           ByteAt<8>(di, above), fx, fy);
        }
        store.Store(di, hn::IfThenElseZero(inside, pixels), to, j, count);
    }
}
#endif // HWY_TARGET != HWY_SCALAR

void NearestStretchKernel(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X,
                          int64_t Y, int64_t stepX, int64_t stepY) {
    if (count == 0)
        return;
#if HWY_TARGET != HWY_SCALAR
    // A word of four bytes must fit in the block.
    const bool wordFits = uint64_t(s.stride) * uint64_t(s.height) >= 4;
    if (wordFits && OffsetsFit32Bits(s) && Fits32Bits(X, stepX, count) &&
        Fits32Bits(Y, stepY, count)) {
        if (s.bytesPerPixel == 3)
            NearestVectors<3>(s, to, count, X, Y, stepX, stepY);
        else
            NearestVectors<1>(s, to, count, X, Y, stepX, stepY);
        return;
    }
#endif
    if (s.bytesPerPixel == 3)
        NearestPixels<3>(s, to, count, X, Y, stepX, stepY);
    else
        NearestPixels<1>(s, to, count, X, Y, stepX, stepY);
}

void BilinearStretchKernel(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X,
                           int64_t Y, int64_t stepX, int64_t stepY) {
    if (count == 0)
        return;
    if (s.width < 2 || s.height < 2) {
        std::memset(to, 0, size_t(count) * s.bytesPerPixel);
        return;
    }
    X += s.hw * 65536;
    Y += s.hh * 65536;
#if HWY_TARGET != HWY_SCALAR
    if (OffsetsFit32Bits(s) && Fits32Bits(X, stepX, count) && Fits32Bits(Y, stepY, count)) {
        if (s.bytesPerPixel == 3)
            BilinearVectors<3>(s, to, count, X, Y, stepX, stepY);
        else
            BilinearVectors<1>(s, to, count, X, Y, stepX, stepY);
        return;
    }
#endif
    if (s.bytesPerPixel == 3)
        BilinearPixels<3>(s, to, count, X, Y, stepX, stepY);
    else
        BilinearPixels<1>(s, to, count, X, Y, stepX, stepY);
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_ROTATE_KERNELS_INL_H_
