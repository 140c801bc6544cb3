// The reason a refused load leaves for its caller: the check that failed
// and what the file holds there, while the user sees the same boxes.
#include "image_test_support.h"

namespace imagetest {
namespace {

// Loads refused, cut and complete PCX and BMP files and checks the LoadReason filled in for the
// caller: the cause and, where they matter, the offending value, the picture size, or the bytes
// present and the part they ended in. The fixture passes the reason through LoadImageFile, and a
// table of cases runs through one shared test body. The recorded boxes are compared as well, so
// that giving a reason does not change what the user sees. The last tests call the readers and the
// counted read directly, to reach files that end sooner than expected.
class LoadReasonOf : public ImageTest {
  protected:
    // Loads as the shell does and keeps the reason.
    BOOL LoadWithReason(const std::string& path, BYTE kind, LoadReason& reason) {
        ReleaseImages();
        std::snprintf(sourceImage.filePath, IMAGE_PATH_CHARS, "%s", path.c_str());
        sourceImage.fileKind = kind;
        // The reason is an optional last argument; the Load of the base fixture leaves it out.
        return LoadImageFile(kOwner, sourceImage, 1, &reason);
    }
};

// Returns the changed description instead of its bytes, so a case can still cut or patch what
// BmpBytes makes of it.
template <typename F> Bmp ChangedBmp(Bmp b, F change) {
    change(b);
    return b;
}

// A 24-bit picture with full stored rows: 2 x 2 gives two rows of 8 bytes and a file of 70 bytes.
// Width 0 is allowed and gives no pixel bytes, which the case without pixels uses.
Bmp Rgb(int32_t width, int32_t height) {
    Bmp b;
    b.width = width;
    b.height = height;
    b.pixels = std::string(std::size_t(RowBytes(width * 3) * height), '\x11');
    return b;
}

// Writes the header just as given, even when the bounds and the data do not agree. Only a picture
// of one plane gets the trailing palette.
std::string PcxOf(const PcxHeader& h, const std::string& data) {
    return PcxHeaderBytes(h) + data + (h.planes == 1 ? PcxPalette() : "");
}

// Both bounds belong to the picture, so xMin 0 and xMax 3 mean 4 pixels. bytesPerLine stays 4
// whatever the bounds are, which suits a width of 4.
PcxHeader PcxSized(int xMin, int xMax, int yMin, int yMax, int planes = 3) {
    PcxHeader h;
    h.xMin = xMin, h.xMax = xMax, h.yMin = yMin, h.yMax = yMax;
    h.planes = planes;
    h.bytesPerLine = 4;
    return h;
}

struct ReasonCase {
    const char* name;
    std::string file;
    BYTE kind;
    LoadCause cause;
    // 0 is a real expectation and is compared, as for the encoding byte 0; only a negative number
    // switches a check off.
    int64_t value, width, height, bytes; // -1: not looked at
    LoadPart part;
    friend void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }
};
class Refused : public LoadReasonOf, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(Refused, WithTheLoadFailureBoxOnlyAndItsReason) {
    const ReasonCase& c = GetParam();
    BoxRecorder boxes;
    // Starts zeroed, so nothing in it can come from the case before.
    LoadReason reason{};
    EXPECT_FALSE(LoadWithReason(WriteFile("refused.bin", c.file), c.kind, reason));
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    EXPECT_EQ(sourceImage.bits, 0);
    EXPECT_EQ(reason.cause, c.cause);
    if (c.value >= 0) {
        EXPECT_EQ(reason.value, c.value);
    }
    // The width decides for both sizes, so an expected height may be negative: the top-down case
    // has width 2 and wants the height -2 as the file states it.
    if (c.width >= 0) {
        EXPECT_EQ(reason.width, c.width);
        EXPECT_EQ(reason.height, c.height);
    }
    // The part is compared only together with a byte count; in the cases with bytes -1 the part in
    // the table is a mere filler.
    if (c.bytes >= 0) {
        EXPECT_EQ(reason.bytes, c.bytes);
        EXPECT_EQ(reason.part, c.part);
    }
}

// One line of three planes with 4 bytes each, the values 1 to 12. PCX takes bytes below 0xC0 as
// they are, so the data needs no run codes.
const std::string kRgbPcxLine = LiteralData(1, 12);
// A complete 4 x 1 picture of 128 header bytes and 12 data bytes; the patched and cut PCX cases
// start from these 140 bytes.
const std::string kSmallPcx = PcxOf(PcxSized(0, 3, 0, 0), kRgbPcxLine);

// Works on a copy, so calls can be nested to change two bytes. Offsets 1, 2 and 3 are version,
// encoding and bits per pixel, 65 is the planes and 66 the low byte of the line length.
std::string PatchedByte(std::string s, std::size_t at, int value) {
    s[at] = char(value);
    return s;
}

// Offset 18 is the width field in a BMP file, low byte first: 0x70, 0x11, 1, 0 is 70000. In the
// cut files the byte count is what is left of the whole file: 60 of 70 bytes leaves 6 pixel bytes,
// and 133 of 140 leaves 5 data bytes. The signed bounds -100 and 32767 span 32868 pixels, one more
// than their difference.
INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(
        // Sizes beyond what the record holds keep their real size.
        ReasonCase{"Bmp70000x2", BmpBytes(Rgb(1, 2)).replace(18, 4, Bytes({0x70, 0x11, 1, 0})),
                   FILE_KIND_BMP, LOAD_TOO_LARGE, -1, 70000, 2, -1, LOAD_PART_HEADER},
        ReasonCase{"Bmp65537x1", BmpBytes(Rgb(1, 1)).replace(18, 4, Bytes({1, 0, 1, 0})),
                   FILE_KIND_BMP, LOAD_TOO_LARGE, -1, 65537, 1, -1, LOAD_PART_HEADER},
        ReasonCase{"Bmp40000Wide", BmpBytes(Rgb(1, 1)).replace(18, 4, Bytes({0x40, 0x9C, 0, 0})),
                   FILE_KIND_BMP, LOAD_TOO_LARGE, -1, 40000, 1, -1, LOAD_PART_HEADER},
        ReasonCase{"Bmp3000000x2000000",
                   BmpBytes(ChangedBmp(Rgb(1, 1),
                                       [](Bmp& b) {
                                           b.width = 3000000;
                                           // Three bytes a pixel would come to 18000000000000, far
                                           // beyond 32 bits. The size must be refused before such
                                           // a product matters, and both numbers reported in full.
                                           b.height = 2000000;
                                       })),
                   FILE_KIND_BMP, LOAD_TOO_LARGE, -1, 3000000, 2000000, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpHoldingAJpeg",
                   BmpBytes(ChangedBmp(Rgb(2, 2),
                                       [](Bmp& b) {
                                           // A depth of 0 would be refused too, but the
                                           // compression is the more telling cause, so it has to
                                           // be the one reported.
                                           b.bitCount = 0;
                                           b.compression = 4;
                                       })),
                   FILE_KIND_BMP, LOAD_COMPRESSION, 4, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpHoldingAPng",
                   BmpBytes(ChangedBmp(Rgb(2, 2),
                                       [](Bmp& b) {
                                           b.bitCount = 0;
                                           b.compression = 5;
                                       })),
                   FILE_KIND_BMP, LOAD_COMPRESSION, 5, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpFourBits", BmpBytes(ChangedBmp(Rgb(2, 2), [](Bmp& b) { b.bitCount = 4; })),
                   FILE_KIND_BMP, LOAD_DEPTH, 4, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpRunLength",
                   BmpBytes(ChangedBmp(Rgb(2, 2),
                                       [](Bmp& b) {
                                           // The depth is one the reader accepts, which leaves the
                                           // compression as the only cause to report.
                                           b.bitCount = 8;
                                           b.compression = 1;
                                       })),
                   FILE_KIND_BMP, LOAD_COMPRESSION, 1, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpTopDown", BmpBytes(ChangedBmp(Rgb(2, 2), [](Bmp& b) { b.height = -2; })),
                   FILE_KIND_BMP, LOAD_TOP_DOWN, -1, 2, -2, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpNoPixels", BmpBytes(Rgb(0, 2)), FILE_KIND_BMP, LOAD_NO_PIXELS, -1, 0, 2, -1,
                   LOAD_PART_HEADER},
        ReasonCase{"BmpHeaderOf64Bytes",
                   BmpBytes(ChangedBmp(Rgb(2, 2), [](Bmp& b) { b.headerSize = 64; })),
                   FILE_KIND_BMP, LOAD_INFO_HEADER, 64, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpOf257Colours",
                   BmpBytes(ChangedBmp(Rgb(2, 2),
                                       [](Bmp& b) {
                                           b.bitCount = 8;
                                           // One more than an 8-bit picture can address; the count
                                           // itself becomes the reported value.
                                           b.coloursUsed = 257;
                                       })),
                   FILE_KIND_BMP, LOAD_TOO_MANY_COLOURS, 257, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpWithoutSignature",
                   BmpBytes(ChangedBmp(Rgb(2, 2), [](Bmp& b) { b.signature = "MB"; })),
                   FILE_KIND_BMP, LOAD_SIGNATURE, 'M', -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"BmpHeaderCut", BmpBytes(Rgb(2, 2)).substr(0, 30), FILE_KIND_BMP, LOAD_TRUNCATED,
                   -1, -1, -1, 30, LOAD_PART_HEADER},
        ReasonCase{"BmpRowsCut", BmpBytes(Rgb(2, 2)).substr(0, 60), FILE_KIND_BMP, LOAD_TRUNCATED,
                   -1, 2, 2, 60, LOAD_PART_PIXELS},
        // PCX window bounds: 0..65535 is 65536 pixels, not none.
        ReasonCase{"Pcx65536x65536", PcxOf(PcxSized(0, 65535, 0, 65535), kRgbPcxLine),
                   FILE_KIND_PCX, LOAD_TOO_LARGE, -1, 65536, 65536, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxSignedBoundsOver32767", PcxOf(PcxSized(-100, 32767, 0, 0), kRgbPcxLine),
                   FILE_KIND_PCX, LOAD_TOO_LARGE, -1, 32868, 1, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxBoundsReversed", PcxOf(PcxSized(10, 5, 0, 0), kRgbPcxLine), FILE_KIND_PCX,
                   LOAD_NO_PIXELS, -1, -4, 1, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxShortLines", PatchedByte(kSmallPcx, 66, 2), FILE_KIND_PCX, LOAD_SHORT_LINES,
                   2, 4, 1, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxVersion3", PatchedByte(kSmallPcx, 1, 3), FILE_KIND_PCX, LOAD_VERSION, 3, -1,
                   -1, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxNotEncoded", PatchedByte(kSmallPcx, 2, 0), FILE_KIND_PCX, LOAD_ENCODING, 0,
                   -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxOneBitInFourPlanes", PatchedByte(PatchedByte(kSmallPcx, 3, 1), 65, 4),
                   FILE_KIND_PCX, LOAD_DEPTH, 4, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxTwoPlanes", PatchedByte(kSmallPcx, 65, 2), FILE_KIND_PCX, LOAD_PLANES, 2, -1,
                   -1, -1, LOAD_PART_HEADER},
        ReasonCase{"PcxHeaderCut", kSmallPcx.substr(0, 100), FILE_KIND_PCX, LOAD_TRUNCATED, -1, -1,
                   -1, 100, LOAD_PART_HEADER},
        ReasonCase{"PcxDataCut", kSmallPcx.substr(0, 133), FILE_KIND_PCX, LOAD_TRUNCATED, -1, 4, 1,
                   133, LOAD_PART_PIXELS},
        ReasonCase{"PcxBeforeItsPalette", PcxHeaderBytes(PcxSized(0, 3, 0, 0, 1)) + "abc",
                   FILE_KIND_PCX, LOAD_TRUNCATED, -1, -1, -1, 131, LOAD_PART_PALETTE},
        ReasonCase{"PcxPaletteWithoutMarker",
                   PcxHeaderBytes(PcxSized(0, 3, 0, 0, 1)) + "abcd" + PcxPalette(7), FILE_KIND_PCX,
                   LOAD_NO_PALETTE, 7, -1, -1, -1, LOAD_PART_HEADER},
        ReasonCase{"NoReaderForTheKind", kSmallPcx, 0, LOAD_NO_READER, 0, -1, -1, -1,
                   LOAD_PART_HEADER}),
    NameOf());

TEST_F(LoadReasonOf, AFileThatCannotBeOpenedSaysSo) {
    BoxRecorder boxes;
    LoadReason reason{};
    // The file is never written, so opening it fails before any reader sees it.
    EXPECT_FALSE(LoadWithReason(TestPath("absent.pcx"), FILE_KIND_PCX, reason));
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    EXPECT_EQ(reason.cause, LOAD_CANNOT_OPEN);
}

TEST_F(LoadReasonOf, AShortageSaysSoAfterTheLowMemoryBox) {
    for (BYTE kind : {BYTE(FILE_KIND_PCX), BYTE(FILE_KIND_BMP)}) {
        SCOPED_TRACE(int(kind));
        std::string path =
            WriteFile("shortage.bin", kind == FILE_KIND_PCX ? kSmallPcx : BmpBytes(Rgb(2, 2)));
        BoxRecorder boxes;
        LoadReason reason{};
        // The first allocation of either reader fails, so the same number serves both kinds.
        w16::FailNth(w16::FailCall::GlobalAlloc, 1);
        EXPECT_FALSE(LoadWithReason(path, kind, reason));
        // Switched off inside the loop so that the next kind starts with a fresh count.
        w16::ResetFailures();
        EXPECT_EQ(boxes.texts, (Boxes{kOutOfMemory, kLoadFailure}));
        EXPECT_EQ(reason.cause, LOAD_LOW_MEMORY);
    }
}

TEST_F(LoadReasonOf, ALoadedPictureLeavesNoReason) {
    LoadReason reason{};
    // A false cause is put in first, so LOAD_DONE can only be there if the load wrote it.
    reason.cause = LOAD_TRUNCATED;
    EXPECT_TRUE(LoadWithReason(WriteFile("small.pcx", kSmallPcx), FILE_KIND_PCX, reason));
    EXPECT_EQ(reason.cause, LOAD_DONE);
    EXPECT_EQ(sourceImage.width, 4);
}

// A file cut while it is read: the reason gives the bytes that arrived, not
// the length the file had when it was opened.
TEST_F(LoadReasonOf, AFileCutWhileItIsReadGivesTheBytesThatArrived) {
    struct Row {
        BYTE kind;
        std::string file;
    } rows[] = {{FILE_KIND_PCX, kSmallPcx}, {FILE_KIND_BMP, BmpBytes(Rgb(2, 2))}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.kind));
        HFILE f = _lopen(WriteFile("cut.bin", row.file).c_str(), OF_READ);
        ASSERT_NE(f, HFILE_ERROR);
        // Drops what the round before left in the record; it has to come before fileSize is set.
        ReleaseImages();
        // As long as it was when it was measured, before it was cut.
        sourceImage.fileSize = LONG(row.file.size()) + 1000000;
        LoadReason reason{};
        BoxRecorder boxes;
        BOOL read = row.kind == FILE_KIND_PCX ? ReadPcx(kOwner, f, sourceImage, &reason)
                                              : ReadBmp(kOwner, f, sourceImage, &reason);
        _lclose(f);
        EXPECT_FALSE(read);
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(sourceImage.bits, 0);
        EXPECT_EQ(reason.cause, LOAD_TRUNCATED);
        EXPECT_EQ(reason.part, LOAD_PART_PIXELS);
        // Counted from the start of the file, headers included: 140 for the PCX file and 70 for
        // the BMP file.
        EXPECT_EQ(reason.bytes, int64_t(row.file.size()));
    }
}

// 70000 does not fit in 16 bits, so a count kept in a WORD would come out as 4464.
TEST_F(LoadReasonOf, ReadHugeCountsTheBytesBeforeTheFirstShortRead) {
    HFILE f = _lopen(WriteFile("count.bin", std::string(70000, 'x')).c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100000);
    FARPTR p = GlobalLock(h);
    // No possible count, so the expected 70000 must have been stored by the call, even though it
    // returns FALSE.
    LONG arrived = -1;
    EXPECT_FALSE(ReadHugeCounted(_lread, f, p, 100000, arrived));
    EXPECT_EQ(arrived, 70000);
    // The first read ran to the end of the file; without going back the second would find nothing.
    _llseek(f, 0, FILE_BEGIN);
    // A full read of exactly 64 KiB, whose low 16 bits are 0, must succeed and still be counted
    // whole.
    EXPECT_TRUE(ReadHugeCounted(_lread, f, p, 65536, arrived));
    EXPECT_EQ(arrived, 65536);
    _lclose(f);
    GlobalUnlock(h);
    GlobalFree(h);
}

} // namespace
} // namespace imagetest
