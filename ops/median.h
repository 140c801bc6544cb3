// The median filter: every pixel becomes, channel by channel, the median of
// itself and its four direct neighbours.
//
// Edge rule: zero. The one-pixel border, which lacks neighbours, becomes 0.
#pragma once

#include "image/image_record.h"

// A picture narrower or lower than 3 pixels and an 8-bit colour picture are
// left as they are.
void MedianFilter(HWND window, ImageRecord& image);

#define MEDIAN_SLOTS 5
#define SORT_PASSES 3

// Puts the smaller value first, without a branch: the order of noisy samples
// cannot be predicted.
template <class Value> inline void CompareExchange(Value& a, Value& b) {
    const Value low = a < b ? a : b;
    const Value high = a < b ? b : a;
    a = low;
    b = high;
}

// Sorts the five slots by passes of compare-and-exchange over the slot pairs
// (0, 1), (2, 3), (1, 2), (3, 4) and gives slot 2, their median. A pass
// holds two of the five rounds of pairs that sorting five values by
// neighbour exchanges needs, so three passes always sort them and a fourth
// would exchange nothing. The three run without a test for a pass that
// exchanged nothing: when that happens depends on the samples, and guessing
// it wrong costs more than the passes it would save.
template <class Value> inline Value MedianOfSlots(Value slot[MEDIAN_SLOTS]) {
    for (int32_t pass = 0; pass < SORT_PASSES; ++pass) {
        CompareExchange(slot[0], slot[1]);
        CompareExchange(slot[2], slot[3]);
        CompareExchange(slot[1], slot[2]);
        CompareExchange(slot[3], slot[4]);
    }
    return slot[2];
}

// The median of the channel bytes at offset - rowStride, offset -
// bytesPerPixel, offset, offset + bytesPerPixel and offset + rowStride of
// source, written to offset of dest. All five lie inside the block.
//
// The five fill slots 0 to 4 in this order: the row below on the screen,
// left, centre, right, the row above.
//
// The five are resolved through one far pointer when they lie in one 64 KB
// piece, one by one otherwise.
inline void MedianOfFive(FARPTR source, FARPTR dest, DWORD offset, int32_t rowStride,
                         int32_t bytesPerPixel) {
    const DWORD up = DWORD(rowStride);
    const DWORD side = DWORD(bytesPerPixel);
    const DWORD first = offset - up;
    const DWORD last = offset + up;
    BYTE slot[MEDIAN_SLOTS];
    if ((first >> 16) == (last >> 16)) {
        const BYTE* below = HugeBytes(source, first, 2 * up + 1, w16::FarAccess::Read);
        slot[0] = below[0];
        slot[1] = below[up - side];
        slot[2] = below[up];
        slot[3] = below[up + side];
        slot[4] = below[2 * up];
    } else {
        slot[0] = GetPixelByte(source, first);
        slot[1] = GetPixelByte(source, offset - side);
        slot[2] = GetPixelByte(source, offset);
        slot[3] = GetPixelByte(source, offset + side);
        slot[4] = GetPixelByte(source, last);
    }
    PutPixelByte(dest, offset, MedianOfSlots(slot));
}
