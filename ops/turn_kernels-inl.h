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

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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
void TurnBytesByWords(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                      uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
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

#if HWY_TARGET != HWY_SCALAR
alignas(16) constexpr uint8_t kReversedBytes[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                    7,  6,  5,  4,  3,  2,  1, 0};

// Sixteen old rows by sixteen columns of one-byte pixels transposed in
// vector registers: four rounds, each interleaving the bytes of row i with
// those of row i + 8 into rows 2i and 2i + 1, leave new row k in register k.
// Each goes to its new row (byte-reversed when the new columns run back).
HWY_INLINE void TurnBytesBlock(const uint8_t* p, ptrdiff_t stride, uint8_t* to,
                               ptrdiff_t turnedStep, bool backwards) {
    const hn::Full128<uint8_t> d;
    using V = hn::Vec<decltype(d)>;
    V m[16], t[16];
    for (int j = 0; j < 16; ++j)
        m[j] = hn::LoadU(d, p + j * stride);
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = hn::InterleaveLower(d, m[i], m[i + 8]);
            t[2 * i + 1] = hn::InterleaveUpper(d, m[i], m[i + 8]);
        }
        for (int j = 0; j < 16; ++j)
            m[j] = t[j];
    }
    const V reversal = hn::Load(d, kReversedBytes);
    for (int k = 0; k < 16; ++k)
        hn::StoreU(backwards ? hn::TableLookupBytes(m[k], reversal) : m[k], d, to + k * turnedStep);
}
#endif

// One-byte pixels: blocks of 16 x 16 in vectors in tiles of TURN_TILE_ROWS
// old rows where the target has vectors, the rows and columns left over
// by words.
void TurnBytes(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns, uint8_t* to,
               ptrdiff_t turnedStep, ptrdiff_t pixelStep) {
    size_t rows16 = 0, columns16 = 0;
#if HWY_TARGET != HWY_SCALAR
    rows16 = rows & ~size_t(15);
    columns16 = columns & ~size_t(15);
    const bool backwards = pixelStep < 0;
    for (size_t r0 = 0; r0 < rows16; r0 += TURN_TILE_ROWS) {
        const size_t r1 = std::min(rows16, r0 + TURN_TILE_ROWS);
        for (size_t c = 0; c < columns16; c += 16)
            for (size_t r = r0; r < r1; r += 16)
                TurnBytesBlock(from + ptrdiff_t(r) * stride + c, stride,
                               to + ptrdiff_t(c) * turnedStep +
                                   (backwards ? -ptrdiff_t(r + 15) : ptrdiff_t(r)),
                               turnedStep, backwards);
    }
#endif
    if (rows16 == 0 || columns16 == 0) {
        TurnBytesByWords(from, stride, rows, columns, to, turnedStep, pixelStep);
        return;
    }
    if (columns16 < columns)
        TurnBytesByWords(from + columns16, stride, rows, columns - columns16,
                         to + ptrdiff_t(columns16) * turnedStep, turnedStep, pixelStep);
    if (rows16 < rows)
        TurnBytesByWords(from + ptrdiff_t(rows16) * stride, stride, rows - rows16, columns16,
                         to + ptrdiff_t(rows16) * pixelStep, turnedStep, pixelStep);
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

// Turns a block of rows x columns pixels (the same parameters as
// TurnPixelsKernel) by the kernels above.
inline void TurnBlock(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                      uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep, size_t bpp) {
    if (bpp == 1)
        TurnBytes(from, stride, rows, columns, to, turnedStep, pixelStep);
    else
        TurnTriples(from, stride, rows, columns, to, turnedStep, pixelStep);
}

// Large pictures whose rows meet in the same cache sets go in tiles of
// TURN_TILE_SIDE old rows by as many columns, each copied through two small
// buffers: the tile's old rows into the first
// (each of its cache lines read once, whole), turned there into the second,
// whose rows are then copied out (each line of the new rows written once,
// whole). Straight from row to row, a column of old rows and a column of new
// ones are many lines at once, which meet in the same cache sets where the
// rows are a multiple of 4 KB apart, and each line went in and out of the
// caches several times (a turn of 4096 x 4096 at 8 bits took seven times a
// copy of its bytes).
#define TURN_TILE_SIDE 64
// Room after each buffered old row, for the three-byte kernel's reads of 16
// bytes from a row's last pixels.
#define TURN_TILE_SLACK 16

struct TurnTile {
    alignas(64) uint8_t old[TURN_TILE_SIDE * (3 * TURN_TILE_SIDE + TURN_TILE_SLACK)];
    alignas(64) uint8_t turned[TURN_TILE_SIDE * 3 * TURN_TILE_SIDE];
};

// The tile of old rows r0 .. r0 + side - 1 and columns c0 .. c0 + side - 1.
inline void TurnTileThroughBuffers(const uint8_t* from, ptrdiff_t stride, size_t r0, size_t c0,
                                   uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep,
                                   size_t bpp, TurnTile& tile) {
    const size_t side = TURN_TILE_SIDE;
    const size_t run = side * bpp; // bytes of a tile's row, old or new
    const size_t oldStride = run + TURN_TILE_SLACK;
    // The copies have a size known here, so that they are a few vector moves.
    const auto copy = [bpp](uint8_t* into, const uint8_t* bytes) {
        if (bpp == 1)
            std::memcpy(into, bytes, TURN_TILE_SIDE);
        else
            std::memcpy(into, bytes, 3 * TURN_TILE_SIDE);
    };
    for (size_t j = 0; j < side; ++j)
        copy(tile.old + j * oldStride, from + ptrdiff_t(r0 + j) * stride + c0 * bpp);
    // In the second buffer, new row k's pixels keep the order of their
    // addresses in the picture: backwards when the new columns run back.
    const bool forwards = pixelStep > 0;
    TurnBlock(tile.old, ptrdiff_t(oldStride), side, side,
              forwards ? tile.turned : tile.turned + (side - 1) * bpp, ptrdiff_t(run),
              forwards ? ptrdiff_t(bpp) : -ptrdiff_t(bpp), bpp);
    const ptrdiff_t first = forwards ? ptrdiff_t(r0) : ptrdiff_t(r0 + side - 1);
    for (size_t k = 0; k < side; ++k)
        copy(to + ptrdiff_t(c0 + k) * turnedStep + first * pixelStep, tile.turned + k * run);
}

void TurnPixelsKernel(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns,
                      uint8_t* to, ptrdiff_t turnedStep, ptrdiff_t pixelStep, size_t bpp) {
    const size_t side = TURN_TILE_SIDE;
    const size_t tiledRows = rows / side * side;
    const size_t tiledColumns = columns / side * side;
    // Rows a multiple of 256 bytes apart meet in a few cache sets: a tile's
    // 64 rows then hold four or more lines to a set, more than it has ways.
    const bool meetInSets = stride % 256 == 0 || turnedStep % 256 == 0;
    if (tiledRows == 0 || tiledColumns == 0 || !meetInSets) {
        TurnBlock(from, stride, rows, columns, to, turnedStep, pixelStep, bpp);
        return;
    }
    TurnTile tile;
    const size_t run = side * bpp;
    for (size_t r0 = 0; r0 < tiledRows; r0 += side)
        for (size_t c0 = 0; c0 < tiledColumns; c0 += side) {
            // The lines of the next tile of old rows and of the new rows it
            // goes to are asked for while this one is turned: a column of
            // tiles walks as many runs of lines as a tile has rows, more
            // than the processor follows by itself.
            const size_t nextRow = c0 + side < tiledColumns ? r0 : r0 + side;
            const size_t nextColumn = c0 + side < tiledColumns ? c0 + side : 0;
            if (nextRow < tiledRows) {
                for (size_t j = 0; j < side; ++j) {
                    const uint8_t* old = from + ptrdiff_t(nextRow + j) * stride + nextColumn * bpp;
                    for (size_t b = 0; b < run; b += 64)
                        hwy::Prefetch(old + b);
                    const ptrdiff_t first =
                        pixelStep > 0 ? ptrdiff_t(nextRow) : ptrdiff_t(nextRow + side - 1);
                    const uint8_t* turned =
                        to + ptrdiff_t(nextColumn + j) * turnedStep + first * pixelStep;
                    for (size_t b = 0; b < run; b += 64)
                        __builtin_prefetch(turned + b, 1);
                }
            }
            TurnTileThroughBuffers(from, stride, r0, c0, to, turnedStep, pixelStep, bpp, tile);
        }
    // The columns right of the tiles, for every row; then the rows below
    // them, for the tiles' columns.
    if (tiledColumns < columns)
        TurnBlock(from + tiledColumns * bpp, stride, rows, columns - tiledColumns,
                  to + ptrdiff_t(tiledColumns) * turnedStep, turnedStep, pixelStep, bpp);
    if (tiledRows < rows)
        TurnBlock(from + ptrdiff_t(tiledRows) * stride, stride, rows - tiledRows, tiledColumns,
                  to + ptrdiff_t(tiledRows) * pixelStep, turnedStep, pixelStep, bpp);
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // MIRVALEN_OPS_TURN_KERNELS_INL_H_
