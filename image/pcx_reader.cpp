// The PCX reader.
//
// Reads version 5 files, run-length encoded, 8 bits in each plane: one plane
// of palette indices with the 256-colour palette in the last 769 bytes of
// the file, or three planes of red, green and blue. It refuses, with the
// load failure only: a header of another kind; a plane count other than 1
// or 3; window bounds that give a width or height below 1, or above the
// 32767 a record holds; bytes per line below the width; a one-plane file
// too short for its header and palette; a trailing palette without its
// marker; image data that ends before the last line is complete. Every
// refusal leaves its reason for the caller.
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

// One side of the picture from its window bounds, which are signed. Bounds
// that give no pixels as signed numbers but more than a record holds as
// unsigned ones (0 to 65535: 65536 pixels) claim that larger side, and the
// file is refused for its real size.
static int32_t PcxSide(const BYTE* header, int low, int high) {
    int32_t side = int32_t(HeaderShort(header, high)) - int32_t(HeaderShort(header, low)) + 1;
    int32_t unsignedSide =
        int32_t(WORD(HeaderShort(header, high))) - int32_t(WORD(HeaderShort(header, low))) + 1;
    return side < 1 && unsignedSide > LARGEST_SIDE ? unsignedSide : side;
}

// The checks of header bytes 0 to 3: LOAD_DONE, or the first that fails
// with the value found.
static LoadCause PcxHeaderCheck(const BYTE* header, int64_t& value) {
    value = 0;
    if (header[0] != 10) {
        value = header[0];
        return LOAD_SIGNATURE;
    }
    if (header[1] != 5) {
        value = header[1];
        return LOAD_VERSION;
    }
    if (header[2] != 1) {
        value = header[2];
        return LOAD_ENCODING;
    }
    if (header[3] != 8) {
        value = header[3] * header[65]; // the bits of a pixel in all planes
        return LOAD_DEPTH;
    }
    return LOAD_DONE;
}

// The palette at the end of a one-plane file, made into the record's palette.
static LoadCause ReadPcxPalette(HWND owner, HFILE file, ImageRecord& image, LoadReason& why) {
    BYTE trailer[PCX_PALETTE_BYTES];
    if (_llseek(file, -PCX_PALETTE_BYTES, FILE_END) == HFILE_ERROR ||
        ReadToLocal(file, trailer, PCX_PALETTE_BYTES) != PCX_PALETTE_BYTES) {
        why.part = LOAD_PART_PALETTE;
        why.bytes = image.fileSize;
        return LOAD_TRUNCATED;
    }
    if (trailer[0] != PCX_PALETTE_MARKER) {
        why.value = trailer[0];
        return LOAD_NO_PALETTE;
    }
    if (!ImportRgbPalette(owner, image, trailer + 1, 256))
        return LOAD_LOW_MEMORY;
    return LOAD_DONE;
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

BOOL ReadPcx(HWND owner, HFILE file, ImageRecord& image, LoadReason* reason) {
    LoadReason why{};
    FARPTR data = NULLFAR, line = NULLFAR, pixels = NULLFAR;
    LONG arrived = 0;
    int64_t dataLength = 0, lineLength = 0, size = 0;
    int32_t width = 0, height = 0, stride = 0;
    int16_t bytesPerLine = 0;
    DWORD planes = 0;

    BYTE header[PCX_HEADER_BYTES];
    if (ReadToLocal(file, header, PCX_HEADER_BYTES) != PCX_HEADER_BYTES) {
        why.cause = LOAD_TRUNCATED;
        why.part = LOAD_PART_HEADER;
        why.bytes = image.fileSize;
        goto done;
    }
    why.cause = PcxHeaderCheck(header, why.value);
    if (why.cause != LOAD_DONE)
        goto done;

    width = PcxSide(header, 4, 8);
    height = PcxSide(header, 6, 10);
    why.width = width;
    why.height = height;
    // The 16-bit fields keep the low bits of a size they cannot hold; such
    // a size is refused below, never loaded cut short.
    image.width = int16_t(width);
    image.height = int16_t(height);

    planes = header[65];
    if (planes == 1) {
        image.bitsPerPixel = 8;
        dataLength = int64_t(image.fileSize) - PCX_HEADER_BYTES - PCX_PALETTE_BYTES;
    } else if (planes == 3) {
        image.bitsPerPixel = 24;
        dataLength = int64_t(image.fileSize) - PCX_HEADER_BYTES;
    } else {
        why.cause = LOAD_PLANES;
        why.value = planes;
        goto done;
    }

    bytesPerLine = HeaderShort(header, 66);
    if (width < 1 || height < 1) {
        why.cause = LOAD_NO_PIXELS;
        goto done;
    }
    if (width > LARGEST_SIDE || height > LARGEST_SIDE) {
        why.cause = LOAD_TOO_LARGE;
        goto done;
    }
    if (bytesPerLine < width) {
        why.cause = LOAD_SHORT_LINES;
        why.value = bytesPerLine;
        goto done;
    }
    why.bytes = image.fileSize;
    if (dataLength < 1) {
        why.cause = LOAD_TRUNCATED;
        why.part = planes == 1 ? LOAD_PART_PALETTE : LOAD_PART_PIXELS;
        goto done;
    }
    lineLength = int64_t(bytesPerLine) * planes;
    // No data byte expands to more than 63 bytes, so data this short cannot
    // fill every line: refuse before allocating anything for it.
    if (lineLength * height > PCX_LONGEST_RUN * dataLength) {
        why.cause = LOAD_TRUNCATED;
        why.part = LOAD_PART_PIXELS;
        goto done;
    }

    if (planes == 1) {
        why.cause = ReadPcxPalette(owner, file, image, why);
        if (why.cause != LOAD_DONE)
            goto done;
    } else {
        image.palette = 0;
    }

    stride = RowBytes(width * int32_t(planes));

    why.cause = LOAD_LOW_MEMORY;
    data = AllocLocked(GMEM_FIXED, DWORD(dataLength));
    if (IsNullFar(data)) {
        OutOfMemoryBox(owner);
        goto done;
    }
    line = AllocLocked(GMEM_FIXED, DWORD(lineLength));
    if (IsNullFar(line)) {
        OutOfMemoryBox(owner);
        goto done;
    }

    if (_llseek(file, PCX_HEADER_BYTES, FILE_BEGIN) != PCX_HEADER_BYTES ||
        !ReadHugeCounted(_lread, file, data, LONG(dataLength), arrived)) {
        why.cause = LOAD_TRUNCATED;
        why.part = LOAD_PART_PIXELS;
        why.bytes = PCX_HEADER_BYTES + int64_t(arrived);
        goto done;
    }

    size = int64_t(stride) * height;
    image.bits = size > 0xFFFFFFFFll ? 0 : GlobalAlloc(GMEM_MOVEABLE, DWORD(size));
    if (image.bits == 0) {
        OutOfMemoryBox(owner);
        goto done;
    }
    pixels = GlobalLock(image.bits);
    if (IsNullFar(pixels)) {
        OutOfMemoryBox(owner);
        goto done;
    }

    why.cause = DecodePcx(data, DWORD(dataLength), line, DWORD(bytesPerLine), planes, pixels,
                          DWORD(stride), DWORD(width), int16_t(height))
                    ? LOAD_DONE
                    : LOAD_TRUNCATED;
    why.part = LOAD_PART_PIXELS;

done:
    if (!IsNullFar(pixels))
        GlobalUnlock(image.bits);
    if (why.cause != LOAD_DONE && image.bits != 0) {
        GlobalFree(image.bits);
        image.bits = 0;
    }
    if (!IsNullFar(line))
        FreeLocked(line);
    if (!IsNullFar(data))
        FreeLocked(data);
    if (reason != nullptr)
        *reason = why;
    return why.cause == LOAD_DONE;
}
