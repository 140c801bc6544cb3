// The whole zelkorin program: the pictures it loads and the BMP and PNG
// files it writes, checked against an independent decoder (ImageMagick);
// PNG input, standard input and output, many files at once; its refusals,
// its failures, their messages and what they leave behind.
#include "support/scratch.h"
#include "w16/png.h"

#include <gtest/gtest.h>

#include <chrono>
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

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of this test program's own for outputs.
fs::path Scratch() {
    static const fs::path dir = testsupport::NewDirectory("zelkorin");
    return dir;
}

// Runs a program with the arguments (and extra environment), in the source
// folder, standard output and error caught.
RunResult Execute(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {},
                  const std::string& input = "/dev/null") {
    fs::path outPath = Scratch() / "stdout.txt", errPath = Scratch() / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(MIRVALEN_SOURCE_DIR) != 0)
            _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open(input.c_str(), O_RDONLY);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& e : environment)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    return r;
}

RunResult Zelkorin(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& input = "/dev/null") {
    return Execute(ZELKORIN, args, env, input);
}

bool HaveImageMagick() {
    RunResult r = Execute("convert", {"-version"});
    return r.status == 0 && r.out.find("ImageMagick") != std::string::npos;
}

// What ImageMagick reads from a file: top-down RGB bytes.
std::string ImageMagickRgb(const std::string& file) {
    RunResult r = Execute("convert", {file, "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

uint32_t Long(const std::string& s, std::size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
int Short(const std::string& s, std::size_t at) {
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
}

// A BMP as zelkorin writes it, read by the test itself.
struct Bitmap {
    int width = 0, height = 0, bits = 0;
    uint32_t offBits = 0, coloursUsed = 0;
    std::string rgb;     // top-down RGB
    bool padZero = true; // every padding byte of every row is 0
};

Bitmap ReadOurBmp(const std::string& file) {
    Bitmap b;
    std::string s = ReadAll(file);
    EXPECT_GE(s.size(), 54u);
    if (s.size() < 54)
        return b;
    EXPECT_EQ(s.substr(0, 2), "BM");
    EXPECT_EQ(Long(s, 2), s.size());
    EXPECT_EQ(Long(s, 14), 40u);
    EXPECT_EQ(Short(s, 26), 1);
    EXPECT_EQ(Long(s, 30), 0u); // uncompressed
    b.offBits = Long(s, 10);
    b.width = int(Long(s, 18));
    b.height = int(Long(s, 22));
    b.bits = Short(s, 28);
    b.coloursUsed = Long(s, 46);
    std::size_t pixelBytes = std::size_t(b.width) * (b.bits / 8);
    std::size_t stride = (pixelBytes + 3) / 4 * 4;
    EXPECT_EQ(s.size(), b.offBits + stride * std::size_t(b.height));
    EXPECT_EQ(Long(s, 34), stride * std::size_t(b.height));
    if (s.size() != b.offBits + stride * std::size_t(b.height))
        return b;
    for (int y = 0; y < b.height; ++y) {
        std::size_t row = b.offBits + std::size_t(b.height - 1 - y) * stride;
        for (std::size_t i = pixelBytes; i < stride; ++i)
            b.padZero = b.padZero && s[row + i] == 0;
        for (int x = 0; x < b.width; ++x) {
            if (b.bits == 8) {
                std::size_t entry = 54 + 4 * std::size_t(uint8_t(s[row + std::size_t(x)]));
                b.rgb += s[entry + 2];
                b.rgb += s[entry + 1];
                b.rgb += s[entry];
            } else {
                b.rgb += s[row + 3 * std::size_t(x) + 2];
                b.rgb += s[row + 3 * std::size_t(x) + 1];
                b.rgb += s[row + 3 * std::size_t(x)];
            }
        }
    }
    return b;
}

// The size that the PCX header gives.
void PcxSize(const std::string& file, int& width, int& height) {
    std::string s = ReadAll(std::string(MIRVALEN_SOURCE_DIR) + "/" + file);
    ASSERT_GE(s.size(), 128u);
    width = Short(s, 8) - Short(s, 4) + 1;
    height = Short(s, 10) - Short(s, 6) + 1;
}

// Nothing at the output and no temporary file beside it.
bool NothingLeftAt(const fs::path& output) {
    if (fs::exists(fs::symlink_status(output)))
        return false;
    for (const auto& entry : fs::directory_iterator(output.parent_path()))
        if (entry.path().filename().string().find(output.filename().string()) != std::string::npos)
            return false;
    return true;
}

const char* const kPictures[] = {"ures",   "vurno",  "zilbet", "repulo",
                                 "halasz", "korona", "lanchid"};

class Picture : public ::testing::TestWithParam<const char*> {};

TEST_P(Picture, LoadsAndItsBmpHoldsThePixelsThatImageMagickReads) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    std::string input = std::string("pictures/") + GetParam() + ".pcx";
    fs::path output = Scratch() / (std::string(GetParam()) + ".bmp");
    RunResult r = Zelkorin({input, output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(output.string() + ".partial"));

    Bitmap b = ReadOurBmp(output.string());
    int width = 0, height = 0;
    PcxSize(input, width, height);
    EXPECT_EQ(b.width, width);
    EXPECT_EQ(b.height, height);
    EXPECT_GE(b.width, 320);
    EXPECT_LE(b.width, 400);
    EXPECT_GE(b.height, 240);
    EXPECT_LE(b.height, 300);
    bool titleCard = std::strcmp(GetParam(), "ures") == 0;
    EXPECT_EQ(b.bits, titleCard ? 8 : 24);
    EXPECT_EQ(b.offBits, titleCard ? 54u + 1024u : 54u);
    EXPECT_EQ(b.coloursUsed, titleCard ? 256u : 0u);
    EXPECT_TRUE(b.padZero);

    std::string expected = ImageMagickRgb(input);
    ASSERT_EQ(expected.size(), std::size_t(width) * height * 3);
    EXPECT_TRUE(b.rgb == expected) << "the pixels differ from ImageMagick's";
    // ImageMagick reads our BMP the same way.
    EXPECT_TRUE(ImageMagickRgb(output.string()) == expected);
}

TEST_P(Picture, PngShowsThePictureAsImageMagickDoes) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    std::string input = std::string("pictures/") + GetParam() + ".pcx";
    fs::path output = Scratch() / (std::string(GetParam()) + ".PNG");
    RunResult r = Zelkorin({input, output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    int width = 0, height = 0;
    std::string rgb;
    ASSERT_TRUE(w16::ReadPng(output.string(), width, height, rgb));
    EXPECT_TRUE(rgb == ImageMagickRgb(input));
}

INSTANTIATE_TEST_SUITE_P(Pages, Picture, ::testing::ValuesIn(kPictures));

TEST(Zelkorin, BmpThatItWroteReadsBackToTheSameFile) {
    for (const char* name : {"ures", "halasz"}) {
        SCOPED_TRACE(name);
        fs::path first = Scratch() / "first.bmp", second = Scratch() / "Second.BMP";
        ASSERT_EQ(Zelkorin({std::string("pictures/") + name + ".pcx", first.string()}).status, 0);
        fs::path upper = Scratch() / "KEP.BMP";
        fs::copy_file(first, upper, fs::copy_options::overwrite_existing);
        RunResult r = Zelkorin({upper.string(), second.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(second.string()), ReadAll(first.string()));
    }
}

TEST(Zelkorin, OperationsApplyToTheLoadedRecordInOrder) {
    fs::path plain = Scratch() / "plain.bmp", negative = Scratch() / "negative.bmp";
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", plain.string()}).status, 0);
    RunResult r = Zelkorin({"pictures/vurno.pcx", negative.string(), "negative"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string a = ReadAll(plain.string()), b = ReadAll(negative.string());
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 54u);
    std::size_t inverted = 0;
    for (std::size_t i = 54; i < a.size(); ++i)
        inverted += uint8_t(a[i]) + uint8_t(b[i]) == 255;
    EXPECT_EQ(inverted, a.size() - 54); // 320 * 3 is a multiple of 4: no padding
}

// The same bytes out on one thread as on many, also for a picture large
// enough to be split into bands.
TEST(Zelkorin, ThreadsChangeNoByteOfTheResult) {
    const std::vector<std::string> ops = {"resize=1400,1100,bilinear", "rotate=10,bilinear",
                                          "resize=900,0,keep"};
    fs::path one = Scratch() / "one-thread.bmp", many = Scratch() / "many-threads.bmp";
    std::vector<std::string> args = {"--threads", "1", "pictures/vurno.pcx", one.string()};
    args.insert(args.end(), ops.begin(), ops.end());
    RunResult r = Zelkorin(args);
    ASSERT_EQ(r.status, 0) << r.err;
    args = {"pictures/vurno.pcx", many.string(), "--threads=7"};
    args.insert(args.end(), ops.begin(), ops.end());
    r = Zelkorin(args);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Zelkorin({"pictures/vurno.pcx", (Scratch() / "env.bmp").string(), ops[0], ops[1], ops[2]},
                 {"MIRVALEN_THREADS=3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string a = ReadAll(one.string());
    EXPECT_GT(a.size(), 1u << 20); // every step large enough to be split
    EXPECT_TRUE(a == ReadAll(many.string()));
    EXPECT_TRUE(a == ReadAll((Scratch() / "env.bmp").string()));
}

// The command line shows no window: it loads no library of a display, and
// none of text, which only a screen shows. Built with Highway linked in
// statically, it does not load the shared libhwy either, whose load-time
// measuring of its timer would cost every start.
TEST(Zelkorin, LoadsNoLibraryOfADisplayOrOfText) {
    std::FILE* listing = popen(("ldd " + std::string(ZELKORIN)).c_str(), "r");
    ASSERT_NE(listing, nullptr);
    std::string libraries;
    char line[512];
    while (std::fgets(line, sizeof line, listing) != nullptr)
        libraries += line;
    ASSERT_EQ(pclose(listing), 0) << libraries;
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* unused :
         {"libSDL2", "libX11", "libxcb", "libwayland", "libfreetype", "libfontconfig"})
        EXPECT_EQ(libraries.find(unused), std::string::npos) << unused << " in\n" << libraries;
#ifdef MIRVALEN_STATIC_HIGHWAY
    EXPECT_EQ(libraries.find("libhwy"), std::string::npos) << libraries;
#endif
}

TEST(Zelkorin, HelpNamesTheOptionsTheOperationsAndTheMemorySetting) {
    RunResult r = Zelkorin({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* said :
         {"Usage: zelkorin [OPTION...] INPUT OUTPUT [OPERATION...]", "--into=DIR", "--jobs=N",
          "--format=KIND", "--version", "W16_MEMORY", "256 MB", "contrast=K", "-32768 to 32767"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said;
    EXPECT_EQ(Zelkorin({"-h"}).out, r.out);
}

TEST(Zelkorin, VersionIsTheProjectsVersion) {
    for (const char* option : {"--version", "-V"}) {
        RunResult r = Zelkorin({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("zelkorin (Mirvalen) ") + MIRVALEN_VERSION + "\n");
    }
}

// ------------------------------------------------------------ PNG files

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
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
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
    std::vector<png_bytep> rows;
    for (const std::vector<uint8_t>& row : fixture.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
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

std::string Rgb(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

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

// ------------------------------------------------- kind, standard streams

TEST(Zelkorin, KindComesFromTheBytesAndADisagreeingNameIsWarnedOf) {
    fs::path direct = Scratch() / "direct.bmp";
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", direct.string()}).status, 0);
    fs::path png = Scratch() / "vurno.png";
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", png.string()}).status, 0);
    struct Named {
        fs::path from, as;
        const char* kind;
    };
    for (const Named& n :
         {Named{fs::path(MIRVALEN_SOURCE_DIR) / "pictures/vurno.pcx", Scratch() / "kep.bmp", "PCX"},
          Named{direct, Scratch() / "kep.png", "BMP"}, Named{png, Scratch() / "kep.PCX", "PNG"},
          Named{png, Scratch() / "kep", ""}}) {
        SCOPED_TRACE(n.as.string());
        fs::copy_file(n.from, n.as, fs::copy_options::overwrite_existing);
        fs::path out = Scratch() / "named.bmp";
        RunResult r = Zelkorin({n.as.string(), out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ReadAll(out.string()) == ReadAll(direct.string()));
        if (*n.kind == '\0')
            EXPECT_EQ(r.err, ""); // no extension, nothing to disagree with
        else
            EXPECT_EQ(r.err, "zelkorin: " + n.as.string() + ": warning: read as a " + n.kind +
                                 " file, whatever its " + n.as.extension().string() +
                                 " name says\n");
    }
}

TEST(Zelkorin, DashReadsStandardInputAndWritesStandardOutput) {
    std::string pcx = std::string(MIRVALEN_SOURCE_DIR) + "/pictures/ures.pcx";
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        fs::path file = Scratch() / (std::string("file.") + format);
        ASSERT_EQ(Zelkorin({pcx, file.string(), "negative"}).status, 0);
        // Into standard output, with the kind from --format.
        RunResult out = Zelkorin({pcx, "-", std::string("--format=") + format, "negative"});
        ASSERT_EQ(out.status, 0) << out.err;
        EXPECT_TRUE(out.out == ReadAll(file.string()));
        // From standard input, the kind from its bytes: the picture this
        // command wrote reads back to the same BMP.
        fs::path piped = Scratch() / "piped.bmp", fromFile = Scratch() / "fromfile.bmp";
        ASSERT_EQ(Zelkorin({file.string(), fromFile.string()}).status, 0);
        RunResult in = Zelkorin({"-", piped.string()}, {}, file.string());
        ASSERT_EQ(in.status, 0) << in.err;
        EXPECT_TRUE(ReadAll(piped.string()) == ReadAll(fromFile.string()));
    }
    // A pipe, not a file, on standard input: it cannot be seeked in.
    RunResult r = Execute("/bin/sh", {"-c", "cat pictures/vurno.pcx | '" + std::string(ZELKORIN) +
                                                "' - - -f bmp | '" + ZELKORIN + "' - '" +
                                                (Scratch() / "pipe.png").string() + "'"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::path direct = Scratch() / "direct.png";
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", direct.string()}).status, 0);
    EXPECT_TRUE(ReadAll((Scratch() / "pipe.png").string()) == ReadAll(direct.string()));
}

TEST(Zelkorin, OperationsThatLeaveThePictureAsItWasAreWarnedOf) {
    fs::path plain = Scratch() / "plain.bmp", out = Scratch() / "out.bmp";
    ASSERT_EQ(Zelkorin({"pictures/ures.pcx", plain.string()}).status, 0);
    for (const char* operation : {"median", "convolve=gauss,16,0"}) {
        SCOPED_TRACE(operation);
        RunResult r = Zelkorin({"pictures/ures.pcx", out.string(), operation});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string name = std::string(operation).substr(0, std::string(operation).find('='));
        EXPECT_EQ(r.err, "zelkorin: pictures/ures.pcx: warning: " + name +
                             " leaves an 8-bit colour picture as it was: only gray and 24-bit "
                             "pictures are filtered\n");
        EXPECT_TRUE(ReadAll(out.string()) == ReadAll(plain.string()));
    }
    // A gray picture is filtered, without a word.
    RunResult r = Zelkorin({"pictures/ures.pcx", out.string(), "grayscale", "median"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// ------------------------------------------------------------- failures

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << bytes;
}

std::string Patched(std::string bytes, std::size_t at, std::initializer_list<int> values) {
    for (int v : values)
        bytes[at++] = char(v);
    return bytes;
}

// The hostile and unreadable inputs that the failure table names, each made
// in the scratch folder from the demonstration's pictures.
std::string MakeInput(const std::string& token) {
    const fs::path pictures = fs::path(MIRVALEN_SOURCE_DIR) / "pictures";
    const std::string vurno = ReadAll((pictures / "vurno.pcx").string());
    const std::string ures = ReadAll((pictures / "ures.pcx").string());
    fs::path path = Scratch() / token;
    auto bmp = [&] {
        fs::path base = Scratch() / "base.bmp";
        EXPECT_EQ(Zelkorin({(pictures / "ures.pcx").string(), base.string()}).status, 0);
        return ReadAll(base.string());
    };
    if (token == "truncated.pcx") {
        // A header that claims lines the data does not hold.
        std::string header(128, '\0');
        header[0] = 10, header[1] = 5, header[2] = 1, header[3] = 8;
        header[8] = 9, header[10] = 9, header[65] = 3, header[66] = 10;
        WriteFile(path, header + "abc");
    } else if (token == "v3.pcx") {
        WriteFile(path, Patched(vurno, 1, {3}));
    } else if (token == "planes2.pcx") {
        WriteFile(path, Patched(vurno, 65, {2}));
    } else if (token == "bits4.pcx") {
        WriteFile(path, Patched(Patched(vurno, 3, {1}), 65, {4}));
    } else if (token == "nopalette.pcx") {
        WriteFile(path, Patched(ures, ures.size() - 769, {0}));
    } else if (token == "bits4.bmp") {
        WriteFile(path, Patched(bmp(), 28, {4, 0}));
    } else if (token == "rle.bmp") {
        WriteFile(path, Patched(bmp(), 30, {1}));
    } else if (token == "topdown.bmp") {
        std::string b = bmp();
        uint32_t h = uint32_t(-int32_t(Long(b, 22)));
        WriteFile(path, Patched(b, 22, {int(h & 0xFF), int(h >> 8 & 0xFF), 0xFF, 0xFF}));
    } else if (token == "short.bmp") {
        WriteFile(path, bmp().substr(0, 5000));
    } else if (token == "short.png") {
        fs::path png = Scratch() / "whole.png";
        EXPECT_EQ(Zelkorin({(pictures / "vurno.pcx").string(), png.string()}).status, 0);
        WriteFile(path, ReadAll(png.string()).substr(0, 5000));
    } else if (token == "huge.png") {
        // A header of 9000 x 9000 pixels before a few bytes of data.
        auto chunk = [](const std::string& type, const std::string& data) {
            std::string c = type + data;
            uint32_t crc =
                uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size())));
            uint32_t n = uint32_t(data.size());
            return Rgb({int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + c +
                   Rgb({int(crc >> 24), int(crc >> 16 & 0xFF), int(crc >> 8 & 0xFF),
                        int(crc & 0xFF)});
        };
        std::string ihdr = Rgb({0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28, 8, 2, 0, 0, 0});
        WriteFile(path, Rgb({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) + chunk("IHDR", ihdr) +
                            chunk("IDAT", std::string(20, 'x')) + chunk("IEND", ""));
    } else if (token == "empty.pcx") {
        WriteFile(path, "");
    } else if (token == "fifo.pcx") {
        fs::remove(path);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (token == "folder.pcx") {
        fs::create_directories(path);
    } else if (token.size() > 128) {
        WriteFile(path, vurno);
    } else {
        return token;
    }
    return path.string();
}

// Commands that fail: the exit status, what standard error must say, and
// that no output is left behind.
struct FailureCase {
    const char* name;
    std::vector<std::string> args; // OUTPUT stands for the output path, @NAME for MakeInput
    std::vector<std::string> env;
    int status;
    std::vector<std::string> said;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};
class ZelkorinFails : public ::testing::TestWithParam<FailureCase> {};

const std::string kLoadFailure = "Figyelem!: Hiba a file betöltésénél!: ";
const std::string kLowMemory =
    "Figyelem!: Kevés a szabad memória! Zárjon be néhány alkalmazást, majd próbálja újra.: ";
const std::string kHint = "\nTry 'zelkorin --help'.\n";

TEST_P(ZelkorinFails, WithItsCauseAndNoOutput) {
    const FailureCase& c = GetParam();
    fs::path output = Scratch() / (std::string(c.name) + ".bmp");
    fs::remove(output);
    std::vector<std::string> args;
    std::string input;
    for (std::string a : c.args) {
        if (a == "OUTPUT")
            a = output.string();
        else if (a[0] == '@')
            a = input = MakeInput(a.substr(1));
        args.push_back(a);
    }
    RunResult r = Zelkorin(args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (std::string s : c.said) {
        if (s.compare(0, 6, "INPUT:") == 0)
            s = "zelkorin: " + input + ":" + s.substr(6);
        EXPECT_NE(r.err.find(s), std::string::npos) << "missing: " << s << "\nstderr: " << r.err;
    }
    EXPECT_TRUE(NothingLeftAt(output));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ZelkorinFails,
    ::testing::Values(
        FailureCase{
            "MissingInput",
            {"pictures/nincs.pcx", "OUTPUT"},
            {},
            1,
            {"zelkorin: pictures/nincs.pcx: " + kLoadFailure + "No such file or directory\n"}},
        FailureCase{"FolderAsInput",
                    {"@folder.pcx", "OUTPUT"},
                    {},
                    1,
                    {"INPUT: " + kLoadFailure + "Is a directory\n"}},
        FailureCase{"FifoAsInput",
                    {"@fifo.pcx", "OUTPUT"},
                    {},
                    1,
                    {"INPUT: " + kLoadFailure + "not a regular file\n"}},
        FailureCase{"EmptyInput",
                    {"@empty.pcx", "OUTPUT"},
                    {},
                    1,
                    {"INPUT: " + kLoadFailure + "the file is empty\n"}},
        FailureCase{"TextAsInput",
                    {"pictures/README.md", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "not a PCX, BMP or PNG file\n"}},
        FailureCase{"TruncatedPcx",
                    {"@truncated.pcx", "OUTPUT"},
                    {},
                    1,
                    {"INPUT: " + kLoadFailure +
                     "truncated after 131 bytes, before the last line of the picture\n"}},
        FailureCase{"PcxVersion3",
                    {"@v3.pcx", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "PCX version 3 files are not read (only version 5)\n"}},
        FailureCase{"PcxOfTwoPlanes",
                    {"@planes2.pcx", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "PCX files of 2 planes are not read (only 1 or 3)\n"}},
        FailureCase{"Pcx4Bit",
                    {"@bits4.pcx", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "4-bit pictures are not read\n"}},
        FailureCase{"PcxWithoutPalette",
                    {"@nopalette.pcx", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "the 256-colour palette at the end of the file is missing\n"}},
        FailureCase{"Bmp4Bit",
                    {"@bits4.bmp", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "4-bit pictures are not read\n"}},
        FailureCase{"CompressedBmp",
                    {"@rle.bmp", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "compressed bitmaps are not read\n"}},
        FailureCase{"TopDownBmp",
                    {"@topdown.bmp", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "top-down bitmaps are not read\n"}},
        FailureCase{"TruncatedBmp",
                    {"@short.bmp", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailure + "truncated after 5000 bytes, before the last row"}},
        FailureCase{"TruncatedPng",
                    {"@short.png", "OUTPUT"},
                    {},
                    1,
                    {"INPUT: " + kLoadFailure + "truncated after 5000 bytes\n"}},
        // Refused from the header, before any memory is taken for it.
        FailureCase{"PngTooShortForItsSize",
                    {"@huge.png", "OUTPUT"},
                    {"W16_FAIL=GlobalAlloc:1"},
                    1,
                    {"INPUT: " + kLoadFailure +
                     "a file of 77 bytes cannot hold the 9000 x 9000 "
                     "pixels its header gives\n"}},
        FailureCase{"LowMemoryWhileLoading",
                    {"pictures/halasz.pcx", "OUTPUT"},
                    {"W16_FAIL=GlobalAlloc:1", "W16_MEMORY=256"},
                    1,
                    {"zelkorin: pictures/halasz.pcx: " + kLowMemory +
                         "the picture does not fit in the 256 MB of emulated global memory; give "
                         "W16_MEMORY more megabytes (up to ",
                     kLoadFailure + "not enough memory\n"}},
        FailureCase{"PaletteFailureShowsABoxAndFails",
                    {"pictures/ures.pcx", "OUTPUT"},
                    {"W16_FAIL=CreatePalette:1"},
                    1,
                    {kLowMemory + "the picture does not fit"}},
        FailureCase{"PictureLargerThanTheMemorySetting",
                    {"pictures/vurno.pcx", "OUTPUT", "resize=2000,2000"},
                    {"W16_MEMORY=8"},
                    1,
                    {kLowMemory + "the picture does not fit in the 8 MB of emulated global "
                                  "memory; give W16_MEMORY more megabytes"}},
        FailureCase{"OutputFolderMissing",
                    {"pictures/vurno.pcx", "/nonexistent/folder/out.bmp"},
                    {},
                    1,
                    {"zelkorin: /nonexistent/folder/out.bmp: cannot be written: No such file or "
                     "directory\n"}}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ZelkorinFails,
    ::testing::Values(
        FailureCase{"UnknownOperation",
                    {"pictures/vurno.pcx", "OUTPUT", "sparkle"},
                    {},
                    2,
                    {"unknown operation: sparkle" + kHint}},
        FailureCase{"ContrastOutOfRange",
                    {"pictures/vurno.pcx", "OUTPUT", "contrast=32768"},
                    {},
                    2,
                    {"contrast=AMOUNT needs one whole number from -32768 to 32767" + kHint}},
        FailureCase{"UnknownLongOption",
                    {"--sparkle", "pictures/vurno.pcx", "OUTPUT"},
                    {},
                    2,
                    {"zelkorin: unknown option --sparkle" + kHint}},
        FailureCase{"UnknownShortOption",
                    {"-x", "pictures/vurno.pcx", "OUTPUT"},
                    {},
                    2,
                    {"zelkorin: unknown option -x" + kHint}},
        FailureCase{"OptionWithoutItsValue",
                    {"pictures/vurno.pcx", "OUTPUT", "--format"},
                    {},
                    2,
                    {"option --format needs a value" + kHint}},
        FailureCase{"FormatOfAnotherKind",
                    {"--format=jpg", "pictures/vurno.pcx", "OUTPUT"},
                    {},
                    2,
                    {"--format needs bmp or png, not 'jpg'" + kHint}},
        FailureCase{"JobsOfNone",
                    {"--jobs=0", "--into", "x", "pictures/vurno.pcx"},
                    {},
                    2,
                    {"--jobs needs a number from 1 to 1024, not '0'" + kHint}},
        FailureCase{"IntoWithAnUnknownOperation",
                    {"--into", "x", "pictures/vurno.pcx", "pictures/ures.pcx", "--", "sparkle"},
                    {},
                    2,
                    {"zelkorin: unknown operation: sparkle" + kHint}},
        FailureCase{"StandardOutputWithoutFormat",
                    {"pictures/vurno.pcx", "-"},
                    {},
                    2,
                    {"writing to standard output needs --format=bmp or --format=png" + kHint}},
        FailureCase{"OutputOfAnotherKind",
                    {"pictures/vurno.pcx", "out.jpg"},
                    {},
                    2,
                    {"OUTPUT must be a .bmp or .png file, or --format must name its kind"}},
        FailureCase{"ThreadsZero",
                    {"--threads", "0", "pictures/vurno.pcx", "OUTPUT"},
                    {},
                    2,
                    {"--threads needs a number from 1 to 1024, not '0'" + kHint}},
        FailureCase{"ThreadsNotANumber",
                    {"pictures/vurno.pcx", "OUTPUT", "--threads=4x"},
                    {},
                    2,
                    {"--threads needs a number from 1 to 1024, not '4x'" + kHint}},
        FailureCase{"ThreadsCountMissing",
                    {"pictures/vurno.pcx", "OUTPUT", "--threads"},
                    {},
                    2,
                    {"option --threads needs a value" + kHint}},
        FailureCase{"ThreadsSettingZero",
                    {"pictures/vurno.pcx", "OUTPUT"},
                    {"MIRVALEN_THREADS=0"},
                    2,
                    {"MIRVALEN_THREADS=0 cannot be used: expected a whole number from 1 to 1024"}},
        FailureCase{"ThreadsSettingNegative",
                    {"pictures/vurno.pcx", "OUTPUT"},
                    {"MIRVALEN_THREADS=-3"},
                    2,
                    {"MIRVALEN_THREADS=-3 cannot be used"}},
        FailureCase{"ThreadsSettingTooMany",
                    {"pictures/vurno.pcx", "OUTPUT"},
                    {"MIRVALEN_THREADS=1025"},
                    2,
                    {"MIRVALEN_THREADS=1025 cannot be used"}},
        FailureCase{"OutputMissing",
                    {"pictures/vurno.pcx"},
                    {},
                    2,
                    {"INPUT and OUTPUT are needed" + kHint}},
        FailureCase{"InputNameLongerThanTheRecordHolds",
                    {"@" + std::string(130, 'a') + ".pcx", "OUTPUT"},
                    {},
                    2,
                    {"longer than 128"}}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST(Zelkorin, DoubleDashEndsTheOptions) {
    fs::path odd = Scratch() / "-kep.pcx", out = Scratch() / "-kep.bmp",
             plain = Scratch() / "p.bmp";
    fs::copy_file(fs::path(MIRVALEN_SOURCE_DIR) / "pictures/vurno.pcx", odd,
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", plain.string(), "negative"}).status, 0);
    RunResult r = Execute("/bin/sh", {"-c", "cd '" + Scratch().string() + "' && exec '" + ZELKORIN +
                                                "' -- -kep.pcx -kep.bmp negative"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadAll(out.string()) == ReadAll(plain.string()));
}

// ------------------------------------------------------------ the output

TEST(Zelkorin, FailedCommandLeavesAnExistingOutputAlone) {
    fs::path output = Scratch() / "kept.bmp";
    std::ofstream(output.string()) << "earlier";
    RunResult r = Zelkorin({"pictures/nincs.pcx", output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(output.string()), "earlier");
}

// Links planted at the output and at the temporary names of earlier
// versions lead nowhere: the file they point at stays as it was, the output
// becomes a file of its own, and no other file is left in the folder.
TEST(Zelkorin, OutputNeverFollowsALinkPlantedBesideIt) {
    for (const char* kind : {".bmp", ".png"}) {
        SCOPED_TRACE(kind);
        fs::path folder = Scratch() / (std::string("links") + kind);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::path victim = Scratch() / (std::string("victim") + kind);
        WriteFile(victim, "not to be touched");
        fs::path output = folder / (std::string("out") + kind);
        for (const std::string& name :
             {output.string(), output.string() + ".partial", output.string() + ".tmp",
              (folder / ("." + output.filename().string())).string(), output.string() + "~"})
            fs::create_symlink(victim, name);
        RunResult r = Zelkorin({"pictures/vurno.pcx", output.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll(victim.string()), "not to be touched");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output)));
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            entries += entry.path() != output;
        EXPECT_EQ(entries, 4u); // the planted links that were not the output
    }
}

TEST(Zelkorin, AWriteThatFailsIsReportedWithTheSystemsReason) {
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        RunResult r = Execute("/bin/sh", {"-c", "exec '" + std::string(ZELKORIN) +
                                                    "' pictures/vurno.pcx - --format=" + format +
                                                    " >/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zelkorin: standard output: cannot be written: No space left on device\n");
    }
}

TEST(Zelkorin, OutputKeepsTheModeOfTheFileItReplaces) {
    fs::path output = Scratch() / "mode.png";
    WriteFile(output, "earlier");
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", output.string()}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A new file gets what the umask leaves of 0666.
    fs::path fresh = Scratch() / "fresh.png";
    fs::remove(fresh);
    RunResult r = Execute("/bin/sh", {"-c", "umask 027 && exec '" + std::string(ZELKORIN) +
                                                "' pictures/vurno.pcx '" + fresh.string() + "'"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A signal that ends the command while it writes takes the temporary file
// with it. The picture is large enough that its writing is seen.
class EndedBy : public ::testing::TestWithParam<int> {};

TEST_P(EndedBy, ASignalWhileWritingLeavesNoFile) {
    fs::path folder = Scratch() / ("signal" + std::to_string(GetParam()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path output = folder / "big.bmp";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(MIRVALEN_SOURCE_DIR) != 0)
            _exit(126);
        int none = open("/dev/null", O_WRONLY);
        dup2(none, 2);
        putenv(const_cast<char*>("W16_MEMORY=2048"));
        execl(ZELKORIN, ZELKORIN, "pictures/vurno.pcx", output.c_str(), "resize=9000,9000",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits for the temporary file to appear (a name in the folder, or a
    // file without one that the command holds open there), then sends the
    // signal.
    bool seen = false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(folder))
            seen = seen || entry.path().filename().string().rfind(".big.bmp.", 0) == 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(fds, ignored)) {
            std::string target = fs::read_symlink(entry.path(), ignored).string();
            seen = seen || (target.rfind(folder.string() + "/", 0) == 0 &&
                            target.find(" (deleted)") != std::string::npos);
        }
        if (!seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, GetParam());
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "no temporary file was seen";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the command ended before the signal";
    EXPECT_EQ(WTERMSIG(status), GetParam());
    std::string left;
    for (const auto& entry : fs::directory_iterator(folder))
        left += " " + entry.path().filename().string();
    EXPECT_EQ(left, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBy, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

// The output costs a few rows: a 243 MB picture is written as BMP and as
// PNG within an address space that holds it once, with the program and
// its libraries, but not twice.
TEST(Zelkorin, LargeOutputStreamsWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
#endif
    for (const char* kind : {".bmp", ".png"}) {
        SCOPED_TRACE(kind);
        fs::path output = Scratch() / (std::string("large") + kind);
        RunResult r =
            Execute("/bin/sh",
                    {"-c", "ulimit -v 420000 && W16_MEMORY=300 exec '" + std::string(ZELKORIN) +
                               "' pictures/vurno.pcx '" + output.string() + "' resize=9000,9000"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string head(24, '\0');
        std::ifstream(output.string(), std::ios::binary).read(head.data(), 24);
        if (kind[1] == 'b')
            EXPECT_EQ(fs::file_size(output), 54u + 9000u * 9000u * 3u);
        else // the width and height in the header, big-endian
            EXPECT_EQ(head.substr(16, 8), Rgb({0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28}));
        fs::remove(output);
    }
    // Beyond what the host gives: a failure with a message, not an abort.
    fs::path output = Scratch() / "refused.bmp";
    RunResult r = Execute("/bin/sh", {"-c", "ulimit -v 150000 && W16_MEMORY=1024 exec '" +
                                                std::string(ZELKORIN) + "' pictures/vurno.pcx '" +
                                                output.string() + "' resize=9000,9000"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(kLowMemory + "the system gives no more memory"), std::string::npos)
        << r.err;
    EXPECT_TRUE(NothingLeftAt(output));
}

// A text chunk that claims two gigabytes in a file of 203 bytes (found by
// fuzzing): it is skipped unread, not allocated for.
TEST(Zelkorin, AChunkClaimingGigabytesTakesNoMemory) {
    // Named before the fork: the scratch folder is this process's to remove.
    const std::string output = (Scratch() / "chunk.bmp").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(MIRVALEN_SOURCE_DIR) != 0)
            _exit(126);
        int none = open("/dev/null", O_WRONLY);
        dup2(none, 2);
        execl(ZELKORIN, ZELKORIN, "fuzz/regressions/png_load/chunk-longer-than-the-file.png",
              output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "kilobytes resident at most";
}

// ------------------------------------------------------------ many files

TEST(Zelkorin, IntoDoesEveryFileAndReportsTheOneThatFails) {
    fs::path folder = Scratch() / "into";
    fs::remove_all(folder);
    fs::path inputs = Scratch() / "inputs";
    fs::create_directories(inputs);
    const fs::path pictures = fs::path(MIRVALEN_SOURCE_DIR) / "pictures";
    fs::copy_file(pictures / "ures.pcx", inputs / "ures.pcx", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", (inputs / "vurno.bmp").string()}).status, 0);
    ASSERT_EQ(Zelkorin({"pictures/halasz.pcx", (inputs / "halasz.png").string()}).status, 0);
    std::string bad = MakeInput("truncated.pcx");

    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(folder);
        RunResult r =
            Zelkorin({"--jobs", jobs, "--into", folder.string(), (inputs / "ures.pcx").string(),
                      bad, (inputs / "vurno.bmp").string(), (inputs / "halasz.png").string(), "--",
                      "negative", "mirror=1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zelkorin: " + bad + ": " + kLoadFailure +
                             "truncated after 131 bytes, before the last line of the picture\n"
                             "zelkorin: 1 of 4 files failed\n");
        // Each good file as the one-file command makes it; the kind is the
        // input's where it can be written, else PNG.
        for (const char* name : {"ures.png", "vurno.bmp", "halasz.png"}) {
            SCOPED_TRACE(name);
            fs::path alone = Scratch() / (std::string("alone-") + name);
            std::string stem = std::string(name).substr(0, std::string(name).find('.'));
            fs::path in = inputs / (stem == "ures"    ? "ures.pcx"
                                    : stem == "vurno" ? "vurno.bmp"
                                                      : "halasz.png");
            ASSERT_EQ(Zelkorin({in.string(), alone.string(), "negative", "mirror=1"}).status, 0);
            EXPECT_TRUE(ReadAll((folder / name).string()) == ReadAll(alone.string()));
        }
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            entries += entry.is_regular_file();
        EXPECT_EQ(entries, 3u);
    }
    // --format names the kind of every output; all done is exit 0.
    fs::remove_all(folder);
    RunResult r = Zelkorin({"--into", folder.string(), "--format=bmp",
                            (inputs / "ures.pcx").string(), (inputs / "halasz.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(folder / "ures.bmp"));
    EXPECT_TRUE(fs::exists(folder / "halasz.bmp"));
    // Two inputs of one output name: the second is refused, the first done.
    fs::remove_all(folder);
    r = Zelkorin({"--into", folder.string(), (inputs / "ures.pcx").string(),
                  (pictures / "ures.pcx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zelkorin: " + (pictures / "ures.pcx").string() + ": " +
                         (folder / "ures.png").string() + " is already the output of " +
                         (inputs / "ures.pcx").string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(folder / "ures.png"));
}

// The count of files done goes to standard error while it is a terminal
// (a pseudo-terminal made by script(1)), and nowhere otherwise.
TEST(Zelkorin, IntoShowsProgressOnlyOnATerminal) {
    if (Execute("script", {"--version"}).status != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    fs::path folder = Scratch() / "progress";
    std::string command = "'" + std::string(ZELKORIN) + "' --into '" + folder.string() +
                          "' pictures/ures.pcx pictures/vurno.pcx -- negative";
    RunResult r = Execute("script", {"-qec", command, "/dev/null"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("zelkorin: 1 of 2 done\r"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zelkorin: 2 of 2 done\r"), std::string::npos) << r.out;
    fs::remove_all(folder);
    r = Execute("/bin/sh", {"-c", command});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace
