// The whole zelkorin program on the demonstration's pictures: the BMP and PNG
// files it writes, checked against an independent decoder (ImageMagick); its
// options, help and version.
#include "zelkorin_run.h"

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

using namespace zelkorin_test;

// Bare names: each test adds the folder and the extension for its input and makes its output name
// from the same word.
const char* const kPictures[] = {"ures",   "vurno",  "zilbet", "repulo",
                                 "halasz", "korona", "lanchid"};

// Holds no state of its own; it only carries the picture's name, which GetParam returns.
class Picture : public ::testing::TestWithParam<const char*> {};

// Compares three readings of one picture: the test's own reading of the BMP, ImageMagick's of the
// PCX file and ImageMagick's of the BMP. An error in the test's reader would thus not be mistaken
// for one in the program.
TEST_P(Picture, LoadsAndItsBmpHoldsThePixelsThatImageMagickReads) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    // The relative name works for each user of it: programs are run in the source folder, and
    // PcxSize puts that folder in front itself.
    std::string input = std::string("pictures/") + GetParam() + ".pcx";
    fs::path output = Scratch() / (std::string(GetParam()) + ".bmp");
    RunResult r = Zelkorin({input, output.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // No file with the .partial ending may remain beside the output after a successful run.
    EXPECT_FALSE(fs::exists(output.string() + ".partial"));

    Bitmap b = ReadOurBmp(output.string());
    // Zeros stand if PcxSize gives up early, and the range checks below then fail instead of
    // reading unset values.
    int width = 0, height = 0;
    PcxSize(input, width, height);
    EXPECT_EQ(b.width, width);
    EXPECT_EQ(b.height, height);
    // The size is also held to a plain range, so a misread header that gives the same wrong size
    // on both sides is still noticed.
    EXPECT_GE(b.width, 320);
    EXPECT_LE(b.width, 400);
    EXPECT_GE(b.height, 240);
    EXPECT_LE(b.height, 300);
    bool titleCard = std::strcmp(GetParam(), "ures") == 0;
    EXPECT_EQ(b.bits, titleCard ? 8 : 24);
    // An 8-bit file has 256 colours of four bytes between headers and pixels, 54 + 1024 = 1078. A
    // 24-bit file has no table and its pixels start at 54.
    EXPECT_EQ(b.offBits, titleCard ? 54u + 1024u : 54u);
    EXPECT_EQ(b.coloursUsed, titleCard ? 256u : 0u);
    EXPECT_TRUE(b.padZero);

    std::string expected = ImageMagickRgb(input);
    // Stops the test if ImageMagick gave nothing: an empty result would otherwise equal the empty
    // rgb of a BMP that could not be read. For 320 x 240 the size is 230400.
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

// Runs both Picture tests for each of the seven names, 14 tests in all.
INSTANTIATE_TEST_SUITE_P(Pages, Picture, ::testing::ValuesIn(kPictures));

// One 8-bit and one 24-bit picture go through, so both the colour table and direct pixels must
// survive reading and writing.
TEST(Zelkorin, BmpThatItWroteReadsBackToTheSameFile) {
    for (const char* name : {"ures", "halasz"}) {
        SCOPED_TRACE(name);
        fs::path first = Scratch() / "first.bmp", second = Scratch() / "Second.BMP";
        ASSERT_EQ(Zelkorin({std::string("pictures/") + name + ".pcx", first.string()}).status, 0);
        fs::path upper = Scratch() / "KEP.BMP";
        // The copy gives the input an extension in capitals, as the second output has, so case is
        // tried on both sides.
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
    // Makes sure that there are pixels to compare and that a.size() - 54 below cannot wrap round
    // to a huge number.
    ASSERT_GT(a.size(), 54u);
    std::size_t inverted = 0;
    // Starts after the headers, which are not inverted. A byte and its negative add up to 255,
    // such as 200 and 55; a padding byte, 0 in both files, would not count.
    for (std::size_t i = 54; i < a.size(); ++i)
        inverted += uint8_t(a[i]) + uint8_t(b[i]) == 255;
    EXPECT_EQ(inverted, a.size() - 54); // 320 * 3 is a multiple of 4: no padding
}

// The same bytes out on one thread as on many, also for a picture large
// enough to be split into bands.
TEST(Zelkorin, ThreadsChangeNoByteOfTheResult) {
    // The three steps run one after another, so a difference between threads in an early one would
    // carry into the final file.
    const std::vector<std::string> ops = {"resize=1400,1100,bilinear", "rotate=10,bilinear",
                                          "resize=900,0,keep"};
    fs::path one = Scratch() / "one-thread.bmp", many = Scratch() / "many-threads.bmp";
    // The number of threads is given in three ways over the test: as a separate word here, joined
    // with = after the file names next, and through the environment last.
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
    // ldd also lists what the linked libraries need in turn, so an indirect dependency is caught.
    // A library opened only while the program runs does not appear in this list.
    const std::string libraries = LinkedLibraries(ZELKORIN);
    for (const char* unused :
         {"libSDL2", "libX11", "libxcb", "libwayland", "libfreetype", "libfontconfig"})
        EXPECT_EQ(libraries.find(unused), std::string::npos) << unused << " in\n" << libraries;
#ifdef MIRVALEN_STATIC_HIGHWAY
    EXPECT_EQ(libraries.find("libhwy"), std::string::npos) << libraries;
#endif
}

// Looks for chosen phrases and not the whole text, so the wording around them can change freely.
// The short option must print exactly the same help.
TEST(Zelkorin, HelpNamesTheOptionsTheOperationsAndTheMemorySetting) {
    RunResult r = Zelkorin({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* said : {"Usage: zelkorin [OPTION...] INPUT OUTPUT [OPERATION...]",
                             "--into=DIR", "--jobs=N", "--format=KIND", "--version", "W16_MEMORY",
                             "32767 x 32767", "contrast=K", "-32768 to 32767"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said;
    EXPECT_EQ(Zelkorin({"-h"}).out, r.out);
}

TEST(Zelkorin, VersionIsTheProjectsVersion) {
    for (const char* option : {"--version", "-V"}) {
        RunResult r = Zelkorin({option});
        EXPECT_EQ(r.status, 0);
        // The whole output is compared, line end included, so nothing may be printed before or
        // after the version.
        EXPECT_EQ(r.out, std::string("zelkorin (Mirvalen) ") + MIRVALEN_VERSION + "\n");
    }
}

} // namespace
