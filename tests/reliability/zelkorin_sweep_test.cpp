// Every allocation, lock and palette creation of a zelkorin command fails in
// turn, until none is left to fail.
//
// How many calls of each kind the load and each operation make is measured
// here first, by loading the same file and applying the same operations in
// this test program, as zelkorin does. The run whose n-th call fails must
// then show, after the trace line of that very call:
// - in the load: the low-memory box and then "Hiba a file betöltésénél!";
//   but a failure inside the palette import (an 8-bit file's second
//   allocation and lock, and its palette creation) shows the low-memory box
//   alone, for the import gives no failure back to the reader;
// - in an operation: the low-memory box alone;
// - in writing the output (the one lock of the pixel block that reads its
//   rows): no box;
// and it must end with exit status 1, leaving no output file. The first n
// that finds no call to fail must be the one after the last measured call,
// and that run must succeed.
#include "tests/reliability/failure_sweep.h"

#include "image/loader.h"
#include "tools/operations.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using reliability::Box;
using reliability::Boxes;

namespace {

constexpr std::size_t kKinds = std::size(reliability::kMemoryCalls);
using Counts = std::array<unsigned, kKinds>;

Counts CallsSinceReset() {
    Counts c{};
    for (std::size_t k = 0; k < kKinds; ++k)
        c[k] = w16::CallCount(reliability::kMemoryCalls[k].call);
    return c;
}

struct Stages {
    Counts load{};
    Counts operations{};
    bool eightBit = false; // the loaded picture got a palette through the import
};

// Loads the file and applies the operations as zelkorin does, counting the
// calls of each kind of the load and of all operations together.
Stages MeasureStages(const std::string& input, const std::vector<std::string>& operations) {
    Stages s;
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest&) { return int16_t(IDOK); });
    w16::ResetMessageBoxCount();
    ReleaseImages();
    std::snprintf(sourceImage.filePath, IMAGE_PATH_CHARS, "%s", input.c_str());
    sourceImage.fileKind = fs::path(input).extension() == ".bmp" ? FILE_KIND_BMP : FILE_KIND_PCX;
    w16::ResetFailures();
    EXPECT_TRUE(LoadImageFile(mainWindow, sourceImage, TRUE)) << input;
    s.load = CallsSinceReset();
    s.eightBit = sourceImage.bitsPerPixel == 8;
    sourceImage.ownPalette = 1;
    w16::ResetFailures();
    for (const std::string& op : operations) {
        std::string error;
        EXPECT_TRUE(ApplyOperationArgument(mainWindow, op.c_str(), sourceImage, error)) << error;
    }
    s.operations = CallsSinceReset();
    EXPECT_EQ(w16::MessageBoxCount(), 0u) << "the measuring run showed a box";
    ReleaseImages();
    w16::ResetFailures();
    w16::SetMessageBoxHandler({});
    return s;
}

struct Outcome {
    Boxes boxes;
    int exitCode;
};

// What the failure tables give for the n-th call of kind k.
Outcome Expected(const Stages& s, std::size_t k, unsigned n) {
    const w16::FailCall call = reliability::kMemoryCalls[k].call;
    if (n <= s.load[k]) {
        const bool inPaletteImport =
            s.eightBit &&
            (call == w16::FailCall::CreatePalette ||
             ((call == w16::FailCall::GlobalAlloc || call == w16::FailCall::GlobalLock) && n == 2));
        if (inPaletteImport)
            return {{Box::OutOfMemory}, 1};
        return {{Box::OutOfMemory, Box::LoadFailure}, 1};
    }
    if (n <= s.load[k] + s.operations[k])
        return {{Box::OutOfMemory}, 1};
    return {{}, 1}; // zelkorin's own lock of the rows it writes
}

unsigned WriterCalls(std::size_t k) {
    return reliability::kMemoryCalls[k].call == w16::FailCall::GlobalLock ? 1 : 0;
}

struct Case {
    const char* name;
    const char* picture; // in pictures/, or a BMP that zelkorin makes from it first
    std::vector<std::string> operations;
    std::vector<std::string> makeBmp; // operations that make the BMP input; empty: the PCX itself
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ZelkorinSweep : public ::testing::TestWithParam<Case> {};

TEST_P(ZelkorinSweep, EveryFailureShowsItsBoxesAndFailsTheCommand) {
    const Case& c = GetParam();
    // A short folder of its own: the record holds 128 characters of path.
    const std::string dir = shelltest::NewDirectory("sweep");
    ASSERT_FALSE(dir.empty());
    std::string input = dir + "/" + c.picture;
    fs::copy_file(fs::path(shelltest::PicturesDir()) / c.picture, input);
    if (!c.makeBmp.empty()) {
        std::vector<std::string> argv = {shelltest::ZelkorinPath(), input, dir + "/input.bmp"};
        argv.insert(argv.end(), c.makeBmp.begin(), c.makeBmp.end());
        ASSERT_EQ(shelltest::RunCommand(argv, nullptr, 60), 0);
        input = dir + "/input.bmp";
    }
    const Stages stages = MeasureStages(input, c.operations);
    const std::string trace = dir + "/trace.jsonl";
    const std::string output = dir + "/output.bmp";

    for (std::size_t k = 0; k < kKinds; ++k) {
        const char* name = reliability::kMemoryCalls[k].name;
        const unsigned calls = stages.load[k] + stages.operations[k] + WriterCalls(k);
        std::printf("sweep: %s: %s %u calls (load %u, operations %u, writing %u)\n", c.name, name,
                    calls, stages.load[k], stages.operations[k], WriterCalls(k));
        for (unsigned n = 1; n <= calls + 1; ++n) {
            SCOPED_TRACE(std::string(name) + ":" + std::to_string(n) + " of " +
                         std::to_string(calls));
            fs::remove(trace);
            fs::remove(output);
            std::vector<std::string> argv = {"/usr/bin/env",
                                             "W16_FAIL=" + std::string(name) + ":" +
                                                 std::to_string(n),
                                             "W16_TRACE=" + trace,
                                             shelltest::ZelkorinPath(),
                                             input,
                                             output};
            argv.insert(argv.end(), c.operations.begin(), c.operations.end());
            std::string said;
            const int code = shelltest::RunCommand(argv, &said, 120);
            const auto lines = reliability::ReadTrace(trace);
            const auto failures = reliability::Failures(lines);

            if (n == calls + 1) {
                // No call is left to fail: the command is done.
                EXPECT_TRUE(failures.empty()) << "a call beyond the measured ones failed";
                EXPECT_EQ(code, 0) << said;
                EXPECT_TRUE(fs::exists(output));
                EXPECT_TRUE(reliability::BoxesFrom(lines).empty()) << said;
                continue;
            }
            ASSERT_EQ(failures.size(), 1u) << "the trace names no failed call\n" << said;
            EXPECT_EQ(failures[0].Text("call"), name);
            EXPECT_EQ(failures[0].Num("ordinal"), long(n));
            const std::size_t at = reliability::FirstFailure(lines);
            EXPECT_TRUE(reliability::BoxesFrom(lines, 0).size() ==
                        reliability::BoxesFrom(lines, at).size())
                << "a box came before the failure";
            const Outcome expected = Expected(stages, k, n);
            const Boxes shown = reliability::BoxesFrom(lines, at);
            EXPECT_EQ(reliability::Describe(shown), reliability::Describe(expected.boxes)) << said;
            EXPECT_EQ(code, expected.exitCode) << said;
            EXPECT_FALSE(fs::exists(output)) << "a failed command left its output";
        }
    }
    fs::remove_all(dir);
}

std::vector<std::string> Ops(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ZelkorinSweep,
    ::testing::Values(
        Case{"LoadOnly24Bit", "repulo.pcx", {}, {}}, Case{"LoadOnly8Bit", "ures.pcx", {}, {}},
        Case{"Negative24Bit", "vurno.pcx", Ops({"negative"}), {}},
        Case{"Negative8BitColour", "ures.pcx", Ops({"negative"}), {}},
        Case{"Grayscale24Bit", "vurno.pcx", Ops({"grayscale"}), {}},
        Case{"Grayscale8BitColour", "ures.pcx", Ops({"grayscale"}), {}},
        Case{"Brightness24Bit", "zilbet.pcx", Ops({"brightness=27"}), {}},
        Case{"Brightness8BitColour", "ures.pcx", Ops({"brightness=27"}), {}},
        Case{
            "BrightnessThenContrast24Bit", "zilbet.pcx", Ops({"brightness=27", "contrast=30"}), {}},
        Case{"Contrast8BitColour", "ures.pcx", Ops({"contrast=30"}), {}},
        Case{"Contrast8BitGray", "zilbet.pcx", Ops({"grayscale", "contrast=30"}), {}},
        Case{"MirrorVertical", "repulo.pcx", Ops({"mirror=1"}), {}},
        Case{"MirrorHorizontal", "repulo.pcx", Ops({"mirror=0"}), {}},
        Case{"QuarterTurnClockwise", "repulo.pcx", Ops({"quarter-turn=3"}), {}},
        Case{"QuarterTurnCounterClockwise", "ures.pcx", Ops({"quarter-turn=5"}), {}},
        Case{"HalfTurn", "repulo.pcx", Ops({"quarter-turn=4"}), {}},
        Case{"RotateNearest", "halasz.pcx", Ops({"rotate=10"}), {}},
        Case{"RotateBilinear", "halasz.pcx", Ops({"rotate=10,bilinear"}), {}},
        Case{"RotateWithQuarterTurnFirst", "halasz.pcx", Ops({"rotate=100,bilinear"}), {}},
        Case{"ResizeNearest", "korona.pcx", Ops({"resize=700,0,keep"}), {}},
        Case{"ResizeBilinear", "korona.pcx", Ops({"resize=700,0,keep,bilinear"}), {}},
        Case{"ResizeBilinear8BitGray",
             "korona.pcx",
             Ops({"grayscale", "resize=500,0,keep,bilinear"}),
             {}},
        Case{"ConvolveGauss", "repulo.pcx", Ops({"convolve=gauss,16,0"}), {}},
        Case{"Median", "repulo.pcx", Ops({"median"}), {}},
        Case{"GrayscaleThenLaplace", "lanchid.pcx", Ops({"grayscale", "convolve=laplace,1,0"}), {}},
        Case{"ConvolveSharpen", "lanchid.pcx", Ops({"convolve=sharpen,1,0"}), {}},
        Case{"GrayscaleThenEmboss", "vurno.pcx", Ops({"grayscale", "convolve=emboss,1,128"}), {}},
        Case{"ConvolveRing", "vurno.pcx", Ops({"convolve=ring,-16,0"}), {}},
        Case{"GrayscaleThenMedian", "repulo.pcx", Ops({"grayscale", "median"}), {}},
        Case{"Bmp24BitInput", "repulo.pcx", Ops({"negative"}), Ops({"mirror=1"})},
        Case{"Bmp8BitInput", "ures.pcx", Ops({"brightness=27"}), Ops({"negative"})},
        Case{"Bmp8BitGrayInput", "repulo.pcx", Ops({"median"}), Ops({"grayscale"})}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
