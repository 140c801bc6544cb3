// The display: one image record into a device context.
//
// Each call describes the record's rows as a device-independent bitmap (a
// 40-byte header and a 256-entry colour table in a fresh fixed block),
// realizes the record's palette when the record owns it, converts the rows
// into a bitmap of the target and copies it into the target. Nothing
// obtained here outlives the call.
//
// The colour table of an 8-bit record without a palette: a copy of a record
// carries no palette of its own. When its grayPalette is set its values are
// gray levels and it gets the gray ramp. Otherwise its values are indices
// into the palette of the record it was copied from, which the pane drawn
// before it has just written: the display keeps the last table it wrote and
// starts every fresh header block with it, as a block handed out again
// without clearing would hold it.
#include "image/display.h"

#include <cstring>

#define HEADER_BLOCK_BYTES 1068 // BITMAPINFO with 256 colours, and 4 spare bytes
#define COLOUR_TABLE_OFFSET 40
#define COLOUR_TABLE_BYTES (256 * 4)

namespace {

BYTE lastColourTable[COLOUR_TABLE_BYTES];

void PutWord(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

void PutDword(BYTE* p, DWORD v) {
    PutWord(p, WORD(v));
    PutWord(p + 2, WORD(v >> 16));
}

void FillHeader(BYTE* header, const ImageRecord& image) {
    PutDword(header + 0, 40);                        // biSize
    PutDword(header + 4, DWORD(LONG(image.width)));  // biWidth, sign-extended
    PutDword(header + 8, DWORD(LONG(image.height))); // biHeight: positive, rows bottom-up
    PutWord(header + 12, 1);                         // biPlanes
    PutWord(header + 14, WORD(image.bitsPerPixel));  // biBitCount
    for (int offset = 16; offset < 40; offset += 4)  // compression .. colours important
        PutDword(header + offset, 0);
}

// Palette entries read red, green, blue, flags; the table wants blue,
// green, red and keeps the flags as the fourth byte.
void ColoursFromPalette(BYTE* table, FARPTR tablePointer, HPALETTE palette) {
    GetPaletteEntries(palette, 0, 256, tablePointer);
    for (int i = 0; i < 256; ++i) {
        BYTE red = table[4 * i];
        table[4 * i] = table[4 * i + 2];
        table[4 * i + 2] = red;
    }
}

void GrayRamp(BYTE* table) {
    for (int i = 0; i < 256; ++i) {
        table[4 * i] = BYTE(i);
        table[4 * i + 1] = BYTE(i);
        table[4 * i + 2] = BYTE(i);
        table[4 * i + 3] = 0;
    }
}

// The part of a span of `size` picture pixels, starting at `source`, that
// holds pixels: [first, first + count) of the picture, which lands `first -
// source` further on in the target. Pixels beyond the picture's edges are
// not drawn, so the target keeps what it had there.
struct Span {
    int32_t first;
    int32_t count;
    int32_t shift;
};

Span PictureSpan(int32_t source, int32_t size) {
    int32_t first = source < 0 ? 0 : source;
    int32_t end = source + size < size ? source + size : size;
    return Span{first, end - first, first - source};
}

// Of the picture lines or columns s, drawn from target position origin on,
// those between target positions from and to; a count of 0 when none is.
Span Within(Span s, int32_t origin, int32_t from, int32_t to) {
    int32_t first = s.first + (from - origin);
    int32_t end = s.first + (to - origin);
    first = first < s.first ? s.first : first;
    end = end > s.first + s.count ? s.first + s.count : end;
    if (end <= first)
        return Span{s.first, 0, s.shift};
    return Span{first, end - first, s.shift};
}

// Of the picture lines y (drawn from target line top on), those that fall
// within clip, the target's clipping box (null when it has none). At least
// one line, so that a bitmap is made whatever is shown; when no line is
// shown none is copied either, as the copy is clipped.
Span ShownLines(const RECT* clip, int32_t top, Span y) {
    if (y.count <= 0)
        return Span{0, 1, 0};
    if (clip == nullptr)
        return y;
    const Span shown = Within(y, top, int32_t(clip->top), int32_t(clip->bottom));
    return shown.count > 0 ? shown : Span{y.first, 1, 0};
}

// Of the picture columns x (drawn from target column left on), those that
// fall within clip; all of them when none does, as the copy is clipped.
Span ShownColumns(const RECT* clip, int32_t left, Span x) {
    if (x.count <= 0 || clip == nullptr)
        return x;
    const Span shown = Within(x, left, int32_t(clip->left), int32_t(clip->right));
    return shown.count > 0 ? shown : x;
}

// The shown columns of the count block rows from row `lowest` on, copied
// into a fresh fixed block as a picture of their own (rows padded to four
// bytes): what is converted when a pane shows part of a wide picture.
FARPTR CopyColumns(FARPTR rows, DWORD stride, DWORD lowest, DWORD count, Span columns,
                   DWORD bytesPerPixel) {
    const DWORD used = DWORD(columns.count) * bytesPerPixel;
    const DWORD narrowStride = DWORD(RowBytes(int32_t(used)));
    FARPTR narrow = AllocLocked(GMEM_FIXED, narrowStride * count);
    if (IsNullFar(narrow))
        return NULLFAR;
    const BYTE* from =
        HugeSpan(rows, lowest * stride, (count - 1) * stride + stride, w16::FarAccess::Read) +
        DWORD(columns.first) * bytesPerPixel;
    BYTE* to = HugeSpan(narrow, 0, narrowStride * count, w16::FarAccess::Write);
    for (DWORD r = 0; r < count; ++r) {
        std::memcpy(to + r * narrowStride, from + r * stride, used);
        std::memset(to + r * narrowStride + used, 0, narrowStride - used);
    }
    return narrow;
}

} // namespace

void DrawImage(HDC target, int16_t destX, int16_t destY, int16_t sourceX, int16_t sourceY,
               const ImageRecord& image) {
    HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    SetCursor(arrow);
    if (image.bits == 0) {
        SetCursor(arrow);
        return;
    }

    HPALETTE keptPalette = 0;
    BOOL paletteSelected = FALSE;
    HDC memory = CreateCompatibleDC(target);
    FARPTR header = memory != 0 ? AllocLocked(GMEM_FIXED, HEADER_BLOCK_BYTES) : NULLFAR;
    if (memory != 0 && !IsNullFar(header)) {
        BYTE* info =
            FarBytes(header, COLOUR_TABLE_OFFSET + COLOUR_TABLE_BYTES, w16::FarAccess::Write);
        BYTE* table = info + COLOUR_TABLE_OFFSET;
        FillHeader(info, image);
        std::memcpy(table, lastColourTable, COLOUR_TABLE_BYTES);

        if (image.palette != 0) {
            ColoursFromPalette(table, FARPTR{WORD(header.off + COLOUR_TABLE_OFFSET), header.sel},
                               image.palette);
            std::memcpy(lastColourTable, table, COLOUR_TABLE_BYTES);
            if (image.ownPalette) {
                keptPalette = SelectPalette(target, image.palette, FALSE);
                paletteSelected = TRUE;
                RealizePalette(target);
            }
        } else if (image.bitsPerPixel == 8 && image.grayPalette) {
            GrayRamp(table);
            std::memcpy(lastColourTable, table, COLOUR_TABLE_BYTES);
        }

        FARPTR rows = GlobalLock(image.bits);
        if (!IsNullFar(rows)) {
            Span x = PictureSpan(sourceX, image.width);
            Span y = PictureSpan(sourceY, image.height);
            // Only the picture lines that the target can show are converted:
            // the header describes them as a picture of their own, from the
            // lowest of them in the block.
            RECT box;
            const RECT* clip = GetClipBox(target, &box) != 0 ? &box : nullptr;
            Span shown = ShownLines(clip, int32_t(destY) + y.shift, y);
            const DWORD bytesPerPixel = DWORD(BytesPerPixel(image));
            const DWORD stride = DWORD(RowBytes(int32_t(image.width) * int32_t(bytesPerPixel)));
            const DWORD lowest = DWORD(image.height - shown.first - shown.count);
            PutDword(info + 8, DWORD(LONG(shown.count)));
            // Likewise only the columns the target can show, copied out
            // first when they are not the whole width.
            Span columns = ShownColumns(clip, int32_t(destX) + x.shift, x);
            const bool narrow = columns.count > 0 && columns.count < image.width;
            FARPTR lines = HugeAddress(rows, lowest * stride);
            if (narrow) {
                lines =
                    CopyColumns(rows, stride, lowest, DWORD(shown.count), columns, bytesPerPixel);
                PutDword(info + 4, DWORD(LONG(columns.count)));
            }
            HBITMAP bitmap = IsNullFar(lines) ? 0
                                              : CreateDIBitmap(target, header, CBM_INIT, lines,
                                                               header, DIB_RGB_COLORS);
            if (narrow && !IsNullFar(lines))
                FreeLocked(lines);
            GlobalUnlock(image.bits);
            if (bitmap != 0) {
                HGDIOBJ keptBitmap = SelectObject(memory, bitmap);
                const int32_t firstColumn = narrow ? columns.first : x.first;
                const int32_t count = narrow ? columns.count : x.count;
                if (x.count > 0 && y.count > 0)
                    BitBlt(target, int16_t(destX + x.shift + (firstColumn - x.first)),
                           int16_t(destY + y.shift + (shown.first - y.first)), int16_t(count),
                           int16_t(shown.count), memory, int16_t(narrow ? 0 : x.first), 0, SRCCOPY);
                SelectObject(memory, keptBitmap);
                DeleteObject(bitmap);
            }
        }
    }

    if (paletteSelected)
        SelectPalette(target, keptPalette, FALSE);
    if (!IsNullFar(header))
        FreeLocked(header);
    if (memory != 0)
        DeleteDC(memory);
    SetCursor(arrow);
}
