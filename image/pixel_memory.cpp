// Pixel memory and the record-level routines.
#include "image/image_record.h"

#include "w16/cp1250.h"

#include <cstring>

// Owns the three shell records and the allocate, copy and free steps for their pixel blocks.
// AllocLocked and FreeLocked pair up for scratch blocks known only by far pointer, whereas records
// keep a handle that is locked just while its bytes are touched. Handles are set to 0 whenever no
// block is held, and ReleaseImages relies on that.
ImageRecord sourceImage;
ImageRecord firstResult;
ImageRecord secondResult;
HWND mainWindow;

FARPTR AllocLocked(UINT flags, DWORD size) {
    HGLOBAL mem = GlobalAlloc(flags, size);
    if (mem == 0)
        return NULLFAR;
    FARPTR pointer = GlobalLock(mem);
    if (IsNullFar(pointer)) {
        GlobalFree(mem);
        return NULLFAR;
    }
    return pointer;
}

void FreeLocked(FARPTR pointer) {
    // The handle is recovered from the selector alone, so callers need not keep it.
    HGLOBAL mem = GlobalHandle(pointer.sel);
    GlobalUnlock(mem);
    GlobalFree(mem);
}

void OutOfMemoryBox(HWND owner) {
    MessageBox(
        owner,
        CP1250("Kevés a szabad memória!\n\rZárjon be néhány alkalmazást,\n\rmajd próbálja újra."),
        CP1250("Figyelem!"), MB_ICONEXCLAMATION | MB_OK);
}

// source is passed by value, so it stays intact even if dest is the same record. The old handles
// in dest are overwritten, not freed; release them beforehand.
void DuplicateImage(ImageRecord& dest, ImageRecord source) {
    dest = source;
    dest.bits = 0;
    dest.palette = 0;
    dest.ownPalette = 0;

    // Formed in 64 bits: a legal 16-bit size can exceed 32 bits of bytes.
    int64_t size = int64_t(RowBytes(int32_t(source.width) * BytesPerPixel(source))) * source.height;
    if (size < 0)
        size = 0;
    // A size beyond 32 bits takes the out-of-memory path instead of being cut short by the cast. A
    // 24-bit picture 5 wide and 10 high needs 16 * 10 = 160 bytes.
    HGLOBAL copy = size > 0xFFFFFFFFll ? 0 : GlobalAlloc(GMEM_MOVEABLE, DWORD(size));
    if (copy == 0) {
        OutOfMemoryBox(mainWindow);
        return;
    }
    FARPTR to = GlobalLock(copy);
    if (IsNullFar(to)) {
        GlobalFree(copy);
        OutOfMemoryBox(mainWindow);
        return;
    }
    FARPTR from = GlobalLock(source.bits);
    if (IsNullFar(from)) {
        GlobalUnlock(copy);
        GlobalFree(copy);
        OutOfMemoryBox(mainWindow);
        return;
    }
    // Both blocks' rows are checked once and copied as one span.
    if (size > 0)
        std::memcpy(HugeSpan(to, 0, DWORD(size), w16::FarAccess::Write),
                    HugeSpan(from, 0, DWORD(size), w16::FarAccess::Read), size_t(size));
    GlobalUnlock(source.bits);
    GlobalUnlock(copy);
    // Stored last, so after any failure dest.bits is still 0.
    dest.bits = copy;
}

void ReleaseImages(void) {
    ImageRecord* records[] = {&sourceImage, &firstResult, &secondResult};
    for (ImageRecord* r : records)
        if (r->bits != 0)
            GlobalFree(r->bits);
    for (ImageRecord* r : records)
        if (r->palette != 0)
            DeleteObject(r->palette);
    sourceImage.bits = 0;
    sourceImage.palette = 0;
    // Copied after its handles are cleared, so no record keeps a freed one; the other fields
    // become those of sourceImage.
    firstResult = sourceImage;
    secondResult = sourceImage;
}
