// zelkorin's refusals and failures: the hostile and unreadable inputs, the
// command lines that cannot be used, their messages, exit codes, and that no
// output is left behind.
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

// Commands that fail: the exit status, what standard error must say, and
// that no output is left behind.
struct FailureCase {
    // Gives zelkorin inputs and command lines it has to refuse, and checks the exit status, the
    // words on standard error and that no output file is there. Each refusal is a row in one of
    // two tables, and both tables go through the same test body, which fills in the paths that a
    // row only hints at. Rows about inputs, memory and writing expect status 1, rows about the
    // command line and settings status 2. A separate test at the end covers a command that has to
    // succeed, with file names that begin with a dash.
    const char* name;
    std::vector<std::string> args; // OUTPUT stands for the output path, @NAME for MakeInput
    // NAME=value settings for this run alone, such as W16_MEMORY=8.
    std::vector<std::string> env;
    int status;
    // Each has to occur somewhere in standard error, in whatever order. One that begins with
    // INPUT: is completed with the path of the file made for the row, so such a row needs an @NAME
    // argument.
    std::vector<std::string> said;
    // GoogleTest finds this function by the type of its argument and shows a failing case by its
    // name; without it the struct would be printed as raw bytes.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};
// Adds nothing to its base; the name ties the two tables below to the one test body.
class ZelkorinFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ZelkorinFails, WithItsCauseAndNoOutput) {
    const FailureCase& c = GetParam();
    fs::path output = Scratch() / (std::string(c.name) + ".bmp");
    // Removes what an earlier run may have left, so that the check at the end speaks of this run.
    fs::remove(output);
    std::vector<std::string> args;
    std::string input;
    // Works on a copy, since the row itself is const. Only an argument that is OUTPUT as a whole
    // is replaced; a name such as out.gif goes to the program as it stands.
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
        // The prefix is six characters long, and the blank after it stays: with an input at
        // /t/a.pcx, INPUT: x becomes zelkorin: /t/a.pcx: x.
        if (s.compare(0, 6, "INPUT:") == 0)
            s = "zelkorin: " + input + ":" + s.substr(6);
        // A search and not a comparison, so a row may give just a part of the message. A line
        // break at the end of a text pins down where the message stops.
        EXPECT_NE(r.err.find(s), std::string::npos) << "missing: " << s << "\nstderr: " << r.err;
    }
    EXPECT_TRUE(NothingLeftAt(output));
}

// Inputs that cannot be loaded, memory that does not suffice and an output that cannot be written.
// PngTooShortForItsSize carries the same W16_FAIL setting as LowMemoryWhileLoading but expects the
// words about the header, which shows the order of the two checks: 9000 x 9000 is 81,000,000
// pixels against 77 bytes. LowMemoryWhileLoading wants two messages from one run, the low memory
// text and the load failure. The function at the end makes each row's name part of the test's
// name, so names must be unique in a table and made of letters, digits or underscores.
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
                    {kLoadFailure + "not a PCX, BMP, PNG, JPEG, TIFF, WebP or GIF file\n"}},
        FailureCase{"TruncatedPcx",
                    {"@truncated.pcx", "OUTPUT"},
                    {},
                    1,
                    {"INPUT: " + kLoadFailure +
                     "truncated after 131 bytes, before the last line of the picture\n"}},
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

// Command lines and settings that are refused. Limits are tried one step outside: contrast=32768
// against 32767, 0 threads against 1, MIRVALEN_THREADS=1025 against 1024. Options stand before the
// files in some rows and after them in others, with their value after an equals sign or as the
// next argument, so each way of writing them stays covered. The long input name is 130 letters and
// .pcx, 134 characters before any folder is counted, against a limit of 128. A row without kHint
// simply does not check for the hint.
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
                    {"--format=xcf", "pictures/vurno.pcx", "OUTPUT"},
                    {},
                    2,
                    {"--format needs bmp, png, pcx, jpeg, tiff or webp, not 'xcf'" + kHint}},
        FailureCase{"FormatOfAKindOnlyRead",
                    {"--format=gif", "pictures/vurno.pcx", "OUTPUT"},
                    {},
                    2,
                    {"--format=gif: GIF files are read, not written" + kHint}},
        FailureCase{"OutputOfAKindOnlyRead",
                    {"pictures/vurno.pcx", "out.gif"},
                    {},
                    2,
                    {"GIF files are read, not written; name OUTPUT .png"}},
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
        FailureCase{
            "StandardOutputWithoutFormat",
            {"pictures/vurno.pcx", "-"},
            {},
            2,
            {"writing to standard output needs --format=KIND (bmp, png, pcx, jpeg, tiff or webp)" +
             kHint}},
        FailureCase{"OutputOfAnotherKind",
                    {"pictures/vurno.pcx", "out.xcf"},
                    {},
                    2,
                    {"OUTPUT must be a .bmp, .png, .pcx, .jpg, .tif or .webp file, or --format "
                     "must name its kind"}},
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

// The bare -- is what lets -kep.pcx and -kep.bmp count as files here, though they begin like
// options. Comparing the result with the same picture made under plain names shows that the right
// file was read and that negative was still taken as the operation.
TEST(Zelkorin, DoubleDashEndsTheOptions) {
    fs::path odd = Scratch() / "-kep.pcx", out = Scratch() / "-kep.bmp",
             plain = Scratch() / "p.bmp";
    // Overwrites a copy left by an earlier run, where copy_file would otherwise fail.
    fs::copy_file(fs::path(MIRVALEN_SOURCE_DIR) / "pictures/vurno.pcx", odd,
                  fs::copy_options::overwrite_existing);
    // Makes the reference picture. An ASSERT, because without it the comparison at the end would
    // have nothing to hold the result to.
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", plain.string(), "negative"}).status, 0);
    // The names have to begin with the dash as the program receives them, and a full path would
    // begin with a slash; so the shell first goes into the folder. With exec the shell is replaced
    // by zelkorin, and the status is zelkorin's own.
    RunResult r = Execute("/bin/sh", {"-c", "cd '" + Scratch().string() + "' && exec '" + ZELKORIN +
                                                "' -- -kep.pcx -kep.bmp negative"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE, a mismatch is reported as false without the bytes of both
    // pictures being printed.
    EXPECT_TRUE(ReadAll(out.string()) == ReadAll(plain.string()));
}

} // namespace
