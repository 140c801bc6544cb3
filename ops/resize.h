// Resizing by nearest neighbour or bilinear interpolation.
#pragma once

#include "image/image_record.h"

// Gives the picture newWidth x newHeight pixels. With keepAspect set, a side
// of 0 is worked out from the other (the width wins when both are given).
// Bilinear sampling serves 24-bit and gray pictures; 8-bit colour pictures
// are always resized by nearest neighbour. Returns 0 when nothing was done
// because the target size cannot be made (a side of 0 or beyond 32767, or no
// picture to scale), 1 otherwise, also after a low-memory box.
WORD Resize(HWND window, int32_t newWidth, int32_t newHeight, WORD keepAspect, WORD bilinear,
            ImageRecord& image);
