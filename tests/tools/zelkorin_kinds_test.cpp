// Every kind of picture file that zelkorin reads and writes, each checked
// against ImageMagick's decoding of the same file: the lossless kinds byte
// for byte, JPEG as libjpeg-turbo's djpeg decodes it.
#include "zelkorin_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace zelkorin_test;

bool HaveDjpeg() {
    return Execute("sh", {"-c", "command -v djpeg"}).status == 0;
}

// What djpeg decodes from a JPEG: top-down RGB bytes (gray expanded).
std::string DjpegRgb(const std::string& file) {
    RunResult r = Execute("djpeg", {"-pnm", file});
    EXPECT_EQ(r.status, 0) << r.err;
    // P5 or P6, width, height, 255, one white space, then the samples.
    std::size_t at = 0;
    std::string fields[4];
    for (std::string& f : fields) {
        while (at < r.out.size() && std::isspace(static_cast<unsigned char>(r.out[at])))
            ++at;
        while (at < r.out.size() && !std::isspace(static_cast<unsigned char>(r.out[at])))
            f += r.out[at++];
    }
    std::string samples = r.out.substr(std::min(r.out.size(), at + 1));
    if (fields[0] == "P6")
        return samples;
    std::string rgb;
    for (char c : samples)
        rgb += std::string(3, c);
    return rgb;
}

// The most two decodings differ by in any byte; -1 when their sizes differ.
int LargestDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty())
        return -1;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return most;
}

// The mean of the squared differences, as a peak signal-to-noise ratio.
double Psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// A 16-colour PCX of four planes of one bit, as EGA programs wrote them:
// 16 x 2 pixels, pixel x of colour x, the palette in the header.
std::string FourPlanePcx() {
    std::string h(128, '\0');
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = 1;
    h[8] = 15, h[10] = 1; // x 0..15, y 0..1
    for (int i = 0; i < 16; ++i) {
        h[16 + 3 * i] = char(i * 16);
        h[17 + 3 * i] = char(255 - i * 16);
        h[18 + 3 * i] = char(i * 8);
    }
    h[65] = 4, h[66] = 2; // four planes of two bytes a line
    std::string data;
    for (int y = 0; y < 2; ++y)
        for (int plane = 0; plane < 4; ++plane)
            for (int half = 0; half < 2; ++half) {
                int bits = 0;
                for (int x = 0; x < 8; ++x)
                    bits |= ((half * 8 + x) >> plane & 1) << (7 - x);
                // Bytes of 0xC0 and above are written as a run of one.
                if (bits >= 0xC0)
                    data += char(0xC1);
                data += char(bits);
            }
    return h + data;
}

// A file made for the case: by ImageMagick's convert from one of the
// demonstration's pictures, or by the test itself.
struct ReadCase {
    const char* name;
    const char* file;                 // its name in the scratch folder
    const char* picture;              // the demonstration's picture it is made from
    std::vector<std::string> convert; // convert's options; empty: made by the test
    bool jpeg = false;                // compared with djpeg's decoding
    int tolerance = 0;                // the most a byte may differ from ImageMagick's
    const char* warning = "";         // what zelkorin must warn of
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadKind : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadKind, GivesThePixelsThatImageMagickDecodes) {
    const ReadCase& c = GetParam();
    if (!HaveImageMagick() || (c.jpeg && !HaveDjpeg()))
        GTEST_SKIP() << "ImageMagick (convert) or djpeg is not installed";
    const fs::path input = Scratch() / c.file, output = Scratch() / (std::string(c.name) + ".png");
    if (c.convert.empty()) {
        WriteFile(input, FourPlanePcx());
    } else {
        std::vector<std::string> args = {std::string("pictures/") + c.picture};
        args.insert(args.end(), c.convert.begin(), c.convert.end());
        args.push_back(input.string());
        RunResult made = Execute("convert", args);
        ASSERT_EQ(made.status, 0) << made.err;
    }
    RunResult r = Zelkorin({input.string(), output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.warning == '\0')
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(std::string("warning: ") + c.warning), std::string::npos) << r.err;
    const std::string expected =
        c.jpeg ? DjpegRgb(input.string()) : ImageMagickRgb(input.string() + "[0]");
    const std::string got = ImageMagickRgb(output.string());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(LargestDifference(got, expected), c.tolerance)
        << "the pixels differ from the reference by more than " << c.tolerance;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadKind,
    ::testing::Values(
        ReadCase{"JpegRgb", "rgb.jpg", "vurno.pcx", {"-quality", "90"}, true},
        ReadCase{"JpegGray", "gray.jpg", "vurno.pcx", {"-colorspace", "Gray"}, true},
        // djpeg gives no RGB of a CMYK file: ImageMagick's conversion.
        ReadCase{"JpegCmyk", "cmyk.jpg", "vurno.pcx", {"-colorspace", "CMYK"}},
        ReadCase{"TiffRgbStrips", "strips.tif", "vurno.pcx", {"-compress", "LZW"}},
        ReadCase{"TiffRgbTiles",
                 "tiles.tif",
                 "vurno.pcx",
                 {"-define", "tiff:tile-geometry=64x64", "-compress", "Zip"}},
        ReadCase{"TiffGray", "gray.tif", "vurno.pcx", {"-colorspace", "Gray", "-depth", "8"}},
        // 16-bit gray is reduced to the nearest 8-bit level, where
        // ImageMagick truncates some.
        ReadCase{"TiffGray16Bit",
                 "gray16.tif",
                 "vurno.pcx",
                 {"-colorspace", "Gray", "-depth", "16"},
                 false,
                 1},
        ReadCase{"TiffPalette", "palette.tif", "ures.pcx", {"-type", "Palette"}},
        ReadCase{"TiffFirstPage", "pages.tif", "vurno.pcx", {"pictures/ures.pcx"}},
        ReadCase{"WebpLossless", "lossless.webp", "vurno.pcx", {"-define", "webp:lossless=true"}},
        ReadCase{"WebpLossy", "lossy.webp", "vurno.pcx", {"-quality", "80"}},
        ReadCase{"Gif", "plain.gif", "vurno.pcx", {"-strip"}},
        ReadCase{"GifInterlaced", "interlaced.gif", "vurno.pcx", {"-interlace", "GIF"}},
        ReadCase{"GifTransparent",
                 "transparent.gif",
                 "vurno.pcx",
                 {"-fill", "white", "-draw", "rectangle 0,0 20,20", "-transparent", "white"},
                 false,
                 0,
                 "its transparent colour is dropped"},
        ReadCase{"Bmp1Bit", "bits1.bmp", "vurno.pcx", {"-monochrome", "-type", "Bilevel"}},
        ReadCase{"Bmp4Bit", "bits4.bmp", "vurno.pcx", {"-colors", "16", "-type", "Palette"}},
        ReadCase{"BmpRle4", "rle4.bmp", "vurno.pcx", {"-colors", "16", "-compress", "RLE"}},
        ReadCase{"BmpRle8", "rle8.bmp", "vurno.pcx", {"-colors", "200", "-compress", "RLE"}},
        // ImageMagick widens 5 and 6 bits by truncating; SDL_image repeats
        // the top bits, which is the nearest 8-bit value.
        ReadCase{"Bmp16BitFields",
                 "bits16.bmp",
                 "vurno.pcx",
                 {"-define", "bmp:subtype=RGB565"},
                 false,
                 1},
        ReadCase{"Bmp32Alpha",
                 "bits32.bmp",
                 "vurno.pcx",
                 {"-alpha", "set", "-define", "bmp:format=bmp4"},
                 false,
                 0,
                 "its alpha channel is dropped"},
        ReadCase{"BmpOs2", "os2.bmp", "vurno.pcx", {"-type", "TrueColor"}},
        ReadCase{"Pcx1Bit", "bits1.pcx", "vurno.pcx", {"-monochrome"}},
        ReadCase{"Pcx4Planes", "planes4.pcx", "vurno.pcx", {}}),
    [](const ::testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

// Files that the demonstration's readers refuse (the failure table's hostile
// inputs once were these), read through SDL_image: at the size their header
// gives and, where ImageMagick reads them, as it does.
TEST(ReadKindNames, WhatTheProgramsReadersRefuseIsReadThroughTheLibrary) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    struct Refused {
        const char* token;
        int width, height;
        bool asImageMagick;
    };
    for (Refused c : {Refused{"v3.pcx", 320, 240, true}, Refused{"topdown.bmp", 320, 240, true},
                      Refused{"rle.bmp", 320, 240, false}, Refused{"bits4.bmp", 320, 240, false},
                      Refused{"nopalette.pcx", 320, 240, false}}) {
        SCOPED_TRACE(c.token);
        const std::string input = MakeInput(c.token);
        const fs::path output = Scratch() / (std::string(c.token) + ".png");
        RunResult r = Zelkorin({input, output.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string png = ReadAll(output.string());
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(16, 8),
                  Rgb({0, 0, c.width >> 8, c.width & 0xFF, 0, 0, c.height >> 8, c.height & 0xFF}));
        if (c.asImageMagick) {
            EXPECT_TRUE(ImageMagickRgb(output.string()) == ImageMagickRgb(input));
        }
    }
}

// ImageMagick has no OS/2 writer of its own name: the BMP2 prefix.
TEST(ReadKindNames, Os2AndGifFixturesAreTheKindsTheyNameThemselves) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    fs::path os2 = Scratch() / "os2.bmp";
    ASSERT_EQ(Execute("convert", {"pictures/vurno.pcx", "BMP2:" + os2.string()}).status, 0);
    // The OS/2 header is 12 bytes long.
    EXPECT_EQ(Long(ReadAll(os2.string()), 14), 12u);
    RunResult r = Zelkorin({os2.string(), (Scratch() / "os2.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ImageMagickRgb((Scratch() / "os2.png").string()), ImageMagickRgb(os2.string()));
}

// The kinds written, from a 24-bit, an 8-bit colour and a gray picture.
struct WriteCase {
    const char* name;
    const char* extension;
    std::vector<std::string> options; // zelkorin's
    enum Check { Lossless, Jpeg, LossyWebp } check;
};

class WriteKind : public ::testing::TestWithParam<std::tuple<WriteCase, const char*>> {};

TEST_P(WriteKind, IsDecodedByImageMagickAsZelkorinMeantIt) {
    const auto& [c, source] = GetParam();
    if (!HaveImageMagick() || (c.check == WriteCase::Jpeg && !HaveDjpeg()))
        GTEST_SKIP() << "ImageMagick (convert) or djpeg is not installed";
    const std::string picture = std::string("pictures/") + source;
    const bool gray = std::string(source) == "vurno.pcx+gray";
    const std::string input = gray ? "pictures/vurno.pcx" : picture;
    std::vector<std::string> operations;
    if (gray)
        operations.push_back("grayscale");
    const std::string stem = std::string(c.name) + (gray ? "-gray" : "-") + source;
    const fs::path reference = Scratch() / (stem + "-reference.png"),
                   output = Scratch() / (stem + c.extension);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {input, reference.string()});
    args.insert(args.end(), operations.begin(), operations.end());
    ASSERT_EQ(Zelkorin(args).status, 0);
    args = c.options;
    args.insert(args.end(), {input, output.string()});
    args.insert(args.end(), operations.begin(), operations.end());
    RunResult r = Zelkorin(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string meant = ImageMagickRgb(reference.string());
    const std::string decoded = ImageMagickRgb(output.string());
    switch (c.check) {
    case WriteCase::Lossless:
        EXPECT_TRUE(decoded == meant) << "ImageMagick decodes other pixels";
        break;
    case WriteCase::Jpeg:
        EXPECT_TRUE(decoded == DjpegRgb(output.string()));
        EXPECT_GT(Psnr(decoded, meant), 30.0);
        break;
    case WriteCase::LossyWebp: {
        // zelkorin reads back what ImageMagick decodes.
        fs::path back = Scratch() / (stem + "-back.png");
        ASSERT_EQ(Zelkorin({output.string(), back.string()}).status, 0);
        EXPECT_TRUE(ImageMagickRgb(back.string()) == decoded);
        EXPECT_GT(Psnr(decoded, meant), 28.0);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteKind,
    ::testing::Combine(
        ::testing::Values(WriteCase{"Png", ".png", {"--png-level=9"}, WriteCase::Lossless},
                          WriteCase{"PngFastest", ".png", {"--png-level=1"}, WriteCase::Lossless},
                          WriteCase{"Bmp", ".bmp", {}, WriteCase::Lossless},
                          WriteCase{"Pcx", ".pcx", {}, WriteCase::Lossless},
                          WriteCase{"Tiff", ".tif", {}, WriteCase::Lossless},
                          WriteCase{"WebpLossless", ".webp", {"--lossless"}, WriteCase::Lossless},
                          WriteCase{"WebpLossy", ".webp", {"--quality=80"}, WriteCase::LossyWebp},
                          WriteCase{"Jpeg", ".jpg", {"--quality=90"}, WriteCase::Jpeg}),
        ::testing::Values("vurno.pcx", "ures.pcx", "vurno.pcx+gray")),
    [](const ::testing::TestParamInfo<std::tuple<WriteCase, const char*>>& p) {
        std::string source = std::get<1>(p.param);
        return std::string(std::get<0>(p.param).name) + (source == "vurno.pcx"  ? "24Bit"
                                                         : source == "ures.pcx" ? "8BitColour"
                                                                                : "Gray");
    });

} // namespace
