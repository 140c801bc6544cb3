// The pixel kernels of free rotation: one stretch of a destination row at a
// time, sampled from the source at 16.16 positions that move by a constant
// step from pixel to pixel.
//
// Compiled for several generations of x86-64 like the other pixel kernels
// (ops/pixel_kernels.h), the best one the processor has chosen at the first
// call; every one gives exactly the bytes of the plain per-pixel walk.
#pragma once

#include <cstddef>
#include <cstdint>

// The source picture as the walk reads it: all its rows resolved and checked
// once, then read by host address. Rows are stride bytes apart, bottom row
// first, each at least as long as its pixels; a pixel is bytesPerPixel
// bytes (1 or 3). (hw, hh) is the centre, the half sizes rounded up, from
// which the positions are measured.
struct RotationSource {
    const uint8_t* bytes; // stride * height bytes
    int64_t width, height;
    uint32_t stride;
    uint32_t bytesPerPixel;
    int64_t hw, hh;
};

// Nearest sampling of count pixels at to, pixel j from the source position
// (X + j * stepX, Y + j * stepY): source column trunc(X / 65536) + hw and row
// trunc(Y / 65536) + hh (truncation toward zero), or 0 bytes where that lies
// outside the picture. Only the count pixels' bytes are written.
void RotateNearestStretch(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X,
                          int64_t Y, int64_t stepX, int64_t stepY);

// Bilinear sampling of the same stretch: with X' = X + hw * 65536 (and Y'
// likewise), the base pixel is column X' >> 16 and row Y' >> 16 (arithmetic
// shifts), weighed with its right, upper and upper-right neighbours by the
// low 16 bits of X' and Y' (BilinearWeigh, ops/rotate.h). Pixels whose base
// is not within the last column and row but one are 0; a picture below
// 2 x 2 has none inside.
void RotateBilinearStretch(const RotationSource& s, uint8_t* to, uint32_t count, int64_t X,
                           int64_t Y, int64_t stepX, int64_t stepY);
