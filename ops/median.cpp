// The median filter.
//
// Every pixel with four direct neighbours, channel by channel, through the
// passes of MedianOfFive; the rows it reads are resolved once for each
// stretch of a row that lies in one 64 KB piece.
#include "ops/median.h"

#include "ops/convolve.h"
#include "ops/operation_frame.h"

namespace {

// The bytes from offset to the end of its 64 KB piece.
DWORD RoomInPiece(DWORD offset) {
    return 0x10000u - (offset & 0xFFFFu);
}

// The channel bytes offset .. offset + count - 1 of one row, pixels 1 to
// width - 2. Each stretch of them whose samples lie in one piece per row
// read, and whose targets lie in one piece, is resolved once row by row;
// a byte whose samples or target cross a piece boundary is filtered on its
// own.
void FilterRow(FARPTR source, FARPTR dest, DWORD offset, DWORD count, DWORD stride, DWORD side) {
    const DWORD end = offset + count;
    while (offset < end) {
        int64_t n = end - offset;
        const int64_t room[4] = {RoomInPiece(offset - stride),
                                 int64_t(RoomInPiece(offset - side)) - 2 * int64_t(side),
                                 RoomInPiece(offset + stride), RoomInPiece(offset)};
        for (int64_t r : room)
            n = r < n ? r : n;
        if (n <= 0) {
            MedianOfFive(source, dest, offset, int32_t(stride), int32_t(side));
            ++offset;
            continue;
        }
        const DWORD run = DWORD(n);
        const BYTE* below = HugeBytes(source, offset - stride, run, w16::FarAccess::Read);
        const BYTE* left = HugeBytes(source, offset - side, run + 2 * side, w16::FarAccess::Read);
        const BYTE* above = HugeBytes(source, offset + stride, run, w16::FarAccess::Read);
        BYTE* target = HugeBytes(dest, offset, run, w16::FarAccess::Write);
        MedianOfFiveRun(below, left, left + side, left + 2 * side, above, target, run);
        offset += run;
    }
}

} // namespace

void MedianFilter(HWND window, ImageRecord& image) {
    ShowWaitCursor();
    const int32_t b = BytesPerPixel(image);
    const int32_t W = image.width;
    const int32_t H = image.height;
    const int32_t stride = RowBytes(W * b);
    // Too small for one pixel with four neighbours, or palette indices.
    if (W < 3 || H < 3 || (b == 1 && image.grayPalette == 0)) {
        ShowArrowCursor();
        return;
    }
    FilterBlocks blocks;
    if (!BeginFilter(window, image, DWORD(stride) * DWORD(H), blocks)) {
        ShowArrowCursor();
        return;
    }
    for (DWORD y = 1; y + 1 < DWORD(H); ++y)
        FilterRow(blocks.source, blocks.dest, y * DWORD(stride) + DWORD(b), DWORD(W - 2) * DWORD(b),
                  DWORD(stride), DWORD(b));

    FinishFilter(window, image, blocks);
    ShowArrowCursor();
}
