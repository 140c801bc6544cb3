// Negative, Grayscale, Brightness and Contrast: the worked values, the
// palette paths of 8-bit colour pictures and the byte paths of gray and
// 24-bit ones.
#include "ops/tonal.h"
#include "tests/ops/ops_test_support.h"

namespace {

using namespace opstest;

// Adds nothing to OpsTest. The parameterised suites below derive from it, so the table-driven
// tests run on the same fixture as the plain ones.
class Tonal : public OpsTest {};

// A gray record 256 x 1 whose pixel v holds the value v: an operation's
// table shows in its bytes.
ImageRecord ToneRamp() {
    // The gray flag of 1 sends the operations down the byte path instead of the palette path. At
    // 256 columns each tone from 0 to 255 occurs exactly once, so column v afterwards holds the
    // table's answer for v.
    return NewImage(256, 1, 8, 1, [](int, int c, int) { return BYTE(c); });
}

// The order is red, green, blue, as in PALETTEENTRY, while the pixel bytes of a 24-bit picture run
// blue, green, red.
PALETTEENTRY Entry(BYTE r, BYTE g, BYTE b, BYTE flags) {
    return PALETTEENTRY{r, g, b, flags};
}

// Entry i of a colour palette unlike any ramp; flags 0.
PALETTEENTRY ColourEntry(int i) {
    // The casts wrap modulo 256. Entry 100 has red 700 - 512 = 188, green 155 and blue 301 - 256 =
    // 45, so the three channels differ and a mix-up between them shows.
    return Entry(BYTE(i * 7), BYTE(255 - i), BYTE(i * 3 + 1), 0);
}

// Shared by the contrast and brightness suites. The amount is 16 bits wide and signed, as the
// operations take it, while tone and expected are plain ints within 0 to 255.
struct ToneCase {
    const char* name;
    int16_t amount;
    int tone;
    int expected;
};

class ContrastTable : public Tonal, public ::testing::WithParamInterface<ToneCase> {};

// The operation runs over the whole ramp, but each case reads back one column, the one whose
// original value was the tone.
TEST_P(ContrastTable, MapsGrayTone) {
    ImageRecord image = ToneRamp();
    Contrast(kWindow, GetParam().amount, image);
    EXPECT_EQ(Pixel(image, 0, GetParam().tone), GetParam().expected);
    EXPECT_EQ(image.modified, 1);
    FreeImage(image);
}

// The values fit a 16.16 slope f = 8388608 div (128 - amount) applied to the distance from 128,
// truncated toward zero and clamped to a byte. For amount 30, f = 8388608 div 98 = 85598. Tone 100
// lies 28 below the middle: 28 * 85598 / 65536 = 36.57, cut to 36, which gives 92. Tone 226 lies
// 98 above and reaches 127.99, cut to 127, so 255 comes out without clamping. Tone 29 would come
// to -1 and is clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    Worked, ContrastTable,
    ::testing::Values(ToneCase{"k30_0", 30, 0, 0}, ToneCase{"k30_29", 30, 29, 0},
                      ToneCase{"k30_30", 30, 30, 1}, ToneCase{"k30_64", 30, 64, 45},
                      ToneCase{"k30_100", 30, 100, 92}, ToneCase{"k30_127", 30, 127, 127},
                      ToneCase{"k30_128", 30, 128, 128}, ToneCase{"k30_129", 30, 129, 129},
                      ToneCase{"k30_150", 30, 150, 156}, ToneCase{"k30_200", 30, 200, 222},
                      ToneCase{"k30_225", 30, 225, 254}, ToneCase{"k30_226", 30, 226, 255},
                      ToneCase{"k30_255", 30, 255, 255},
                      // Flattening: f = 8388608 div 256 = 32768, half the slope; -127 div 2
                      // truncates toward zero to -63.
                      ToneCase{"kMinus128_1", -128, 1, 65},
                      ToneCase{"kMinus128_255", -128, 255, 191},
                      // Beyond 128 the slope is negative: f = -65536 inverts around 128.
                      ToneCase{"k256_0", 256, 0, 255}, ToneCase{"k256_100", 256, 100, 156},
                      ToneCase{"k256_255", 256, 255, 1},
                      // 128 is the limit of the steepening: a threshold at 128, as 127 gives.
                      ToneCase{"k128_127", 128, 127, 0}, ToneCase{"k128_128", 128, 128, 128},
                      ToneCase{"k128_129", 128, 129, 255}, ToneCase{"k127_127", 127, 127, 0},
                      ToneCase{"k127_129", 127, 129, 255}),
    ByName());

// Here f is 8388608 div 128 = 65536, a slope of exactly 1, so truncation loses nothing and each
// tone must come back unchanged.
TEST_F(Tonal, ContrastZeroIsTheIdentity) {
    ImageRecord image = ToneRamp();
    Contrast(kWindow, 0, image);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Pixel(image, 0, i), i);
    FreeImage(image);
}

class BrightnessTable : public Tonal, public ::testing::WithParamInterface<ToneCase> {};

// Rows of 3 and of 9 bytes are padded to 4 and 12. BlockBytes reads the padding as well, so the
// test also requires the fill bytes to pass through the table.
TEST_P(BrightnessTable, MapsEveryByte) {
    // Gray and 24-bit pictures take the same table byte by byte.
    for (int16_t bits : {int16_t(8), int16_t(24)}) {
        ImageRecord image = NewImage(3, 2, bits, 1, BYTE(GetParam().tone));
        Brightness(kWindow, GetParam().amount, image);
        for (BYTE b : BlockBytes(image))
            EXPECT_EQ(b, GetParam().expected) << bits << "-bit";
        FreeImage(image);
    }
}

// The amount is added and the sum clamped to 0 to 255: 240 + 27 = 267 gives 255, and 255 - 300 =
// -45 gives 0. The case max_255 guards the width of the sum: 32767 + 255 = 33022 does not fit 16
// signed bits and would wrap to -32514, which clamps to 0 instead of 255.
INSTANTIATE_TEST_SUITE_P(
    Worked, BrightnessTable,
    ::testing::Values(ToneCase{"p27_240", 27, 240, 255}, ToneCase{"p27_0", 27, 0, 27},
                      ToneCase{"m300_255", -300, 255, 0}, ToneCase{"m300_100", -300, 100, 0},
                      ToneCase{"zero_100", 0, 100, 100}, ToneCase{"max_255", 32767, 255, 255},
                      ToneCase{"min_0", -32768, 0, 0}),
    ByName());

TEST_F(Tonal, BytePathsChangeFillBytesToo) {
    // 24-bit, 1 pixel wide: 3 pixel bytes and 1 fill byte per row.
    ImageRecord image = NewImage(1, 2, 24, 0, 100);
    // Each byte becomes 255 - 100 = 155. Looking at the whole block, not just the pixels, is what
    // brings the fill byte of each row into the check.
    Negative(kWindow, image);
    for (BYTE b : BlockBytes(image))
        EXPECT_EQ(b, 155);
    FreeImage(image);
}

TEST_F(Tonal, NegativeTwiceRestoresEveryByte) {
    for (int16_t bits : {int16_t(8), int16_t(24)}) {
        ImageRecord image =
            NewImage(7, 5, bits, 1, [](int r, int c, int k) { return BYTE(r * 37 + c * 11 + k); });
        std::vector<BYTE> before = BlockBytes(image);
        Negative(kWindow, image);
        // The state after one call is checked too, because an operation that did nothing would
        // also pass the comparison after the second call.
        std::vector<BYTE> once = BlockBytes(image);
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(once[i], 255 - before[i]);
        Negative(kWindow, image);
        EXPECT_EQ(BlockBytes(image), before);
        FreeImage(image);
    }
}

TEST_F(Tonal, NegativeOfColourPictureInvertsPaletteOnly) {
    ImageRecord image = NewImage(4, 3, 8, 0, [](int r, int c, int) { return BYTE(r * 4 + c); });
    // The flags cycle through 0, 1 and 2, so a palette rebuilt with one fixed flag value would
    // fail, as would one that inverted the flags along with the colours.
    image.palette = MakePalette([](int i) { return Entry(BYTE(i), 10, 250, BYTE(i % 3)); });
    std::vector<BYTE> pixels = BlockBytes(image);
    Negative(kWindow, image);
    EXPECT_EQ(BlockBytes(image), pixels);
    std::vector<PALETTEENTRY> entries = PaletteOf(image.palette);
    ASSERT_EQ(entries.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peRed, 255 - i);
        EXPECT_EQ(entries[i].peGreen, 245);
        EXPECT_EQ(entries[i].peBlue, 5);
        EXPECT_EQ(entries[i].peFlags, i % 3) << "flags stay as read";
    }
    // The second call has to start from the palette the first one left. The handle is taken from
    // the record again because an operation may put a different palette there.
    Negative(kWindow, image);
    entries = PaletteOf(image.palette);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(entries[i].peRed, i);
    EXPECT_EQ(image.grayPalette, 0);
    EXPECT_EQ(image.bitsPerPixel, 8);
    FreeImage(image);
}

// With no palette in the record, the gray ramp stands in as the input, so entry i becomes 255 - i
// and the record gains a palette. Brightness and Contrast differ here: they leave such a picture
// without one, as the last test of this file shows.
TEST_F(Tonal, NegativeOfColourPictureWithoutPaletteInvertsTheRamp) {
    ImageRecord image = NewImage(2, 2, 8, 0, 9);
    Negative(kWindow, image);
    // Fatal on failure, since the checks below have no entries to read without a palette.
    ASSERT_NE(image.palette, 0);
    std::vector<PALETTEENTRY> entries = PaletteOf(image.palette);
    ASSERT_EQ(entries.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(entries[i].peBlue, 255 - i);
    EXPECT_EQ(Byte(image, 0), 9);
    FreeImage(image);
}

// There is no name field, so the suite below is instantiated without ByName() and its cases are
// known by their index. The fields follow the byte order of a pixel, blue first.
struct GrayCase {
    BYTE blue, green, red, expected;
};

class GrayscaleAverage : public Tonal, public ::testing::WithParamInterface<GrayCase> {};

TEST_P(GrayscaleAverage, IsThePlainTruncatedMean) {
    const GrayCase& g = GetParam();
    ImageRecord image = NewImage(1, 1, 24, 0, [&](int, int, int k) {
        return k == 0 ? g.blue : k == 1 ? g.green : g.red;
    });
    Grayscale(kWindow, image);
    ASSERT_EQ(image.bitsPerPixel, 8);
    EXPECT_EQ(Byte(image, 0), g.expected);
    FreeImage(image);
}

// The sum needs more than 8 bits, and the division drops the remainder: 10 + 20 + 31 = 61 gives
// 20, and 764 gives 254, not 255. Pure red and pure blue both give 85, which a mean weighted by
// channel would not.
INSTANTIATE_TEST_SUITE_P(Worked, GrayscaleAverage,
                         ::testing::Values(GrayCase{10, 20, 31, 20}, GrayCase{255, 255, 254, 254},
                                           GrayCase{0, 0, 2, 0}, GrayCase{255, 255, 255, 255},
                                           GrayCase{0, 0, 255, 85}, GrayCase{255, 0, 0, 85}));

TEST_F(Tonal, GrayscaleOf24BitBuildsAn8BitBlockWithTheRamp) {
    // The three channels of a pixel are consecutive numbers, so their mean is the middle one, 30 *
    // r + 3 * c + 1. The largest byte is 60 + 12 + 2 = 74, so nothing wraps.
    ImageRecord image =
        NewImage(5, 3, 24, 0, [](int r, int c, int k) { return BYTE(30 * r + 3 * c + k); });
    Grayscale(kWindow, image);
    EXPECT_EQ(image.bitsPerPixel, 8);
    EXPECT_EQ(image.grayPalette, 1);
    EXPECT_EQ(image.modified, 1);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    // D = 8: rows of 8 bytes, one more byte than the rows need.
    EXPECT_EQ(GlobalSize(image.bits), 8u * 3 + 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(Byte(image, DWORD(8 * r + c)), 30 * r + 3 * c + 1);
    std::vector<PALETTEENTRY> entries = PaletteOf(image.palette);
    ASSERT_EQ(entries.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peRed, i);
        EXPECT_EQ(entries[i].peGreen, i);
        EXPECT_EQ(entries[i].peBlue, i);
        // A ramp built for a 24-bit picture carries this flag, whereas the conversion of an
        // existing palette keeps the flags it read, as the next test checks.
        EXPECT_EQ(entries[i].peFlags, PC_NOCOLLAPSE);
    }
    FreeImage(image);
}

TEST_F(Tonal, GrayscaleOfColourPictureMapsIndicesToEntryAverages) {
    // The 256 pixels hold the indices 0 to 255 once each, so pixel (v / 16, v % 16) shows what
    // became of index v.
    ImageRecord image = NewImage(16, 16, 8, 0, [](int r, int c, int) { return BYTE(16 * r + c); });
    image.palette = MakePalette(ColourEntry);
    HPALETTE old = image.palette;
    Grayscale(kWindow, image);
    for (int v = 0; v < 256; ++v) {
        PALETTEENTRY e = ColourEntry(v);
        // Index 100 names the colour 188, 155, 45. The sum is 388, so the pixel becomes 129, which
        // is then an index into the gray ramp.
        EXPECT_EQ(Pixel(image, v / 16, v % 16), (e.peRed + e.peGreen + e.peBlue) / 3);
    }
    EXPECT_NE(image.palette, old);
    std::vector<PALETTEENTRY> entries = PaletteOf(image.palette);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peGreen, i);
        EXPECT_EQ(entries[i].peFlags, 0) << "flags stay as read";
    }
    EXPECT_EQ(image.grayPalette, 1);
    FreeImage(image);
}

TEST_F(Tonal, GrayscaleKeepsTheLevelsOfGrayPictures) {
    // With the ramp as palette, and without any palette (a duplicate): the
    // values stay and the ramp becomes the palette.
    for (bool withPalette : {true, false}) {
        ImageRecord image = ToneRamp();
        if (withPalette)
            image.palette = MakePalette([](int i) { return Entry(BYTE(i), BYTE(i), BYTE(i), 0); });
        // For a gray entry the mean is (v + v + v) / 3 = v, so the conversion must not shift any
        // level.
        Grayscale(kWindow, image);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(Pixel(image, 0, i), i) << withPalette;
        std::vector<PALETTEENTRY> entries = PaletteOf(image.palette);
        ASSERT_EQ(entries.size(), 256u);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(entries[i].peRed, i);
        FreeImage(image);
    }
}

// An amount of 0 is not a shortcut. The colours stay, but the palette is replaced and its entries
// get PC_NOCOLLAPSE in place of the flags of 0 they had, unlike Negative and Grayscale, which keep
// the flags.
TEST_F(Tonal, BrightnessZeroRecreatesPaletteWithNoCollapseFlags) {
    ImageRecord image = NewImage(2, 2, 8, 0, 3);
    image.palette = MakePalette(ColourEntry);
    HPALETTE old = image.palette;
    Brightness(kWindow, 0, image);
    EXPECT_NE(image.palette, old);
    std::vector<PALETTEENTRY> entries = PaletteOf(image.palette);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peRed, ColourEntry(i).peRed);
        EXPECT_EQ(entries[i].peBlue, ColourEntry(i).peBlue);
        EXPECT_EQ(entries[i].peFlags, PC_NOCOLLAPSE);
    }
    FreeImage(image);
}

TEST_F(Tonal, ColourPaletteTakesBrightnessAndContrastTables) {
    ImageRecord image = NewImage(2, 2, 8, 0, 3);
    image.palette = MakePalette([](int i) { return Entry(BYTE(i), 240, 0, 0); });
    // The order matters. Entry 73 goes to 100 and then to 92; with contrast first it would go to
    // 57 and then to 84. Green 240 is clamped to 255 by the brightness and stays there under the
    // contrast.
    Brightness(kWindow, 27, image);
    Contrast(kWindow, 30, image);
    std::vector<PALETTEENTRY> entries = PaletteOf(image.palette);
    EXPECT_EQ(entries[0].peRed, 0);   // 27 -> 0 under contrast 30
    EXPECT_EQ(entries[73].peRed, 92); // 100 -> 92
    EXPECT_EQ(entries[0].peGreen, 255);
    EXPECT_EQ(entries[0].peBlue, 0);
    EXPECT_EQ(BlockBytes(image), std::vector<BYTE>(8, 3)) << "pixel bytes are not visited";
    FreeImage(image);
}

TEST_F(Tonal, ColourPictureWithoutPaletteStaysWithout) {
    for (int op = 0; op < 2; ++op) {
        ImageRecord image = NewImage(2, 2, 8, 0, 3);
        w16::RecordUserCalls(true);
        // Cleared on each pass, so that the count below covers the calls of one operation and not
        // those of the pass before.
        w16::ClearRecordedUserCalls();
        if (op == 0)
            Brightness(kWindow, 27, image);
        else
            Contrast(kWindow, 30, image);
        EXPECT_EQ(image.palette, 0);
        EXPECT_EQ(image.modified, 1);
        const auto& calls = w16::RecordedUserCalls();
        // Fatal on failure, because the next line indexes the list. The picture is marked modified
        // and its window invalidated although neither palette nor pixels changed.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1].kind, w16::UserCall::InvalidateRect);
        EXPECT_EQ(BlockBytes(image), std::vector<BYTE>(8, 3));
        FreeImage(image);
    }
}

} // namespace
