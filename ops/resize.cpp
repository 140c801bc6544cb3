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
    const DWORD end = to + width * BPP;
    for (; to != end; X += stepX, to += BPP) {
        const DWORD from = row + DWORD(X >> 16) * BPP;
        for (DWORD k = 0; k < BPP; ++k)
            CopyPixelByte(source, dest, from + k, to + k);
    }
}

// Bilinear sampling weighs along the source rows first, then between them.
// The weighing along a row depends only on the source row and the new
// column, so each source row is weighed once for the new rows that sample
// it (an enlargement samples every row pair for two or more new rows),
// and the new rows are then made between two such weighed rows.

// New bytes worked at a time: the weighed rows of a stretch of new columns.
#define SAMPLE_CHUNK_PIXELS 1024

// A source row weighed along its length for a stretch of new columns.
struct WeighedRow {
    int64_t row; // source row, -1 for none
    int32_t values[3 * SAMPLE_CHUNK_PIXELS];
};

// What the walk of a stretch of new columns needs to know. The source
// column and fraction of every new column of the stretch are the same for
// every row, so they are worked out once.
struct BilinearStretch {
    FARPTR source;
    DWORD stride;   // S
    DWORD rowBytes; // width * bpp: the bytes of a source row that are sampled
    DWORD right;    // bpp, or 0 for a picture one pixel wide
    DWORD columns;
    DWORD from[SAMPLE_CHUNK_PIXELS]; // byte of the new column's pixel in a source row
    int32_t fraction[SAMPLE_CHUNK_PIXELS];
};

// Weighs source row y along its length for the stretch: the byte of every
// new column against its neighbour one pixel further. The row is read by
// host address when it lies in one piece, byte by byte otherwise.
template <DWORD BPP>
void WeighAlongRow(const BilinearStretch& s, SampledPiece& piece, DWORD y, int32_t* values) {
    const DWORD row = y * s.stride;
    const BYTE* bytes = SampledBytes(piece, row, s.rowBytes - 1);
    const DWORD right = s.right;
    const DWORD columns = s.columns;
    if (bytes == nullptr) {
        const FARPTR source = s.source;
        for (DWORD j = 0; j < columns; ++j, values += BPP)
            for (DWORD k = 0; k < BPP; ++k)
                values[k] = InterpolateAlongRow(GetPixelByte(source, row + s.from[j] + k),
                                                GetPixelByte(source, row + s.from[j] + k + right),
                                                s.fraction[j]);
        return;
    }
    for (DWORD j = 0; j < columns; ++j, values += BPP) {
        const BYTE* at = bytes + s.from[j];
        const int32_t fx = s.fraction[j];
        for (DWORD k = 0; k < BPP; ++k)
            values[k] = InterpolateAlongRow(at[k], at[k + right], fx);
    }
}

// The weighed source row y, from the two kept ones or weighed now into the
// one that does not hold the row still needed (keep).
template <DWORD BPP>
const int32_t* WeighedRowOf(const BilinearStretch& s, SampledPiece& piece, WeighedRow rows[2],
                            int64_t y, int64_t keep) {
    if (rows[0].row == y)
        return rows[0].values;
    if (rows[1].row == y)
        return rows[1].values;
    WeighedRow& into = rows[0].row == keep ? rows[1] : rows[0];
    WeighAlongRow<BPP>(s, piece, DWORD(y), into.values);
    into.row = y;
    return into.values;
}

// The new rows by bilinear sampling, a stretch of new columns at a time;
// within a stretch the new rows go from the first to the last, and every
// new byte is stored with PutPixelByte.
template <DWORD BPP>
void BilinearWalk(FARPTR source, FARPTR dest, int32_t W, int32_t H, DWORD S, DWORD T, DWORD toWidth,
                  DWORD toHeight, int64_t stepX, int64_t stepY, int32_t right,
                  SampledPiece& piece) {
    WeighedRow rows[2];
    BYTE made[BPP * SAMPLE_CHUNK_PIXELS];
    BilinearStretch s;
    s.source = source;
    s.stride = S;
    s.rowBytes = DWORD(W) * BPP;
    s.right = DWORD(right);
    const int64_t nextRow = H >= 2 ? 1 : 0;
    for (DWORD first = 0; first < toWidth; first += SAMPLE_CHUNK_PIXELS) {
        const DWORD columns =
            toWidth - first < SAMPLE_CHUNK_PIXELS ? toWidth - first : SAMPLE_CHUNK_PIXELS;
        s.columns = columns;
        int64_t X = first * stepX;
        for (DWORD j = 0; j < columns; ++j, X += stepX) {
            s.from[j] = DWORD(X >> 16) * BPP;
            s.fraction[j] = Fraction(int32_t(X));
        }
        rows[0].row = -1;
        rows[1].row = -1;
        const DWORD bytes = columns * BPP;
        int64_t Y = 0;
        for (DWORD i = 0; i < toHeight; ++i, Y += stepY) {
            const int64_t y = Y >> 16;
            const int32_t* r0 = WeighedRowOf<BPP>(s, piece, rows, y, y + nextRow);
            const int32_t* r1 = WeighedRowOf<BPP>(s, piece, rows, y + nextRow, y);
            const int32_t fy = Fraction(int32_t(Y));
            for (DWORD t = 0; t < bytes; ++t)
                made[t] = InterpolateBetweenRows(r0[t], r1[t], fy);
            const DWORD to = i * T + first * BPP;
            FOUR_BYTES_A_STEP
            for (DWORD t = 0; t < bytes; ++t)
                PutPixelByte(dest, to + t, made[t]);
        }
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
        // direction; its weight is 0 there (the step is 0), so the byte
        // itself is weighed in its place and nothing is read outside the
        // row or the block.
        const int32_t right = W >= 2 ? int32_t(bpp) : 0;
        SampledPiece piece = NoSampledPiece(source);
        if (bpp == 3)
            BilinearWalk<3>(source, dest, W, H, S, T, toWidth, toHeight, stepX, stepY, right,
                            piece);
        else
            BilinearWalk<1>(source, dest, W, H, S, T, toWidth, toHeight, stepX, stepY, right,
                            piece);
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
