// Resizing.
//
// Source positions are 16.16 values built by adding fixed steps, starting
// at 0 and never negative: the integer part is the value shifted right by
// 16, the fraction its low 16 bits. Nearest neighbour copies whole pixels;
// bilinear sampling weighs each channel byte with its neighbour one pixel
// and one row further.
#include "ops/resize.h"

#include "ops/operation_frame.h"
#include "ops/rotate.h"

namespace {

#define MAX_SIDE 32767

// The other side from the ratio of the record, formed first as a truncated
// 16.16 value, then multiplied by the given side (in 64 bits: the product
// can exceed 32 bits) and divided by 65536.
int64_t ProportionalSide(int32_t given, int32_t ratioOf, int32_t ratioBy) {
    const int64_t ratio = int64_t(ratioOf) * 65536 / ratioBy;
    return ratio * given / 65536;
}

// One new row by nearest neighbour: the bpp bytes of old pixel (row, x)
// for every new column. The pixel width is a constant, so the bytes of a
// pixel need no loop of their own.
template <DWORD BPP>
void NearestRow(FARPTR source, FARPTR dest, DWORD row, DWORD to, DWORD width, int64_t stepX) {
    int64_t X = 0;
    for (DWORD j = 0; j < width; ++j, X += stepX, to += BPP) {
        const DWORD from = row + DWORD(X >> 16) * BPP;
        for (DWORD k = 0; k < BPP; ++k)
            CopyPixelByte(source, dest, from + k, to + k);
    }
}

// One new row by bilinear sampling, each channel byte on its own. The row
// pair it samples is resolved once when it lies in one piece; otherwise
// each sample is resolved on its own.
template <DWORD BPP>
void BilinearRow(FARPTR source, SampledPiece& piece, FARPTR dest, DWORD row, DWORD rowPairBytes,
                 DWORD to, DWORD width, int64_t stepX, int32_t right, int32_t up, int64_t Y) {
    const BYTE* rows = SampledBytes(piece, row, rowPairBytes - 1);
    int64_t X = 0;
    if (rows == nullptr) {
        for (DWORD j = 0; j < width; ++j, X += stepX, to += BPP) {
            const DWORD from = row + DWORD(X >> 16) * BPP;
            for (DWORD k = 0; k < BPP; ++k)
                PutPixelByte(dest, to + k,
                             BilinearSample(source, from + k, right, up, int32_t(X), int32_t(Y)));
        }
        return;
    }
    const int32_t fy = Fraction(int32_t(Y));
    for (DWORD j = 0; j < width; ++j, X += stepX, to += BPP) {
        const BYTE* at = rows + DWORD(X >> 16) * BPP;
        const int32_t fx = Fraction(int32_t(X));
        for (DWORD k = 0; k < BPP; ++k)
            PutPixelByte(dest, to + k, BilinearWeigh(at + k, DWORD(right), DWORD(up), fx, fy));
    }
}

} // namespace

WORD Resize(HWND window, int32_t newWidth, int32_t newHeight, WORD keepAspect, WORD bilinear,
            ImageRecord& image) {
    ShowWaitCursor();
    if (newWidth == 0 && newHeight == 0) {
        ShowArrowCursor();
        return 0;
    }
    const int32_t W = image.width;
    const int32_t H = image.height;
    // A record without a picture has no ratio and no pixel to sample.
    if (W <= 0 || H <= 0) {
        ShowArrowCursor();
        return 0;
    }
    int64_t targetWidth = newWidth;
    int64_t targetHeight = newHeight;
    if (keepAspect) {
        if (newWidth == 0)
            targetWidth = ProportionalSide(newHeight, W, H);
        else
            targetHeight = ProportionalSide(newWidth, H, W);
    }
    if (targetWidth < 1 || targetWidth > MAX_SIDE || targetHeight < 1 || targetHeight > MAX_SIDE) {
        ShowArrowCursor();
        return 0;
    }

    const DWORD bpp = DWORD(BytesPerPixel(image));
    const DWORD toWidth = DWORD(targetWidth);
    const DWORD toHeight = DWORD(targetHeight);
    const DWORD S = DWORD(RowBytes(W * int32_t(bpp)));
    const DWORD T = DWORD(RowBytes(int32_t(toWidth * bpp)));
    const uint64_t newBytes = uint64_t(T) * toHeight + 1;

    FARPTR source = GlobalLock(image.bits);
    if (IsNullFar(source)) {
        OutOfMemoryBox(window);
        ShowArrowCursor();
        return 1;
    }
    HGLOBAL resizedBits = newBytes > 0xFFFFFFFFu ? 0 : GlobalAlloc(GMEM_MOVEABLE, DWORD(newBytes));
    FARPTR dest = resizedBits == 0 ? NULLFAR : GlobalLock(resizedBits);
    if (IsNullFar(dest)) {
        if (resizedBits != 0)
            GlobalFree(resizedBits);
        OutOfMemoryBox(window);
        GlobalUnlock(image.bits);
        ShowArrowCursor();
        return 1;
    }

    // Palette indices are never interpolated.
    const bool interpolate = bilinear && (bpp == 3 || image.grayPalette);
    if (interpolate) {
        const int64_t stepX = int64_t(W - 1) * 65536 / toWidth;
        const int64_t stepY = int64_t(H - 1) * 65536 / toHeight;
        // A picture one pixel wide or one row high has no neighbour in that
        // direction; its weight is 0 there (the step is 0), so the sampler
        // is given the byte itself in its place and reads nothing outside
        // the row or the block.
        const int32_t right = W >= 2 ? int32_t(bpp) : 0;
        const int32_t up = H >= 2 ? int32_t(S) : 0;
        // The bytes a new row samples: its source row and the one above,
        // up to the last pixel's neighbours.
        const DWORD rowPairBytes = DWORD(up) + DWORD(W) * bpp;
        SampledPiece piece = NoSampledPiece(source);
        int64_t Y = 0;
        for (DWORD i = 0; i < toHeight; ++i, Y += stepY) {
            const DWORD row = DWORD(Y >> 16) * S;
            if (bpp == 3)
                BilinearRow<3>(source, piece, dest, row, rowPairBytes, i * T, toWidth, stepX, right,
                               up, Y);
            else
                BilinearRow<1>(source, piece, dest, row, rowPairBytes, i * T, toWidth, stepX, right,
                               up, Y);
        }
    } else {
        const int64_t stepX = int64_t(W) * 65536 / toWidth;
        const int64_t stepY = int64_t(H) * 65536 / toHeight;
        int64_t Y = 0;
        for (DWORD i = 0; i < toHeight; ++i, Y += stepY) {
            const DWORD row = DWORD(Y >> 16) * S;
            if (bpp == 3)
                NearestRow<3>(source, dest, row, i * T, toWidth, stepX);
            else
                NearestRow<1>(source, dest, row, i * T, toWidth, stepX);
        }
    }

    GlobalUnlock(image.bits);
    GlobalFree(image.bits);
    image.bits = resizedBits;
    image.width = int16_t(toWidth);
    image.height = int16_t(toHeight);
    image.modified = 1;
    RepaintWindow(window, TRUE);
    GlobalUnlock(resizedBits);
    ShowArrowCursor();
    return 1;
}
