// The BMP reader and the palette import.
//
// Reads uncompressed bottom-up bitmaps of 8 or 24 bits per pixel whose info
// header is 40, 108 or 124 bytes long; the pixel data goes into the record
// as it stands in the file. The colour table of an 8-bit file begins right
// after the info header and holds biClrUsed entries (256 when 0); entries
// the file does not hold before its pixel data are black. It refuses, with
// the load failure only: a file without the "BM" signature; an info header
// shorter than 40 bytes or of another size; other depths; compression; a
// width or height below 1, or above the 32767 a record holds; a top-down
// file (a negative height); more than 256 colours in an 8-bit file's table;
// pixel data shorter than the picture's rows need. Every refusal leaves its
// reason for the caller.
#include "image/loader.h"

#include <cstring>

#define BMP_FILE_HEADER_BYTES 14
// Compressions that wrap a whole JPEG or PNG file in the bitmap.
#define BMP_JPEG 4
#define BMP_PNG 5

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
static LoadCause ReadBmpInfo(HFILE file, FARPTR info, DWORD offBits, LoadReason& why) {
    LONG arrived = 0;
    if (!ReadHugeCounted(_lread, file, info, INFO_HEADER_BYTES, arrived)) {
        why.part = LOAD_PART_HEADER;
        why.bytes = BMP_FILE_HEADER_BYTES + int64_t(arrived);
        return LOAD_TRUNCATED;
    }

    DWORD headerSize = BlockLong(info, 0);
    LONG width = LONG(BlockLong(info, 4));
    LONG height = LONG(BlockLong(info, 8));
    WORD bitCount = BlockShort(info, 14);
    DWORD compression = BlockLong(info, 16);
    DWORD coloursUsed = BlockLong(info, 32);
    why.width = width;
    why.height = height;

    if (headerSize != 40 && headerSize != 108 && headerSize != 124) {
        why.value = headerSize;
        return LOAD_INFO_HEADER;
    }
    // A bitmap that wraps a JPEG or PNG picture gives no depth of its own:
    // what it holds is said before its depth.
    if (compression == BMP_JPEG || compression == BMP_PNG) {
        why.value = compression;
        return LOAD_COMPRESSION;
    }
    if (bitCount != 8 && bitCount != 24) {
        why.value = bitCount;
        return LOAD_DEPTH;
    }
    if (compression != BI_RGB) {
        why.value = compression;
        return LOAD_COMPRESSION;
    }
    if (height < 0)
        return LOAD_TOP_DOWN;
    if (width < 1 || height < 1)
        return LOAD_NO_PIXELS;
    if (width > LARGEST_SIDE || height > LARGEST_SIDE)
        return LOAD_TOO_LARGE;
    if (bitCount != 8)
        return LOAD_DONE;
    if (coloursUsed > 256) {
        why.value = coloursUsed;
        return LOAD_TOO_MANY_COLOURS;
    }

    DWORD tableStart = BMP_FILE_HEADER_BYTES + headerSize;
    DWORD entries = coloursUsed == 0 ? 256 : coloursUsed;
    DWORD room = offBits > tableStart ? (offBits - tableStart) / 4 : 0;
    if (entries > room)
        entries = room;

    FARPTR table = HugeAddress(info, INFO_HEADER_BYTES);
    std::memset(FarBytes(table, 256 * 4, w16::FarAccess::Write), 0, 256 * 4);
    if (entries > 0 && _llseek(file, LONG(tableStart), FILE_BEGIN) == LONG(tableStart))
        _lread(file, table, UINT(entries * 4)); // a short table leaves its last entries black
    return LOAD_DONE;
}

BOOL ReadBmp(HWND owner, HFILE file, ImageRecord& image, LoadReason* reason) {
    LoadReason why{};
    FARPTR info = NULLFAR, pixels = NULLFAR;
    HGLOBAL mem = 0;
    DWORD offBits = 0;
    LONG arrived = 0;
    int64_t dataLength = 0, rows = 0;

    BYTE fileHeader[BMP_FILE_HEADER_BYTES];
    UINT got = ReadToLocal(file, fileHeader, BMP_FILE_HEADER_BYTES);
    if (got != BMP_FILE_HEADER_BYTES) {
        why.cause = LOAD_TRUNCATED;
        why.part = LOAD_PART_HEADER;
        why.bytes = image.fileSize;
        goto done;
    }
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') {
        why.cause = LOAD_SIGNATURE;
        why.value = fileHeader[0];
        goto done;
    }
    offBits = LocalLong(fileHeader, 10);

    info = AllocLocked(GMEM_FIXED, INFO_BLOCK_BYTES);
    if (IsNullFar(info)) {
        OutOfMemoryBox(owner);
        why.cause = LOAD_LOW_MEMORY;
        goto done;
    }
    why.cause = ReadBmpInfo(file, info, offBits, why);
    if (why.cause != LOAD_DONE)
        goto done;

    image.width = int16_t(why.width);
    image.height = int16_t(why.height);
    image.bitsPerPixel = int16_t(BlockShort(info, 14));

    ImportPalette(owner, image, info);
    FreeLocked(info);
    info = NULLFAR;

    dataLength = int64_t(image.fileSize) - int64_t(offBits);
    rows = int64_t(RowBytes(int32_t(image.width) * BytesPerPixel(image))) * image.height;
    why.bytes = image.fileSize;
    why.part = LOAD_PART_PIXELS;
    if (dataLength < rows) {
        why.cause = LOAD_TRUNCATED;
        goto done;
    }

    why.cause = LOAD_LOW_MEMORY;
    mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(dataLength + 1));
    if (mem == 0) {
        OutOfMemoryBox(owner);
        goto done;
    }
    pixels = GlobalLock(mem);
    if (IsNullFar(pixels)) {
        OutOfMemoryBox(owner);
        goto done;
    }

    if (_llseek(file, LONG(offBits), FILE_BEGIN) != LONG(offBits) ||
        !ReadHugeCounted(_lread, file, pixels, LONG(dataLength), arrived)) {
        why.cause = LOAD_TRUNCATED;
        why.bytes = int64_t(offBits) + arrived;
        goto done;
    }
    why.cause = LOAD_DONE;

done:
    if (!IsNullFar(info))
        FreeLocked(info);
    if (!IsNullFar(pixels))
        GlobalUnlock(mem);
    if (why.cause == LOAD_DONE)
        image.bits = mem;
    else if (mem != 0)
        GlobalFree(mem);
    if (reason != nullptr)
        *reason = why;
    return why.cause == LOAD_DONE;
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

BOOL ImportRgbPalette(HWND owner, ImageRecord& image, const BYTE* rgb, DWORD entries) {
    FARPTR table = AllocLocked(GMEM_FIXED, INFO_BLOCK_BYTES);
    if (IsNullFar(table)) {
        OutOfMemoryBox(owner);
        return FALSE;
    }
    BYTE* quads = HugeSpan(table, INFO_HEADER_BYTES, 256 * 4, w16::FarAccess::Write);
    for (DWORD i = 0; i < 256; ++i) {
        const bool given = i < entries;
        quads[4 * i] = given ? rgb[3 * i + 2] : 0;     // blue
        quads[4 * i + 1] = given ? rgb[3 * i + 1] : 0; // green
        quads[4 * i + 2] = given ? rgb[3 * i] : 0;     // red
        quads[4 * i + 3] = 0;
    }
    ImportPalette(owner, image, table);
    FreeLocked(table);
    return TRUE;
}
