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

#include <bit>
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
        DWORD x = 0;
        while (x < lineLength) {
            // While the line has room for seven single bytes and the longest
            // run after them, and the data for eight bytes and a run's value,
            // eight data bytes are looked at together: the single bytes
            // before the first that starts a run (its two top bits set) are
            // copied at once, then that run is filled.
            while (lineLength - x >= PCX_LONGEST_RUN + 8 && dataLength - p >= 9) {
                uint64_t eightBytes;
                std::memcpy(&eightBytes, in + p, 8);
                std::memcpy(decoded + x, &eightBytes, 8);
                const uint64_t runStarts = eightBytes & (eightBytes << 1) & 0x8080808080808080ull;
                if (runStarts == 0) {
                    x += 8;
                    p += 8;
                    continue;
                }
                const DWORD singles = DWORD(std::countr_zero(runStarts)) / 8;
                x += singles;
                p += singles;
                const DWORD counted = DWORD(in[p]) - PCX_RUN;
                const DWORD count = counted == 0 ? 1 : counted;
                const BYTE value = in[p + 1];
                const uint64_t eight = 0x0101010101010101ull * value;
                std::memcpy(decoded + x, &eight, 8);
                if (count > 8) [[unlikely]]
                    std::memset(decoded + x, value, count);
                x += count;
                p += 2;
            }
            // Nearer the end of the line or the data, a byte and a run are
            // told apart without a branch while the line has room for the
            // longest run and the data for a count and its value: eight
            // bytes of the value are stored either way, and only a run
            // longer than that is filled on.
            while (lineLength - x >= PCX_LONGEST_RUN + 1 && dataLength - p >= 2) {
                const BYTE b = in[p];
                const DWORD run = b >= PCX_RUN;
                const DWORD counted = DWORD(b) - PCX_RUN;
                const DWORD count = run ? (counted == 0 ? 1 : counted) : 1;
                const BYTE value = in[p + run];
                const uint64_t eight = 0x0101010101010101ull * value;
                std::memcpy(decoded + x, &eight, 8);
                if (count > 8) [[unlikely]]
                    std::memset(decoded + x, value, count);
                x += count;
                p += 1 + run;
            }
            if (x >= lineLength)
                break;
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
            for (DWORD i = 0; i < width; ++i) {
                row[3 * i] = blue[i];
                row[3 * i + 1] = green[i];
                row[3 * i + 2] = red[i];
            }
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
