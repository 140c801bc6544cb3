// Free rotation by whole degrees, clockwise as displayed, and the bilinear
// sampler that it shares with Resize.
#pragma once

#include "image/image_record.h"

// Turns the picture by angle degrees (any value), taking each pixel of the
// bounding box from the nearest source pixel or, when bilinear is non-zero,
// from four. Pixels whose source position falls outside the picture are 0.
void Rotate(HWND window, int16_t angle, WORD bilinear, ImageRecord& image);

// The two steps of BilinearSample's weighing. Along a row: the byte p0
// weighed against its neighbour p1 one pixel further by the fraction fx,
// as a 16.16 value.
inline int32_t InterpolateAlongRow(int32_t p0, int32_t p1, int32_t fx) {
    return p0 * 65536 - (p0 - p1) * fx;
}

// Between the rows: r0 of the base row and r1 of the next, by the fraction
// fy. Only the whole part of the difference between the rows is weighed.
inline BYTE InterpolateBetweenRows(int32_t r0, int32_t r1, int32_t fy) {
    const int32_t d = (r0 - r1) >> 16;
    return BYTE((r0 - d * fy) >> 16);
}

// The weighing of BilinearSample, on the four bytes at at, at + right, at +
// up and at + up + right of host memory already resolved, with the
// fractions fx and fy (0..65535).
inline BYTE BilinearWeigh(const BYTE* at, DWORD right, DWORD up, int32_t fx, int32_t fy) {
    return InterpolateBetweenRows(InterpolateAlongRow(at[0], at[right], fx),
                                  InterpolateAlongRow(at[up], at[up + right], fx), fy);
}

// The low 16 bits of a 16.16 position, as an unsigned fraction.
inline int32_t Fraction(int32_t position) {
    return int32_t(DWORD(position) & 0xFFFF);
}

// One channel byte interpolated from the bytes at offset, offset +
// bytesPerPixel, offset + rowStride and offset + rowStride + bytesPerPixel,
// weighted by the low 16 bits of x and y (unsigned fractions of a pixel).
// All four bytes are read, also where a weight is 0; the caller keeps them
// inside the block.
//
// The four bytes are resolved through one far pointer when they lie in one
// 64 KB piece, and one by one otherwise.
inline BYTE BilinearSample(FARPTR pixels, DWORD offset, int32_t bytesPerPixel, int32_t rowStride,
                           int32_t x, int32_t y) {
    const DWORD right = DWORD(bytesPerPixel);
    const DWORD up = DWORD(rowStride);
    const DWORD last = offset + up + right;
    if ((offset >> 16) == (last >> 16))
        return BilinearWeigh(HugeBytes(pixels, offset, last - offset + 1, w16::FarAccess::Read),
                             right, up, Fraction(x), Fraction(y));
    const BYTE quad[4] = {GetPixelByte(pixels, offset), GetPixelByte(pixels, offset + right),
                          GetPixelByte(pixels, offset + up),
                          GetPixelByte(pixels, offset + up + right)};
    return BilinearWeigh(quad, 1, 2, Fraction(x), Fraction(y));
}
