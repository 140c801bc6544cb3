// The pixel kernels of the operations.
//
// The operations' routines lock their blocks, resolve the spans they work on
// through HugeSpan (one far-pointer check per span) and hand the host
// addresses to these kernels, which loop on plain memory. Each kernel is
// compiled for several generations of x86-64 (baseline, SSSE3, SSE4, AVX2,
// AVX-512) and the best one the processor has is chosen at the first call.
// Every kernel gives exactly the bytes of the arithmetic its operation
// describes.
#pragma once

#include <cstddef>
#include <cstdint>

// Every byte b of the n becomes 255 - b.
void InvertBytes(uint8_t* bytes, size_t n);

// Every byte b becomes b + amount clamped to 0..255.
void AddBytesClamped(uint8_t* bytes, size_t n, int16_t amount);

// Every byte b becomes table[b].
void MapBytes(uint8_t* bytes, size_t n, const uint8_t table[256]);

// One byte steepened or flattened about the middle level by a 16.16 slope:
// ((b - 128) * slope) div 65536 + 128, the division truncating toward zero,
// clamped to 0..255. |slope| is at most 2^23, so the product fits 32 bits.
inline uint8_t ScaledByteAboutMiddle(int32_t b, int32_t slope) {
    const int32_t v = ((b - 128) * slope) / 65536 + 128;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Every byte b becomes ScaledByteAboutMiddle(b, slope).
void ScaleBytesAboutMiddle(uint8_t* bytes, size_t n, int32_t slope);

// to[c] = (from[3c] + from[3c + 1] + from[3c + 2]) div 3 for c < pixels.
void GrayOfTriples(const uint8_t* from, uint8_t* to, size_t pixels);

// Exchanges the n bytes of a and b (two runs that do not overlap).
void SwapBytes(uint8_t* a, uint8_t* b, size_t n);

// Reverses the order of the pixels of a row of width pixels of bpp bytes (1
// or 3); a pixel's own bytes keep their order.
void ReversePixels(uint8_t* row, size_t width, size_t bpp);

// Pixel c of row a changes places with pixel width - 1 - c of row b, for
// every c; the rows do not overlap.
void SwapReversedPixels(uint8_t* a, uint8_t* b, size_t width, size_t bpp);

// Copies old rows 0..rows-1 of columns 0..columns-1 (pixels of bpp bytes,
// old row r at from + r * stride) into the turned block: old pixel (r, c)
// goes to to + c * turnedStep + r * pixelStep. The steps may be negative, so
// one kernel serves both directions of a quarter turn.
void TurnPixels(const uint8_t* from, ptrdiff_t stride, size_t rows, size_t columns, uint8_t* to,
                ptrdiff_t turnedStep, ptrdiff_t pixelStep, size_t bpp);

// A 5 x 5 kernel compiled for the rows of one picture: its non-zero
// coefficients, each with the memory row (0..4) and the byte distance from
// the row's start of the window's first sample, and the division and offset
// that finish a window. The taps of coefficient 1 come first, those of -1
// next, so that the vector sums take them without a multiply.
#define FILTER_TAPS_MAX 25
struct FilterTaps {
    int32_t count;
    int32_t ones;      // taps 0 .. ones - 1 have coefficient 1
    int32_t minusOnes; // the next minusOnes have -1
    int16_t coefficient[FILTER_TAPS_MAX];
    int32_t row[FILTER_TAPS_MAX];
    int32_t column[FILTER_TAPS_MAX]; // bytes: kernel column times bytes per pixel
    int32_t divisor;                 // never 0
    int32_t offset;
    bool narrowSums; // every window's sum fits 16 bits: sum of |coefficient| * 255 < 32768
    bool streaming;  // the targets are written past the caches (FlushStreams after the pass)
};

// Fills taps from the 25 coefficients, in memory-row order within each of
// the three groups; count is 0 when every coefficient is 0. streaming is
// left false.
void CompileFilterTaps(const int16_t* kernel, int32_t bytesPerPixel, int32_t divisor,
                       int32_t offset, FilterTaps& taps);

// The n target bytes of one row: byte x of target gets the sum over the taps
// of coefficient * rows[row][column + x], divided by the divisor truncating
// toward zero, plus the offset, clamped to 0..255. Without taps nothing is
// written.
void FilterRowBytes(const uint8_t* const rows[5], uint8_t* target, size_t n,
                    const FilterTaps& taps);

// target[t] = the median of below[t], left[t], centre[t], right[t] and
// above[t], for t < n. streaming: as FilterTaps::streaming.
void MedianRowBytes(const uint8_t* below, const uint8_t* left, const uint8_t* centre,
                    const uint8_t* right, const uint8_t* above, uint8_t* target, size_t n,
                    bool streaming);

// A new block of more than this many bytes is written past the caches by
// resizing and rotation: it would not stay in them anyway, and the stores
// then spare reading each line before writing it.
#define STREAMING_BYTES (16u << 20)

// After a streaming pass, before the block is read: the streamed bytes
// become visible to every reader.
void FlushStreams(void);

// Asks the n bytes into the caches, for a pass that reads them soon; nothing
// is read now.
void PrefetchBytes(const uint8_t* bytes, size_t n);

// Copies n bytes to a block written past the caches (FlushStreams after the
// pass); the runs do not overlap.
void StreamBytes(uint8_t* to, const uint8_t* from, size_t n);

// Resizing a stretch of new columns, by nearest neighbour or by bilinear
// sampling along the source rows: the same source bytes and fractions for
// every row, so where each new channel byte comes from is worked out once
// for the stretch. The caller fills
// count, right, from and fraction; PlanAlongRow adds what the kernels need
// to take the bytes in vectors.
#define ALONG_ROW_BYTES_MAX (6 * 1024)
#define ALONG_ROW_GROUP 32
#define ALONG_ROW_GROUPS_MAX (ALONG_ROW_BYTES_MAX / ALONG_ROW_GROUP)
#define ALONG_ROW_QUADS_MAX (ALONG_ROW_BYTES_MAX / 4)
struct AlongRowPlan {
    uint32_t count;                         // new channel bytes, at most ALONG_ROW_BYTES_MAX
    uint32_t right;                         // bytes to the neighbour: bpp, or 0 one pixel wide
    uint32_t from[ALONG_ROW_BYTES_MAX];     // source byte of new channel byte t in a row
    uint16_t fraction[ALONG_ROW_BYTES_MAX]; // its fraction fx
    // Filled by PlanAlongRow: the new channel bytes in quads, four at a
    // time, each quad's bytes and their neighbours within the 16 row bytes
    // from quadBase[q] on; quadIndex[8q + 2i] is from[4q + i] - quadBase[q]
    // and quadIndex[8q + 2i + 1] the neighbour's. The first quadWords new
    // bytes (a multiple of 4) are in such
    // quads; beyond them the quads' bytes lie too far apart, or too near the
    // row's end. The first words new bytes have four bytes of the row from
    // their source byte on.
    uint32_t quadWords;
    uint32_t words;
    uint32_t quadBase[ALONG_ROW_QUADS_MAX];
    uint8_t quadIndex[2 * ALONG_ROW_BYTES_MAX];
    // Filled by PlanAlongRow: every group of ALONG_ROW_GROUP new channel
    // bytes takes its bytes and their neighbours from a window of at most
    // 128 source bytes starting at base, of which length lie inside the
    // row; index[t] is from[t] - base of its group. windows is false when
    // some group's bytes lie too far apart for one window.
    bool windows;
    uint32_t base[ALONG_ROW_GROUPS_MAX];
    uint32_t length[ALONG_ROW_GROUPS_MAX];
    uint8_t index[ALONG_ROW_BYTES_MAX];
};

// Fills the windows of the plan for rows of rowBytes used bytes.
void PlanAlongRow(AlongRowPlan& plan, uint32_t rowBytes);

// A source row weighed along its length for a stretch: the 16.16 value
// InterpolateAlongRow of every new channel byte, which lies in 0 .. 255 *
// 65536, kept as its whole part (high) and its fraction (low) in 16-bit
// lanes, twice as many to a vector as 32-bit values.
struct WeighedBytes {
    alignas(64) uint16_t high[ALONG_ROW_BYTES_MAX];
    alignas(64) uint16_t low[ALONG_ROW_BYTES_MAX];
};

// A source row weighed along its length for the stretch of the plan: value
// t is InterpolateAlongRow(row[from[t]], row[from[t] + right], fraction[t])
// for t < count. Only the row's used bytes are read. ahead, when not null,
// is a row of the same block to be weighed later, whose bytes the plan
// takes are asked into the caches meanwhile.
void WeighAlongRow(const uint8_t* row, const uint8_t* ahead, const AlongRowPlan& plan,
                   WeighedBytes& values);

// Nearest neighbour with the same plan (right 0, fractions unused): to[t] =
// row[from[t]] for t from 0 on, as far as the processor and the plan allow
// (the plan's quads, or all where its windows serve); returns that count,
// 0 with nothing written when they do not allow any.
size_t TakeBytes(const uint8_t* row, const AlongRowPlan& plan, uint8_t* to);

// The weighing between two source rows of bilinear sampling for a whole
// stretch of bytes: to[t] = InterpolateBetweenRows(r0 value t, r1 value t,
// fy) for t < count, fy the fraction between them (0..65535). streaming: the
// bytes are written past the caches (FlushStreams after the pass).
void WeighBetweenRows(const WeighedBytes& r0, const WeighedBytes& r1, int32_t fy, uint8_t* to,
                      size_t count, bool streaming);

// Both weighings at once for a new row whose two source rows no other new
// row samples: to[t] = InterpolateBetweenRows(row0 value t, row1 value t,
// fy) for t < plan.count, the values as WeighAlongRow's. ahead0 and ahead1,
// when not null, are rows to be weighed later, whose bytes the plan takes
// are asked into the caches meanwhile. False, with nothing written, where
// the plan's bytes lie too far apart for the processor's vectors: the
// caller then weighs the rows one by one.
bool WeighRowPair(const uint8_t* row0, const uint8_t* row1, const uint8_t* ahead0,
                  const uint8_t* ahead1, const AlongRowPlan& plan, int32_t fy, uint8_t* to);
