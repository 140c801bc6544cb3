// The image record and its pixel memory.
//
// One picture in memory: a movable global block of bottom-up pixel rows, its
// palette, its size and depth, a few flags and the file it came from. Rows
// are RowBytes(width * bytesPerPixel) bytes apart; every byte of a block is
// named by its 32-bit offset and reached through HugeAddress, so no pixel
// code wraps at a 64 KB boundary.
#pragma once

#include "w16/w16.h"

#define FILE_KIND_BMP 1
#define FILE_KIND_PCX 2

#define IMAGE_TITLE_CHARS 13 // 12 characters of an 8.3 name and the NUL
#define IMAGE_PATH_CHARS 129 // 128 characters and the NUL

struct ImageRecord {
    HGLOBAL bits;     // movable block of pixel rows; 0: no picture
    HPALETTE palette; // logical palette of an 8-bit picture, or 0
    int32_t fileSize; // length of the file the picture was read from
    int16_t width;
    int16_t height;
    BYTE fileKind;        // FILE_KIND_BMP or FILE_KIND_PCX
    int16_t bitsPerPixel; // 8 (palette indices) or 24 (blue, green, red)
    WORD grayPalette;     // 8-bit: every palette entry has red = green = blue
    WORD modified;        // changed after loading
    WORD ownPalette;      // the display realizes the palette before drawing
    char fileTitle[IMAGE_TITLE_CHARS];
    char filePath[IMAGE_PATH_CHARS];
};

// The shell's three records and its main window, which owns the messages of
// DuplicateImage. They start out all zero.
extern ImageRecord sourceImage;
extern ImageRecord firstResult;
extern ImageRecord secondResult;
extern HWND mainWindow;

// 1 for 8-bit pictures, 3 for every other depth.
inline int32_t BytesPerPixel(const ImageRecord& image) {
    return image.bitsPerPixel == 8 ? 1 : 3;
}

// n rounded up to the next multiple of 4.
inline int32_t RowBytes(int32_t n) {
    return ((n + 3) / 4) * 4;
}

// The selector step between the 64 KB pieces of a huge block.
#define HUGE_SELECTOR_STEP 8

// The far address of the byte at a 32-bit offset into a locked block.
inline FARPTR HugeAddress(FARPTR block, DWORD offset) {
    return FARPTR{WORD(offset & 0xFFFF), DWORD(block.sel + (offset >> 16) * HUGE_SELECTOR_STEP)};
}

// The far-pointer fault of HugeBytes, kept out of the way of the loops
// that call it.
[[noreturn, gnu::cold, gnu::noinline]] inline void HugeFault(FARPTR block, DWORD offset, DWORD len,
                                                             w16::FarAccess what) {
    w16::FarFault(what, HugeAddress(block, offset), len);
}

// The host address of len bytes at a 32-bit offset into a locked block,
// after the far-pointer check: FarBytes(HugeAddress(block, offset), len).
// A step of 8 in the selector is a step of one in the descriptor table, so
// the piece's descriptor is found without forming the selector first; an
// offset that would carry the selector past the last one finds an entry
// never in use rather than wrapping round. A selector not in use has the
// limit 0, so for len >= 1 the limit test alone also catches it.
static_assert(HUGE_SELECTOR_STEP == 8);
inline BYTE* HugeBytes(FARPTR block, DWORD offset, DWORD len, w16::FarAccess what) {
    const DWORD i = (block.sel >> 3) + (offset >> 16);
    const DWORD off = offset & 0xFFFF;
    if (i >= w16::DescriptorEntries() || off + len > w16::DescriptorLimit(i) ||
        (len == 0 && w16::DescriptorBase(i) == nullptr)) [[unlikely]]
        HugeFault(block, offset, len, what);
    return w16::DescriptorBase(i) + off;
}

// What the one-byte accessors need of a block: the host address of its
// offset 0 and its reach, the bytes from there to the end of the block (a
// block's 64 KB pieces are one run of host memory).
struct HugePiece {
    BYTE* base;
    uint64_t reach;
};

// The piece of the block's first selector. The accessors read it before
// they check any offset, so that in a loop of accessor calls on the same
// blocks the compiler can read it once, ahead of the loop.
inline HugePiece HugePieceOf(FARPTR block) {
    const DWORD i = block.sel >> 3;
    if (i >= w16::DescriptorCount()) [[unlikely]]
        return HugePiece{nullptr, 0}; // no selector's: every offset faults
    return HugePiece{w16::DescriptorBase(i), w16::DescriptorReach(i)};
}

// HugeBytes for one byte. A byte never straddles two pieces, so it is
// enough that the offset lies within the block: below the reach of the
// block's piece, one compare whatever piece the offset falls in. An offset
// past the end of the block faults even where the selector it would carry
// to belongs to another block.
inline BYTE* HugeByteIn(HugePiece piece, FARPTR block, DWORD offset, w16::FarAccess what) {
    if (offset >= piece.reach) [[unlikely]]
        HugeFault(block, offset, 1, what);
    return piece.base + offset;
}

inline BYTE* HugeByte(FARPTR block, DWORD offset, w16::FarAccess what) {
    return HugeByteIn(HugePieceOf(block), block, offset, what);
}

// The host address of the len bytes at a 32-bit offset into a locked block,
// after one check for all of them: the span must end within the block. A
// block's pieces are one run of host memory, so a span may cross any number
// of 64 KB pieces and its bytes are plain consecutive memory. The kernels of
// the operations resolve each row (or a whole run of rows) through this once
// and then loop on plain pointers; the check stays on in every build.
inline BYTE* HugeSpan(FARPTR block, DWORD offset, DWORD len, w16::FarAccess what) {
    const HugePiece piece = HugePieceOf(block);
    if (uint64_t(offset) + len > piece.reach || piece.base == nullptr) [[unlikely]]
        HugeFault(block, offset, len, what);
    return piece.base + offset;
}

// A pixel byte is written as a char8_t, the type of the bytes of a global
// block. BYTE, an unsigned char, may alias any object, so after a BYTE store
// the compiler must read the descriptor table again; a char8_t store cannot
// change it, so a loop of accessor calls keeps the blocks' pieces in
// registers and only checks each offset.
inline void StorePixelByte(BYTE* p, BYTE value) {
    *reinterpret_cast<char8_t*>(p) = char8_t(value);
}

// The pixel-byte accessors: one byte of a locked block, by 32-bit offset.
inline BYTE GetPixelByte(FARPTR block, DWORD offset) {
    return *HugeByte(block, offset, w16::FarAccess::Read);
}

inline void PutPixelByte(FARPTR block, DWORD offset, BYTE value) {
    StorePixelByte(HugeByte(block, offset, w16::FarAccess::Write), value);
}

inline void CopyPixelByte(FARPTR source, FARPTR dest, DWORD sourceOffset, DWORD destOffset) {
    const HugePiece from = HugePieceOf(source);
    const HugePiece to = HugePieceOf(dest);
    BYTE value = *HugeByteIn(from, source, sourceOffset, w16::FarAccess::Read);
    StorePixelByte(HugeByteIn(to, dest, destOffset, w16::FarAccess::Write), value);
}

inline void SwapPixelBytes(FARPTR first, FARPTR second, DWORD firstOffset, DWORD secondOffset) {
    const HugePiece one = HugePieceOf(first);
    const HugePiece other = HugePieceOf(second);
    BYTE* a = HugeByteIn(one, first, firstOffset, w16::FarAccess::ReadWrite);
    BYTE* b = HugeByteIn(other, second, secondOffset, w16::FarAccess::ReadWrite);
    BYTE t = *a;
    StorePixelByte(a, *b);
    StorePixelByte(b, t);
}

inline void InvertPixelByte(FARPTR block, DWORD offset) {
    BYTE* p = HugeByte(block, offset, w16::FarAccess::ReadWrite);
    StorePixelByte(p, BYTE(255 - *p));
}

inline void AddPixelByteClamped(FARPTR block, DWORD offset, int16_t amount) {
    BYTE* p = HugeByte(block, offset, w16::FarAccess::ReadWrite);
    int32_t v = int32_t(*p) + amount;
    StorePixelByte(p, BYTE(v < 0 ? 0 : v > 255 ? 255 : v));
}

// Before a loop that touches one pixel byte per step: four bytes to a step,
// so that the loop's own count and test do not cost as much as the byte's
// access.
#define FOUR_BYTES_A_STEP _Pragma("GCC unroll 4")

// GlobalAlloc and GlobalLock in one step; null when either fails.
FARPTR AllocLocked(UINT flags, DWORD size);
// Unlocks and frees the block that AllocLocked gave.
void FreeLocked(FARPTR pointer);

// "Kevés a szabad memória!" — every failed allocation or lock shows it.
void OutOfMemoryBox(HWND owner);

// Makes dest a copy of source with a pixel block of its own and no palette.
void DuplicateImage(ImageRecord& dest, ImageRecord source);

// Frees the blocks and palettes of the three records and empties them.
void ReleaseImages(void);
