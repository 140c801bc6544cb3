// Resizing.
//
// Source positions are 16.16 values built by adding fixed steps, starting
// at 0 and never negative: the integer part is the value shifted right by
// 16, the fraction its low 16 bits. Nearest neighbour copies whole pixels;
// bilinear sampling weighs each channel byte with its neighbour one pixel
// and one row further.
#include "ops/resize.h"

#include "ops/bands.h"
#include "ops/operation_frame.h"
#include "ops/pixel_kernels.h"
#include "ops/rotate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

#define MAX_SIDE 32767

// The other side from the ratio of the record, formed first as a truncated
// 16.16 value, then multiplied by the given side (in 64 bits: the product
// can exceed 32 bits) and divided by 65536.
int64_t ProportionalSide(int32_t given, int32_t ratioOf, int32_t ratioBy) {
    const int64_t ratio = int64_t(ratioOf) * 65536 / ratioBy;
    return ratio * given / 65536;
}

// The source rows resolved and checked once, and the new block.
struct ResizeFrame {
    const BYTE* source; // host address of source row 0
    DWORD S;            // source stride
    int32_t W, H;       // source size
    FARPTR dest;
    DWORD T; // new stride
    DWORD toWidth, toHeight;
    int64_t stepX, stepY;
    // The new block is too large to stay in the caches: the new rows are
    // written past them (by nearest neighbour each stretch of a new row is
    // made in a small buffer of its band and copied).
    bool streaming;
};

// A band's buffer for one stretch of a new row.
struct StagedStretch {
    alignas(64) BYTE bytes[ALONG_ROW_BYTES_MAX];
};

// A stretch of new columns: where in a source row each new channel byte of
// the stretch is taken or weighed (the same for every row, so worked out
// once), for the columns from left on.
template <DWORD BPP>
void PlanStretch(const ResizeFrame& f, DWORD left, DWORD columns, AlongRowPlan& plan) {
    plan.count = columns * BPP;
    int64_t X = int64_t(left) * f.stepX;
    for (DWORD j = 0; j < columns; ++j, X += f.stepX) {
        for (DWORD k = 0; k < BPP; ++k) {
            plan.from[j * BPP + k] = DWORD(X >> 16) * BPP + k;
            plan.fraction[j * BPP + k] = uint16_t(Fraction(int32_t(X)));
        }
    }
    PlanAlongRow(plan, DWORD(f.W) * BPP);
}

// New columns left .. left + columns - 1 of a row by nearest neighbour from
// the old row. Three-byte pixels are copied as four bytes, the fourth
// overwritten by the next pixel, except the last of the stretch, which must
// not write past it, and where the fourth byte would lie past the old block
// (byteAfterRow false: the last old row, without padding).
template <DWORD BPP>
void NearestStretch(const ResizeFrame& f, const BYTE* __restrict row, BYTE* __restrict to,
                    DWORD left, DWORD columns, bool byteAfterRow) {
    int64_t X = int64_t(left) * f.stepX;
    DWORD j = 0;
    if (BPP == 3 && byteAfterRow) {
        for (; j + 1 < columns; ++j, X += f.stepX, to += 3) {
            uint32_t pixel;
            std::memcpy(&pixel, row + uint64_t(X >> 16) * 3, 4);
            std::memcpy(to, &pixel, 4);
        }
    }
    for (; j < columns; ++j, X += f.stepX, to += BPP) {
        const BYTE* from = row + uint64_t(X >> 16) * BPP;
        for (DWORD k = 0; k < BPP; ++k)
            to[k] = from[k];
    }
}

// The new rows first .. last - 1 by nearest neighbour: the bpp bytes of old
// pixel (row, X >> 16) for every new column, a stretch of new columns at a
// time. A new row that takes the same old row as the one before it is a
// copy of that one. Every position is worked out from 0 (the step times the
// count), the sum of the steps.
template <DWORD BPP>
void NearestRows(const ResizeFrame& f, const AlongRowPlan* plans, BYTE* rows, DWORD first,
                 DWORD last) {
    StagedStretch staged;
    const DWORD stretchColumns = ALONG_ROW_BYTES_MAX / BPP;
    for (DWORD left = 0; left < f.toWidth; left += stretchColumns, ++plans) {
        const DWORD columns = f.toWidth - left < stretchColumns ? f.toWidth - left : stretchColumns;
        const AlongRowPlan& plan = *plans;
        int64_t previous = -1;
        for (DWORD i = first; i < last; ++i) {
            BYTE* to = rows + uint64_t(i - first) * f.T + uint64_t(left) * BPP;
            const int64_t y = (int64_t(i) * f.stepY) >> 16;
            if (y != previous) {
                previous = y;
                const BYTE* row = f.source + uint64_t(y) * f.S;
                // An enlargement takes the next old row a new row or two
                // later: its bytes of the stretch are asked for now. (A
                // reduction skips rows, and measured slower for it.)
                if (f.stepY < 65536 && y + 1 < f.H)
                    PrefetchBytes(row + f.S + plan.from[0],
                                  plan.from[plan.count - 1] - plan.from[0] + 1);
                BYTE* into = f.streaming ? staged.bytes : to;
                // The kernel's whole pixels stay; the copy goes on after
                // them (a pixel it began is made again, the same).
                const DWORD taken = DWORD(TakeBytes(row, plan, into)) / BPP;
                if (taken < columns)
                    NearestStretch<BPP>(f, row, into + taken * BPP, left + taken, columns - taken,
                                        y + 1 < f.H || DWORD(f.W) * BPP < f.S);
            } else if (!f.streaming) {
                std::memcpy(to, to - f.T, columns * BPP);
            }
            if (f.streaming)
                StreamBytes(to, staged.bytes, columns * BPP);
        }
    }
    if (f.streaming)
        FlushStreams();
}

// Bilinear sampling weighs along the source rows first, then between them.
// The weighing along a row depends only on the source row and the new
// column, so each source row is weighed once for the new rows that sample
// it (an enlargement samples every row pair for two or more new rows),
// and the new rows are then made between two such weighed rows.

// A source row weighed along its length for a stretch of new columns.
struct WeighedRow {
    int64_t row;         // source row, -1 for none
    WeighedBytes values; // a stretch of new channel bytes
};

// A stretch of new columns: the source rows, and where in a row each new
// channel byte of the stretch is weighed (the same for every row, so worked
// out once).
struct BilinearStretch {
    const BYTE* source;
    DWORD stride; // S
    int64_t H;
    int64_t ahead; // rows from the new row's base row to the next one's
    const AlongRowPlan* plan;
};

// Source row y, or null past the last.
const BYTE* RowOf(const BilinearStretch& s, int64_t y) {
    return y < s.H ? s.source + uint64_t(y) * s.stride : nullptr;
}

// Weighs source row y along its length for the stretch: the byte of every
// new column against its neighbour one pixel further. A reduction skips
// rows, so the row as far ahead as the next new row's is asked for
// meanwhile.
void WeighAlongRow(const BilinearStretch& s, DWORD y, WeighedBytes& values) {
    const int64_t next = int64_t(y) + s.ahead;
    const BYTE* row = s.source + uint64_t(y) * s.stride;
    WeighAlongRow(row, s.ahead > 1 && next < s.H ? row + uint64_t(s.ahead) * s.stride : nullptr,
                  *s.plan, values);
}

// The weighed source row y, from the two kept ones or weighed now into the
// one that does not hold the row still needed (keep).
const WeighedBytes& WeighedRowOf(const BilinearStretch& s, WeighedRow rows[2], int64_t y,
                                 int64_t keep) {
    if (rows[0].row == y)
        return rows[0].values;
    if (rows[1].row == y)
        return rows[1].values;
    WeighedRow& into = rows[0].row == keep ? rows[1] : rows[0];
    WeighAlongRow(s, DWORD(y), into.values);
    into.row = y;
    return into.values;
}

// The new rows first .. last - 1 by bilinear sampling, a stretch of new
// columns at a time; within a stretch the new rows go from the first to
// the last, each made straight into its place in the new block.
template <DWORD BPP>
void BilinearRows(const ResizeFrame& f, const AlongRowPlan* plans, BYTE* rows, DWORD first,
                  DWORD last) {
    WeighedRow weighed[2];
    BilinearStretch stretch;
    BilinearStretch* s = &stretch;
    s->source = f.source;
    s->stride = f.S;
    s->H = f.H;
    const int64_t nextRow = f.H >= 2 ? 1 : 0;
    const DWORD stretchColumns = ALONG_ROW_BYTES_MAX / BPP;
    for (DWORD left = 0; left < f.toWidth; left += stretchColumns, ++plans) {
        const DWORD columns = f.toWidth - left < stretchColumns ? f.toWidth - left : stretchColumns;
        s->plan = plans;
        weighed[0].row = -1;
        weighed[1].row = -1;
        const DWORD bytes = columns * BPP;
        for (DWORD i = first; i < last; ++i) {
            const int64_t Y = int64_t(i) * f.stepY;
            const int64_t y = Y >> 16;
            s->ahead = ((Y + f.stepY) >> 16) - y;
            BYTE* to = rows + uint64_t(i - first) * f.T + uint64_t(left) * BPP;
            // Rows that neither the new row before (the kept ones) nor the
            // next samples are weighed both ways at once.
            if (s->ahead > nextRow && weighed[0].row != y && weighed[1].row != y &&
                weighed[0].row != y + nextRow && weighed[1].row != y + nextRow &&
                WeighRowPair(RowOf(*s, y), RowOf(*s, y + nextRow), RowOf(*s, y + s->ahead),
                             RowOf(*s, y + nextRow + s->ahead), *plans, Fraction(int32_t(Y)), to))
                continue;
            const WeighedBytes& r0 = WeighedRowOf(*s, weighed, y, y + nextRow);
            const WeighedBytes& r1 = WeighedRowOf(*s, weighed, y + nextRow, y);
            const int32_t fy = Fraction(int32_t(Y));
            WeighBetweenRows(r0, r1, fy, to, bytes, f.streaming);
        }
    }
    if (f.streaming)
        FlushStreams();
}

// The plans of every stretch of new columns, made once for all the new rows
// and every band; right is the bytes to the neighbour of bilinear sampling
// (0 for nearest neighbour).
template <DWORD BPP> void PlanStretches(const ResizeFrame& f, DWORD right, AlongRowPlan* plans) {
    const DWORD stretchColumns = ALONG_ROW_BYTES_MAX / BPP;
    for (DWORD left = 0; left < f.toWidth; left += stretchColumns, ++plans) {
        const DWORD columns = f.toWidth - left < stretchColumns ? f.toWidth - left : stretchColumns;
        plans->right = right;
        PlanStretch<BPP>(f, left, columns, *plans);
    }
}

// The new rows in bands over the cores; each band resolves and checks its
// own rows of the new block once. False, with nothing written, when there is
// no memory for the plans.
bool ResizeRows(const ResizeFrame& f, DWORD bpp, bool interpolate, int32_t right) {
    const DWORD stretchColumns = ALONG_ROW_BYTES_MAX / bpp;
    const DWORD stretches = (f.toWidth + stretchColumns - 1) / stretchColumns;
    std::unique_ptr<AlongRowPlan[]> plans(new (std::nothrow) AlongRowPlan[stretches]);
    if (!plans)
        return false;
    const DWORD neighbour = interpolate ? DWORD(right) : 0;
    if (bpp == 3)
        PlanStretches<3>(f, neighbour, plans.get());
    else
        PlanStretches<1>(f, neighbour, plans.get());
    // A new row costs its bytes and the source rows it reads: two for each
    // new row at most by bilinear sampling, one by nearest neighbour, and
    // never more rows than the source has.
    const int64_t rowsRead = std::min<int64_t>(f.H, int64_t(f.toHeight) * (interpolate ? 2 : 1));
    const int64_t work = int64_t(f.T) + rowsRead * int64_t(f.S) / int64_t(f.toHeight);
    ForEachBand(int32_t(f.toHeight), work, [&](int32_t first, int32_t last) {
        BYTE* rows =
            HugeSpan(f.dest, DWORD(first) * f.T, DWORD(last - first) * f.T, w16::FarAccess::Write);
        if (interpolate && bpp == 3)
            BilinearRows<3>(f, plans.get(), rows, DWORD(first), DWORD(last));
        else if (interpolate)
            BilinearRows<1>(f, plans.get(), rows, DWORD(first), DWORD(last));
        else if (bpp == 3)
            NearestRows<3>(f, plans.get(), rows, DWORD(first), DWORD(last));
        else
            NearestRows<1>(f, plans.get(), rows, DWORD(first), DWORD(last));
    });
    return true;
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
    FARPTR dest;
    HGLOBAL resizedBits = NewPixelBlock(window, image, newBytes, dest);
    if (resizedBits == 0) {
        ShowArrowCursor();
        return 1;
    }

    // Palette indices are never interpolated.
    const bool interpolate = bilinear && (bpp == 3 || image.grayPalette);
    ResizeFrame f;
    // The source's rows are checked once; every sample lies inside them.
    f.source = HugeSpan(source, 0, S * DWORD(H), w16::FarAccess::Read);
    f.S = S;
    f.W = W;
    f.H = H;
    f.dest = dest;
    f.T = T;
    f.toWidth = toWidth;
    f.toHeight = toHeight;
    // A picture one pixel wide or one row high has no neighbour in that
    // direction for bilinear sampling; its weight is 0 there (the step is
    // 0), so the byte itself is weighed in its place and nothing is read
    // outside the row or the block.
    f.stepX = int64_t(interpolate ? W - 1 : W) * 65536 / toWidth;
    f.stepY = int64_t(interpolate ? H - 1 : H) * 65536 / toHeight;
    f.streaming = newBytes > STREAMING_BYTES;
    const int32_t right = W >= 2 ? int32_t(bpp) : 0;
    if (!ResizeRows(f, bpp, interpolate, right)) {
        GlobalUnlock(resizedBits);
        GlobalFree(resizedBits);
        OutOfMemoryBox(window);
        GlobalUnlock(image.bits);
        ShowArrowCursor();
        return 1;
    }

    ReplacePixelBlock(window, image, resizedBits, toWidth, toHeight);
    ShowArrowCursor();
    return 1;
}
