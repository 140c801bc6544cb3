// The row stride, the selector rule of huge blocks, the pixel-byte
// accessors, DuplicateImage and ReleaseImages.
#include "image_test_support.h"

#include <cstdio>
#include <cstring>

namespace imagetest {
namespace {

// n is a count of bytes, not of pixels; the stride is the next multiple of four, or n itself if it
// is one already.
struct StrideCase {
    int32_t n, stride;
    friend void PrintTo(const StrideCase& c, std::ostream* os) { *os << c.n << " -> " << c.stride; }
};
class RowBytesOf : public ::testing::TestWithParam<StrideCase> {};

TEST_P(RowBytesOf, RoundsUpToAMultipleOfFour) {
    EXPECT_EQ(RowBytes(GetParam().n), GetParam().stride);
}

// The last case is the widest 24-bit line a 16-bit width allows: 32767 * 3 = 98301 bytes, rounded
// up to 98304. It does not fit in 16 bits, so the arithmetic must be done in 32.
INSTANTIATE_TEST_SUITE_P(Strides, RowBytesOf,
                         ::testing::Values(StrideCase{0, 0}, StrideCase{1, 4}, StrideCase{2, 4},
                                           StrideCase{3, 4}, StrideCase{4, 4}, StrideCase{5, 8},
                                           StrideCase{9, 12}, StrideCase{639, 640},
                                           StrideCase{640, 640}, StrideCase{32767 * 3, 98304}));

// Only a depth of 8 is singled out. Even 0, the depth of an empty record, counts as three bytes,
// so callers cannot use the result to tell whether a depth is supported.
TEST(BytesPerPixelOf, EightBitsIsOneByteAndEveryOtherDepthThree) {
    ImageRecord r{};
    for (int16_t bits : {8, 24, 16, 32, 1, 0}) {
        r.bitsPerPixel = bits;
        EXPECT_EQ(BytesPerPixel(r), bits == 8 ? 1 : 3) << bits;
    }
}

class PixelMemory : public ImageTest {};

TEST_F(PixelMemory, ByteAt65536IsTheFirstByteOfTheSecondPiece) {
    // An invented selector is enough for this part, because HugeAddress only calculates and
    // touches no memory. The offset is the first member of the pair and the selector the second.
    FARPTR p{0, 0x0107};
    FARPTR last = HugeAddress(p, 65535);
    EXPECT_EQ(last.sel, 0x0107);
    EXPECT_EQ(last.off, 0xFFFF);
    // The upper 16 bits of the offset count pieces, and each piece adds 8 to the selector, since
    // the low three bits of a selector are not part of its index. The lower 16 bits stay as the
    // offset.
    FARPTR next = HugeAddress(p, 65536);
    EXPECT_EQ(next.sel, 0x0107 + 8);
    EXPECT_EQ(next.off, 0);
    FARPTR far = HugeAddress(p, 3 * 65536 + 5);
    EXPECT_EQ(far.sel, 0x0107 + 24);
    EXPECT_EQ(far.off, 5);

    // The rule reaches the same bytes as the platform's pieces.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 65536 + 16);
    FARPTR block = GlobalLock(h);
    // The two bytes sit on either side of the piece boundary. They are written with the accessor
    // and read through plain far pointers, so an error shared by PutPixelByte and GetPixelByte
    // cannot hide.
    PutPixelByte(block, 65535, 0xAA);
    PutPixelByte(block, 65536, 0xBB);
    EXPECT_EQ(*FarBytes(FARPTR{0xFFFF, block.sel}, 1), 0xAA);
    EXPECT_EQ(*FarBytes(FARPTR{0, WORD(block.sel + 8)}, 1), 0xBB);
    EXPECT_EQ(GetPixelByte(block, 65535), 0xAA);
    EXPECT_EQ(GetPixelByte(block, 65536), 0xBB);
    GlobalUnlock(h);
    GlobalFree(h);
}

// One case type for both suites: the inversion uses before and after and leaves amount at 0.
struct ChangeCase {
    BYTE before;
    int16_t amount; // AddPixelByteClamped; unused for the inversion
    BYTE after;
    friend void PrintTo(const ChangeCase& c, std::ostream* os) {
        *os << int(c.before) << " by " << c.amount << " -> " << int(c.after);
    }
};

class AddClamped : public ImageTest, public ::testing::WithParamInterface<ChangeCase> {};
class Invert : public ImageTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(AddClamped, ClampsToTheByteRange) {
    // Offset 69999 is the last byte of the block and lies in its second piece, so the clamping is
    // tested together with the huge addressing.
    FARPTR p = AllocLocked(GMEM_FIXED, 70000);
    PutPixelByte(p, 69999, GetParam().before);
    AddPixelByteClamped(p, 69999, GetParam().amount);
    EXPECT_EQ(GetPixelByte(p, 69999), GetParam().after);
    FreeLocked(p);
}

// The extreme amounts need a sum wider than 16 bits. 200 + 32767 = 32967 would wrap to a negative
// number in an int16_t and clamp to 0 instead of 255.
INSTANTIATE_TEST_SUITE_P(Amounts, AddClamped,
                         ::testing::Values(ChangeCase{250, 10, 255}, ChangeCase{5, -10, 0},
                                           ChangeCase{100, 0, 100}, ChangeCase{0, 255, 255},
                                           ChangeCase{255, -255, 0}, ChangeCase{200, 32767, 255},
                                           ChangeCase{20, -32768, 0}));

TEST_P(Invert, GivesTwoHundredFiftyFiveLessTheByte) {
    FARPTR p = AllocLocked(GMEM_FIXED, 16);
    PutPixelByte(p, 3, GetParam().before);
    InvertPixelByte(p, 3);
    EXPECT_EQ(GetPixelByte(p, 3), GetParam().after);
    FreeLocked(p);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Invert,
                         ::testing::Values(ChangeCase{0, 0, 255}, ChangeCase{255, 0, 0},
                                           ChangeCase{100, 0, 155}));

// The copy takes source block, target block, source offset, target offset. The bytes start as
// a[65540] = 1, a[2] = 2 and b[9] = 3. The copy puts 1 in b[0], the first swap exchanges 1 and 2
// inside a, and the second moves 3 into a[2] and 1 into b[9].
TEST_F(PixelMemory, CopyAndSwapWorkAcrossPiecesAndWithinOneBlock) {
    FARPTR a = AllocLocked(GMEM_FIXED, 70000);
    FARPTR b = AllocLocked(GMEM_FIXED, 10);
    PutPixelByte(a, 65540, 1);
    PutPixelByte(a, 2, 2);
    PutPixelByte(b, 9, 3);
    CopyPixelByte(a, b, 65540, 0);
    EXPECT_EQ(GetPixelByte(b, 0), 1);
    SwapPixelBytes(a, a, 65540, 2);
    EXPECT_EQ(GetPixelByte(a, 65540), 2);
    EXPECT_EQ(GetPixelByte(a, 2), 1);
    SwapPixelBytes(a, b, 2, 9);
    EXPECT_EQ(GetPixelByte(a, 2), 3);
    EXPECT_EQ(GetPixelByte(b, 9), 1);
    // A swap done with exclusive-or would turn the byte into 0 here.
    SwapPixelBytes(b, b, 9, 9); // a byte swapped with itself stays
    EXPECT_EQ(GetPixelByte(b, 9), 1);
    FreeLocked(b);
    FreeLocked(a);
}

// The caller gets one result to test, a null pointer, whichever step failed. Since it then has
// nothing to free, AllocLocked must release the block itself when only the lock fails.
TEST_F(PixelMemory, AllocLockedGivesALockedBlockAndNullWhenEitherStepFails) {
    FARPTR p = AllocLocked(GMEM_FIXED, 100);
    ASSERT_FALSE(IsNullFar(p));
    EXPECT_EQ(p.off, 0);
    EXPECT_EQ(w16::LockedBlockCount(), 1u);
    FreeLocked(p);
    EXPECT_EQ(w16::LiveBlockCount(), blocks);

    w16::FailNth(w16::FailCall::GlobalAlloc, 1);
    EXPECT_TRUE(IsNullFar(AllocLocked(GMEM_FIXED, 100)));
    w16::FailNth(w16::FailCall::GlobalLock, 1);
    EXPECT_TRUE(IsNullFar(AllocLocked(GMEM_MOVEABLE, 100)));
    EXPECT_EQ(w16::LiveBlockCount(), blocks); // the unlockable block was given back
}

// The owner is handed in by the caller, so the box belongs to the window that asked for the work.
TEST_F(PixelMemory, OutOfMemoryBoxTextCaptionStyleAndOwner) {
    BoxRecorder boxes;
    OutOfMemoryBox(kOwner);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, kOutOfMemory);
    EXPECT_EQ(boxes.requests[0].caption, kCaption);
    EXPECT_EQ(boxes.requests[0].type, UINT(MB_ICONEXCLAMATION | MB_OK));
    EXPECT_EQ(boxes.requests[0].owner, kOwner);
}

// A record with its own block of `size` bytes holding 1, 2, 3, ...
ImageRecord RecordWithPixels(int16_t width, int16_t height, int16_t bits, DWORD size) {
    ImageRecord r{};
    r.width = width;
    r.height = height;
    r.bitsPerPixel = bits;
    r.bits = GlobalAlloc(GMEM_MOVEABLE, size);
    FARPTR p = GlobalLock(r.bits);
    for (DWORD i = 0; i < size; ++i)
        PutPixelByte(p, i, BYTE(i + 1));
    GlobalUnlock(r.bits);
    return r;
}

class Duplicate : public ImageTest {};

TEST_F(Duplicate, EightBitRecordGetsItsOwnEqualBlockAndNoPalette) {
    // 5 pixels wide: a stride of 8, so the 24 bytes include row padding.
    sourceImage = RecordWithPixels(5, 3, 8, 24);
    sourceImage.grayPalette = 1;
    sourceImage.ownPalette = 1;
    sourceImage.fileKind = FILE_KIND_PCX;
    sourceImage.fileSize = 1234;
    sourceImage.modified = 1;
    std::strcpy(sourceImage.fileTitle, "ures.pcx");
    std::strcpy(sourceImage.filePath, "c:\\kepek\\ures.pcx");
    // The first four bytes are the head of a LOGPALETTE, two little-endian words: version 0x0300
    // and 0x0100 = 256 entries.
    FARPTR lp = AllocLocked(GMEM_MOVEABLE, LOGPALETTE_BYTES);
    PutPixelByte(lp, 0, 0x00);
    PutPixelByte(lp, 1, 0x03);
    PutPixelByte(lp, 2, 0x00);
    PutPixelByte(lp, 3, 0x01);
    sourceImage.palette = CreatePalette(lp);
    FreeLocked(lp);
    ASSERT_NE(sourceImage.palette, 0);
    // Kept for the comparison at the end, which shows that duplicating leaves the source record as
    // it was.
    ImageRecord before = sourceImage;

    DuplicateImage(firstResult, sourceImage);

    EXPECT_NE(firstResult.bits, 0);
    // Equal handles would mean both records owned one block, and a change to the copy would change
    // the source too.
    EXPECT_NE(firstResult.bits, sourceImage.bits);
    EXPECT_EQ(GlobalSize(firstResult.bits), 24u);
    EXPECT_EQ(PixelBytes(firstResult), PixelBytes(sourceImage));
    // The palette handle is deliberately not carried over, as ReleaseImages deletes the palette of
    // each record and would otherwise delete this one twice. The gray flag is copied because it
    // only describes the picture.
    EXPECT_EQ(firstResult.palette, 0);
    EXPECT_EQ(firstResult.ownPalette, 0);
    EXPECT_EQ(firstResult.width, 5);
    EXPECT_EQ(firstResult.height, 3);
    EXPECT_EQ(firstResult.bitsPerPixel, 8);
    EXPECT_EQ(firstResult.grayPalette, 1);
    EXPECT_EQ(firstResult.fileKind, FILE_KIND_PCX);
    EXPECT_EQ(firstResult.fileSize, 1234);
    EXPECT_EQ(firstResult.modified, 1);
    EXPECT_STREQ(firstResult.fileTitle, "ures.pcx");
    EXPECT_STREQ(firstResult.filePath, "c:\\kepek\\ures.pcx");
    EXPECT_EQ(std::memcmp(&before, &sourceImage, sizeof before), 0) << "the source changed";
}

// Three pixels of three bytes are 9 bytes, padded to 12, and two rows make 24.
TEST_F(Duplicate, TwentyFourBitRecordThreeByTwoCopiesTwentyFourBytes) {
    sourceImage = RecordWithPixels(3, 2, 24, 24);
    DuplicateImage(secondResult, sourceImage);
    EXPECT_EQ(GlobalSize(secondResult.bits), 24u);
    EXPECT_EQ(PixelBytes(secondResult), PixelBytes(sourceImage));
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
}

TEST_F(Duplicate, BlockLargerThanOnePieceIsCopiedWhole) {
    // 300 x 300 x 3: 270000 bytes, more than four 64 KB pieces.
    sourceImage = RecordWithPixels(300, 300, 24, 270000);
    DuplicateImage(firstResult, sourceImage);
    EXPECT_EQ(PixelBytes(firstResult), PixelBytes(sourceImage));
}

// The new block is allocated and locked before the source block is locked, so the source's lock is
// the second one. If that order changes, these numbers must change with it.
struct DuplicateFailure {
    const char* name;
    w16::FailCall call;
    unsigned nth;
    friend void PrintTo(const DuplicateFailure& c, std::ostream* os) { *os << c.name; }
};

class DuplicateFails : public ImageTest, public ::testing::WithParamInterface<DuplicateFailure> {};

TEST_P(DuplicateFails, ShowsTheLowMemoryBoxOwnedByTheMainWindowAndSharesNothing) {
    // DuplicateImage takes no window, so the box's owner comes from this global. A value of its
    // own shows that it is the one used.
    mainWindow = 0x0777;
    sourceImage = RecordWithPixels(3, 2, 24, 24);
    // An invented handle stands for leftovers in the target. It has to be gone even when the
    // duplication fails, or a later release would act on it.
    firstResult.palette = 0x1234; // whatever it held is not kept
    firstResult.ownPalette = 1;
    // Counted after the source has its block, so an equal count later means the new block was
    // freed again and the source's was kept.
    unsigned liveBefore = w16::LiveBlockCount();
    BoxRecorder boxes;
    // RecordWithPixels allocates and locks as well, so the failure is set after it and counts only
    // DuplicateImage's calls.
    w16::FailNth(GetParam().call, GetParam().nth);

    DuplicateImage(firstResult, sourceImage);

    ASSERT_EQ(boxes.texts, Boxes{kOutOfMemory});
    EXPECT_EQ(boxes.requests[0].owner, HWND(0x0777));
    EXPECT_EQ(firstResult.bits, 0);
    EXPECT_EQ(firstResult.palette, 0);
    EXPECT_EQ(firstResult.ownPalette, 0);
    EXPECT_EQ(firstResult.width, 3);
    EXPECT_EQ(w16::LiveBlockCount(), liveBefore);
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
    // The variable outlives this test, so it is put back for those that follow.
    mainWindow = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DuplicateFails,
    ::testing::Values(DuplicateFailure{"NewBlockNotAvailable", w16::FailCall::GlobalAlloc, 1},
                      DuplicateFailure{"NewBlockCannotBeLocked", w16::FailCall::GlobalLock, 1},
                      DuplicateFailure{"SourceBlockCannotBeLocked", w16::FailCall::GlobalLock, 2}),
    NameOf());

// A record without a pixel block is reported in the same way as a lack of memory, and the target
// must not keep a block that nobody could fill.
TEST_F(Duplicate, SourceWithoutPixelsGivesTheLowMemoryBoxAndNoBlock) {
    sourceImage.width = 4;
    sourceImage.height = 4;
    sourceImage.bitsPerPixel = 8;
    BoxRecorder boxes;
    DuplicateImage(firstResult, sourceImage);
    EXPECT_EQ(boxes.texts, Boxes{kOutOfMemory});
    EXPECT_EQ(firstResult.bits, 0);
}

class Release : public ImageTest {};

// Releasing must be harmless when there is nothing to release, including a second call in a row.
TEST_F(Release, EmptyRecordsStayEmptyAndNothingIsFreed) {
    unsigned live = w16::LiveBlockCount();
    ReleaseImages();
    EXPECT_EQ(w16::LiveBlockCount(), live);
    for (const ImageRecord* r : {&sourceImage, &firstResult, &secondResult}) {
        EXPECT_EQ(r->bits, 0);
        EXPECT_EQ(r->palette, 0);
    }
}

// The three records start with different sizes and depths, so the values checked at the end can
// only have come from the source. After the release all three describe the same picture but hold
// no block and no palette.
TEST_F(Release, FreesEveryBlockAndPaletteAndResultsTakeTheSourceFields) {
    sourceImage = RecordWithPixels(7, 5, 24, 140);
    std::strcpy(sourceImage.filePath, "halasz.pcx");
    sourceImage.fileKind = FILE_KIND_PCX;
    firstResult = RecordWithPixels(700, 10, 24, 21000);
    secondResult = RecordWithPixels(2, 2, 8, 8);
    FARPTR lp = AllocLocked(GMEM_MOVEABLE, LOGPALETTE_BYTES);
    PutPixelByte(lp, 0, 0x00);
    PutPixelByte(lp, 1, 0x03);
    // The entry count is the low byte 1 and the high byte 0: a palette with a single entry.
    PutPixelByte(lp, 2, 0x01);
    PutPixelByte(lp, 3, 0x00);
    secondResult.palette = CreatePalette(lp);
    FreeLocked(lp);

    ReleaseImages();

    EXPECT_EQ(w16::LiveBlockCount(), blocks);
    // Palettes are GDI objects and not global blocks, so a palette left behind would show only in
    // this count.
    EXPECT_EQ(w16::LiveGdiObjectCount(), objects);
    for (const ImageRecord* r : {&sourceImage, &firstResult, &secondResult}) {
        EXPECT_EQ(r->bits, 0);
        EXPECT_EQ(r->palette, 0);
        EXPECT_EQ(r->width, 7);
        EXPECT_EQ(r->height, 5);
        EXPECT_EQ(r->bitsPerPixel, 24);
        EXPECT_STREQ(r->filePath, "halasz.pcx");
    }
}

// The mapping gives the array an address of its own without copying it, so the write through the
// far pointer appears in local. It is no global block: GlobalHandle finds nothing, and the block
// count stays the same. Unmapping drops the limit to 0, and an empty buffer gets no selector at
// all.
TEST_F(PixelMemory, LocalBufferGetsItsOwnSelectorAndLimit) {
    BYTE local[20] = {};
    FARPTR p = MapLocalBuffer(local, sizeof local);
    ASSERT_FALSE(IsNullFar(p));
    EXPECT_EQ(p.off, 0);
    EXPECT_EQ(FarSpan(p), 20u);
    EXPECT_EQ(GlobalHandle(p.sel), 0); // no global block
    FarBytes(p, 20)[19] = 9;
    EXPECT_EQ(local[19], 9);
    UnmapLocalBuffer(p);
    EXPECT_EQ(FarSpan(p), 0u);
    EXPECT_TRUE(IsNullFar(MapLocalBuffer(local, 0)));
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
}

TEST(PixelMemoryDeathTest, ReadingPastALocalBufferEndsTheProgram) {
    BYTE local[8] = {};
    // EXPECT_EXIT runs the block in a child process, so the fault ends that process and the suite
    // goes on. The buffer has 8 bytes and 9 are asked for, the smallest overrun.
    EXPECT_EXIT(
        {
            FARPTR p = MapLocalBuffer(local, sizeof local);
            (void)FarBytes(p, 9, w16::FarAccess::Read);
        },
        ::testing::ExitedWithCode(70), "far-pointer fault");
}

} // namespace
} // namespace imagetest

// The selector of a huge offset's piece would wrap round past the last
// selector onto a low one, perhaps another block's; the access faults
// instead.
TEST(PixelMemoryDeathTest, AnOffsetCarriedPastTheLastSelectorFaults) {
    // The index of a selector is its value shifted right by three. The number of pieces is chosen
    // so that the index passes the end of the table and lands on low's: from index 40 with low at
    // 20, it is the table size minus 20. If the write got through, the child would print the
    // message and not exit with 70, so the test would fail.
    EXPECT_EXIT(
        {
            FARPTR low = AllocLocked(GMEM_MOVEABLE, 16);
            FARPTR high = AllocLocked(GMEM_MOVEABLE, 16);
            const DWORD pieces = (w16::kDescriptorCount - (high.sel >> 3)) + (low.sel >> 3);
            PutPixelByte(high, pieces << 16, 1);
            std::fprintf(stderr, "reached byte %u of the other block\n", GetPixelByte(low, 0));
        },
        ::testing::ExitedWithCode(70), "far-pointer fault");
}

// A huge offset past the end of its block faults, even where the piece it
// would fall in is the first piece of the next block.
TEST(PixelMemoryDeathTest, AnOffsetPastTheBlockFaultsBeforeTheNextBlock) {
    // The first block fills one piece only, so offset 65536 works out to the first byte of next,
    // which is present and holds 1. A check of the selector alone would accept it; the offset has
    // to be measured against the size of the first block.
    EXPECT_EXIT(
        {
            FARPTR first = AllocLocked(GMEM_MOVEABLE, 16);
            FARPTR next = AllocLocked(GMEM_MOVEABLE, 16);
            if (next.sel != first.sel + HUGE_SELECTOR_STEP)
                std::exit(1); // the blocks are not neighbours: nothing to show
            PutPixelByte(next, 0, 1);
            std::fprintf(stderr, "reached byte %u of the next block\n", GetPixelByte(first, 65536));
        },
        ::testing::ExitedWithCode(70), "far-pointer fault");
}

// A span is checked once as a whole: it may cross pieces, and its bytes are
// the ones the one-byte accessors reach.
TEST(HugeSpanOf, CrossesPiecesAsConsecutiveBytesOfTheBlock) {
    // The block is three full pieces and 10 bytes, so the last offset written is its last byte.
    // The pattern gives 250 at 65535 and 1 at 65536, which tells the two sides of the boundary
    // apart.
    FARPTR p = AllocLocked(GMEM_MOVEABLE, 3 * 65536 + 10);
    ASSERT_FALSE(IsNullFar(p));
    for (DWORD o :
         {DWORD(0), DWORD(65535), DWORD(65536), DWORD(2 * 65536 + 7), DWORD(3 * 65536 + 9)})
        PutPixelByte(p, o, BYTE(o * 7 + 1));
    // The span starts 6 bytes before the second piece and ends at 196612, inside the block of
    // 196618 bytes. Its index is the block offset less 65530, so the boundary lies between span[5]
    // and span[6].
    BYTE* span = HugeSpan(p, 65530, 2 * 65536 + 10, w16::FarAccess::Read);
    EXPECT_EQ(span[65535 - 65530], BYTE(65535 * 7 + 1));
    EXPECT_EQ(span[65536 - 65530], BYTE(65536 * 7 + 1));
    EXPECT_EQ(span[2 * 65536 + 7 - 65530], BYTE((2 * 65536 + 7) * 7 + 1));
    // A span over the whole block is allowed: its end may equal the block's size.
    EXPECT_EQ(HugeSpan(p, 0, 3 * 65536 + 10, w16::FarAccess::Read)[3 * 65536 + 9],
              BYTE((3 * 65536 + 9) * 7 + 1));
    FreeLocked(p);
}

TEST(PixelMemoryDeathTest, ASpanEndingOneBytePastItsBlockFaults) {
    // The block has 65552 bytes, and 65530 + 23 = 65553. A length of 22 would still fit.
    EXPECT_EXIT(
        {
            FARPTR p = AllocLocked(GMEM_MOVEABLE, 65536 + 16);
            FARPTR next = AllocLocked(GMEM_MOVEABLE, 16);
            (void)next;
            (void)HugeSpan(p, 65530, 23, w16::FarAccess::Read);
        },
        ::testing::ExitedWithCode(70), "far-pointer fault");
}

TEST(PixelMemoryDeathTest, ASpanOfAFreedBlockFaults) {
    // The span has no bytes, so its length cannot be what faults; the freed selector itself must
    // be refused.
    EXPECT_EXIT(
        {
            FARPTR p = AllocLocked(GMEM_MOVEABLE, 64);
            FreeLocked(p);
            (void)HugeSpan(p, 0, 0, w16::FarAccess::Read);
        },
        ::testing::ExitedWithCode(70), "far-pointer fault");
}
