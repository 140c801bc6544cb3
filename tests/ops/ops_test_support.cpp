/*
 * Builds picture records in w16 global memory, gives access to their bytes by row, column and
 * channel, and checks after a test that nothing was left allocated. NewImage makes a record's
 * block and FreeImage releases the block and the palette. Pixel and SetPixel turn a position into
 * an offset by Stride and go through Byte and SetByte, which hold the lock for one access. SetUp
 * notes the live counts that TearDown compares, so a test has to free its records and palettes
 * before it ends.
 */
#include "tests/ops/ops_test_support.h"

#include "ops/bands.h"

#include "w16/cp1250.h"

#include <cstring>

namespace opstest {

ImageRecord NewImage(int16_t width, int16_t height, int16_t bitsPerPixel, WORD grayPalette,
                     BYTE fill, DWORD extraBytes) {
    ImageRecord image{};
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.grayPalette = grayPalette;
    image.fileKind = FILE_KIND_PCX;
    // The rows fill the block exactly unless extraBytes is given: 25 x 19 pixels at 8 bits take 28
    // * 19 = 532 bytes.
    DWORD size = Stride(image) * DWORD(height) + extraBytes;
    image.bits = GlobalAlloc(GMEM_MOVEABLE, size);
    EXPECT_NE(image.bits, 0);
    FARPTR p = GlobalLock(image.bits);
    for (DWORD o = 0; o < size; ++o)
        PutPixelByte(p, o, fill);
    GlobalUnlock(image.bits);
    return image;
}

ImageRecord NewImage(int16_t width, int16_t height, int16_t bitsPerPixel, WORD grayPalette,
                     const std::function<BYTE(int row, int col, int k)>& value) {
    // The other overload fills the block with 0xCD first; only channel bytes are then replaced, so
    // the fill bytes at the row ends keep 0xCD.
    ImageRecord image = NewImage(width, height, bitsPerPixel, grayPalette);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < BytesPerPixel(image); ++k)
                SetPixel(image, r, c, k, value(r, c, k));
    return image;
}

void OnEveryThreadCount(const std::function<ImageRecord()>& make,
                        const std::function<void(ImageRecord&)>& run,
                        const std::function<void(const ImageRecord&)>& check) {
    ImageRecord kept{};
    for (int threads : {15, 3, 1}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        SetOperationThreads(threads);
        ImageRecord image = make();
        run(image);
        FreeImage(kept);
        // kept now owns the handles and image is a second copy of them, so check must not free
        // them. On the first pass the record freed above is still empty.
        kept = image;
        check(image);
    }
    FreeImage(kept);
    SetOperationThreads(0);
}

void FreeImage(ImageRecord& image) {
    if (image.bits != 0)
        GlobalFree(image.bits);
    if (image.palette != 0)
        DeleteObject(image.palette);
    // With both handles cleared, a second call on the same record does nothing.
    image.bits = 0;
    image.palette = 0;
}

DWORD Stride(const ImageRecord& image) {
    return DWORD(RowBytes(int32_t(image.width) * BytesPerPixel(image)));
}

BYTE Byte(const ImageRecord& image, DWORD offset) {
    FARPTR p = GlobalLock(image.bits);
    BYTE b = GetPixelByte(p, offset);
    GlobalUnlock(image.bits);
    return b;
}

void SetByte(ImageRecord& image, DWORD offset, BYTE value) {
    FARPTR p = GlobalLock(image.bits);
    PutPixelByte(p, offset, value);
    GlobalUnlock(image.bits);
}

BYTE Pixel(const ImageRecord& image, int row, int col, int k) {
    // In an 8-bit picture 25 wide, row 2, column 3 is byte 2 * 28 + 3 = 59. The column is not
    // checked: one beyond the width reads fill bytes or the next row.
    return Byte(image, DWORD(row) * Stride(image) + DWORD(col * BytesPerPixel(image) + k));
}

void SetPixel(ImageRecord& image, int row, int col, int k, BYTE value) {
    SetByte(image, DWORD(row) * Stride(image) + DWORD(col * BytesPerPixel(image) + k), value);
}

std::vector<BYTE> BlockBytes(const ImageRecord& image) {
    // The length comes from the block and not from the record's size, so bytes after the last row
    // are included.
    std::vector<BYTE> bytes(GlobalSize(image.bits));
    FARPTR p = GlobalLock(image.bits);
    for (DWORD o = 0; o < bytes.size(); ++o)
        bytes[o] = GetPixelByte(p, o);
    GlobalUnlock(image.bits);
    return bytes;
}

std::vector<BYTE> PixelBytes(const ImageRecord& image) {
    std::vector<BYTE> bytes;
    FARPTR p = GlobalLock(image.bits);
    const DWORD used = DWORD(image.width * BytesPerPixel(image));
    for (DWORD r = 0; r < DWORD(image.height); ++r)
        for (DWORD i = 0; i < used; ++i)
            bytes.push_back(GetPixelByte(p, r * Stride(image) + i));
    GlobalUnlock(image.bits);
    return bytes;
}

HPALETTE MakePalette(const std::function<PALETTEENTRY(int)>& entry, int count) {
    // A logical palette is the version word 0x0300, the count word, both low byte first, and 4
    // bytes per entry. For 256 entries that is 1028 bytes, with count bytes 0 and 1.
    FARPTR buffer = AllocLocked(GMEM_FIXED, DWORD(4 + 4 * count));
    BYTE* b = FarBytes(buffer, DWORD(4 + 4 * count));
    b[0] = 0x00;
    b[1] = 0x03;
    b[2] = LOBYTE(count);
    b[3] = HIBYTE(count);
    for (int i = 0; i < count; ++i) {
        PALETTEENTRY e = entry(i);
        std::memcpy(b + 4 + 4 * i, &e, 4);
    }
    HPALETTE palette = CreatePalette(buffer);
    FreeLocked(buffer);
    EXPECT_NE(palette, 0);
    return palette;
}

std::vector<PALETTEENTRY> PaletteOf(HPALETTE palette) {
    FARPTR buffer = AllocLocked(GMEM_FIXED, 4 * 256);
    UINT n = GetPaletteEntries(palette, 0, 256, buffer);
    std::vector<PALETTEENTRY> entries(n);
    if (n != 0)
        std::memcpy(entries.data(), FarBytes(buffer, 4 * n), 4 * n);
    FreeLocked(buffer);
    return entries;
}

void OpsTest::SetUp() {
    w16::ResetFailures();
    blocksBefore = w16::LiveBlockCount();
    objectsBefore = w16::LiveGdiObjectCount();
    // IDOK is the answer to each box, so the operation runs on without a user, and the request is
    // kept for the test to examine.
    w16::SetMessageBoxHandler([this](const w16::MessageBoxRequest& request) {
        boxes.push_back(request);
        return int16_t(IDOK);
    });
}

void OpsTest::TearDown() {
    w16::ResetFailures();
    // The handler holds this fixture's address, so it must be gone before the fixture is
    // destroyed.
    w16::SetMessageBoxHandler({});
    w16::RecordUserCalls(false);
    w16::ClearRecordedUserCalls();
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
    EXPECT_EQ(w16::LiveBlockCount(), blocksBefore);
    EXPECT_EQ(w16::LiveGdiObjectCount(), objectsBefore);
}

std::string OutOfMemoryText() {
    return CP1250(
        "Kevés a szabad memória!\n\rZárjon be néhány alkalmazást,\n\rmajd próbálja újra.");
}

std::string OutOfMemoryCaption() {
    return CP1250("Figyelem!");
}

} // namespace opstest
