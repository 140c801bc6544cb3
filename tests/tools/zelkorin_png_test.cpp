// zelkorin's PNG input of every colour type and depth, and PNG files that
// read back to the pictures they were made from.
#include "zelkorin_run.h"

#include "w16/png.h"
#include "w16/png_errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using namespace zelkorin_test;

// A PNG written by libpng itself, of any colour type and depth: rows of
// packed samples, top row first.
struct PngFixture {
    int width, height, colourType, bitDepth;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette = {};
    std::vector<uint8_t> transparency = {}; // tRNS entries of a palette picture
    bool interlaced = false;
};

void WriteTestPng(const std::string& path, const PngFixture& fixture) {
    std::vector<png_bytep> rows;
    for (const std::vector<uint8_t>& row : fixture.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    w16::PngFailure failure;
    png_structp png = w16::CreatePngWriter(failure);
    ASSERT_NE(png, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng refused the fixture " << path << ": " << failure.message;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(fixture.width), png_uint_32(fixture.height),
                 fixture.bitDepth, fixture.colourType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), int(fixture.palette.size()));
    if (!fixture.transparency.empty())
        png_set_tRNS(png, info, fixture.transparency.data(), int(fixture.transparency.size()),
                     nullptr);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The colour type in a PNG's header.
int PngColourType(const std::string& file) {
    std::string s = ReadAll(file);
    return s.size() > 25 ? uint8_t(s[25]) : -1;
}

// Each PNG kind read into a record, seen through the BMP that zelkorin
// writes of it: the depth of the record and every pixel's colour.
struct PngInputCase {
    const char* name;
    PngFixture fixture;
    int bits;            // of the record, so of the BMP
    std::string rgb;     // top-down colours the BMP shows
    const char* warning; // on standard error, or nullptr for none
    friend void PrintTo(const PngInputCase& c, std::ostream* os) { *os << c.name; }
};
class PngInput : public ::testing::TestWithParam<PngInputCase> {};

TEST_P(PngInput, ReadsIntoTheRecordTheReadersWouldMake) {
    const PngInputCase& c = GetParam();
    fs::path input = Scratch() / (std::string(c.name) + ".png");
    fs::path output = Scratch() / (std::string(c.name) + ".bmp");
    WriteTestPng(input.string(), c.fixture);
    RunResult r = Zelkorin({input.string(), output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.warning == nullptr)
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(input.string() + ": warning: " + c.warning), std::string::npos)
            << r.err;
    Bitmap b = ReadOurBmp(output.string());
    EXPECT_EQ(b.width, c.fixture.width);
    EXPECT_EQ(b.height, c.fixture.height);
    EXPECT_EQ(b.bits, c.bits);
    EXPECT_EQ(b.rgb, c.rgb);
    EXPECT_TRUE(b.padZero);
}

png_color Colour(int r, int g, int b) {
    return png_color{png_byte(r), png_byte(g), png_byte(b)};
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngInput,
    ::testing::Values(
        PngInputCase{"Gray8",
                     {3, 1, PNG_COLOR_TYPE_GRAY, 8, {{0, 100, 255}}},
                     8,
                     Rgb({0, 0, 0, 100, 100, 100, 255, 255, 255}),
                     nullptr},
        // 1-bit gray is widened to the levels 0 and 255.
        PngInputCase{"Gray1",
                     {3, 2, PNG_COLOR_TYPE_GRAY, 1, {{0xA0}, {0x40}}},
                     8,
                     Rgb({255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}),
                     nullptr},
        PngInputCase{"Gray16",
                     {2, 1, PNG_COLOR_TYPE_GRAY, 16, {{0x12, 0x34, 0xFF, 0xFF}}},
                     8,
                     Rgb({0x12, 0x12, 0x12, 255, 255, 255}),
                     "its 16-bit channels are reduced to 8 bits"},
        PngInputCase{"GrayAlpha",
                     {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{7, 0, 200, 255}}},
                     8,
                     Rgb({7, 7, 7, 200, 200, 200}),
                     "its alpha channel is dropped"},
        // Four indices of 2 bits each; the table keeps the file's entries.
        PngInputCase{"Palette2",
                     {4,
                      1,
                      PNG_COLOR_TYPE_PALETTE,
                      2,
                      {{0x1B}},
                      {Colour(255, 0, 0), Colour(0, 255, 0), Colour(0, 0, 255), Colour(9, 8, 7)}},
                     8,
                     Rgb({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7}),
                     nullptr},
        PngInputCase{
            "PaletteWithTransparency",
            {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{1, 0}}, {Colour(1, 2, 3), Colour(4, 5, 6)}, {0}},
            8,
            Rgb({4, 5, 6, 1, 2, 3}),
            "its transparent colour is dropped"},
        PngInputCase{"Rgb8",
                     {2, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 250, 251, 252}}},
                     24,
                     Rgb({1, 2, 3, 250, 251, 252}),
                     nullptr},
        PngInputCase{"Rgb16",
                     {1, 1, PNG_COLOR_TYPE_RGB, 16, {{0x80, 0x7F, 0x00, 0x01, 0xFF, 0xFF}}},
                     24,
                     Rgb({0x80, 0x00, 0xFF}),
                     "its 16-bit channels are reduced to 8 bits"},
        PngInputCase{"RgbAlpha",
                     {1, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {{10, 20, 30, 0}, {40, 50, 60, 128}}},
                     24,
                     Rgb({10, 20, 30, 40, 50, 60}),
                     "its alpha channel is dropped"},
        // Interlaced rows arrive over seven passes; each pixel lands once.
        PngInputCase{
            "Interlaced",
            {3, 3, PNG_COLOR_TYPE_GRAY, 8, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}, {}, true},
            8,
            Rgb({1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9}),
            nullptr}),
    [](const ::testing::TestParamInfo<PngInputCase>& p) { return std::string(p.param.name); });

// The PNG path agrees byte for byte with the BMP path: a picture written as
// PNG and read back gives the very BMP that the picture gives directly, for
// 8-bit colour (a palette PNG), 8-bit gray (a gray PNG) and 24-bit (RGB).
struct RoundTrip {
    const char* name;
    const char* picture;
    std::vector<std::string> operations;
    int colourType; // of the PNG written
};
class PngRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PngRoundTrip, GivesTheSameBmpAsThePcx) {
    const RoundTrip& c = GetParam();
    std::string input = std::string("pictures/") + c.picture + ".pcx";
    fs::path direct = Scratch() / "direct.bmp", png = Scratch() / "through.png",
             back = Scratch() / "back.bmp";
    std::vector<std::string> args = {input, direct.string()};
    args.insert(args.end(), c.operations.begin(), c.operations.end());
    ASSERT_EQ(Zelkorin(args).status, 0);
    args[1] = png.string();
    RunResult r = Zelkorin(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngColourType(png.string()), c.colourType);
    r = Zelkorin({png.string(), back.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadAll(back.string()) == ReadAll(direct.string()));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PngRoundTrip,
    ::testing::Values(
        RoundTrip{"Palette", "ures", {}, PNG_COLOR_TYPE_PALETTE},
        RoundTrip{"PaletteNegative", "ures", {"negative"}, PNG_COLOR_TYPE_PALETTE},
        RoundTrip{"Gray", "halasz", {"grayscale"}, PNG_COLOR_TYPE_GRAY},
        RoundTrip{"GrayBrighter", "halasz", {"grayscale", "brightness=40"}, PNG_COLOR_TYPE_GRAY},
        RoundTrip{"Rgb", "vurno", {}, PNG_COLOR_TYPE_RGB},
        // 321 pixels: every row has padding in the BMP.
        RoundTrip{"RgbPadded", "vurno", {"resize=321,7"}, PNG_COLOR_TYPE_RGB}),
    [](const ::testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

} // namespace
