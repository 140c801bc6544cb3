// The quarter-turn kernels: blocks of old rows copied into new rows.
//
// Included once for every target by ops/pixel_kernels.cpp (Highway's
// foreach_target): the code is compiled for that target's instructions in
// its namespace, and only the dispatching file calls it.
#if defined(MIRVALEN_OPS_TURN_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef MIRVALEN_OPS_TURN_KERNELS_INL_H_
#undef MIRVALEN_OPS_TURN_KERNELS_INL_H_
#else
#define MIRVALEN_OPS_TURN_KERNELS_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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

// One-byte pixels without vectors: blocks of 8 old rows by 8 columns are
// read as eight words, transposed in registers and written as eight words,
// one to each of eight new rows (byte-reversed when the new columns run
// backwards); the rows and columns left over are copied one by one.
void TurnBytesByWords(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                      uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
    const size_t rows8 = rows & ~size_t(7);
    const size_t columns8 = columns & ~size_t(7);
    for (size_t c = 0; c < columns8; c += 8) {
        for (size_t r = 0; r < rows8; r += 8) {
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

// Three-byte pixels one at a time.
void TurnTriplesOneByOne(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                         uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
    for (size_t c = 0; c < columns; ++c) {
        uint8_t* row = to + ptrdiff_t(c) * turnedStep;
        for (size_t r = 0; r < rows; ++r)
            std::memcpy(row + ptrdiff_t(r) * pixelStep, from + ptrdiff_t(r) * stride + 3 * c, 3);
    }
}

// The pixels without vectors: one-byte ones by words, three-byte ones one at
// a time.
inline void TurnPixelsOneByOne(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                               uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep, size_t bpp) {
    if (bpp == 1)
        TurnBytesByWords(from, stride, rows, columns, to, turnedStep, pixelStep);
    else
        TurnTriplesOneByOne(from, stride, rows, columns, to, turnedStep, pixelStep);
}

// Pictures the caches do not hold, those whose rows are a multiple of 256
// bytes apart and all those of three-byte pixels go in tiles, each copied
// through two buffers: the tile's old rows into the first (each of its cache
// lines read once, whole), turned there into the second, whose rows are then
// copied out (each line of the new rows written once, whole). Straight from
// row to row, a column of old rows and a column of new ones are many lines
// at once, which meet in the same cache sets where the rows are a multiple
// of 4 KB apart, and each line went in and out of the caches several times.
// A tile of three-byte pixels is 64 old rows by 64 columns (two buffers of
// 13 KB, which the first-level cache holds); one of one-byte pixels 256 by
// 256 (two of 64 KB, in the second-level cache), so that each visit to an
// old or a new row takes a run of four lines from the memory instead of one
// (one thread, 4096 x 4096 x 8 bits: 3.8 ms in tiles of 64, 2.9 in tiles of
// 128, 2.5 in tiles of 256).
#define TURN_TILE_SIDE 64
#define TURN_BYTES_TILE_SIDE 256
// Room after each buffered row of three-byte pixels: the kernels read and
// write 16 bytes from a row's last four pixels on.
#define TURN_TILE_SLACK 16
// A new block of this many bytes or more (a 4096 x 4096 gray picture's) is
// written past the caches, and the old rows of the tile after the one being
// turned are asked for ahead (one thread, 4096 x 4096 x 8 bits: 6.7 ms
// without either, 5.6 with the first, 4.0 with both; at 1920 x 1080 both
// made it slower).
#define TURN_STREAMING_BYTES (size_t(16) << 20)
// The buffered rows of three-byte pixels, old and turned.
#define TURN_TRIPLES_STRIDE (3 * TURN_TILE_SIDE + TURN_TILE_SLACK)

// The bytes of a tile's buffer, of either kind of pixel.
#define TURN_TILE_BUFFER                                                                           \
    (TURN_BYTES_TILE_SIDE * TURN_BYTES_TILE_SIDE > TURN_TILE_SIDE * TURN_TRIPLES_STRIDE            \
         ? TURN_BYTES_TILE_SIDE * TURN_BYTES_TILE_SIDE                                             \
         : TURN_TILE_SIDE * TURN_TRIPLES_STRIDE)

struct TurnTile {
    alignas(64) uint8_t old[TURN_TILE_BUFFER];
    alignas(64) uint8_t turned[TURN_TILE_BUFFER];
};

// The old rows (and columns) of a tile of pixels of bpp bytes.
inline size_t TurnTileSide(size_t bpp) {
    return bpp == 1 ? TURN_BYTES_TILE_SIDE : TURN_TILE_SIDE;
}

#if HWY_TARGET != HWY_SCALAR
// Vectors of at most 32 bytes: a block of one-byte pixels is 16 old rows by
// as many columns as a vector has bytes, and a block of three-byte pixels is
// four old rows of four pixels for each 16 bytes of a vector.
using TurnTag = hn::CappedTag<uint8_t, 32>;

alignas(32) constexpr uint8_t kReversedBytes[32] = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,
                                                    4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10,
                                                    9,  8,  7,  6,  5,  4,  3,  2,  1,  0};

// Stores each 16-byte block b of v at at[b], block 1 first when upperFirst.
template <class V> HWY_INLINE void StoreBlocks(V v, uint8_t* const at[2], bool upperFirst) {
#if HWY_CAP_GE256
    const hn::Full128<uint8_t> half;
    if (upperFirst) {
        hn::StoreU(hn::UpperHalf(half, v), half, at[1]);
        hn::StoreU(hn::LowerHalf(half, v), half, at[0]);
    } else {
        hn::StoreU(hn::LowerHalf(half, v), half, at[0]);
        hn::StoreU(hn::UpperHalf(half, v), half, at[1]);
    }
#else
    (void)upperFirst;
    hn::StoreU(v, TurnTag(), at[0]);
#endif
}

// The old rows of a block of each kind of pixel: a tile's rows are rounded
// up to it.
inline size_t TurnBlockRows(size_t bpp) {
    return bpp == 1 ? 16 : 4 * (hn::Lanes(TurnTag()) / 16);
}

// One-byte pixels: old rows 0 .. rows - 1 by columns 0 .. columns - 1 (each
// a multiple of the block), old row j at old + j * oldStride, into new rows
// at turned + k * turnedStride, whose pixel j is old row j, or old row
// rows - 1 - j when the new columns run backwards (turned is then the
// address of the new rows' pixel of old row rows - 1). Four rounds, each
// interleaving the bytes of row i with those of row i + 8 into rows 2i and
// 2i + 1 within each 16-byte block, leave in register k new row k of each
// block's 16 columns.
void TurnBytesInTile(const uint8_t* HWY_RESTRICT old, ptrdiff_t oldStride, size_t rows,
                     size_t columns, uint8_t* HWY_RESTRICT turned, ptrdiff_t turnedStride,
                     bool backwards) {
    const TurnTag d;
    using V = hn::Vec<TurnTag>;
    const size_t N = hn::Lanes(d);
    const V reversal = hn::LoadU(d, kReversedBytes);
    for (size_t c = 0; c < columns; c += N) {
        for (size_t j = 0; j < rows; j += 16) {
            V m[16], t[16];
            for (size_t i = 0; i < 16; ++i)
                m[i] = hn::LoadU(d, old + ptrdiff_t(j + i) * oldStride + ptrdiff_t(c));
            for (int round = 0; round < 4; ++round) {
                for (int i = 0; i < 8; ++i) {
                    t[2 * i] = hn::InterleaveLower(d, m[i], m[i + 8]);
                    t[2 * i + 1] = hn::InterleaveUpper(d, m[i], m[i + 8]);
                }
                for (int i = 0; i < 16; ++i)
                    m[i] = t[i];
            }
            const size_t at = backwards ? rows - 16 - j : j;
            for (size_t k = 0; k < 16; ++k) {
                uint8_t* const rowsOf[2] = {
                    turned + ptrdiff_t(c + k) * turnedStride + ptrdiff_t(at),
                    turned + ptrdiff_t(c + 16 + k) * turnedStride + ptrdiff_t(at)};
                StoreBlocks(backwards ? hn::TableLookupBytes(m[k], reversal) : m[k], rowsOf, false);
            }
        }
    }
}

// Transposes the 4 x 4 32-bit lanes of four rows within each 16-byte block:
// lane i of column k is lane k of row i.
template <class D32, class D64>
HWY_INLINE void TransposeLanes4x4(D32 d32, D64 d64, const hn::Vec<D32> row[4],
                                  hn::Vec<D64> column[4]) {
    const auto a = hn::BitCast(d64, hn::InterleaveLower(d32, row[0], row[1]));
    const auto b = hn::BitCast(d64, hn::InterleaveLower(d32, row[2], row[3]));
    const auto e = hn::BitCast(d64, hn::InterleaveUpper(d32, row[0], row[1]));
    const auto f = hn::BitCast(d64, hn::InterleaveUpper(d32, row[2], row[3]));
    column[0] = hn::InterleaveLower(d64, a, b);
    column[1] = hn::InterleaveUpper(d64, a, b);
    column[2] = hn::InterleaveLower(d64, e, f);
    column[3] = hn::InterleaveUpper(d64, e, f);
}

// Twelve bytes of four three-byte pixels as four 32-bit lanes, and back in
// the same order or reversed.
alignas(32) constexpr uint8_t kWidenTriples[32] = {0, 1,  2,  0x80, 3, 4,  5,  0x80, 6, 7, 8, 0x80,
                                                   9, 10, 11, 0x80, 0, 1,  2,  0x80, 3, 4, 5, 0x80,
                                                   6, 7,  8,  0x80, 9, 10, 11, 0x80};
alignas(32) constexpr uint8_t kNarrowTriples[32] = {
    0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80,
    0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
alignas(32) constexpr uint8_t kNarrowTriplesReversed[32] = {
    12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, 0x80, 0x80, 0x80, 0x80,
    12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, 0x80, 0x80, 0x80, 0x80};

// Three-byte pixels in a tile's buffers (rows and columns multiples of 4,
// rows of TURN_TRIPLES_STRIDE bytes), as TurnBytesInTile. Block b of a
// vector holds old rows j + 4b .. j + 4b + 3: each row's four pixels are
// widened to 32-bit lanes, the 4 x 4 lanes transposed by interleaving, and
// each column's four pixels narrowed again to twelve bytes of its new row.
// Each store writes 16 bytes, the last four of which the next store in the
// new row writes again (or the buffer's slack takes), so the stores of a
// new row go in the order of their addresses.
void TurnTriplesInTile(const uint8_t* HWY_RESTRICT old, size_t rows, size_t columns,
                       uint8_t* HWY_RESTRICT turned, bool backwards) {
    const TurnTag d8;
    const hn::Repartition<uint32_t, TurnTag> d32;
    const hn::Repartition<uint64_t, TurnTag> d64;
    const hn::Full128<uint8_t> d128;
    const size_t stride = TURN_TRIPLES_STRIDE;
    const size_t step = TurnBlockRows(3);
    const auto widen = hn::LoadU(d8, kWidenTriples);
    const auto narrow = hn::LoadU(d8, backwards ? kNarrowTriplesReversed : kNarrowTriples);
    for (size_t c = 0; c < columns; c += 4) {
        for (size_t i = 0; i < rows; i += step) {
            // The new rows are written in address order: old rows upwards
            // when the new columns run forwards, downwards when they run back.
            const size_t j = backwards ? rows - step - i : i;
            const uint8_t* p = old + j * stride + 3 * c;
            hn::Vec<decltype(d32)> row[4];
            for (size_t r = 0; r < 4; ++r) {
#if HWY_CAP_GE256
                const auto bytes = hn::Combine(d8, hn::LoadU(d128, p + (r + 4) * stride),
                                               hn::LoadU(d128, p + r * stride));
#else
                (void)d128;
                const auto bytes = hn::LoadU(d8, p + r * stride);
#endif
                row[r] = hn::BitCast(d32, hn::TableLookupBytesOr0(bytes, widen));
            }
            hn::Vec<decltype(d64)> column[4];
            TransposeLanes4x4(d32, d64, row, column);
            // Where the block's first pixel in address order goes.
            const size_t at = 3 * i;
            for (size_t k = 0; k < 4; ++k) {
                uint8_t* q = turned + (c + k) * stride + at;
                const auto bytes = hn::TableLookupBytesOr0(hn::BitCast(d8, column[k]), narrow);
                // Backwards, block 1 (the later old rows) comes first.
                const bool upperFirst = backwards && step == 8;
                uint8_t* const rowsOf[2] = {upperFirst ? q + 12 : q, upperFirst ? q : q + 12};
                StoreBlocks(bytes, rowsOf, upperFirst);
            }
        }
    }
}
#endif

// Old rows that the straight copy of three-byte pixels takes at a time:
// within them the copy goes column by column, so that each new row takes a
// run of 32 pixels while the old rows stay cached for the next columns.
#define TURN_STRAIGHT_ROWS 32
// Three-byte pixels of a new block up to this size go straight.
#define TURN_STRAIGHT_BYTES (size_t(512) << 10)

// Three-byte pixels of a small picture straight from the old rows to the new
// ones, in runs of TURN_STRAIGHT_ROWS old rows, four old rows at a time, whose pixels of one column
// are twelve consecutive bytes of a new row; blocks of four columns go through a transpose in
// vector registers, the columns left over are gathered into two words and stored at once (in
// reverse order when the new columns run backwards). Such a pixel is read as four bytes where its
// row has a further pixel, three otherwise.
inline uint64_t LoadPixel(const uint8_t* p, bool further) {
    if (further) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v & 0xFFFFFFu;
    }
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
}

#if HWY_TARGET != HWY_SCALAR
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
    hn::Vec<decltype(d64)> column[4];
    TransposeLanes4x4(d32, d64, row, column);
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

void TurnTriplesStraight(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                         uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
    const size_t rows4 = rows & ~size_t(3);
    for (size_t r0 = 0; r0 < rows4; r0 += TURN_STRAIGHT_ROWS) {
        const size_t r1 = std::min(rows4, r0 + TURN_STRAIGHT_ROWS);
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

// The old rows of the tile to be turned next, whose lines are asked for
// while this one is copied in: rows rows of bytes bytes, the first at first.
struct TileAhead {
    const uint8_t* first = nullptr; // none
    ptrdiff_t stride = 0;
    size_t rows = 0;
    size_t bytes = 0;
};

// The tile of old rows r0 .. r0 + rows - 1 and columns c0 .. c0 + columns - 1
// (at most a tile's side of each), through the buffers. Streaming, the new
// rows of a whole tile that start on a vector boundary are written past the
// caches.
inline void TurnOneTile(const uint8_t* from, ptrdiff_t stride, size_t r0, size_t c0, size_t rows,
                        size_t columns, uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep,
                        size_t bpp, bool streaming, const TileAhead& ahead, TurnTile& tile) {
    (void)streaming; // targets without vectors
    const size_t side = TurnTileSide(bpp);
    const size_t bufferStride = bpp == 1 ? side : TURN_TRIPLES_STRIDE;
    const bool whole = rows == side && columns == side;
    // The copies of a whole tile have a size known here, so that they are a
    // few vector moves.
    const auto copy = [bpp, whole](uint8_t* into, const uint8_t* bytes, size_t n) {
        if (whole && bpp == 1)
            std::memcpy(into, bytes, TURN_BYTES_TILE_SIDE);
        else if (whole)
            std::memcpy(into, bytes, 3 * TURN_TILE_SIDE);
        else
            std::memcpy(into, bytes, n);
    };
    for (size_t j = 0; j < rows; ++j) {
        copy(tile.old + j * bufferStride, from + ptrdiff_t(r0 + j) * stride + c0 * bpp,
             columns * bpp);
        if (j < ahead.rows) {
            const uint8_t* row = ahead.first + ptrdiff_t(j) * ahead.stride;
            for (size_t b = 0; b < ahead.bytes; b += 64)
                hwy::Prefetch(row + b);
            hwy::Prefetch(row + ahead.bytes - 1);
        }
    }
    // The kernels turn whole blocks; rows and columns are rounded up to them.
    // The bytes of the rounded tile past the picture's are set to 0 first,
    // so that no byte is read unset; they only make bytes that are not
    // copied out.
    const bool forwards = pixelStep > 0;
    size_t turnedRows = rows;
#if HWY_TARGET != HWY_SCALAR
    const size_t blockRows = TurnBlockRows(bpp);
    turnedRows = (rows + blockRows - 1) / blockRows * blockRows;
    const size_t blockColumns = bpp == 1 ? hn::Lanes(TurnTag()) : 4;
    const size_t turnedColumns = (columns + blockColumns - 1) / blockColumns * blockColumns;
    if (!whole) {
        // The three-byte kernel reads 16 bytes from a row's last four pixels.
        const size_t read = bpp == 1 ? turnedColumns : 3 * turnedColumns + 4;
        for (size_t j = 0; j < turnedRows; ++j) {
            const size_t start = j < rows ? columns * bpp : 0;
            std::memset(tile.old + j * bufferStride + start, 0, read - start);
        }
    }
    if (bpp == 1)
        TurnBytesInTile(tile.old, TURN_BYTES_TILE_SIDE, turnedRows, turnedColumns, tile.turned,
                        TURN_BYTES_TILE_SIDE, !forwards);
    else
        TurnTriplesInTile(tile.old, turnedRows, turnedColumns, tile.turned, !forwards);
#endif
    // In the second buffer, new row k's pixels keep the order of their
    // addresses in the picture: backwards when the new columns run back,
    // where the tile's old rows end at the buffer row's far end.
    const size_t skip = forwards ? 0 : (turnedRows - rows) * bpp;
    const ptrdiff_t first = forwards ? ptrdiff_t(r0) : ptrdiff_t(r0 + rows - 1);
#if HWY_TARGET != HWY_SCALAR
    if (streaming && whole) {
        const TurnTag d;
        const size_t N = hn::Lanes(d);
        for (size_t k = 0; k < columns; ++k) {
            uint8_t* out = to + ptrdiff_t(c0 + k) * turnedStep + first * pixelStep;
            const uint8_t* in = tile.turned + k * bufferStride + skip;
            if (reinterpret_cast<uintptr_t>(out) % N == 0) {
                for (size_t x = 0; x < side * bpp; x += N)
                    hn::Stream(hn::LoadU(d, in + x), d, out + x);
            } else {
                copy(out, in, rows * bpp);
            }
        }
        return;
    }
#endif
    for (size_t k = 0; k < columns; ++k)
        copy(to + ptrdiff_t(c0 + k) * turnedStep + first * pixelStep,
             tile.turned + k * bufferStride + skip, rows * bpp);
}

// The tile at old row r0 and column c0, if there is one.
inline TileAhead TileAt(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                        size_t bpp, size_t r0, size_t c0) {
    TileAhead t;
    if (r0 >= rows || c0 >= columns)
        return t;
    t.first = from + ptrdiff_t(r0) * stride + ptrdiff_t(c0 * bpp);
    t.stride = stride;
    t.rows = std::min(TurnTileSide(bpp), rows - r0);
    t.bytes = std::min(TurnTileSide(bpp), columns - c0) * bpp;
    return t;
}

#if HWY_TARGET != HWY_SCALAR
// One-byte pixels straight from the old rows to the new ones, in strips of
// TURN_TILE_SIDE old rows: the whole blocks of each, then the columns right
// of the blocks and the rows below them by words.
void TurnBytesStraight(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                       uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
    const size_t N = hn::Lanes(TurnTag());
    const size_t blockRows = rows / 16 * 16;
    const size_t blockColumns = columns / N * N;
    for (size_t r0 = 0; r0 < blockRows; r0 += TURN_TILE_SIDE) {
        const size_t n = std::min<size_t>(TURN_TILE_SIDE, blockRows - r0);
        const ptrdiff_t lowest = pixelStep > 0 ? ptrdiff_t(r0) : -ptrdiff_t(r0 + n - 1);
        TurnBytesInTile(from + ptrdiff_t(r0) * stride, stride, n, blockColumns, to + lowest,
                        turnedStep, pixelStep < 0);
    }
    if (blockColumns < columns)
        TurnBytesByWords(from + blockColumns, stride, rows, columns - blockColumns,
                         to + ptrdiff_t(blockColumns) * turnedStep, turnedStep, pixelStep);
    if (blockRows < rows)
        TurnBytesByWords(from + ptrdiff_t(blockRows) * stride, stride, rows - blockRows,
                         blockColumns, to + ptrdiff_t(blockRows) * pixelStep, turnedStep,
                         pixelStep);
}
#endif

void TurnPixelsKernel(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                      uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep, size_t bpp) {
#if HWY_TARGET != HWY_SCALAR
    if (rows >= 16 && columns >= 16) {
        // A new block this large is written past the caches: it would not
        // stay in them, and the stores then spare reading each line before
        // writing it. The kernel always has every old row (bands split the
        // columns), so the picture is `rows` old rows.
        const size_t pictureBytes = rows * size_t(std::abs(stride));
        const bool large = pictureBytes >= TURN_STREAMING_BYTES;
        // One-byte pixels of a picture that the caches hold go straight
        // from the old rows to the new ones, unless the rows are a multiple
        // of 256 bytes apart: they then meet in a few cache sets, and a
        // block's 16 rows hold more lines to a set than it has ways.
        const bool apartInSets = stride % 256 != 0 && turnedStep % 256 != 0;
        if (bpp == 1 && !large && apartInSets) {
            TurnBytesStraight(from, stride, rows, columns, to, turnedStep, pixelStep);
            return;
        }
        // So do three-byte pixels of a new block the second-level cache
        // holds: there the buffers' copies cost more than they spare (one
        // thread, 320 x 200: 0.021 ms straight, 0.027 through the buffers;
        // 1920 x 1080: 1.96 straight, 1.27 through them).
        if (bpp == 3 && apartInSets && pictureBytes <= TURN_STRAIGHT_BYTES) {
            TurnTriplesStraight(from, stride, rows, columns, to, turnedStep, pixelStep);
            return;
        }
        // The buffers are too large for a thread's stack where stacks are
        // small (WebAssembly's). Each thread keeps its own from one band to
        // the next: taken anew for every band, their pages were fresh ones
        // to fault in again (four threads, 1920 x 1080 x 24 bits: 0.63 ms
        // against 0.41 without the buffers). Without memory for them the
        // pixels are copied one by one.
        static thread_local std::unique_ptr<TurnTile> buffers;
        if (buffers == nullptr)
            buffers.reset(new (std::nothrow) TurnTile);
        if (buffers == nullptr) {
            TurnPixelsOneByOne(from, stride, rows, columns, to, turnedStep, pixelStep, bpp);
            return;
        }
        TurnTile& tile = *buffers;
        const size_t side = TurnTileSide(bpp);
        const size_t tilesAcross = (columns + side - 1) / side;
        for (size_t r0 = 0; r0 < rows; r0 += side)
            for (size_t c0 = 0; c0 < columns; c0 += side) {
                // In a large picture the lines of the next tile's old rows
                // are asked for while this one is copied in: a row of tiles
                // walks as many runs of lines as a tile has rows, more than
                // the processor follows by itself. A smaller picture is
                // mostly in the caches from the pass before.
                const size_t next = r0 / side * tilesAcross + c0 / side + 1;
                const TileAhead ahead =
                    large ? TileAt(from, stride, rows, columns, bpp, next / tilesAcross * side,
                                   next % tilesAcross * side)
                          : TileAhead();
                TurnOneTile(from, stride, r0, c0, std::min(side, rows - r0),
                            std::min(side, columns - c0), to, turnedStep, pixelStep, bpp, large,
                            ahead, tile);
            }
        if (large)
            hwy::FlushStream();
        return;
    }
#endif
    TurnPixelsOneByOne(from, stride, rows, columns, to, turnedStep, pixelStep, bpp);
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_TURN_KERNELS_INL_H_
