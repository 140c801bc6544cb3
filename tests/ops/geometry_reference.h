// The plain arithmetic of Rotate and Resize, pixel by pixel on host bytes:
// every source position worked out from its own row and column, every byte
// read by its index. The operations' kernels must give the same bytes.
#pragma once

#include "image/image_record.h"

#include <cstdint>
#include <vector>

namespace opstest {

// Pixel rows as a record holds them: bottom-up, stride bytes apart.
struct Rows {
    int32_t width = 0, height = 0;
    int32_t bytesPerPixel = 1;
    uint32_t stride = 0;
    std::vector<BYTE> bytes; // stride * height
};

// The rows of a record's block.
Rows RowsOfRecord(const ImageRecord& image);

// The pixel bytes of the rows without their fill bytes, row after row, as
// PixelBytes gives them of a record.
std::vector<BYTE> UsedBytes(const Rows& rows);

// The weighing of four bytes by the fractions fx and fy (0..65535): along
// the rows first, then between them with only the whole part of the
// difference weighed.
int ReferenceBilinear(int p00, int p10, int p01, int p11, int32_t fx, int32_t fy);

// The 16.16 source position of destination pixel (row i, column j) of a
// free rotation into newWidth x newHeight, walked from the corners (ax, ay)
// and (bx, by), whole pixels from the source centre, by steps that multiply
// by 65536 before dividing.
struct WalkPosition {
    int64_t x, y;
};
WalkPosition ReferenceRotationWalk(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t newWidth,
                                   int64_t newHeight, int64_t i, int64_t j);

// The free rotation by 0..90 degrees, sizes and walk set up in floating
// point, the walk in 16.16 steps. Pixels outside are 0.
Rows ReferenceFreeRotation(const Rows& source, int32_t degrees, bool bilinear);

// The new size of a resize, or false when it cannot be made.
bool ReferenceResizeTarget(int32_t width, int32_t height, int32_t newWidth, int32_t newHeight,
                           bool keepAspect, int32_t& toWidth, int32_t& toHeight);

// Resizing to toWidth x toHeight; interpolate only where the record's
// pixels may be weighed (24-bit, or gray 8-bit).
Rows ReferenceResize(const Rows& source, int32_t toWidth, int32_t toHeight, bool interpolate);

} // namespace opstest
