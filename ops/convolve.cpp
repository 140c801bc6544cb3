// The convolution filter.
//
// Convolve filters all channels of a row at once: the kernel is compiled
// into its non-zero taps (FilterTaps), each row of windows has its five
// source rows and its target row resolved through HugeSpan, and
// FilterRowBytes computes the row's targets, a vector of them at a time.
// Rows are independent, so bands of them run on the cores. The plain form
// of the same arithmetic, window by window and tap by tap, is the tests'
// reference that the filter is held to.
#include "ops/convolve.h"

#include "ops/bands.h"
#include "ops/operation_frame.h"
#include "ops/pixel_kernels.h"

#include <cstring>

// clang-format off
const int16_t kernelTable[5][KERNEL_TAPS] = {
    { 0,  0,  0,  0,  0,     // gaussKernel
      0,  1,  2,  1,  0,
      0,  2,  4,  2,  0,
      0,  1,  2,  1,  0,
      0,  0,  0,  0,  0 },
    { 0,  0,  0,  0,  0,     // sharpenKernel
      0,  0, -1,  0,  0,
      0, -1,  5, -1,  0,
      0,  0, -1,  0,  0,
      0,  0,  0,  0,  0 },
    { 0,  0,  0,  0,  0,     // laplaceKernel
      0,  1,  1,  1,  0,
      0,  1, -8,  1,  0,
      0,  1,  1,  1,  0,
      0,  0,  0,  0,  0 },
    { 0,  0,  0,  0,  0,     // embossKernel
      0, -1,  0,  0,  0,
      0,  0,  0,  0,  0,
      0,  0,  0,  1,  0,
      0,  0,  0,  0,  0 },
    {-1, -1, -1, -1, -1,     // ringKernel
     -1, -1, -2, -1, -1,
     -1, -2, 12, -2, -1,
     -1, -1, -2, -1, -1,
     -1, -1, -1, -1, -1 },
};
// clang-format on
const int16_t (&gaussKernel)[KERNEL_TAPS] = kernelTable[0];
const int16_t (&sharpenKernel)[KERNEL_TAPS] = kernelTable[1];
const int16_t (&laplaceKernel)[KERNEL_TAPS] = kernelTable[2];
const int16_t (&embossKernel)[KERNEL_TAPS] = kernelTable[3];
const int16_t (&ringKernel)[KERNEL_TAPS] = kernelTable[4];

#define KERNEL_SIDE 5

// The window takes one more source row for each new row: the row this many
// rows past the newest it reads is asked for while a row is filtered. The
// hardware's own fetching ahead stops at each 4 KB page, and a row of a
// large picture spans several. (The median filter, with less work per
// byte, measured slower for it.)
#define FILTER_ROWS_AHEAD 2

void ZeroFill(FARPTR pixels, DWORD count) {
    DWORD done = 0;
    while (done < count) {
        const FARPTR at = HugeAddress(pixels, done);
        DWORD span = FarSpan(at);
        if (span == 0)
            span = 1; // the check below reports the stray address
        const DWORD n = count - done < span ? count - done : span;
        std::memset(FarBytes(at, n, w16::FarAccess::Write), 0, n);
        done += n;
    }
}

BOOL BeginFilter(HWND window, const ImageRecord& image, DWORD rowBytes, DWORD border,
                 FilterBlocks& blocks) {
    blocks.source = GlobalLock(image.bits);
    if (IsNullFar(blocks.source)) {
        OutOfMemoryBox(window);
        return FALSE;
    }
    blocks.filtered = rowBytes == 0xFFFFFFFFu ? 0 : GlobalAlloc(GMEM_MOVEABLE, rowBytes + 1);
    blocks.dest = blocks.filtered == 0 ? NULLFAR : GlobalLock(blocks.filtered);
    if (IsNullFar(blocks.dest)) {
        if (blocks.filtered != 0)
            GlobalFree(blocks.filtered);
        OutOfMemoryBox(window);
        GlobalUnlock(image.bits);
        return FALSE;
    }
    const DWORD b = DWORD(BytesPerPixel(image));
    const DWORD W = DWORD(image.width);
    const DWORD H = DWORD(image.height);
    const DWORD stride = DWORD(RowBytes(int32_t(W * b)));
    if (border == 0 || 2 * border >= W || 2 * border >= H) {
        ZeroFill(blocks.dest, rowBytes);
        return TRUE;
    }
    std::memset(HugeSpan(blocks.dest, 0, border * stride, w16::FarAccess::Write), 0,
                border * stride);
    std::memset(
        HugeSpan(blocks.dest, (H - border) * stride, border * stride, w16::FarAccess::Write), 0,
        border * stride);
    // The rows between touch two cache lines each, at their ends: in bands,
    // so that waiting for the lines is shared by the cores.
    const DWORD margin = border * b;
    const DWORD right = (W - border) * b;
    ForEachBand(int32_t(H - 2 * border), int64_t(stride), [&](int32_t first, int32_t last) {
        for (DWORD r = border + DWORD(first); r < border + DWORD(last); ++r) {
            BYTE* row = HugeSpan(blocks.dest, r * stride, stride, w16::FarAccess::Write);
            std::memset(row, 0, margin);
            std::memset(row + right, 0, stride - right);
        }
    });
    return TRUE;
}

void Convolve(HWND window, const int16_t* kernel, int16_t divisor, int16_t offset,
              ImageRecord& image) {
    ShowWaitCursor();
    // The rows of the copy are reversed: pixel rows are stored bottom-up, so
    // the reversed first row meets the lowest of the five rows in memory,
    // which is the lowest on the screen.
    int16_t reversed[KERNEL_TAPS];
    for (int32_t i = 0; i < KERNEL_SIDE; ++i)
        for (int32_t j = 0; j < KERNEL_SIDE; ++j)
            reversed[i * KERNEL_SIDE + j] = kernel[(KERNEL_SIDE - 1 - i) * KERNEL_SIDE + j];

    const int32_t b = BytesPerPixel(image);
    const int32_t W = image.width;
    const int32_t H = image.height;
    const int32_t stride = RowBytes(W * b);
    // Too small for one window, palette indices, or no division to make.
    if (W < KERNEL_SIDE || H < KERNEL_SIDE || (b == 1 && image.grayPalette == 0) || divisor == 0) {
        ShowArrowCursor();
        return;
    }
    FilterTaps taps;
    CompileFilterTaps(reversed, b, divisor, offset, taps);
    // Without a non-zero coefficient nothing is computed: the whole block
    // stays 0.
    FilterBlocks blocks;
    if (!BeginFilter(window, image, DWORD(stride) * DWORD(H), taps.count > 0 ? 2 : 0, blocks)) {
        ShowArrowCursor();
        return;
    }
    // Window row r reads memory rows r .. r + 4 and writes the pixels 2 ..
    // W - 3 of row r + 2; every channel byte of a pixel is filtered with the
    // same taps, so the row's bytes are one run of targets.
    const DWORD S = DWORD(stride);
    const DWORD rowBytes = DWORD(W) * DWORD(b);
    const DWORD targets = DWORD(W - 4) * DWORD(b);
    // Rows are independent of each other: bands of them run on the cores.
    // The new rows go through the caches (taps.streaming stays false):
    // written past them, a 48 MB picture took up to 1.8 times as long.
    if (taps.count > 0)
        ForEachBand(H - 4, 2 * int64_t(rowBytes), [&](int32_t first, int32_t last) {
            for (DWORD r = DWORD(first); r < DWORD(last); ++r) {
                const BYTE* rows[KERNEL_SIDE];
                for (DWORD i = 0; i < KERNEL_SIDE; ++i)
                    rows[i] = HugeSpan(blocks.source, (r + i) * S, rowBytes, w16::FarAccess::Read);
                BYTE* target = HugeSpan(blocks.dest, (r + 2) * S + 2 * DWORD(b), targets,
                                        w16::FarAccess::Write);
                const DWORD ahead = r + KERNEL_SIDE - 1 + FILTER_ROWS_AHEAD;
                if (ahead < DWORD(H))
                    PrefetchBytes(
                        HugeSpan(blocks.source, ahead * S, rowBytes, w16::FarAccess::Read),
                        rowBytes);
                FilterRowBytes(rows, target, targets, taps);
            }
        });

    ReplacePixelBlock(window, image, blocks.filtered, image.width, image.height);
    ShowArrowCursor();
}
