// The PCX reader.
//
// Reads version 5 files, run-length encoded, 8 bits in each plane: one plane
// of palette indices with the 256-colour palette in the last 769 bytes of
// the file, or three planes of red, green and blue. It refuses, with the
// load failure only: a header of another kind; a plane count other than 1
// or 3; window bounds that give a width or height below 1; bytes per line
// below the width; a one-plane file too short for its header and palette; a
// trailing palette without its marker; image data that ends before the last
// line is complete.
#include "image/loader.h"
#include "image/pcx_kernels.h"

#include <cstring>

#define PCX_HEADER_BYTES 128
#define PCX_PALETTE_BYTES 769 // the marker and 256 entries of red, green, blue
#define PCX_PALETTE_MARKER 12
#define PCX_RUN 0xC0 // a byte of this value or more starts a run
#define PCX_LONGEST_RUN 63

static int16_t HeaderShort(const BYTE* header, int at) {
    return int16_t(header[at] | (header[at + 1] << 8));
}

// The palette at the end of a one-plane file, made into the record's palette
// through a colour table in the shape of a bitmap's info block.
static BOOL ReadPcxPalette(HWND owner, HFILE file, ImageRecord& image) {
    BYTE trailer[PCX_PALETTE_BYTES];
    if (_llseek(file, -PCX_PALETTE_BYTES, FILE_END) == HFILE_ERROR)
        return FALSE;
    if (ReadToLocal(file, trailer, PCX_PALETTE_BYTES) != PCX_PALETTE_BYTES)
        return FALSE;
    if (trailer[0] != PCX_PALETTE_MARKER)
        return FALSE;

    FARPTR table = AllocLocked(GMEM_FIXED, INFO_BLOCK_BYTES);
    if (IsNullFar(table)) {
        OutOfMemoryBox(owner);
        return FALSE;
    }
    for (DWORD i = 0; i < 256; ++i) {
        DWORD entry = INFO_HEADER_BYTES + 4 * i;
        PutPixelByte(table, entry, trailer[3 + 3 * i]);     // blue
        PutPixelByte(table, entry + 1, trailer[2 + 3 * i]); // green
        PutPixelByte(table, entry + 2, trailer[1 + 3 * i]); // red
        PutPixelByte(table, entry + 3, 0);
    }
    ImportPalette(owner, image, table);
    FreeLocked(table);
    return TRUE;
}

// Decodes the image data into the pixel block, top line of the picture to
// the last row of the block. Runs never carry into the next line. 0 when the
// data ends before the last line is complete. The data, the line and the
// rows are each resolved and checked once, then worked on by host address.
static BOOL DecodePcx(FARPTR data, DWORD dataLength, FARPTR line, DWORD bytesPerLine, DWORD planes,
                      FARPTR pixels, DWORD stride, DWORD width, int16_t height) {
    const DWORD lineLength = bytesPerLine * planes;
    const BYTE* const in = HugeSpan(data, 0, dataLength, w16::FarAccess::Read);
    BYTE* const decoded = HugeSpan(line, 0, lineLength, w16::FarAccess::ReadWrite);
    BYTE* const rows = HugeSpan(pixels, 0, stride * DWORD(height), w16::FarAccess::Write);
    DWORD p = 0;
    for (int32_t r = int32_t(height) - 1; r >= 0; --r) {
        // The bulk of the line a vector of data at a time, the rest of it
        // token by token.
        size_t produced = 0;
        p += DWORD(DecodePcxTokens(in + p, dataLength - p, decoded, lineLength, produced));
        DWORD x = DWORD(produced);
        while (x < lineLength) {
            if (p >= dataLength)
                return FALSE;
            const BYTE b = in[p++];
            if (b < PCX_RUN) {
                decoded[x++] = b;
                continue;
            }
            DWORD count = DWORD(b - PCX_RUN);
            if (count == 0)
                count = 1;
            if (p >= dataLength)
                return FALSE;
            const BYTE value = in[p++];
            if (count > lineLength - x)
                count = lineLength - x;
            std::memset(decoded + x, value, count);
            x += count;
        }

        BYTE* const row = rows + DWORD(r) * stride;
        if (planes == 1) {
            std::memcpy(row, decoded, width);
        } else {
            const BYTE* const red = decoded;
            const BYTE* const green = decoded + bytesPerLine;
            const BYTE* const blue = decoded + 2 * bytesPerLine;
            WeavePlanes(blue, green, red, row, width);
        }
    }
    return TRUE;
}

BOOL ReadPcx(HWND owner, HFILE file, ImageRecord& image) {
    BYTE header[PCX_HEADER_BYTES];
    if (ReadToLocal(file, header, PCX_HEADER_BYTES) != PCX_HEADER_BYTES)
        return FALSE;
    if (header[0] != 10 || header[1] != 5 || header[2] != 1 || header[3] != 8)
        return FALSE;

    image.width = int16_t(HeaderShort(header, 8) - HeaderShort(header, 4) + 1);
    image.height = int16_t(HeaderShort(header, 10) - HeaderShort(header, 6) + 1);

    DWORD planes = header[65];
    int64_t dataLength;
    if (planes == 1) {
        image.bitsPerPixel = 8;
        dataLength = int64_t(image.fileSize) - PCX_HEADER_BYTES - PCX_PALETTE_BYTES;
    } else if (planes == 3) {
        image.bitsPerPixel = 24;
        dataLength = int64_t(image.fileSize) - PCX_HEADER_BYTES;
    } else {
        return FALSE;
    }

    int16_t bytesPerLine = HeaderShort(header, 66);
    if (image.width < 1 || image.height < 1 || bytesPerLine < image.width || dataLength < 1)
        return FALSE;
    int64_t lineLength = int64_t(bytesPerLine) * planes;
    // No data byte expands to more than 63 bytes, so data this short cannot
    // fill every line: refuse before allocating anything for it.
    if (lineLength * image.height > PCX_LONGEST_RUN * dataLength)
        return FALSE;

    if (planes == 1) {
        if (!ReadPcxPalette(owner, file, image))
            return FALSE;
    } else {
        image.palette = 0;
    }

    int32_t stride = RowBytes(int32_t(image.width) * int32_t(planes));

    FARPTR data = AllocLocked(GMEM_FIXED, DWORD(dataLength));
    if (IsNullFar(data)) {
        OutOfMemoryBox(owner);
        return FALSE;
    }
    FARPTR line = AllocLocked(GMEM_FIXED, DWORD(lineLength));
    if (IsNullFar(line)) {
        OutOfMemoryBox(owner);
        FreeLocked(data);
        return FALSE;
    }

    if (_llseek(file, PCX_HEADER_BYTES, FILE_BEGIN) != PCX_HEADER_BYTES ||
        !ReadHuge(_lread, file, data, LONG(dataLength))) {
        FreeLocked(line);
        FreeLocked(data);
        return FALSE;
    }

    int64_t size = int64_t(stride) * image.height;
    image.bits = size > 0xFFFFFFFFll ? 0 : GlobalAlloc(GMEM_MOVEABLE, DWORD(size));
    if (image.bits == 0) {
        OutOfMemoryBox(owner);
        FreeLocked(line);
        FreeLocked(data);
        return FALSE;
    }
    FARPTR pixels = GlobalLock(image.bits);
    if (IsNullFar(pixels)) {
        OutOfMemoryBox(owner);
        GlobalFree(image.bits);
        image.bits = 0;
        FreeLocked(line);
        FreeLocked(data);
        return FALSE;
    }

    BOOL complete = DecodePcx(data, DWORD(dataLength), line, DWORD(bytesPerLine), planes, pixels,
                              DWORD(stride), DWORD(image.width), image.height);
    GlobalUnlock(image.bits);
    if (!complete) {
        GlobalFree(image.bits);
        image.bits = 0;
    }
    FreeLocked(line);
    FreeLocked(data);
    return complete;
}
