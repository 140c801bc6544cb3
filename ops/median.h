// The median filter: every pixel becomes, channel by channel, the median of
// itself and its four direct neighbours.
//
// Edge rule: zero. The one-pixel border, which lacks neighbours, becomes 0.
#pragma once

#include "image/image_record.h"

// A picture narrower or lower than 3 pixels and an 8-bit colour picture are
// left as they are.
void MedianFilter(HWND window, ImageRecord& image);

// The median of the channel bytes at offset - rowStride, offset -
// bytesPerPixel, offset, offset + bytesPerPixel and offset + rowStride of
// source, written to offset of dest. All five lie inside the block.
void MedianOfFive(FARPTR source, FARPTR dest, DWORD offset, int32_t rowStride,
                  int32_t bytesPerPixel);
