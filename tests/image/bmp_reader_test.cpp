// ReadBmp through LoadImageFile and ImportPalette: depths, colour tables
// after longer headers, counted colour tables, the refusals and every row of
// the failure table.
#include "image_test_support.h"

namespace imagetest {
namespace {

// Writes small BMP files built from Bmp descriptions, loads them into the shared sourceImage and
// compares the record, its palette entries and the recorded message boxes with what was written.
// Load puts marks into the record first, so a field that still holds its mark was not touched by
// the reader. A refused load, whether the file is damaged or an allocation or lock is made to
// fail, must leave no pixel block in the record; a failed palette import alone still loads the
// picture. ImportPalette is also called directly at the end, on a block filled by hand.
class BmpReader : public ImageTest {};

// The data holds whole stored rows, padding included: 3 x 2 pixels have 9 colour bytes a row,
// stored as 12, so 24 bytes in all. The values count up from 3, which makes a shifted copy show.
Bmp TwentyFourBit(int32_t width, int32_t height) {
    Bmp b;
    b.width = width;
    b.height = height;
    b.bitCount = 24;
    b.pixels = LiteralData(1, RowBytes(width * 3) * height, 3);
    return b;
}

// The table may hold fewer than 256 entries; BmpBytes then lets the pixels begin that much
// earlier. coloursUsed stays 0 unless the test sets it, so a short table alone does not announce
// its length.
Bmp EightBit(int32_t width, int32_t height, const std::string& table) {
    Bmp b;
    b.width = width;
    b.height = height;
    b.bitCount = 8;
    b.table = table;
    b.pixels = LiteralData(1, RowBytes(width) * height, 7);
    return b;
}

TEST_F(BmpReader, TwentyFourBitFileGivesItsDataFromOffBitsPlusOneByte) {
    Bmp b = TwentyFourBit(3, 2);
    std::string file = BmpBytes(b);
    ASSERT_TRUE(Load(WriteFile("rgb.bmp", file), FILE_KIND_BMP));
    EXPECT_EQ(sourceImage.width, 3);
    EXPECT_EQ(sourceImage.height, 2);
    EXPECT_EQ(sourceImage.bitsPerPixel, 24);
    // Load set grayPalette and modified to 1 beforehand, so the zeros expected here must have been
    // written during the load.
    EXPECT_EQ(sourceImage.palette, 0);
    EXPECT_EQ(sourceImage.grayPalette, 0);
    EXPECT_EQ(sourceImage.fileSize, LONG(file.size()));
    EXPECT_EQ(sourceImage.modified, 0);
    // The 24 bytes of two stored rows and the one extra byte that the reader allocates behind
    // them.
    EXPECT_EQ(GlobalSize(sourceImage.bits), 25u);
    EXPECT_EQ(PixelBytes(sourceImage).substr(0, 24), b.pixels);
}

TEST_F(BmpReader, EightBitGrayTableGivesGrayPaletteAndOneColouredEntryDoesNot) {
    ASSERT_TRUE(
        Load(WriteFile("gray.bmp", BmpBytes(EightBit(4, 2, GrayTable(256)))), FILE_KIND_BMP));
    EXPECT_EQ(sourceImage.bitsPerPixel, 8);
    EXPECT_EQ(sourceImage.grayPalette, 1);

    std::string table = GrayTable(256);
    // An entry takes four bytes in the order blue, green, red, reserved, so + 2 reaches the red
    // byte. One step of difference in one entry is enough to end the gray state.
    table[4 * 200 + 2] = char(201); // entry 200: red differs from blue
    ASSERT_TRUE(Load(WriteFile("gray.bmp", BmpBytes(EightBit(4, 2, table))), FILE_KIND_BMP));
    EXPECT_EQ(sourceImage.grayPalette, 0);
}

TEST_F(BmpReader, PaletteEntriesTakeRedGreenBlueFromTheStoredBlueGreenRed) {
    // The three channels follow different formulas, so swapped channels show: entry 77 must read
    // red 25, green 178, blue 77. Entry 0 alone could not tell red from blue, as both are 0.
    std::string table = ColourTable(256, [](int i) {
        return RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 3), 0};
    });
    ASSERT_TRUE(Load(WriteFile("colour.bmp", BmpBytes(EightBit(2, 2, table))), FILE_KIND_BMP));
    for (UINT i : {0u, 1u, 77u, 255u}) {
        PALETTEENTRY e = Entry(sourceImage, i);
        EXPECT_EQ(e.peRed, BYTE(i / 3));
        EXPECT_EQ(e.peGreen, BYTE(255 - i));
        EXPECT_EQ(e.peBlue, BYTE(i));
        EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE);
    }
}

// A width the record cannot hold is refused, not cut to its low 16 bits.
TEST_F(BmpReader, WidthBeyondTheRecordIsRefusedNotCutToItsLowSixteenBits) {
    Bmp b = TwentyFourBit(100, 1);
    // The low 16 bits of 65636 are 100, a width that would pass if it were cut down. The pixel
    // bytes are made again for the real width, so the refusal cannot come from missing data.
    b.width = 65536 + 100;
    b.pixels = std::string(std::size_t(RowBytes(b.width * 3)), '\x05');
    BoxRecorder boxes;
    EXPECT_FALSE(Load(WriteFile("wide.bmp", BmpBytes(b)), FILE_KIND_BMP));
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    EXPECT_EQ(sourceImage.bits, 0);
}

// The colour table begins after the header's own size, whatever it is.
class BmpHeaderSize : public BmpReader, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BmpHeaderSize, ColourTableFollowsTheHeader) {
    Bmp b = EightBit(2, 2, GrayTable(256));
    // For 40 the loop below adds nothing. For the longer headers a table taken at byte 40 would
    // begin with the entry 200, 237, 18, and grayPalette would come out as 0.
    b.headerSize = GetParam();
    // Bytes of the longer header that a reader taking the table at 40
    // would take for colours: not gray.
    for (uint32_t i = 40; i < GetParam(); ++i)
        b.extraHeader += char(i * 37);
    ASSERT_TRUE(Load(WriteFile("v4.bmp", BmpBytes(b)), FILE_KIND_BMP));
    EXPECT_EQ(sourceImage.grayPalette, 1);
    PALETTEENTRY e = Entry(sourceImage, 3);
    EXPECT_EQ(e.peRed, 3);
    EXPECT_EQ(e.peBlue, 3);
    // The first pixel row must match as well, since the longer header moves the pixel data back
    // along with the table.
    EXPECT_EQ(PixelBytes(sourceImage).substr(0, 4), b.pixels.substr(0, 4));
}

// The three header sizes that are accepted; 12, 56 and 64 stand among the refusals further down.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpHeaderSize, ::testing::Values(40u, 108u, 124u));

TEST_F(BmpReader, CountedColourTableLeavesTheOtherEntriesBlackAndPixelsAreNoColours) {
    // 16 gray entries, then pixel bytes that are no gray colours.
    Bmp b = EightBit(8, 4, GrayTable(16));
    // The table ends after 64 bytes and the pixels follow at once. Read on as colours, they would
    // make entry 16 blue 0x10 with green and red 0xE0, which is not gray.
    b.coloursUsed = 16;
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        b.pixels[i] = char(i % 3 == 0 ? 0x10 : 0xE0);
    ASSERT_TRUE(Load(WriteFile("counted.bmp", BmpBytes(b)), FILE_KIND_BMP));
    EXPECT_EQ(sourceImage.grayPalette, 1);
    EXPECT_EQ(Entry(sourceImage, 15).peRed, 15);
    for (UINT i : {16u, 17u, 100u, 255u}) {
        PALETTEENTRY e = Entry(sourceImage, i);
        EXPECT_EQ(e.peRed | e.peGreen | e.peBlue, 0) << i;
        // The black entries past the count carry the same flag as the counted ones.
        EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE);
    }
}

TEST_F(BmpReader, EntriesBeyondTheCountAreBlackEvenWhenTheFileHasBytesThere) {
    // Two counted entries, then coloured bytes up to the pixel data.
    Bmp b = EightBit(4, 1, GrayTable(2) + std::string(254 * 4, char(0x7F)));
    b.coloursUsed = 2;
    // The filler 0x7F, 0x7F, 0x7F is itself a gray colour, so it would not clear grayPalette. This
    // blue byte makes entry 5 coloured, and the expected 1 then proves that the gray check ignores
    // what lies past the count.
    b.table[4 * 5] = char(0x10); // entry 5 would not be gray
    ASSERT_TRUE(Load(WriteFile("gap.bmp", BmpBytes(b)), FILE_KIND_BMP));
    EXPECT_EQ(Entry(sourceImage, 1).peGreen, 1);
    EXPECT_EQ(Entry(sourceImage, 2).peGreen, 0);
    EXPECT_EQ(Entry(sourceImage, 5).peBlue, 0);
    EXPECT_EQ(sourceImage.grayPalette, 1);
}

TEST_F(BmpReader, ColourTableEndsWhereThePixelDataBegins) {
    // biClrUsed 0 claims 256 entries, but the pixels begin after 2.
    Bmp b = EightBit(4, 1, GrayTable(2));
    // These bytes start at offset 62, just where entry 2 would stand. Taken as a colour they would
    // give blue 0x40, green 0x80, red 0xC0, so both the black entry and the gray flag would fail.
    b.pixels = Bytes({0x40, 0x80, 0xC0, 0xFF});
    ASSERT_TRUE(Load(WriteFile("room.bmp", BmpBytes(b)), FILE_KIND_BMP));
    EXPECT_EQ(Entry(sourceImage, 1).peRed, 1);
    EXPECT_EQ(Entry(sourceImage, 2).peRed, 0);
    EXPECT_EQ(Entry(sourceImage, 2).peGreen, 0);
    EXPECT_EQ(sourceImage.grayPalette, 1);
}

struct RefusedBmp {
    const char* name;
    std::string file;
    // Google Test finds this through the argument type and prints the name in place of the raw
    // file bytes.
    friend void PrintTo(const RefusedBmp& c, std::ostream* os) { *os << c.name; }
};
class BmpRefused : public BmpReader, public ::testing::WithParamInterface<RefusedBmp> {};

TEST_P(BmpRefused, WithTheLoadFailureBoxOnlyAndTheRecordUnchanged) {
    BoxRecorder boxes;
    EXPECT_FALSE(Load(WriteFile("refused.bmp", GetParam().file), FILE_KIND_BMP));
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    EXPECT_EQ(sourceImage.bits, 0);
    EXPECT_EQ(sourceImage.palette, 0);
    // Compared before TearDown releases the records, so the load itself must have freed whatever
    // it took.
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
}

// The description is taken by value, so the shared constants below stay as they are for the next
// case.
template <typename F> std::string Changed(Bmp b, F change) {
    change(b);
    return BmpBytes(b);
}

// The two base files: kRgb gives 54 header bytes and 24 pixel bytes, kIndexed gives 54, then 1024
// table bytes and 8 pixel bytes.
const Bmp kRgb = TwentyFourBit(3, 2);
const Bmp kIndexed = EightBit(3, 2, GrayTable(256));

// Each case spoils one thing in a file that is otherwise complete. The cases about low bits guard
// against checks on a 16-bit value: height 0xFFFF0002 is negative but its low word is 2, width
// 65536 has the low word 0, and width 0x8000 would turn negative in an int16_t.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BmpRefused,
    ::testing::Values(
        RefusedBmp{"FewerThan14Bytes", BmpBytes(kRgb).substr(0, 13)},
        RefusedBmp{"SignatureInTheWrongOrder", Changed(kRgb, [](Bmp& b) { b.signature = "MB"; })},
        RefusedBmp{"InfoHeaderShorterThan40Bytes", BmpBytes(kRgb).substr(0, 14 + 30)},
        RefusedBmp{"FourBits", Changed(kIndexed, [](Bmp& b) { b.bitCount = 4; })},
        RefusedBmp{"RunLengthCompressedEightBits",
                   Changed(kIndexed, [](Bmp& b) { b.compression = 1; })},
        RefusedBmp{"SixteenBits", Changed(kRgb, [](Bmp& b) { b.bitCount = 16; })},
        RefusedBmp{"ThirtyTwoBits", Changed(kRgb, [](Bmp& b) { b.bitCount = 32; })},
        RefusedBmp{"BitFields", Changed(kRgb, [](Bmp& b) { b.compression = 3; })},
        RefusedBmp{"CoreHeaderOf12Bytes", Changed(kRgb, [](Bmp& b) { b.headerSize = 12; })},
        RefusedBmp{"HeaderOf64Bytes", Changed(kRgb, [](Bmp& b) { b.headerSize = 64; })},
        RefusedBmp{"HeaderOf56Bytes", Changed(kRgb, [](Bmp& b) { b.headerSize = 56; })},
        RefusedBmp{"TopDown", Changed(kRgb, [](Bmp& b) { b.height = -2; })},
        RefusedBmp{"TopDownWithPositiveLowBits",
                   Changed(kRgb, [](Bmp& b) { b.height = int32_t(0xFFFF0002); })},
        RefusedBmp{"WidthZero", Changed(kRgb, [](Bmp& b) { b.width = 0; })},
        RefusedBmp{"WidthLowBitsZero", Changed(kRgb, [](Bmp& b) { b.width = 65536; })},
        RefusedBmp{"WidthLowBitsNegative", Changed(kRgb, [](Bmp& b) { b.width = 0x8000; })},
        RefusedBmp{"HeightZero", Changed(kRgb, [](Bmp& b) { b.height = 0; })},
        RefusedBmp{"MoreThan256Colours", Changed(kIndexed, [](Bmp& b) { b.coloursUsed = 257; })}),
    NameOf());

// The headers of these files are acceptable in themselves; only the amount of pixel data is wrong.
// 0xFFFFFFF0 would be -16 as a signed 32-bit offset, so it must not slip below the file size.
TEST_F(BmpReader, TooFewPixelBytesAreRefusedAfterThePalette) {
    struct Row {
        const char* name;
        std::string file;
    } rows[] = {
        {"24-bit one byte short", Changed(kRgb, [](Bmp& b) { b.pixels.pop_back(); })},
        {"8-bit one row short", Changed(kIndexed, [](Bmp& b) { b.pixels.resize(4); })},
        {"data offset past the end", Changed(kRgb, [](Bmp& b) { b.offBits = 4000; })},
        {"data offset beyond 2 GiB", Changed(kRgb, [](Bmp& b) { b.offBits = 0xFFFFFFF0; })},
        {"huge claim", Changed(kRgb,
                               [](Bmp& b) {
                                   // A stored row of 32767 pixels takes 98304 bytes, and 32767
                                   // such rows make 3221127168, more than a signed 32-bit length
                                   // can hold. The claim has to be refused without the low memory
                                   // box.
                                   b.width = 32767;
                                   b.height = 32767;
                               })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoxRecorder boxes;
        EXPECT_FALSE(Load(WriteFile("few.bmp", row.file), FILE_KIND_BMP));
        EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
        EXPECT_EQ(sourceImage.bits, 0);
        EXPECT_EQ(w16::LiveBlockCount(), blocks);
    }
}

// Every row of the failure table that the switch drives.
struct BmpFailureRow {
    const char* name;
    int bits;
    w16::FailCall call;
    // Counts calls of that one function from the moment FailNth is set, so the number depends on
    // how many blocks the reader takes before the one meant.
    unsigned nth;
    bool fieldsSet; // width, height, depth, palette set before the failure
    friend void PrintTo(const BmpFailureRow& c, std::ostream* os) { *os << c.name; }
};
class BmpFailureTable : public BmpReader, public ::testing::WithParamInterface<BmpFailureRow> {};

TEST_P(BmpFailureTable, LowMemoryBoxThenLoadFailure) {
    const BmpFailureRow& row = GetParam();
    std::string path = WriteFile("table.bmp", BmpBytes(row.bits == 8 ? kIndexed : kRgb));
    BoxRecorder boxes;
    // Set after the file is written and just before the load; TearDown switches it off again.
    w16::FailNth(row.call, row.nth);

    EXPECT_FALSE(Load(path, FILE_KIND_BMP));

    // The reader reports the shortage first, then LoadImageFile adds its general failure box.
    EXPECT_EQ(boxes.texts, (Boxes{kOutOfMemory, kLoadFailure}));
    for (const auto& r : boxes.requests)
        EXPECT_EQ(r.owner, kOwner);
    EXPECT_EQ(sourceImage.bits, 0);
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
    // A failure at the pixel block comes after the header values and the palette are stored. They
    // stay in the record, and the palette handle is deleted later by ReleaseImages.
    if (row.fieldsSet) {
        EXPECT_EQ(sourceImage.width, 3);
        EXPECT_EQ(sourceImage.height, 2);
        EXPECT_EQ(sourceImage.bitsPerPixel, row.bits);
        EXPECT_EQ(sourceImage.grayPalette, row.bits == 8 ? 1 : 0);
        EXPECT_EQ(sourceImage.palette != 0, row.bits == 8);
    } else {
        // Still the marks that Load wrote: without the header block nothing of the picture is
        // known yet.
        EXPECT_EQ(sourceImage.width, -7);
        EXPECT_EQ(sourceImage.bitsPerPixel, -7);
        EXPECT_EQ(sourceImage.grayPalette, 1);
    }
}

using w16::FailCall;
// A 24-bit load takes the header block first and the pixel block second. An 8-bit load takes a
// block for the palette in between, so its pixel block is the third allocation and the third lock.
INSTANTIATE_TEST_SUITE_P(
    Rows, BmpFailureTable,
    ::testing::Values(BmpFailureRow{"HeaderBlockNotAvailable", 24, FailCall::GlobalAlloc, 1, false},
                      BmpFailureRow{"HeaderBlockCannotBeLocked", 8, FailCall::GlobalLock, 1, false},
                      BmpFailureRow{"PixelBlockNotAvailable", 8, FailCall::GlobalAlloc, 3, true},
                      BmpFailureRow{"PixelBlockNotAvailable24", 24, FailCall::GlobalAlloc, 2, true},
                      BmpFailureRow{"PixelBlockCannotBeLocked", 8, FailCall::GlobalLock, 3, true},
                      BmpFailureRow{"PixelBlockCannotBeLocked24", 24, FailCall::GlobalLock, 2,
                                    true}),
    NameOf());

TEST_F(BmpReader, PixelDataShorterThanTheRecordedLengthFreesTheBlockWithoutABox) {
    std::string file = BmpBytes(kIndexed);
    HFILE f = _lopen(WriteFile("short.bmp", file).c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    // The file has 1086 bytes but the record claims 1186, so the length check passes. The read
    // then wants 108 pixel bytes from offset 1078 and gets 8.
    sourceImage.fileSize = LONG(file.size() + 100);
    BoxRecorder boxes;
    // Called without LoadImageFile, which is what shows the load failure box; hence no box at all
    // is expected.
    EXPECT_FALSE(ReadBmp(kOwner, f, sourceImage));
    _lclose(f);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(sourceImage.bits, 0);
    EXPECT_NE(sourceImage.palette, 0); // left for ReleaseImages
    EXPECT_EQ(sourceImage.width, 3);
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
}

// The palette is not essential: the second allocation, the second lock or CreatePalette may fail,
// and the load still succeeds after one low memory box, with palette 0.
TEST_F(BmpReader, PaletteImportFailuresGiveAnEightBitPictureWithoutPalette) {
    std::string path = WriteFile("nopal.bmp", BmpBytes(kIndexed));
    struct Row {
        FailCall call;
        unsigned nth;
    } rows[] = {
        {FailCall::GlobalAlloc, 2}, {FailCall::GlobalLock, 2}, {FailCall::CreatePalette, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(w16::FailCallName(row.call));
        BoxRecorder boxes;
        // Clears the switch of the row before, so that nth counts afresh for this one.
        w16::ResetFailures();
        w16::FailNth(row.call, row.nth);
        EXPECT_TRUE(Load(path, FILE_KIND_BMP));
        EXPECT_EQ(boxes.texts, Boxes{kOutOfMemory});
        EXPECT_EQ(sourceImage.palette, 0);
        EXPECT_EQ(sourceImage.bitsPerPixel, 8);
        EXPECT_NE(sourceImage.bits, 0);
        EXPECT_EQ(w16::LockedBlockCount(), 0u);
    }
}

class PaletteImport : public ImageTest {};

TEST_F(PaletteImport, DeeperPicturesGetNoPaletteAndGrayIsCleared) {
    FARPTR info = AllocLocked(GMEM_FIXED, INFO_BLOCK_BYTES);
    ImageRecord r{};
    r.bitsPerPixel = 24;
    r.grayPalette = 1;
    // No real palette handle, just a value that must be overwritten. The object count at the end
    // shows that no palette was created either.
    r.palette = 0x0123; // replaced by 0
    ImportPalette(kOwner, r, info);
    EXPECT_EQ(r.palette, 0);
    EXPECT_EQ(r.grayPalette, 0);
    EXPECT_EQ(r.bitsPerPixel, 24);
    FreeLocked(info);
    EXPECT_EQ(w16::LiveGdiObjectCount(), objects);
}

TEST_F(PaletteImport, EightBitPictureGetsTwoHundredFiftySixEntriesFromByteForty) {
    FARPTR info = AllocLocked(GMEM_FIXED, INFO_BLOCK_BYTES);
    for (DWORD i = 0; i < INFO_HEADER_BYTES; ++i)
        PutPixelByte(info, i, 0xEE); // the header bytes are no colours
    for (DWORD i = 0; i < 256; ++i) {
        PutPixelByte(info, 40 + 4 * i, BYTE(i));
        PutPixelByte(info, 41 + 4 * i, BYTE(i));
        PutPixelByte(info, 42 + 4 * i, BYTE(i));
        PutPixelByte(info, 43 + 4 * i, 0x55); // reserved: not taken for the flags
    }
    // The shared record is used here so that TearDown deletes the palette through ReleaseImages.
    sourceImage.bitsPerPixel = 8;
    ImportPalette(kOwner, sourceImage, info);
    // Freed before the palette is read, so the entries must come from the palette object and not
    // from this block.
    FreeLocked(info);
    ASSERT_NE(sourceImage.palette, 0);
    EXPECT_EQ(sourceImage.grayPalette, 1);
    EXPECT_EQ(Entry(sourceImage, 0).peRed, 0);
    EXPECT_EQ(Entry(sourceImage, 255).peGreen, 255);
    EXPECT_EQ(Entry(sourceImage, 9).peFlags, PC_NOCOLLAPSE);
    PALETTEENTRY all[300];
    FARPTR local = MapLocalBuffer(all, sizeof all);
    // Asks for more entries than there should be; the returned 256 is the real size of the
    // palette.
    EXPECT_EQ(GetPaletteEntries(sourceImage.palette, 0, 300, local), 256u);
    UnmapLocalBuffer(local);
}

} // namespace
} // namespace imagetest
