// The convolution filter.
//
// ConvolveChannel compiles the kernel into the workspace: one table of
// products v * k (v = 0..255) per non-zero coefficient k, and the tap
// deltas, the byte distance from one kept tap to the next across row ends,
// so that a window costs one addition and one look-up per kept tap and no
// multiplication. The taps run through a sequence unrolled 25 times that is
// entered at the step leaving exactly N steps.
//
// Addresses: the five source rows of a run of windows and the row of their
// targets are each resolved once through HugeAddress and the far-pointer
// check, for as many windows as stay inside the same 64 KB pieces; a window
// whose bytes cross a piece boundary is read byte by byte.
//
// Convolve itself filters all channels of a row at once: the kernel is
// compiled into its non-zero taps (FilterTaps), each row of windows has its
// five source rows and its target row resolved through HugeSpan, and
// FilterRowBytes computes the row's targets, a vector of them at a time.
#include "ops/convolve.h"

#include "ops/bands.h"
#include "ops/exact_division.h"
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

namespace {

#define KERNEL_SIDE 5

// The window takes one more source row for each new row: the row this many
// rows past the newest it reads is asked for while a row is filtered. The
// hardware's own fetching ahead stops at each 4 KB page, and a row of a
// large picture spans several. (The median filter, with less work per
// byte, measured slower for it.)
#define FILTER_ROWS_AHEAD 2

// The kernel workspace, one for the whole run; calls never overlap.
// The n-th kept coefficient's products sit in table 25 - N + n, the slot of
// the unrolled step that takes it.
struct KernelWorkspace {
    int32_t products[KERNEL_TAPS][256];
    int32_t deltas[KERNEL_TAPS + 1]; // entry n: from tap n - 1 (or the origin) to tap n
    int32_t tapRows[KERNEL_TAPS];    // kernel row of tap n
    int32_t count;                   // N, the kept coefficients
};

KernelWorkspace workspace;

// The first unrolled step that runs: 25 - N.
int32_t FirstStep(void) {
    return KERNEL_TAPS - workspace.count;
}

void CompileKernel(const int16_t* kernel, int32_t rowStride, int32_t bytesPerPixel) {
    int32_t kept = 0;
    for (int32_t t = 0; t < KERNEL_TAPS; ++t)
        kept += kernel[t] != 0;
    std::memset(workspace.deltas, 0, sizeof workspace.deltas);
    int32_t n = 0;
    for (int32_t i = 0; i < KERNEL_SIDE; ++i) {
        for (int32_t j = 0; j < KERNEL_SIDE; ++j) {
            const int32_t k = kernel[i * KERNEL_SIDE + j];
            if (k != 0) {
                int32_t* table = workspace.products[KERNEL_TAPS - kept + n];
                for (int32_t v = 0; v < 256; ++v)
                    table[v] = v * k;
                workspace.tapRows[n] = i;
                ++n;
            }
            workspace.deltas[n] += bytesPerPixel;
        }
        workspace.deltas[n] += rowStride - KERNEL_SIDE * bytesPerPixel;
    }
    workspace.count = n;
}

// The window's target: 255 at most. A negative q leaves the target at the 0
// of the zero-filled destination; storing that 0 again spares a branch that
// edges make impossible to predict.
inline void StoreFiltered(BYTE* target, int32_t q) {
    *target = BYTE(q < 0 ? 0 : q > 255 ? 255 : q);
}

// One window whose bytes cross a piece boundary: every byte is resolved on
// its own.
template <class Divide>
void FilterWindowByBytes(FARPTR source, FARPTR dest, DWORD origin, DWORD target,
                         const Divide& divide, int32_t offset) {
    const int32_t first = FirstStep();
    DWORD position = origin;
    int32_t acc = 0;
    for (int32_t n = 0; n < workspace.count; ++n) {
        position += DWORD(workspace.deltas[n]);
        acc += workspace.products[first + n][GetPixelByte(source, position)];
    }
    StoreFiltered(HugeBytes(dest, target, 1, w16::FarAccess::Write), divide(acc) + offset);
}

#define KERNEL_STEP(k)                                                                             \
    case k:                                                                                        \
        position += uintptr_t(stepDelta[k]);                                                       \
        acc += products[k][*reinterpret_cast<const BYTE*>(position)];                              \
        [[fallthrough]]

#define LAST_KERNEL_STEP(k)                                                                        \
    case k:                                                                                        \
        position += uintptr_t(stepDelta[k]);                                                       \
        acc += products[k][*reinterpret_cast<const BYTE*>(position)]

// The same step for two neighbouring windows at once: the second window's
// sample is one pixel (next bytes) further than the first's.
#define PAIRED_KERNEL_STEP(k)                                                                      \
    case k:                                                                                        \
        position += uintptr_t(stepDelta[k]);                                                       \
        acc += products[k][*reinterpret_cast<const BYTE*>(position)];                              \
        nextAcc += products[k][*reinterpret_cast<const BYTE*>(position + next)];                   \
        [[fallthrough]]

#define LAST_PAIRED_KERNEL_STEP(k)                                                                 \
    case k:                                                                                        \
        position += uintptr_t(stepDelta[k]);                                                       \
        acc += products[k][*reinterpret_cast<const BYTE*>(position)];                              \
        nextAcc += products[k][*reinterpret_cast<const BYTE*>(position + next)]

// The 25 steps, entered at the one that leaves exactly N to run. With N in
// 1..25 no other entry exists, and saying so spares the range test of the
// entry on every window.
#define KERNEL_STEPS(STEP, LAST)                                                                   \
    STEP(0);                                                                                       \
    STEP(1);                                                                                       \
    STEP(2);                                                                                       \
    STEP(3);                                                                                       \
    STEP(4);                                                                                       \
    STEP(5);                                                                                       \
    STEP(6);                                                                                       \
    STEP(7);                                                                                       \
    STEP(8);                                                                                       \
    STEP(9);                                                                                       \
    STEP(10);                                                                                      \
    STEP(11);                                                                                      \
    STEP(12);                                                                                      \
    STEP(13);                                                                                      \
    STEP(14);                                                                                      \
    STEP(15);                                                                                      \
    STEP(16);                                                                                      \
    STEP(17);                                                                                      \
    STEP(18);                                                                                      \
    STEP(19);                                                                                      \
    STEP(20);                                                                                      \
    STEP(21);                                                                                      \
    STEP(22);                                                                                      \
    STEP(23);                                                                                      \
    LAST(24);                                                                                      \
    break;                                                                                         \
    default:                                                                                       \
        __builtin_unreachable()

// Holds a value in a register at this point. Without it the compilers copy
// the window's start values, and the tables' address, into a stub before
// every entry step of the unrolled sequence, and every tap then costs a
// jump as well.
#define HOLD_IN_REGISTER(value) __asm__("" : "+r"(value))

// Windows c .. c + further of window row r, all of whose bytes lie in one
// piece per row: the rows are resolved once and the taps walk host
// addresses. Tap deltas that cross into a row resolved apart are corrected
// by that row's displacement.
template <class Divide>
void FilterRun(const BYTE* const rows[KERNEL_SIDE], BYTE* targets, DWORD windows, int32_t rowStride,
               int32_t bytesPerPixel, const Divide& divide, int32_t offset) {
    intptr_t displacement[KERNEL_SIDE];
    for (int32_t i = 0; i < KERNEL_SIDE; ++i)
        displacement[i] = reinterpret_cast<intptr_t>(rows[i]) -
                          reinterpret_cast<intptr_t>(rows[0]) - intptr_t(i) * rowStride;
    const int32_t first = FirstStep();
    intptr_t stepDelta[KERNEL_TAPS];
    int32_t previousRow = 0;
    for (int32_t n = 0; n < workspace.count; ++n) {
        const int32_t row = workspace.tapRows[n];
        stepDelta[first + n] = workspace.deltas[n] + displacement[row] - displacement[previousRow];
        previousRow = row;
    }

    int32_t(*products)[256] = workspace.products;
    HOLD_IN_REGISTER(products);
    const uintptr_t next = uintptr_t(bytesPerPixel);
    uintptr_t origin = reinterpret_cast<uintptr_t>(rows[0]);
    // Two neighbouring windows share one walk through the taps: each still
    // costs N look-ups and additions, and the walk, its entry and the
    // positions are paid once for both.
    DWORD w = 0;
    for (; w + 1 < windows; w += 2, origin += 2 * next) {
        uintptr_t position = origin;
        int32_t acc = 0;
        int32_t nextAcc = 0;
        HOLD_IN_REGISTER(position);
        HOLD_IN_REGISTER(acc);
        HOLD_IN_REGISTER(nextAcc);
        switch (first) { KERNEL_STEPS(PAIRED_KERNEL_STEP, LAST_PAIRED_KERNEL_STEP); }
        StoreFiltered(targets + w * next, divide(acc) + offset);
        StoreFiltered(targets + (w + 1) * next, divide(nextAcc) + offset);
    }
    if (w < windows) {
        uintptr_t position = origin;
        int32_t acc = 0;
        HOLD_IN_REGISTER(position);
        HOLD_IN_REGISTER(acc);
        switch (first) { KERNEL_STEPS(KERNEL_STEP, LAST_KERNEL_STEP); }
        StoreFiltered(targets + w * next, divide(acc) + offset);
    }
}

// How many more windows after the one whose byte range starts at first and
// ends at last stay in the same piece, one window being step bytes further.
// -1 when this window already crosses a boundary.
int64_t FurtherInPiece(DWORD first, DWORD last, DWORD step) {
    if ((first >> 16) != (last >> 16))
        return -1;
    return int64_t(((last | 0xFFFFu) - last) / step);
}

} // namespace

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

namespace {

// The filter pass over every window of the channel, with the division
// that the divisor allows.
template <class Divide>
void FilterChannel(int32_t width, int32_t rowStride, int32_t height, FARPTR source, FARPTR dest,
                   const Divide& divide, int32_t offset, int32_t bytesPerPixel, int32_t channel) {
    const DWORD b = DWORD(bytesPerPixel);
    const DWORD S = DWORD(rowStride);
    const DWORD lastWindow = DWORD(width - KERNEL_SIDE);
    for (DWORD r = 0; r + KERNEL_SIDE <= DWORD(height); ++r) {
        DWORD c = 0;
        while (c <= lastWindow) {
            DWORD rowStart[KERNEL_SIDE];
            int64_t further = int64_t(lastWindow - c);
            bool crosses = false;
            for (DWORD i = 0; i < KERNEL_SIDE; ++i) {
                rowStart[i] = (r + i) * S + DWORD(channel) + c * b;
                const int64_t room = FurtherInPiece(rowStart[i], rowStart[i] + 4 * b, b);
                crosses = crosses || room < 0;
                further = room < further ? room : further;
            }
            const DWORD target = (r + 2) * S + DWORD(channel) + (c + 2) * b;
            if (crosses) {
                FilterWindowByBytes(source, dest, rowStart[0], target, divide, offset);
                ++c;
                continue;
            }
            const int64_t targetRoom = FurtherInPiece(target, target, b);
            further = targetRoom < further ? targetRoom : further;
            const DWORD windows = DWORD(further) + 1;
            const BYTE* rows[KERNEL_SIDE];
            for (DWORD i = 0; i < KERNEL_SIDE; ++i)
                rows[i] = HugeBytes(source, rowStart[i], (windows - 1) * b + 4 * b + 1,
                                    w16::FarAccess::Read);
            BYTE* targets = HugeBytes(dest, target, (windows - 1) * b + 1, w16::FarAccess::Write);
            FilterRun(rows, targets, windows, rowStride, bytesPerPixel, divide, offset);
            c += windows;
        }
    }
}

} // namespace

void ConvolveChannel(int32_t width, int32_t rowStride, int32_t height, FARPTR source, FARPTR dest,
                     const int16_t* kernel, int32_t divisor, int32_t offset, int32_t bytesPerPixel,
                     int32_t channel) {
    CompileKernel(kernel, rowStride, bytesPerPixel);
    if (workspace.count == 0)
        return;
    // One division per window, truncating toward zero, in the cheapest form
    // the divisor allows.
    DivideByPowerOfTwo power{};
    if (divisor == 1)
        FilterChannel(width, rowStride, height, source, dest, DivideByOne{}, offset, bytesPerPixel,
                      channel);
    else if (MakePowerOfTwoDivisor(divisor, power))
        FilterChannel(width, rowStride, height, source, dest, power, offset, bytesPerPixel,
                      channel);
    else
        FilterChannel(width, rowStride, height, source, dest, MakeExactDivisor(divisor), offset,
                      bytesPerPixel, channel);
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

void FinishFilter(HWND window, ImageRecord& image, const FilterBlocks& blocks) {
    GlobalUnlock(image.bits);
    GlobalFree(image.bits);
    image.bits = blocks.filtered;
    image.modified = 1;
    RepaintWindow(window, TRUE);
    GlobalUnlock(blocks.filtered);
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
    taps.streaming = DWORD(stride) * DWORD(H) > STREAMING_BYTES;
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
            if (taps.streaming)
                FlushStreams();
        });

    FinishFilter(window, image, blocks);
    ShowArrowCursor();
}
