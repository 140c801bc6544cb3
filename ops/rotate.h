// Free rotation by whole degrees, clockwise as displayed, and the bilinear
// sampler that it shares with Resize.
#pragma once

#include "image/image_record.h"

// Turns the picture by angle degrees (any value), taking each pixel of the
// bounding box from the nearest source pixel or, when bilinear is non-zero,
// from four. Pixels whose source position falls outside the picture are 0.
void Rotate(HWND window, int16_t angle, WORD bilinear, ImageRecord& image);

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
    int32_t p00, p10, p01, p11;
    if ((offset >> 16) == (last >> 16)) {
        const BYTE* at = HugeBytes(pixels, offset, last - offset + 1, w16::FarAccess::Read);
        p00 = at[0];
        p10 = at[right];
        p01 = at[up];
        p11 = at[up + right];
    } else {
        p00 = GetPixelByte(pixels, offset);
        p10 = GetPixelByte(pixels, offset + right);
        p01 = GetPixelByte(pixels, offset + up);
        p11 = GetPixelByte(pixels, offset + up + right);
    }
    const int32_t fx = int32_t(DWORD(x) & 0xFFFF);
    const int32_t fy = int32_t(DWORD(y) & 0xFFFF);
    const int32_t r0 = p00 * 65536 - (p00 - p10) * fx;
    const int32_t r1 = p01 * 65536 - (p01 - p11) * fx;
    // Only the whole part of the difference between the rows is weighed.
    const int32_t d = (r0 - r1) >> 16;
    return BYTE((r0 - d * fy) >> 16);
}
