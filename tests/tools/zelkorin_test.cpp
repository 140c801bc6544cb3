// The whole zelkorin program: the pictures it loads and the BMP and PNG
// files it writes, checked against an independent decoder (ImageMagick);
// its refusals, its failures and what they leave behind.
#include "w16/png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    fs::path dir = fs::temp_directory_path() / ("mirvalen-zelkorin-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// Runs a program with the arguments (and extra environment), in the source
// folder, standard output and error caught.
RunResult Execute(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}) {
    fs::path outPath = Scratch() / "stdout.txt", errPath = Scratch() / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(MIRVALEN_SOURCE_DIR) != 0)
            _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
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

RunResult Zelkorin(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return Execute(ZELKORIN, args, env);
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

bool NothingLeftAt(const fs::path& output) {
    return !fs::exists(output) && !fs::exists(output.string() + ".partial");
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
        // The input's kind comes from its extension in any case.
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

// The command line shows no window: it loads no library of a display.
TEST(Zelkorin, LoadsNeitherSdlNorTheXLibraries) {
    std::FILE* listing = popen(("ldd " + std::string(ZELKORIN)).c_str(), "r");
    ASSERT_NE(listing, nullptr);
    std::string libraries;
    char line[512];
    while (std::fgets(line, sizeof line, listing) != nullptr)
        libraries += line;
    ASSERT_EQ(pclose(listing), 0) << libraries;
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* display : {"libSDL2", "libX11", "libxcb", "libwayland"})
        EXPECT_EQ(libraries.find(display), std::string::npos) << display << " in\n" << libraries;
}

TEST(Zelkorin, HelpExplainsTheUsage) {
    RunResult r = Zelkorin({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: zelkorin [--threads N] INPUT OUTPUT [OPERATION ...]"),
              std::string::npos);
    EXPECT_NE(r.out.find(".png"), std::string::npos);
}

// Commands that fail: the exit status, what standard error must say, and
// that no output is left behind.
struct FailureCase {
    const char* name;
    std::vector<std::string> args; // OUTPUT stands for the output path
    std::vector<std::string> env;
    int status;
    std::vector<std::string> said;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};
class ZelkorinFails : public ::testing::TestWithParam<FailureCase> {};

const std::string kLoadFailureLine = "Figyelem!: Hiba a file betöltésénél!";
const std::string kLowMemoryLine =
    "Figyelem!: Kevés a szabad memória! Zárjon be néhány alkalmazást, majd próbálja újra.";

TEST_P(ZelkorinFails, WithAClearMessageAndNoOutput) {
    const FailureCase& c = GetParam();
    fs::path output = Scratch() / (std::string(c.name) + ".bmp");
    fs::remove(output);
    // A short hostile file: a header that claims lines the data does not hold.
    std::string truncated(128, '\0');
    truncated[0] = 10, truncated[1] = 5, truncated[2] = 1, truncated[3] = 8;
    truncated[8] = 9, truncated[10] = 9, truncated[65] = 3, truncated[66] = 10;
    std::ofstream((Scratch() / "truncated.pcx").string(), std::ios::binary) << truncated << "abc";

    std::vector<std::string> args;
    for (std::string a : c.args) {
        if (a == "OUTPUT")
            a = output.string();
        if (a == "TRUNCATED")
            a = (Scratch() / "truncated.pcx").string();
        if (a == "PCXASBMP") {
            a = (Scratch() / "kep.bmp").string();
            fs::copy_file(fs::path(MIRVALEN_SOURCE_DIR) / "pictures/vurno.pcx", a,
                          fs::copy_options::overwrite_existing);
        }
        args.push_back(a);
    }
    RunResult r = Zelkorin(args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& s : c.said)
        EXPECT_NE(r.err.find(s), std::string::npos) << "missing: " << s << "\nstderr: " << r.err;
    EXPECT_TRUE(NothingLeftAt(output));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ZelkorinFails,
    ::testing::Values(
        FailureCase{"MissingInput",
                    {"pictures/nincs.pcx", "OUTPUT"},
                    {},
                    1,
                    {kLoadFailureLine + "\n", "cannot load pictures/nincs.pcx"}},
        FailureCase{"TruncatedInput", {"TRUNCATED", "OUTPUT"}, {}, 1, {kLoadFailureLine}},
        FailureCase{"PcxFileNamedBmp", {"PCXASBMP", "OUTPUT"}, {}, 1, {kLoadFailureLine}},
        FailureCase{"LowMemoryWhileLoading",
                    {"pictures/halasz.pcx", "OUTPUT"},
                    {"W16_FAIL=GlobalAlloc:1"},
                    1,
                    {kLowMemoryLine + "\n" + kLoadFailureLine}},
        FailureCase{"PaletteFailureShowsABoxAndFails",
                    {"pictures/ures.pcx", "OUTPUT"},
                    {"W16_FAIL=CreatePalette:1"},
                    1,
                    {kLowMemoryLine, "showed a message"}},
        FailureCase{
            "UnknownOperation", {"pictures/vurno.pcx", "OUTPUT", "sparkle"}, {}, 2, {"sparkle"}},
        FailureCase{
            "InputOfAnotherKind", {"pictures/README.md", "OUTPUT"}, {}, 2, {".pcx or .bmp"}},
        FailureCase{
            "OutputOfAnotherKind", {"pictures/vurno.pcx", "out.jpg"}, {}, 2, {".bmp or .png"}},
        FailureCase{"OutputMissing", {"pictures/vurno.pcx"}, {}, 2, {"INPUT and OUTPUT"}},
        FailureCase{"ThreadsZero",
                    {"--threads", "0", "pictures/vurno.pcx", "OUTPUT"},
                    {},
                    2,
                    {"--threads needs a whole number from 1 to 1024: 0"}},
        FailureCase{"ThreadsNotANumber",
                    {"pictures/vurno.pcx", "OUTPUT", "--threads=4x"},
                    {},
                    2,
                    {"--threads needs a whole number from 1 to 1024: 4x"}},
        FailureCase{"ThreadsCountMissing",
                    {"pictures/vurno.pcx", "OUTPUT", "--threads"},
                    {},
                    2,
                    {"--threads needs a number"}},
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
        FailureCase{"InputNameLongerThanTheRecordHolds",
                    {"pictures/" + std::string(130, 'a') + ".pcx", "OUTPUT"},
                    {},
                    2,
                    {"longer than 128"}}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST(Zelkorin, FailedCommandLeavesAnExistingOutputAlone) {
    fs::path output = Scratch() / "kept.bmp";
    std::ofstream(output.string()) << "earlier";
    RunResult r = Zelkorin({"pictures/nincs.pcx", output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(output.string()), "earlier");
}

} // namespace
