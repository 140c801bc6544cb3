// Tonal operations.
//
// Palette changes go through a work buffer of 1028 bytes in global memory: a
// LOGPALETTE header (version 0x300, 256 entries) and 256 entries of red,
// green, blue and flags. Pixel changes walk the whole pixel run, fill bytes
// included, as one flat sequence of bytes: the run is resolved once as one
// span and handed to a pixel kernel.
#include "ops/tonal.h"

#include "ops/bands.h"
#include "ops/operation_frame.h"
#include "ops/pixel_kernels.h"

namespace {

#define PALETTE_ENTRIES 256
#define PALETTE_HEADER_BYTES 4
#define PALETTE_BUFFER_BYTES (PALETTE_HEADER_BYTES + 4 * PALETTE_ENTRIES)

// The bytes of every row, fill bytes included, as one run.
DWORD PixelRunBytes(const ImageRecord& image) {
    return DWORD(RowBytes(int32_t(image.width) * BytesPerPixel(image))) * DWORD(image.height);
}

bool IsColourIndexed(const ImageRecord& image) {
    return image.bitsPerPixel == 8 && image.grayPalette == 0;
}

BYTE ClampTone(int32_t v) {
    return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The work buffer with its header set; null when it cannot be had.
FARPTR AllocPaletteBuffer(void) {
    FARPTR buffer = AllocLocked(GMEM_MOVEABLE, PALETTE_BUFFER_BYTES);
    if (IsNullFar(buffer))
        return NULLFAR;
    BYTE* head = FarBytes(buffer, PALETTE_HEADER_BYTES, w16::FarAccess::Write);
    head[0] = LOBYTE(0x300);
    head[1] = HIBYTE(0x300);
    head[2] = LOBYTE(PALETTE_ENTRIES);
    head[3] = HIBYTE(PALETTE_ENTRIES);
    return buffer;
}

// The 256 entries of the buffer: red, green, blue and flags each.
BYTE* PaletteEntries(FARPTR buffer) {
    return FarBytes(FARPTR{WORD(buffer.off + PALETTE_HEADER_BYTES), buffer.sel},
                    4 * PALETTE_ENTRIES);
}

void SetGrayRamp(BYTE* entries, BYTE flags) {
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        entries[4 * i] = BYTE(i);
        entries[4 * i + 1] = BYTE(i);
        entries[4 * i + 2] = BYTE(i);
        entries[4 * i + 3] = flags;
    }
}

// Reads the record's palette into the buffer. Entries the record does not
// have (no palette at all, as a duplicate has, or fewer than 256) read as the
// gray ramp, so a gray picture keeps its levels.
void ReadPaletteEntries(HPALETTE palette, FARPTR buffer) {
    SetGrayRamp(PaletteEntries(buffer), PC_NOCOLLAPSE);
    if (palette != 0)
        GetPaletteEntries(palette, 0, PALETTE_ENTRIES,
                          FARPTR{WORD(buffer.off + PALETTE_HEADER_BYTES), buffer.sel});
}

// Gives the record the palette of the buffer. The new palette is made before
// the old one is deleted, so a refused palette leaves the record's colours
// as they were; the box reports it and the result is FALSE.
BOOL ReplacePalette(HWND window, ImageRecord& image, FARPTR buffer) {
    HPALETTE made = CreatePalette(buffer);
    if (made == 0) {
        OutOfMemoryBox(window);
        return FALSE;
    }
    if (image.palette != 0)
        DeleteObject(image.palette);
    image.palette = made;
    return TRUE;
}

void FinishChange(HWND window, ImageRecord& image) {
    image.modified = 1;
    RepaintWindow(window, TRUE);
}

// The host address of the whole pixel run of a locked block, after the
// far-pointer check of all its bytes; null for an empty run.
BYTE* PixelRun(FARPTR pixels, DWORD count, w16::FarAccess what) {
    return count == 0 ? nullptr : HugeSpan(pixels, 0, count, what);
}

// What a byte costs the kernels below, in bytes of a plain pass over it:
// replacing bytes by arithmetic runs at the speed of the memory, a look-up in
// a 256-entry table takes far longer (a 1920 x 1080 gray picture on one
// thread: 0.93 ms by the table, 0.044 ms for Negative). A 2 MB picture in
// place gains nothing from more threads (Negative took 0.052 ms on eight),
// its look-ups do (0.40 ms on eight). Eight keeps a 320 x 240 colour
// picture of the demonstration, 1.8 MB of look-ups, on one thread.
#define PLAIN_BYTE_WORK 1
#define TABLE_BYTE_WORK 8
// Weighing bytes in 16-bit lanes (Contrast) costs about as much as a look-up:
// a 1920 x 1080 gray picture on one thread in 0.26 ms, Negative's 0.03.
#define WEIGHED_BYTE_WORK 8

// Gives each band of whole rows of the record's pixel run to
// kernel(bytes, n); the bands together are the whole run. byteWork: what
// the kernel costs a byte (PLAIN_BYTE_WORK, TABLE_BYTE_WORK).
template <class Kernel>
void OverPixelRun(const ImageRecord& image, FARPTR pixels, int64_t byteWork, const Kernel& kernel) {
    const DWORD stride = DWORD(RowBytes(int32_t(image.width) * BytesPerPixel(image)));
    BYTE* run = PixelRun(pixels, PixelRunBytes(image), w16::FarAccess::ReadWrite);
    ForEachBand(image.height, byteWork * int64_t(stride), [&](int32_t first, int32_t last) {
        kernel(run + size_t(first) * stride, size_t(last - first) * stride);
    });
}

// Gives the record's pixel run to kernel(bytes, n), arithmetic on every byte
// costing byteWork (PLAIN_BYTE_WORK, WEIGHED_BYTE_WORK), and marks the
// change. When the block cannot be locked the box is shown and nothing
// changes.
template <class Kernel>
void ChangePixelRun(HWND window, ImageRecord& image, int64_t byteWork, const Kernel& kernel) {
    FARPTR pixels = GlobalLock(image.bits);
    if (IsNullFar(pixels)) {
        OutOfMemoryBox(window);
        return;
    }
    OverPixelRun(image, pixels, byteWork, kernel);
    GlobalUnlock(image.bits);
    FinishChange(window, image);
}

// Maps red, green and blue of every palette entry through the table; the
// flags become PC_NOCOLLAPSE. Without a palette no colour changes.
void MapPaletteEntries(HWND window, ImageRecord& image, const BYTE table[256]) {
    FARPTR buffer = AllocPaletteBuffer();
    if (IsNullFar(buffer)) {
        OutOfMemoryBox(window);
        return;
    }
    BOOL changed = TRUE;
    if (image.palette != 0) {
        ReadPaletteEntries(image.palette, buffer);
        BYTE* entries = PaletteEntries(buffer);
        for (int i = 0; i < PALETTE_ENTRIES; ++i) {
            for (int c = 0; c < 3; ++c)
                entries[4 * i + c] = table[entries[4 * i + c]];
            entries[4 * i + 3] = PC_NOCOLLAPSE;
        }
        changed = ReplacePalette(window, image, buffer);
    }
    FreeLocked(buffer);
    if (changed)
        FinishChange(window, image);
}

void BuildBrightnessTable(int16_t amount, BYTE table[256]) {
    for (int32_t i = 0; i < 256; ++i)
        table[i] = ClampTone(i + amount);
}

// The 16.16 slope of Contrast: f = 8388608 div (128 - amount), truncating
// toward zero. 128 - amount is a 16-bit value. At amount 128 it would be 0:
// the slope is then the limit of the steepening, the threshold at 128
// (below 128 gives 0, 128 stays, above gives 255), which amount 127 already
// gives.
int32_t ContrastSlope(int16_t amount) {
    int32_t d = int16_t(128 - amount);
    if (d == 0)
        d = 1;
    return 8388608 / d;
}

// table[i] = ((i - 128) * f) div 65536 + 128 with the slope f, the division
// truncating toward zero, clamped to 0..255.
void BuildContrastTable(int16_t amount, BYTE table[256]) {
    const int32_t f = ContrastSlope(amount);
    for (int32_t i = 0; i < 256; ++i)
        table[i] = ScaledByteAboutMiddle(i, f);
}

} // namespace

void Negative(HWND window, ImageRecord& image) {
    ShowWaitCursor();
    if (IsColourIndexed(image)) {
        FARPTR buffer = AllocPaletteBuffer();
        if (IsNullFar(buffer)) {
            OutOfMemoryBox(window);
            ShowArrowCursor();
            return;
        }
        ReadPaletteEntries(image.palette, buffer);
        BYTE* entries = PaletteEntries(buffer);
        for (int i = 0; i < PALETTE_ENTRIES; ++i)
            for (int c = 0; c < 3; ++c)
                entries[4 * i + c] = BYTE(255 - entries[4 * i + c]);
        BOOL changed = ReplacePalette(window, image, buffer);
        FreeLocked(buffer);
        if (changed)
            FinishChange(window, image);
    } else {
        ChangePixelRun(window, image, PLAIN_BYTE_WORK, InvertBytes);
    }
    ShowArrowCursor();
}

void Grayscale(HWND window, ImageRecord& image) {
    ShowWaitCursor();
    FARPTR buffer = AllocPaletteBuffer();
    if (IsNullFar(buffer)) {
        OutOfMemoryBox(window);
        ShowArrowCursor();
        return;
    }
    FARPTR pixels = GlobalLock(image.bits);
    if (IsNullFar(pixels)) {
        // Nothing has been read or changed yet: the record stays as it was,
        // palette and flags included, so a colour picture keeps its colours.
        OutOfMemoryBox(window);
        FreeLocked(buffer);
        ShowArrowCursor();
        return;
    }
    BYTE* entries = PaletteEntries(buffer);
    if (image.bitsPerPixel == 8) {
        ReadPaletteEntries(image.palette, buffer);
        BYTE table[256];
        for (int i = 0; i < PALETTE_ENTRIES; ++i) {
            int32_t sum = int32_t(entries[4 * i]) + entries[4 * i + 1] + entries[4 * i + 2];
            table[i] = BYTE(sum / 3);
            entries[4 * i] = BYTE(i);
            entries[4 * i + 1] = BYTE(i);
            entries[4 * i + 2] = BYTE(i);
        }
        OverPixelRun(image, pixels, TABLE_BYTE_WORK,
                     [&table](BYTE* bytes, size_t n) { MapBytes(bytes, n, table); });
        GlobalUnlock(image.bits);
    } else {
        SetGrayRamp(entries, PC_NOCOLLAPSE);
        const DWORD sourceStride = DWORD(RowBytes(3 * int32_t(image.width)));
        const DWORD destStride = DWORD(RowBytes(int32_t(image.width)));
        const DWORD height = DWORD(image.height);
        const DWORD width = DWORD(image.width);
        HGLOBAL grayBits = GlobalAlloc(GMEM_MOVEABLE, destStride * height + 1);
        FARPTR gray = grayBits == 0 ? NULLFAR : GlobalLock(grayBits);
        if (IsNullFar(gray)) {
            // The rows stay 24-bit; the palette and the flags still change.
            if (grayBits != 0)
                GlobalFree(grayBits);
            OutOfMemoryBox(window);
            GlobalUnlock(image.bits);
        } else {
            // Bands of rows over the cores, each row's gray levels from its
            // own colour row.
            ForEachBand(
                int32_t(width > 0 ? height : 0), 3 * int64_t(width) + destStride,
                [&](int32_t first, int32_t last) {
                    for (DWORD r = DWORD(first); r < DWORD(last); ++r)
                        GrayOfTriples(
                            HugeSpan(pixels, r * sourceStride, 3 * width, w16::FarAccess::Read),
                            HugeSpan(gray, r * destStride, width, w16::FarAccess::Write), width);
                });
            image.bitsPerPixel = 8;
            GlobalUnlock(image.bits);
            GlobalFree(image.bits);
            image.bits = grayBits;
            GlobalUnlock(grayBits);
        }
    }
    // The pixel values are gray levels now: a palette that cannot be made
    // leaves the record without one rather than with colours that no longer
    // fit.
    HPALETTE made = CreatePalette(buffer);
    if (made == 0)
        OutOfMemoryBox(window);
    if (image.palette != 0)
        DeleteObject(image.palette);
    image.palette = made;
    FreeLocked(buffer);
    image.grayPalette = 1;
    FinishChange(window, image);
    ShowArrowCursor();
}

void Brightness(HWND window, int16_t amount, ImageRecord& image) {
    ShowWaitCursor();
    BYTE table[256];
    BuildBrightnessTable(amount, table);
    if (IsColourIndexed(image)) {
        MapPaletteEntries(window, image, table);
    } else {
        ChangePixelRun(window, image, PLAIN_BYTE_WORK,
                       [amount](BYTE* bytes, size_t n) { AddBytesClamped(bytes, n, amount); });
    }
    ShowArrowCursor();
}

// The pixels' bytes get the table's arithmetic directly: the same byte for
// byte as the table, in lanes.
void Contrast(HWND window, int16_t amount, ImageRecord& image) {
    ShowWaitCursor();
    if (IsColourIndexed(image)) {
        BYTE table[256];
        BuildContrastTable(amount, table);
        MapPaletteEntries(window, image, table);
    } else {
        const int32_t slope = ContrastSlope(amount);
        ChangePixelRun(window, image, WEIGHED_BYTE_WORK,
                       [slope](BYTE* bytes, size_t n) { ScaleBytesAboutMiddle(bytes, n, slope); });
    }
    ShowArrowCursor();
}
