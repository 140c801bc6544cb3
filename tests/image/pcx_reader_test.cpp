// ReadPcx through LoadImageFile: sizes, strides, run-length decoding, plane
// mapping, row order, the refusals and every row of the failure table.
#include "image_test_support.h"
#include "tests/support/processor_generations.h"

namespace imagetest {
namespace {

// Every suite below builds on this fixture. The parameterised ones derive from it and add a case
// type, so they share ImageTest's records, Load and WriteFile.
class PcxReader : public ImageTest {};

// The rows of a record, top line of the picture first, each cut to its pixels.
std::vector<std::string> TopDownRows(const ImageRecord& image, const std::string& block) {
    // The block holds its rows bottom line first, each padded to a multiple of four bytes, so the
    // loop starts at the last row and cuts the padding off. A picture 5 pixels wide, 3 high and
    // one byte per pixel has pixelBytes 5 and stride 8, and its rows are taken from offsets 16, 8
    // and 0.
    std::vector<std::string> rows;
    std::size_t pixelBytes = std::size_t(image.width) * BytesPerPixel(image);
    std::size_t stride = std::size_t(RowBytes(int32_t(pixelBytes)));
    for (int r = image.height - 1; r >= 0; --r)
        rows.push_back(block.substr(std::size_t(r) * stride, pixelBytes));
    return rows;
}

// The bounds are inclusive at both ends, so each size is the difference plus one: 10..109 gives a
// width of 109 - 10 + 1 = 100, and -5..-5 gives 1. The expected sizes are stored beside the bounds
// rather than computed, so the test does not repeat the reader's arithmetic.
struct BoundsCase {
    int xMin, yMin, xMax, yMax;
    int16_t width, height;
    friend void PrintTo(const BoundsCase& c, std::ostream* os) {
        *os << c.xMin << "," << c.yMin << ".." << c.xMax << "," << c.yMax;
    }
};
class PcxBounds : public PcxReader, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(PcxBounds, WindowBoundsGiveTheSize) {
    const BoundsCase& c = GetParam();
    PcxHeader h;
    h.xMin = c.xMin;
    h.yMin = c.yMin;
    h.xMax = c.xMax;
    h.yMax = c.yMax;
    // Three planes need no trailing palette, so the file is just the header and the lines. A line
    // holds one stretch of bytesPerLine bytes for each plane, which is why the data is 3 * width
    // bytes a line.
    h.planes = 3;
    h.bytesPerLine = c.width;
    std::string file = PcxHeaderBytes(h) + LiteralData(c.height, 3 * c.width);
    ASSERT_TRUE(Load(WriteFile("bounds.pcx", file), FILE_KIND_PCX));
    EXPECT_EQ(sourceImage.width, c.width);
    EXPECT_EQ(sourceImage.height, c.height);
    EXPECT_EQ(sourceImage.fileSize, LONG(file.size()));
    EXPECT_EQ(sourceImage.modified, 0);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PcxBounds,
                         ::testing::Values(BoundsCase{0, 0, 99, 49, 100, 50},
                                           BoundsCase{10, 20, 109, 69, 100, 50},
                                           BoundsCase{-5, -5, -5, -5, 1, 1}));

// One byte per pixel and a width of 100, already a multiple of four, leave no padding: 3 rows of
// 100 make the 300 bytes expected below.
TEST_F(PcxReader, OnePlaneHundredWideHasAStrideOfHundredAndItsPalette) {
    std::string file = Pcx(100, 3, 1, 100, LiteralData(3, 100));
    ASSERT_TRUE(Load(WriteFile("one.pcx", file), FILE_KIND_PCX));
    EXPECT_EQ(sourceImage.bitsPerPixel, 8);
    EXPECT_EQ(GlobalSize(sourceImage.bits), 300u);
    ASSERT_NE(sourceImage.palette, 0);
    EXPECT_EQ(sourceImage.grayPalette, 0);
    // These indexes take in both ends and the middle of the table. Each channel follows a
    // different rule, so swapped channels show up: entry 128 must be red 128, green 127 and blue
    // 64.
    for (UINT i : {0u, 1u, 128u, 255u}) {
        PALETTEENTRY e = Entry(sourceImage, i);
        EXPECT_EQ(e.peRed, BYTE(i));
        EXPECT_EQ(e.peGreen, BYTE(255 - i));
        EXPECT_EQ(e.peBlue, BYTE(i / 2));
        EXPECT_EQ(e.peFlags, PC_NOCOLLAPSE);
    }
    std::vector<std::string> rows = TopDownRows(sourceImage, PixelBytes(sourceImage));
    // The literal data runs on from line to line, so the third line starts 200 values after the
    // first, at 201.
    EXPECT_EQ(rows[0], LiteralData(1, 100, 1));
    EXPECT_EQ(rows[2], LiteralData(1, 100, 201));
}

TEST_F(PcxReader, GrayTrailingPaletteGivesGrayPalette) {
    // The trailing palette is one marker byte and 256 triples, 1 + 3 * 256 = 769 bytes. Colour i
    // starts at 1 + 3 * i, so colour 255 fills the last three bytes, 766 to 768. Equal red, green
    // and blue in every triple are what make it gray.
    std::string palette(769, '\0');
    palette[0] = 12;
    for (int i = 0; i < 256; ++i)
        palette[1 + 3 * i] = palette[2 + 3 * i] = palette[3 + 3 * i] = char(i);
    PcxHeader h;
    h.planes = 1;
    h.bytesPerLine = 2;
    h.xMax = 1;
    // The file is put together by hand because Pcx adds a colour palette of its own to a one-plane
    // picture. The two data bytes are one line of two pixels, and the palette must come last.
    std::string file = PcxHeaderBytes(h) + Bytes({5, 6}) + palette;
    ASSERT_TRUE(Load(WriteFile("gray.pcx", file), FILE_KIND_PCX));
    EXPECT_EQ(sourceImage.grayPalette, 1);
}

// Run-length cases on one-plane pictures: the data and the lines it gives.
struct RunCase {
    // Also used as the test's name through NameOf, so it has to be unique in its list and made of
    // letters and digits.
    const char* name;
    // bytesPerLine may exceed width. The decoder must use up the extra bytes of each line, but
    // they do not become pixels.
    int width, height, bytesPerLine;
    std::string data;
    std::vector<std::string> lines; // top line first, pixels only
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};
class PcxRuns : public PcxReader, public ::testing::WithParamInterface<RunCase> {};

TEST_P(PcxRuns, DecodeToTheLines) {
    const RunCase& c = GetParam();
    std::string file = Pcx(c.width, c.height, 1, c.bytesPerLine, c.data);
    ASSERT_TRUE(Load(WriteFile("runs.pcx", file), FILE_KIND_PCX));
    EXPECT_EQ(TopDownRows(sourceImage, PixelBytes(sourceImage)), c.lines);
}

// A byte from 0xC0 up is a count mark: its low six bits are the count, and the next byte is the
// value. 0xC3 0x11 on a line of two bytes therefore stores 0x11 twice and loses the third, and the
// next line starts with the fresh token 0x22. The longest run is 0xFF, 63 bytes.
INSTANTIATE_TEST_SUITE_P(
    Runs, PcxRuns,
    ::testing::Values(
        RunCase{"CountZeroIsARunOfOne", 1, 1, 1, Bytes({0xC0, 0x55}), {Bytes({0x55})}},
        RunCase{"RunOfThreeZeros", 3, 1, 3, Bytes({0xC3, 0x00}), {Bytes({0, 0, 0})}},
        RunCase{"ByteBelowC0IsALiteral", 2, 1, 2, Bytes({0xBF, 0x00}), {Bytes({0xBF, 0x00})}},
        RunCase{"RunOfC0ValueStoresTheValue", 2, 1, 2, Bytes({0xC2, 0xC0}), {Bytes({0xC0, 0xC0})}},
        RunCase{"LongestRunIsSixtyThree", 63, 1, 63, Bytes({0xFF, 0x07}), {std::string(63, 7)}},
        RunCase{"RunCrossingALineEndIsDropped",
                2,
                2,
                2,
                Bytes({0xC3, 0x11, 0x22, 0x33}),
                {Bytes({0x11, 0x11}), Bytes({0x22, 0x33})}},
        RunCase{"BytesBeyondTheWidthAreNotPixels",
                3,
                2,
                4,
                Bytes({1, 2, 3, 9, 4, 5, 6, 9}),
                {Bytes({1, 2, 3}), Bytes({4, 5, 6})}},
        RunCase{"DataAfterTheLastLineIsIgnored", 1, 1, 1, Bytes({7, 8, 9}), {Bytes({7})}}),
    NameOf());

// Each file line is three stretches of four bytes, the fourth being filler (0x99) that must not
// show up in the block. Three pixels take 9 bytes, padded to 12, so two rows make 24 bytes.
TEST_F(PcxReader, ThreePlanesMapToBlueGreenRedWithATwelveByteStride) {
    // Bytes per line 4, 3 pixels: R0 R1 R2 x G0 G1 G2 x B0 B1 B2 x.
    std::string line =
        Bytes({0x10, 0x11, 0x12, 0x99, 0x20, 0x21, 0x22, 0x99, 0x30, 0x31, 0x32, 0x99});
    std::string file = Pcx(3, 2, 3, 4, line + line);
    ASSERT_TRUE(Load(WriteFile("planes.pcx", file), FILE_KIND_PCX));
    EXPECT_EQ(sourceImage.bitsPerPixel, 24);
    EXPECT_EQ(sourceImage.palette, 0);
    EXPECT_EQ(GlobalSize(sourceImage.bits), 24u);
    std::string block = PixelBytes(sourceImage);
    // Pixel 0 collects the first byte of each plane in reverse order: 0x30 from the third plane,
    // 0x20 from the second, 0x10 from the first.
    EXPECT_EQ(block.substr(0, 9), Bytes({0x30, 0x20, 0x10, 0x31, 0x21, 0x11, 0x32, 0x22, 0x12}));
    // The second row starts at 12, not at 9. Only the pixel bytes are compared, so the three
    // padding bytes may hold anything.
    EXPECT_EQ(block.substr(12, 9), block.substr(0, 9));
}

// A run ends at the end of the whole line, not at the end of a plane. 0xC4 0x10 fills both red and
// both green bytes, and 0xC2 0x20 fills the two blue ones, so each pixel is 0x20, 0x10, 0x10.
TEST_F(PcxReader, RunsCrossPlaneBoundariesWithinALine) {
    // Two pixels: one run covers the red and the green plane.
    std::string file = Pcx(2, 1, 3, 2, Bytes({0xC4, 0x10, 0xC2, 0x20}));
    ASSERT_TRUE(Load(WriteFile("planerun.pcx", file), FILE_KIND_PCX));
    EXPECT_EQ(PixelBytes(sourceImage).substr(0, 6), Bytes({0x20, 0x10, 0x10, 0x20, 0x10, 0x10}));
}

TEST_F(PcxReader, FirstLineOfTheFileIsTheLastRowOfTheBlock) {
    std::string file = Pcx(4, 3, 1, 4, Bytes({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    ASSERT_TRUE(Load(WriteFile("order.pcx", file), FILE_KIND_PCX));
    std::string block = PixelBytes(sourceImage);
    EXPECT_EQ(block.substr(0, 4), std::string(4, 3)); // first row: the bottom line
    EXPECT_EQ(block.substr(8, 4), std::string(4, 1)); // last row: the top line
}

// Four runs of 50 make the 200 bytes of a plane, as one run cannot exceed 63. Each plane's value
// is 40 above the one before, so a mix-up of planes or lines gives a wrong byte.
TEST_F(PcxReader, PictureOverSixtyFourKilobytesDecodesAcrossPieces) {
    // 200 x 120 x 3 = 72000 bytes; each line one run per plane.
    std::string data;
    for (int y = 0; y < 120; ++y)
        for (int plane = 0; plane < 3; ++plane)
            for (int k = 0; k < 200; k += 50)
                data += Bytes({0xC0 + 50, (y + plane * 40) % 0xC0});
    ASSERT_TRUE(Load(WriteFile("big.pcx", Pcx(200, 120, 3, 200, data)), FILE_KIND_PCX));
    std::string block = PixelBytes(sourceImage);
    ASSERT_EQ(block.size(), 72000u);
    // Row 0 is the bottom line, y = 119.
    EXPECT_EQ(BYTE(block[0]), BYTE((119 + 80) % 0xC0));
    EXPECT_EQ(BYTE(block[2]), BYTE(119 % 0xC0));
    // The top line lies in the second 64 KB piece.
    EXPECT_EQ(BYTE(block[119 * 600 + 599]), BYTE(0));
    EXPECT_EQ(BYTE(block[119 * 600 + 597]), BYTE((0 + 80) % 0xC0));
}

// Files refused with the load-failure box and nothing else.
struct RefusedCase {
    const char* name;
    std::string file;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};
class PcxRefused : public PcxReader, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PcxRefused, WithTheLoadFailureBoxOnly) {
    BoxRecorder boxes;
    EXPECT_FALSE(Load(WriteFile("refused.pcx", GetParam().file), FILE_KIND_PCX));
    // The list must match exactly, so a low-memory box or a second failure box would fail the test
    // as well. The two checks after it make sure that a refusal at any stage leaves neither a
    // pixel block in the record nor a locked block behind.
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    EXPECT_EQ(sourceImage.bits, 0);
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
}

// Starts from a valid picture of 3 x 2 pixels with 4 bytes per line and lets the caller spoil it.
// The change runs after the defaults are set, so it can override any of them. The palette flag
// picks one plane or three and appends the palette for one; a case that sets planes itself must
// supply data, and if needed a palette, to match.
std::string WithHeader(std::function<void(PcxHeader&)> change, const std::string& data,
                       bool palette) {
    PcxHeader h;
    h.xMax = 2;
    h.yMax = 1;
    h.planes = palette ? 1 : 3;
    h.bytesPerLine = 4;
    change(h);
    return PcxHeaderBytes(h) + data + (palette ? PcxPalette() : "");
}

// Two lines of 3 planes * 4 bytes, exactly what WithHeader's default header asks for. With this
// data a case is refused for its changed field and not for missing bytes.
const std::string kTwoLines = LiteralData(2, 12);

// The cases for planes bring data for the count they claim, such as 16 bytes a line for four
// planes. The bounds are off by small amounts: xMin 3 with xMax 2 gives a width of 0, and yMin 5
// with yMax 1 gives a height of -3. For short data, 23 of 24 bytes is one too few, and 0xCC
// promises 12 bytes but has no value after it. A one-plane picture must not take its missing line
// from the palette bytes.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PcxRefused,
    ::testing::Values(
        RefusedCase{"HeaderShorterThan128Bytes", PcxHeaderBytes(PcxHeader{}).substr(0, 100)},
        RefusedCase{"Manufacturer11",
                    WithHeader([](PcxHeader& h) { h.manufacturer = 11; }, kTwoLines, false)},
        RefusedCase{"Version3", WithHeader([](PcxHeader& h) { h.version = 3; }, kTwoLines, false)},
        RefusedCase{"NotRunLengthEncoded",
                    WithHeader([](PcxHeader& h) { h.encoding = 0; }, kTwoLines, false)},
        RefusedCase{"OneBitPerPixelInEachPlane",
                    WithHeader([](PcxHeader& h) { h.bitsPerPixel = 1; }, kTwoLines, false)},
        RefusedCase{"FourPlanes",
                    WithHeader([](PcxHeader& h) { h.planes = 4; }, LiteralData(2, 16), false)},
        RefusedCase{"TwoPlanes",
                    WithHeader([](PcxHeader& h) { h.planes = 2; }, LiteralData(2, 8), false)},
        RefusedCase{"PaletteMarkerNot12",
                    WithHeader([](PcxHeader& h) { h.planes = 1; }, LiteralData(2, 4), false) +
                        PcxPalette(13)},
        RefusedCase{"BytesPerLineBelowTheWidth",
                    WithHeader([](PcxHeader& h) { h.bytesPerLine = 2; }, kTwoLines, false)},
        RefusedCase{"NegativeBytesPerLine",
                    WithHeader([](PcxHeader& h) { h.bytesPerLine = -4; }, kTwoLines, false)},
        RefusedCase{"WidthZero", WithHeader([](PcxHeader& h) { h.xMin = 3; }, kTwoLines, false)},
        RefusedCase{"HeightBelowZero",
                    WithHeader([](PcxHeader& h) { h.yMin = 5; }, kTwoLines, false)},
        RefusedCase{"WidthWrapsToZeroIn16Bits", WithHeader(
                                                    [](PcxHeader& h) {
                                                        // 32767 + 32768 + 1 = 65536, which is 0 when kept in
                                                        // 16 bits.
                                                        h.xMin = -32768;
                                                        h.xMax = 32767;
                                                    },
                                                    kTwoLines, false)},
        RefusedCase{"OnePlaneShorterThan897Bytes",
                    PcxHeaderBytes(PcxHeader{10, 5, 1, 8, 0, 0, 0, 0, 1, 1}) +
                        PcxPalette().substr(0, 700)},
        RefusedCase{"OnePlaneWithoutImageData",
                    PcxHeaderBytes(PcxHeader{10, 5, 1, 8, 0, 0, 0, 0, 1, 1}) + PcxPalette()},
        RefusedCase{"ThreePlanesWithoutImageData",
                    PcxHeaderBytes(PcxHeader{10, 5, 1, 8, 0, 0, 0, 0, 3, 1})},
        RefusedCase{"DataEndsBeforeTheLastLine",
                    WithHeader([](PcxHeader&) {}, LiteralData(1, 12), false)},
        RefusedCase{"DataEndsInsideTheLastLine",
                    WithHeader([](PcxHeader&) {}, LiteralData(2, 12).substr(0, 23), false)},
        RefusedCase{"RunWithoutItsValueAtTheEnd",
                    WithHeader([](PcxHeader&) {}, LiteralData(1, 12) + Bytes({0xCC}), false)},
        RefusedCase{"OnePlaneDataEndsWhereThePaletteBegins",
                    WithHeader([](PcxHeader&) {}, LiteralData(1, 4), true)},
        RefusedCase{"HugeClaimWithLittleData", WithHeader(
                                                   [](PcxHeader& h) {
                                                       // These values agree with each other, with a width
                                                       // of 32767 and as many bytes per line, so the header
                                                       // alone gives no reason to refuse. One line needs 3
                                                       // * 32767 = 98301 bytes, while the two runs in the
                                                       // file give only 126.
                                                       h.xMax = 32766;
                                                       h.yMax = 32766;
                                                       h.bytesPerLine = 32767;
                                                   },
                                                   Bytes({0xFF, 1, 0xFF, 2}), false)}),
    NameOf());

// Every row of the failure table: the failure, the boxes the user sees and
// the record afterwards.
struct FailureRow {
    const char* name;
    int planes;
    // The kind of call that is made to fail; nth says which call of that kind, counted from 1.
    w16::FailCall call; // Count: no injected failure, the file itself fails
    unsigned nth;
    bool lowMemoryBox;
    // True when the failure comes after the palette import, which leaves a finished palette in the
    // record although the load fails.
    bool paletteKept;
    friend void PrintTo(const FailureRow& c, std::ostream* os) { *os << c.name; }
};
class PcxFailureTable : public PcxReader, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(PcxFailureTable, BoxesAndRecordAfterwards) {
    const FailureRow& row = GetParam();
    // One small valid file serves every row, so the injected failure is the only reason for the
    // load to fail.
    std::string file = Pcx(3, 2, row.planes, 4, LiteralData(2, 4 * row.planes));
    std::string path = WriteFile("table.pcx", file);
    BoxRecorder boxes;
    if (row.call != w16::FailCall::Count)
        w16::FailNth(row.call, row.nth);

    EXPECT_FALSE(Load(path, FILE_KIND_PCX));

    EXPECT_EQ(boxes.texts,
              (row.lowMemoryBox ? Boxes{kOutOfMemory, kLoadFailure} : Boxes{kLoadFailure}));
    for (const auto& r : boxes.requests) {
        EXPECT_EQ(r.owner, kOwner);
        EXPECT_EQ(r.caption, kCaption);
        EXPECT_EQ(r.type, UINT(MB_ICONEXCLAMATION | MB_OK));
    }
    EXPECT_EQ(sourceImage.bits, 0);
    EXPECT_EQ(sourceImage.fileSize, LONG(file.size()));
    EXPECT_EQ(sourceImage.modified, 0);
    // Size and depth are already in the record when the buffers are requested, and a failure does
    // not take them back.
    EXPECT_EQ(sourceImage.width, 3);
    EXPECT_EQ(sourceImage.height, 2);
    EXPECT_EQ(sourceImage.bitsPerPixel, row.planes == 1 ? 8 : 24);
    EXPECT_EQ(sourceImage.palette != 0, row.paletteKept);
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
    // Only a palette may stay, for the next ReleaseImages to delete.
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
}

using w16::FailCall;
// The one-plane load asks for its blocks in this order: colour table, logical palette, data
// buffer, line buffer, pixel block. A three-plane load skips the first two, so its data buffer is
// block 1 where the other's is block 3. Locks are numbered the same way. A new allocation in the
// reader shifts these numbers. The second block has no row here because its failure does not stop
// the load; PaletteImportFailureGivesAnEightBitPictureWithoutPalette covers it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PcxFailureTable,
    ::testing::Values(
        FailureRow{"ColourTableBlockNotAvailable", 1, FailCall::GlobalAlloc, 1, true, false},
        FailureRow{"ColourTableBlockCannotBeLocked", 1, FailCall::GlobalLock, 1, true, false},
        FailureRow{"DataBufferNotAvailable", 1, FailCall::GlobalAlloc, 3, true, true},
        FailureRow{"DataBufferNotAvailableThreePlanes", 3, FailCall::GlobalAlloc, 1, true, false},
        FailureRow{"LineBufferNotAvailable", 1, FailCall::GlobalAlloc, 4, true, true},
        FailureRow{"LineBufferNotAvailableThreePlanes", 3, FailCall::GlobalAlloc, 2, true, false},
        FailureRow{"LineBufferCannotBeLocked", 3, FailCall::GlobalLock, 2, true, false},
        FailureRow{"PixelBlockNotAvailable", 1, FailCall::GlobalAlloc, 5, true, true},
        FailureRow{"PixelBlockNotAvailableThreePlanes", 3, FailCall::GlobalAlloc, 3, true, false},
        FailureRow{"PixelBlockCannotBeLocked", 1, FailCall::GlobalLock, 5, true, true},
        FailureRow{"PixelBlockCannotBeLockedThreePlanes", 3, FailCall::GlobalLock, 3, true, false}),
    NameOf());

// Random data of every kind of token on lines long enough for the decoder's
// fast loop: single bytes, runs of 1 to 63 bytes (a count of 0 is one byte),
// runs of one whose byte is itself a run mark, often one after another (so
// that count bytes and their values stand in long stretches of marks), runs
// cut at the end of a line, long and short lines, one plane and three,
// against the data decoded token by token here, on every processor
// generation.
TEST_F(PcxReader, RandomRunsAndBytesDecodeAsTokenByToken) {
    struct Shape {
        int width, height, planes, bytesPerLine;
    };
    // A fixed seed gives the same files on every run, so a failure can be repeated. The generator
    // uses the upper bits of its state because the low bits of such a sequence repeat after a
    // short period. Results lie between 0 and 32767.
    unsigned seed = 5;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0x7FFF);
    };
    for (Shape shape :
         {Shape{301, 23, 3, 302}, Shape{1000, 7, 1, 1001}, Shape{65, 40, 1, 65},
          Shape{70, 30, 3, 71}, Shape{3, 9, 3, 4}, Shape{200, 11, 3, 200}, Shape{129, 5, 1, 130}}) {
        SCOPED_TRACE(std::to_string(shape.width) + " wide, " + std::to_string(shape.planes) +
                     " planes");
        // Tokens are generated for the whole line of all planes, so runs also cross from one plane
        // to the next. A 70-pixel line of 71 bytes has 213.
        const int lineBytes = shape.bytesPerLine * shape.planes;
        std::string data;
        std::vector<std::string> lines;
        for (int r = 0; r < shape.height; ++r) {
            std::string line;
            while (int(line.size()) < lineBytes) {
                // One token in eight is a run, three are runs of one, and the other four are
                // single bytes.
                const int kind = next() % 8;
                if (kind == 0) { // a run, often long
                    const int count = next() % 64;
                    const char value = char(next());
                    data += char(0xC0 + count);
                    data += value;
                    // The expected line takes one byte for a count of 0, as the decoder does.
                    line.append(size_t(count == 0 ? 1 : count), value);
                } else if (kind <= 3) { // a run of one, mostly of a run mark
                    // A value from 0xC0 up cannot stand alone, since it would be read as a count,
                    // so it needs a count byte in front of it.
                    const char value = char(next() % 4 == 0 ? next() : 0xC0 + next() % 64);
                    data += char(next() % 8 == 0 ? 0xC0 : 0xC1);
                    data += value;
                    line += value;
                } else { // a single byte below the run marks
                    const char value = char(next() % 0xC0);
                    data += value;
                    line += value;
                }
            }
            // The last run may overshoot: with 65 bytes a line, 60 already there and a run of 63,
            // the line is cut from 123 back to 65. The file keeps the full count, so the decoder
            // has to drop the rest itself.
            line.resize(size_t(lineBytes)); // a run never carries on
            lines.push_back(line);
        }
        const std::string file = WriteFile(
            "random.pcx", Pcx(shape.width, shape.height, shape.planes, shape.bytesPerLine, data));
        // An ASSERT that fails in here leaves only this lambda, not the whole test.
        testsupport::OnEveryProcessorGeneration([&] {
            ASSERT_TRUE(Load(file, FILE_KIND_PCX));
            ASSERT_EQ(sourceImage.width, shape.width);
            std::vector<std::string> rows = TopDownRows(sourceImage, PixelBytes(sourceImage));
            ASSERT_EQ(rows.size(), size_t(shape.height));
            for (int r = 0; r < shape.height; ++r) {
                std::string expected;
                for (int x = 0; x < shape.width; ++x) {
                    if (shape.planes == 1) {
                        expected += lines[size_t(r)][size_t(x)];
                    } else { // blue, green, red from the third, second and first plane
                        // With 71 bytes per line, pixel 5 comes from offsets 147, 76 and 5 of the
                        // line.
                        for (int plane : {2, 1, 0})
                            expected += lines[size_t(r)][size_t(plane * shape.bytesPerLine + x)];
                    }
                }
                ASSERT_EQ(rows[size_t(r)], expected) << "line " << r;
            }
            // Frees this picture before the next generation loads the same file.
            ReleaseImages();
        });
    }
}

// The three rows stop the reader at successive points, which shows the order of its work. A bad
// version stops it before the size is stored, a bad plane count after the size but before the
// depth, and a bad marker after both.
TEST_F(PcxReader, FailureTableFileRowsLeaveTheFieldsSetSoFar) {
    struct Row {
        const char* name;
        std::string file;
        int16_t width, bitsPerPixel; // -7: untouched
    } rows[] = {
        {"header check fails", WithHeader([](PcxHeader& h) { h.version = 3; }, kTwoLines, false),
         -7, -7},
        {"planes not 1 or 3", WithHeader([](PcxHeader& h) { h.planes = 4; }, kTwoLines, false), 3,
         -7},
        {"palette marker not 12",
         WithHeader([](PcxHeader& h) { h.planes = 1; }, LiteralData(2, 4), false) + PcxPalette(0),
         3, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new recorder for each row, so its list holds that row's boxes alone.
        BoxRecorder boxes;
        EXPECT_FALSE(Load(WriteFile("fields.pcx", row.file), FILE_KIND_PCX));
        EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
        EXPECT_EQ(sourceImage.width, row.width);
        EXPECT_EQ(sourceImage.bitsPerPixel, row.bitsPerPixel);
        EXPECT_EQ(sourceImage.fileSize, LONG(row.file.size()));
        EXPECT_EQ(sourceImage.modified, 0);
        EXPECT_EQ(sourceImage.palette, 0);
        EXPECT_EQ(sourceImage.grayPalette, 1) << "set only by the palette import";
    }
}

// Unlike the other allocation failures, this one costs only the palette: the load still succeeds,
// and the user sees the low-memory box without the load-failure box.
TEST_F(PcxReader, PaletteImportFailureGivesAnEightBitPictureWithoutPalette) {
    std::string path = WriteFile("nopal.pcx", Pcx(3, 2, 1, 4, LiteralData(2, 4)));
    for (FailCall call : {FailCall::GlobalAlloc, FailCall::GlobalLock}) {
        SCOPED_TRACE(w16::FailCallName(call));
        BoxRecorder boxes;
        // Clears the failure left from the round before, so that only the call under test fails in
        // this one.
        w16::ResetFailures();
        w16::FailNth(call, 2); // the logical-palette block
        EXPECT_TRUE(Load(path, FILE_KIND_PCX));
        EXPECT_EQ(boxes.texts, Boxes{kOutOfMemory});
        EXPECT_EQ(sourceImage.palette, 0);
        EXPECT_EQ(sourceImage.bitsPerPixel, 8);
        EXPECT_NE(sourceImage.bits, 0);
    }
}

// ReadPcx is called directly here because the test has to set the recorded length itself. The file
// has 128 + 24 = 152 bytes, and the record claims 40000 more. The reader reports the failure only
// through its result, and closing the handle is left to the caller.
TEST_F(PcxReader, ImageDataShorterThanTheRecordedLengthFailsWithoutABox) {
    // The file is shorter than the length that was recorded for it.
    std::string file = Pcx(3, 2, 3, 4, LiteralData(2, 12));
    HFILE f = _lopen(WriteFile("short.pcx", file).c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    sourceImage.fileSize = LONG(file.size() + 40000);
    BoxRecorder boxes;
    EXPECT_FALSE(ReadPcx(kOwner, f, sourceImage));
    _lclose(f);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(sourceImage.bits, 0);
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
}

} // namespace
} // namespace imagetest
