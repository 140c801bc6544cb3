// The median filter.
//
// Every pixel with four direct neighbours, channel by channel: the rows are
// resolved once each through HugeSpan and MedianRowBytes takes the median of
// a vector of channel bytes at a time (the same median MedianOfFive gives).
#include "ops/median.h"

#include "ops/bands.h"
#include "ops/convolve.h"
#include "ops/operation_frame.h"
#include "ops/pixel_kernels.h"

namespace {

// The pixels 1 .. W - 2 of row y, every channel byte of them: the three rows
// are resolved once and the median kernel takes the row's bytes as one run.
void FilterRow(FARPTR source, FARPTR dest, DWORD y, DWORD width, DWORD stride, DWORD side) {
    const DWORD run = (width - 2) * side;
    const BYTE* below = HugeSpan(source, (y - 1) * stride + side, run, w16::FarAccess::Read);
    const BYTE* row = HugeSpan(source, y * stride, width * side, w16::FarAccess::Read);
    const BYTE* above = HugeSpan(source, (y + 1) * stride + side, run, w16::FarAccess::Read);
    BYTE* target = HugeSpan(dest, y * stride + side, run, w16::FarAccess::Write);
    MedianRowBytes(below, row, row + side, row + 2 * side, above, target, run, false);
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
    if (!BeginFilter(window, image, DWORD(stride) * DWORD(H), 1, blocks)) {
        ShowArrowCursor();
        return;
    }
    // Rows are independent of each other: bands of them run on the cores.
    // The new rows go through the caches: written past them, a 48 MB
    // picture took about three times as long.
    ForEachBand(H - 2, 2 * int64_t(W) * b, [&](int32_t first, int32_t last) {
        for (DWORD y = DWORD(first) + 1; y < DWORD(last) + 1; ++y)
            FilterRow(blocks.source, blocks.dest, y, DWORD(W), DWORD(stride), DWORD(b));
    });

    ReplacePixelBlock(window, image, blocks.filtered, image.width, image.height);
    ShowArrowCursor();
}
