// Every page recipe of the demonstration, run through zelkorin on the
// page's picture: the BMP it writes holds exactly the record that the same
// operations give when called as the pages call them. And the ways zelkorin
// refuses: a divisor of 0, a low-memory box, with no output left behind.
#include "image/loader.h"
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/resize.h"
#include "ops/rotate.h"
#include "ops/tonal.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Used only for the calls made inside the test; the zelkorin process does not receive it.
constexpr HWND kOwner = 0x0C0C;

// What a finished run left for the tests to judge: its exit code, or -1 when it did not exit
// normally, and the text it printed.
struct RunResult {
    int exitCode;
    std::string output; // standard output and standard error
};

// Keeps the shell from splitting or expanding the text. The text itself must not contain a single
// quote, which would end the quoting early.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// Runs the program through the shell and waits for it to end. The log is read into the result
// before it is removed; if it cannot be opened, the output is empty.
RunResult RunZelkorin(const std::vector<std::string>& arguments,
                      const std::string& environment = "") {
    // One log per test process: CTest runs the cases side by side.
    const std::string log =
        ::testing::TempDir() + "zelkorin_output-" + std::to_string(getpid()) + ".txt";
    // The environment text stays unquoted so that the shell takes W16_MEMORY=1 as an assignment
    // for this one command; in quotes it would be taken for the program's name.
    std::string command = environment + " " + Quoted(ZELKORIN_PATH);
    for (const std::string& a : arguments)
        command += " " + Quoted(a);
    // The order matters: standard output goes to the log first, then standard error is pointed at
    // the same place. The other way round, error messages would miss the log.
    command += " >" + Quoted(log) + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(in), {})};
    std::remove(log.c_str());
    return r;
}

// A file that cannot be opened gives an empty vector, which the callers' size check then catches.
std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

// Reads a little-endian number of up to four bytes by starting at the highest one: 90 01 gives
// 0x01, then 0x0190 = 400. Reading past the end throws from at() instead of returning a made-up
// value.
uint32_t Le(const std::vector<BYTE>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b.at(at + size_t(i));
    return v;
}

using Direct = std::function<void(ImageRecord&)>;

// One page's work in two forms that must agree: the argument texts for zelkorin, and the calls
// made in this process, in the same order.
struct Recipe {
    // Serves as the test's name and as the output file's name, so it must be unique and made of
    // letters and digits; cases run side by side then write to different files.
    const char* name;
    const char* file;
    std::vector<std::string> operations;
    Direct direct;
};

// Found by the test framework when it prints a parameter; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const Recipe& recipe, std::ostream* os) {
    *os << recipe.name;
}

// Counts the message boxes shown in this process. Boxes in the zelkorin process do not reach this
// handler; that run is judged by its exit code.
class PageRecipe : public ::testing::TestWithParam<Recipe> {
  protected:
    void SetUp() override {
        // The handler keeps a pointer to the fixture, so TearDown has to replace it before the
        // fixture is gone.
        w16::SetMessageBoxHandler([this](const w16::MessageBoxRequest&) {
            ++boxes;
            return int16_t(IDOK);
        });
    }
    void TearDown() override { w16::SetMessageBoxHandler({}); }
    int boxes = 0;
};

// The test runs in pictures/, as the demonstration does.
TEST_P(PageRecipe, ZelkorinWritesTheRecordThePageMakes) {
    const Recipe& recipe = GetParam();
    ImageRecord image{};
    image.fileKind = FILE_KIND_PCX;
    // The bare file name is found because the test runs in the pictures folder; zelkorin gets the
    // same file with its folder in front.
    std::strcpy(image.filePath, recipe.file);
    ASSERT_TRUE(LoadImageFile(kOwner, image, TRUE)) << recipe.file;
    recipe.direct(image);
    // A box would mean that the load or an operation had something to report, and the record could
    // not serve as the reference.
    ASSERT_EQ(boxes, 0);

    const std::string out = ::testing::TempDir() + recipe.name + ".bmp";
    // The input comes first, then the output, then the operations in the order they are to be
    // applied.
    std::vector<std::string> arguments = {std::string(PICTURES_DIR) + "/" + recipe.file, out};
    arguments.insert(arguments.end(), recipe.operations.begin(), recipe.operations.end());
    RunResult run = RunZelkorin(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::vector<BYTE> bmp = ReadFile(out);
    // 54 bytes are the 14-byte file header and the 40-byte info header; the fields read below all
    // lie within them.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The start of the pixels is read from the header, not taken as 54, because a color table can
    // stand in between.
    const uint32_t bitsAt = Le(bmp, 10, 4);
    EXPECT_EQ(int32_t(Le(bmp, 18, 4)), image.width);
    EXPECT_EQ(int32_t(Le(bmp, 22, 4)), image.height);
    EXPECT_EQ(int(Le(bmp, 28, 2)), image.bitsPerPixel);
    const DWORD used = DWORD(image.width * BytesPerPixel(image));
    const DWORD stride = DWORD(RowBytes(int32_t(used)));
    // Covers the whole pixel area, since the comparison below indexes the vector without a range
    // check.
    ASSERT_GE(bmp.size(), bitsAt + size_t(stride) * DWORD(image.height));
    FARPTR p = GlobalLock(image.bits);
    // Row r of the file is compared with row r in memory, with no flipping, and padding is
    // skipped. The first differing byte ends the test, so one wrong row does not produce thousands
    // of messages.
    for (DWORD r = 0; r < DWORD(image.height); ++r)
        for (DWORD i = 0; i < used; ++i)
            ASSERT_EQ(bmp[bitsAt + r * stride + i], GetPixelByte(p, r * stride + i))
                << "row " << r << " byte " << i;
    GlobalUnlock(image.bits);
    GlobalFree(image.bits);
    if (image.palette)
        DeleteObject(image.palette);
    // Reached only when no ASSERT has failed; otherwise the written picture stays in the temporary
    // folder.
    std::remove(out.c_str());
}

// For recipes without operations, where the BMP must hold the picture just as it was loaded.
void None(ImageRecord&) {}

// Each operations list and its lambda must be changed together, for nothing but the comparison
// ties them to each other. The last argument names each test after its recipe.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageRecipe,
    ::testing::Values(Recipe{"Page1", "ures.pcx", {}, None},
                      Recipe{"Page2Negative",
                             "vurno.pcx",
                             {"negative"},
                             [](ImageRecord& i) { Negative(kOwner, i); }},
                      Recipe{"Page2Positive", "vurno.pcx", {}, None},
                      Recipe{"Page2Gray",
                             "vurno.pcx",
                             {"grayscale"},
                             [](ImageRecord& i) { Grayscale(kOwner, i); }},
                      Recipe{"Page3Brightness",
                             "zilbet.pcx",
                             {"brightness=27"},
                             [](ImageRecord& i) { Brightness(kOwner, 27, i); }},
                      Recipe{"Page3Contrast",
                             "zilbet.pcx",
                             {"brightness=27", "contrast=30"},
                             [](ImageRecord& i) {
                                 // Brightness has to come first, as in the list: contrast
                                 // stretches the tones around the middle, so it also stretches the
                                 // shift made before it, and swapping the two gives other bytes.
                                 Brightness(kOwner, 27, i);
                                 Contrast(kOwner, 30, i);
                             }},
                      Recipe{"Page4Vertical",
                             "repulo.pcx",
                             {"mirror=1"},
                             [](ImageRecord& i) { Mirror(kOwner, 1, i); }},
                      Recipe{"Page4Horizontal",
                             "repulo.pcx",
                             {"mirror=0"},
                             [](ImageRecord& i) { Mirror(kOwner, 0, i); }},
                      Recipe{"Page5Nearest",
                             "halasz.pcx",
                             {"rotate=10"},
                             [](ImageRecord& i) { Rotate(kOwner, 10, 0, i); }},
                      Recipe{"Page5Bilinear",
                             "halasz.pcx",
                             {"rotate=10,bilinear"},
                             [](ImageRecord& i) { Rotate(kOwner, 10, 1, i); }},
                      Recipe{"Page6Nearest",
                             "korona.pcx",
                             {"resize=700,0,keep"},
                             [](ImageRecord& i) { Resize(kOwner, 700, 0, 1, 0, i); }},
                      Recipe{"Page6Bilinear",
                             "korona.pcx",
                             {"resize=700,0,keep,bilinear"},
                             [](ImageRecord& i) { Resize(kOwner, 700, 0, 1, 1, i); }},
                      Recipe{"Page7Gauss",
                             "repulo.pcx",
                             {"convolve=gauss,16,0"},
                             [](ImageRecord& i) { Convolve(kOwner, gaussKernel, 16, 0, i); }},
                      Recipe{"Page7Median",
                             "repulo.pcx",
                             {"median"},
                             [](ImageRecord& i) { MedianFilter(kOwner, i); }},
                      Recipe{"Page8Laplace",
                             "lanchid.pcx",
                             {"grayscale", "convolve=laplace,1,0"},
                             [](ImageRecord& i) {
                                 // The filter works on the gray picture, so the conversion comes
                                 // first here and in the argument list.
                                 Grayscale(kOwner, i);
                                 Convolve(kOwner, laplaceKernel, 1, 0, i);
                             }},
                      Recipe{"Page8Sharpen",
                             "lanchid.pcx",
                             {"convolve=sharpen,1,0"},
                             [](ImageRecord& i) { Convolve(kOwner, sharpenKernel, 1, 0, i); }},
                      Recipe{"Page9Emboss",
                             "vurno.pcx",
                             {"grayscale", "convolve=emboss,1,128"},
                             [](ImageRecord& i) {
                                 Grayscale(kOwner, i);
                                 // The values follow the text convolve=emboss,1,128: the divisor
                                 // 1, then the offset 128.
                                 Convolve(kOwner, embossKernel, 1, 128, i);
                             }},
                      Recipe{"Page9Ring",
                             "vurno.pcx",
                             {"convolve=ring,-16,0"},
                             [](ImageRecord& i) { Convolve(kOwner, ringKernel, -16, 0, i); }}),
    [](const ::testing::TestParamInfo<Recipe>& p) { return std::string(p.param.name); });

// The message is looked for in the joined output, so it may come from either stream; the exit code
// and the absent file are checked separately.
TEST(ZelkorinRefusal, DivisorZeroFailsWithAMessageAndNoOutput) {
    const std::string out = ::testing::TempDir() + "divisor_zero.bmp";
    RunResult run =
        RunZelkorin({std::string(PICTURES_DIR) + "/repulo.pcx", out, "convolve=gauss,0,0"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("divisor must not be 0"), std::string::npos) << run.output;
    EXPECT_FALSE(Exists(out));
}

// Even at one byte a pixel the enlarged picture needs 16,000,000 bytes, far beyond the megabyte
// allowed. The limit is set for the child process alone, so this test process keeps its own
// memory.
TEST(ZelkorinRefusal, LowMemoryBoxFailsTheCommandWithNoOutput) {
    const std::string out = ::testing::TempDir() + "low_memory.bmp";
    // One megabyte holds the picture but not a 4000 x 4000 copy of it.
    RunResult run = RunZelkorin(
        {std::string(PICTURES_DIR) + "/repulo.pcx", out, "resize=4000,4000"}, "W16_MEMORY=1");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("not enough memory: "), std::string::npos) << run.output;
    EXPECT_FALSE(Exists(out));
}

// Asking for help counts as success, so the exit code must be 0 though no picture is named. The
// names are looked for as parts of the text, in no fixed order.
TEST(ZelkorinHelp, ListsEveryOperation) {
    RunResult run = RunZelkorin({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* name :
         {"negative", "grayscale", "brightness=A", "contrast=K", "mirror=AXIS", "quarter-turn=TYPE",
          "rotate=ANGLE", "resize=W,H", "convolve=KERNEL", "median"})
        EXPECT_NE(run.output.find(name), std::string::npos) << name;
}

} // namespace
