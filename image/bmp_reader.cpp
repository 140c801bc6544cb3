// The BMP reader and the palette import.
//
// Reads uncompressed bottom-up bitmaps of 8 or 24 bits per pixel whose info
// header is 40, 108 or 124 bytes long; the pixel data goes into the record
// as it stands in the file. The colour table of an 8-bit file begins right
// after the info header and holds biClrUsed entries (256 when 0); entries
// the file does not hold before its pixel data are black. It refuses, with
// the load failure only: a file without the "BM" signature; an info header
// shorter than 40 bytes or of another size; other depths; compression; a
// width or height (the low 16 bits) below 1; a top-down file (a negative
// height); more than 256 colours in an 8-bit file's table; pixel data
// shorter than the picture's rows need.
#include "image/loader.h"

#include <cstring>

#define BMP_FILE_HEADER_BYTES 14

static DWORD LocalLong(const BYTE* bytes, int at) {
    return DWORD(bytes[at]) | DWORD(bytes[at + 1]) << 8 | DWORD(bytes[at + 2]) << 16 |
           DWORD(bytes[at + 3]) << 24;
}

static DWORD BlockLong(FARPTR block, DWORD at) {
    return DWORD(GetPixelByte(block, at)) | DWORD(GetPixelByte(block, at + 1)) << 8 |
           DWORD(GetPixelByte(block, at + 2)) << 16 | DWORD(GetPixelByte(block, at + 3)) << 24;
}

static WORD BlockShort(FARPTR block, DWORD at) {
    return WORD(GetPixelByte(block, at) | GetPixelByte(block, at + 1) << 8);
}

// Reads the info header into the first 40 bytes of the block and checks it.
// For an 8-bit file the colour table follows at byte 40 of the block: the
// entries that the header counts and that lie before the pixel data, the
// rest black.
static BOOL ReadBmpInfo(HFILE file, FARPTR info, DWORD offBits) {
    if (_lread(file, info, INFO_HEADER_BYTES) != INFO_HEADER_BYTES)
        return FALSE;

    DWORD headerSize = BlockLong(info, 0);
    LONG width = LONG(BlockLong(info, 4));
    LONG height = LONG(BlockLong(info, 8));
    WORD bitCount = BlockShort(info, 14);
    DWORD compression = BlockLong(info, 16);
    DWORD coloursUsed = BlockLong(info, 32);

    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return FALSE;
    if ((bitCount != 8 && bitCount != 24) || compression != BI_RGB)
        return FALSE;
    if (int16_t(LOWORD(width)) < 1 || int16_t(LOWORD(height)) < 1 || height < 0)
        return FALSE;
    if (bitCount != 8)
        return TRUE;
    if (coloursUsed > 256)
        return FALSE;

    DWORD tableStart = BMP_FILE_HEADER_BYTES + headerSize;
    DWORD entries = coloursUsed == 0 ? 256 : coloursUsed;
    DWORD room = offBits > tableStart ? (offBits - tableStart) / 4 : 0;
    if (entries > room)
        entries = room;

    FARPTR table = HugeAddress(info, INFO_HEADER_BYTES);
    std::memset(FarBytes(table, 256 * 4, w16::FarAccess::Write), 0, 256 * 4);
    if (entries > 0 && _llseek(file, LONG(tableStart), FILE_BEGIN) == LONG(tableStart))
        _lread(file, table, UINT(entries * 4)); // a short table leaves its last entries black
    return TRUE;
}

BOOL ReadBmp(HWND owner, HFILE file, ImageRecord& image) {
    BYTE fileHeader[BMP_FILE_HEADER_BYTES];
    if (ReadToLocal(file, fileHeader, BMP_FILE_HEADER_BYTES) != BMP_FILE_HEADER_BYTES)
        return FALSE;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return FALSE;
    DWORD offBits = LocalLong(fileHeader, 10);

    FARPTR info = AllocLocked(GMEM_FIXED, INFO_BLOCK_BYTES);
    if (IsNullFar(info)) {
        OutOfMemoryBox(owner);
        return FALSE;
    }
    if (!ReadBmpInfo(file, info, offBits)) {
        FreeLocked(info);
        return FALSE;
    }

    image.width = int16_t(LOWORD(BlockLong(info, 4)));
    image.height = int16_t(LOWORD(BlockLong(info, 8)));
    image.bitsPerPixel = int16_t(BlockShort(info, 14));

    ImportPalette(owner, image, info);
    FreeLocked(info);

    int64_t dataLength = int64_t(image.fileSize) - int64_t(offBits);
    int64_t rows = int64_t(RowBytes(int32_t(image.width) * BytesPerPixel(image))) * image.height;
    if (dataLength < rows)
        return FALSE;

    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(dataLength + 1));
    if (mem == 0) {
        OutOfMemoryBox(owner);
        return FALSE;
    }
    FARPTR pixels = GlobalLock(mem);
    if (IsNullFar(pixels)) {
        GlobalFree(mem);
        OutOfMemoryBox(owner);
        return FALSE;
    }

    if (_llseek(file, LONG(offBits), FILE_BEGIN) != LONG(offBits) ||
        !ReadHuge(_lread, file, pixels, LONG(dataLength))) {
        GlobalUnlock(mem);
        GlobalFree(mem);
        return FALSE;
    }
    GlobalUnlock(mem);
    image.bits = mem;
    return TRUE;
}

void ImportPalette(HWND owner, ImageRecord& image, FARPTR info) {
    image.grayPalette = 0;
    DWORD colours =
        image.bitsPerPixel >= 0 && image.bitsPerPixel <= 8 ? DWORD(1) << image.bitsPerPixel : 0;
    if (colours == 0) {
        image.palette = 0;
        return;
    }

    FARPTR block = AllocLocked(GMEM_MOVEABLE, LOGPALETTE_BYTES);
    if (IsNullFar(block)) {
        OutOfMemoryBox(owner);
        return;
    }
    PutPixelByte(block, 0, LOBYTE(0x300));
    PutPixelByte(block, 1, HIBYTE(0x300));
    PutPixelByte(block, 2, LOBYTE(256));
    PutPixelByte(block, 3, HIBYTE(256));

    WORD gray = 1;
    for (DWORD i = 0; i < colours; ++i) {
        DWORD from = INFO_HEADER_BYTES + 4 * i;
        DWORD to = 4 + 4 * i;
        BYTE red = GetPixelByte(info, from + 2);
        BYTE green = GetPixelByte(info, from + 1);
        BYTE blue = GetPixelByte(info, from);
        PutPixelByte(block, to, red);
        PutPixelByte(block, to + 1, green);
        PutPixelByte(block, to + 2, blue);
        PutPixelByte(block, to + 3, PC_NOCOLLAPSE);
        if (red != green || green != blue)
            gray = 0;
    }

    image.bitsPerPixel = 8;
    image.palette = CreatePalette(block);
    image.grayPalette = gray;
    FreeLocked(block);
    // A palette that cannot be made is a shortage like a failed allocation:
    // the picture stays 8-bit without a palette, and the user is told.
    if (image.palette == 0)
        OutOfMemoryBox(owner);
}
