// The 5 x 5 convolution filter and its kernel table.
//
// Edge rule: zero. The result goes into a zero-filled block and only the
// pixels whose whole 5 x 5 window lies inside the picture are computed, so
// the two outermost rows and columns on every side become 0.
#pragma once

#include "image/image_record.h"

#define KERNEL_TAPS 25

// Five kernels of 25 signed coefficients, each in rows from the top as it
// meets the displayed picture.
extern const int16_t kernelTable[5][KERNEL_TAPS];
extern const int16_t (&gaussKernel)[KERNEL_TAPS];   // sum 16: smoothing
extern const int16_t (&sharpenKernel)[KERNEL_TAPS]; // sum 1: edge enhancement
extern const int16_t (&laplaceKernel)[KERNEL_TAPS]; // sum 0: edge detection
extern const int16_t (&embossKernel)[KERNEL_TAPS];  // sum 0: relief, with offset 128
extern const int16_t (&ringKernel)[KERNEL_TAPS];    // sum -16: ringing, with divisor -16

// Every pixel of a gray or 24-bit picture becomes the weighted sum of its
// 5 x 5 window, divided by divisor (truncating toward zero), plus offset,
// clamped to 0..255; channel by channel. A picture narrower or lower than 5
// pixels, an 8-bit colour picture and a divisor of 0 are left as they are.
void Convolve(HWND window, const int16_t* kernel, int16_t divisor, int16_t offset,
              ImageRecord& image);

// Sets the first count bytes of a locked block to 0, through all the 64 KB
// pieces they cover.
void ZeroFill(FARPTR pixels, DWORD count);

// The blocks of a filter that reads its picture and writes a new one: the
// picture's block locked, and a new movable block of its rowBytes (and one
// byte to spare) locked, in which the edge pixels the filter does not
// compute are 0.
struct FilterBlocks {
    FARPTR source;
    HGLOBAL filtered;
    FARPTR dest;
};

// Obtains the blocks; FALSE after the low-memory box, with nothing held,
// when a lock or the allocation fails. The new block's first rowBytes bytes
// are zero-filled; when border > 0 the filter computes every pixel at least
// border pixels from each edge, so only the rest is cleared: the border rows
// whole and, in the rows between, the first and last border pixels and the
// fill bytes.
BOOL BeginFilter(HWND window, const ImageRecord& image, DWORD rowBytes, DWORD border,
                 FilterBlocks& blocks);
