// The tonal operations, mirrors, turns, Convolve and the median filter
// against plain references of their arithmetic, on every shape of the
// differential test and at every edge of their parameters, and on pictures
// split into bands over the cores.
#include "ops/bands.h"
#include "ops/convolve.h"
#include "ops/median.h"
#include "ops/mirror.h"
#include "ops/pixel_kernels.h"
#include "ops/tonal.h"
#include "tests/ops/differential.h"

#include <algorithm>

namespace difftest {
namespace {

using opstest::kWindow;

// The reference for values that select nothing: mirror axis 2 and turn type 6 are expected to
// leave the picture as it was.
Picture Unchanged(const Picture& p) {
    return p;
}

// Turns a parameter into part of a test name. GoogleTest allows no minus sign there, so -27
// becomes "minus27". Taking an int matters for -32768: its negation, 32768, would not fit in
// int16_t.
std::string Signed(int v) {
    return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v);
}

// The one body behind the three suites instantiated below. The parameter is a whole Operation, so
// a new case needs only a new entry in one of the lists.
TEST_P(DifferentialTest, GivesTheReferenceBytes) {
    ExpectSameAsReference(GetParam());
}

// Each entry holds a test name, the call under test, its plain reference and whether the result's
// fill bytes have defined values. Grayscale passes false for the last.
std::vector<Operation> TonalOperations() {
    std::vector<Operation> ops = {
        {"Negative", [](ImageRecord& i) { Negative(kWindow, i); }, NegativeReference, true},
        {"Grayscale", [](ImageRecord& i) { Grayscale(kWindow, i); }, GrayscaleReference, false},
    };
    // Values on both sides of zero, at and past the length of the byte range, and at both ends of
    // int16_t. The lambdas capture the amount by value because they run long after this loop has
    // ended.
    for (int16_t a : {0, 1, -1, 27, -27, 254, -254, 255, -255, 300, -300, 32767, -32768})
        ops.push_back({"Brightness" + Signed(a), [a](ImageRecord& i) { Brightness(kWindow, a, i); },
                       [a](const Picture& p) { return BrightnessReference(p, a); }, true});
    // Besides zero and the int16_t limits, the values step across 128 and from 255 to 256, where
    // an error of one in a comparison or a narrowing to a byte would show.
    for (int16_t a : {0, 30, -1, -100, 127, 128, 129, 200, 255, 256, 32767, -32768})
        ops.push_back({"Contrast" + Signed(a), [a](ImageRecord& i) { Contrast(kWindow, a, i); },
                       [a](const Picture& p) { return ContrastReference(p, a); }, true});
    return ops;
}

// The prefix keeps the three instantiations of the same fixture apart, so names need to be unique
// only within one list.
INSTANTIATE_TEST_SUITE_P(Tonal, DifferentialTest, ::testing::ValuesIn(TonalOperations()),
                         opstest::ByName());

// Contrast weighs the pixels' bytes in lanes rather than by its table: for
// every amount a 16-bit value can hold, every byte value at every place of a
// vector, and on every processor generation, the bytes of the reference.
TEST(ContrastLanes, GiveTheReferenceForEveryAmountAndByte) {
    // Four runs of every byte value, the second shifted by one byte and the
    // third by three, so that each value falls in every lane; four bytes
    // more for the plain loop at the end (the row has no fill bytes).
    Picture levels = BlankPicture(4 * 256 + 4, 1, 1);
    for (size_t i = 0; i < levels.bytes.size(); ++i)
        levels.bytes[i] = uint8_t(i < 256 ? i : i < 512 ? i + 1 : i < 768 ? i + 3 : 255 - i);
    opstest::OnEveryProcessorGeneration([&] {
        for (int32_t amount = -32768; amount <= 32767; ++amount) {
            const Picture expected = ContrastReference(levels, int16_t(amount));
            std::vector<uint8_t> bytes(levels.bytes.begin(), levels.bytes.end());
            int32_t d = int16_t(128 - amount);
            ScaleBytesAboutMiddle(bytes.data(), bytes.size(), 8388608 / (d == 0 ? 1 : d));
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.bytes.begin()))
                << "amount " << amount;
        }
    });
}

// Both half turn types share one reference and must therefore give the same bytes. Only the two
// quarter turns, which swap the picture's sides, leave their fill bytes out of the comparison.
std::vector<Operation> MoveOperations() {
    return {
        {"MirrorUpsideDown", [](ImageRecord& i) { Mirror(kWindow, MIRROR_HORIZONTAL_LINE, i); },
         FlipReference, true},
        {"MirrorLeftRight", [](ImageRecord& i) { Mirror(kWindow, MIRROR_VERTICAL_LINE, i); },
         MirrorLeftRightReference, true},
        {"MirrorOtherAxis", [](ImageRecord& i) { Mirror(kWindow, 2, i); }, Unchanged, true},
        {"HalfTurn", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_HALF, i); }, HalfTurnReference,
         true},
        {"HalfTurnAgain", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_HALF_AGAIN, i); },
         HalfTurnReference, true},
        {"Clockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_CLOCKWISE, i); },
         ClockwiseReference, false},
        {"CounterClockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_COUNTERCLOCKWISE, i); },
         CounterClockwiseReference, false},
        {"OtherTurn", [](ImageRecord& i) { QuarterTurn(kWindow, 6, i); }, Unchanged, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Moves, DifferentialTest, ::testing::ValuesIn(MoveOperations()),
                         opstest::ByName());

// One set of arguments for Convolve. It owns its kernel, so a copy of the case stays usable on its
// own.
struct FilterCase {
    std::string name;
    // Coefficients row by row, five to a row; Convolve is handed only a pointer, so there must be
    // KERNEL_TAPS of them.
    std::vector<int16_t> kernel;
    // Of either sign, down to -32768; no case in the table uses zero.
    int16_t divisor;
    int16_t offset;
};

// Taking the array by reference keeps its length in the type, so a kernel with another number of
// taps does not compile.
std::vector<int16_t> KernelOf(const int16_t (&k)[KERNEL_TAPS]) {
    return std::vector<int16_t>(k, k + KERNEL_TAPS);
}

// A kernel with coefficient c at every tap.
std::vector<int16_t> Flat(int16_t c) {
    return std::vector<int16_t>(KERNEL_TAPS, c);
}

// A kernel whose only coefficient c sits at (row, col).
std::vector<int16_t> Single(int row, int col, int16_t c) {
    std::vector<int16_t> k(KERNEL_TAPS, 0);
    // The index counts along rows first: (0, 4) is index 4 and the last corner, (4, 4), is index
    // 24.
    k[size_t(row * 5 + col)] = c;
    return k;
}

// Flat kernels have 25 equal taps, so Flat(5) sums to 125 and Flat(6) to 150, exactly their
// divisors. Flat(-32768) sums to -819200, which no 16-bit total can hold.
std::vector<Operation> FilterOperations() {
    // The demonstration's five with their divisors and offsets, each kernel
    // with divisors of both signs, powers of two and others, offsets at and
    // past the byte range, kernels whose sums leave 16 bits, and lone taps
    // in corners.
    std::vector<FilterCase> cases = {
        {"Gauss16", KernelOf(gaussKernel), 16, 0},
        {"Laplace1", KernelOf(laplaceKernel), 1, 0},
        {"Sharpen1", KernelOf(sharpenKernel), 1, 0},
        {"Emboss1Offset128", KernelOf(embossKernel), 1, 128},
        {"RingMinus16", KernelOf(ringKernel), -16, 0},
        {"GaussMinus1", KernelOf(gaussKernel), -1, 255},
        {"Gauss3", KernelOf(gaussKernel), 3, 0},
        {"LaplaceMinus7Offset100", KernelOf(laplaceKernel), -7, 100},
        {"Sharpen2OffsetMinus300", KernelOf(sharpenKernel), 2, -300},
        {"Emboss32767Offset32767", KernelOf(embossKernel), 32767, 32767},
        {"EmbossMinus32768OffsetMinus32768", KernelOf(embossKernel), -32768, -32768},
        {"Ring5Offset7", KernelOf(ringKernel), 5, 7},
        {"RingMinus1", KernelOf(ringKernel), -1, 0},
        {"Zeros", Flat(0), 1, 77},
        {"Flat5Divisor125", Flat(5), 125, 0},
        {"Flat6Divisor150", Flat(6), 150, 0},
        {"Flat1000Divisor7", Flat(1000), 7, 0},
        {"FlatMinus32768DivisorMinus32768", Flat(-32768), -32768, 0},
        {"Corner32767", Single(0, 0, 32767), 256, 0},
        {"CornerMinus1Offset255", Single(4, 4, -1), 1, 255},
        {"TopRight2Divisor2", Single(0, 4, 2), 2, 0},
    };
    std::vector<Operation> ops;
    // Both lambdas copy the case, kernel included. The table is destroyed when this function
    // returns, while the operations run later as test parameters, so a captured reference would
    // dangle.
    for (const FilterCase& c : cases)
        ops.push_back(
            {"Convolve" + c.name,
             [c](ImageRecord& i) { Convolve(kWindow, c.kernel.data(), c.divisor, c.offset, i); },
             [c](const Picture& p) {
                 return ConvolveReference(p, c.kernel.data(), c.divisor, c.offset);
             },
             true});
    // The median takes no parameters, so a single entry covers it.
    ops.push_back(
        {"Median", [](ImageRecord& i) { MedianFilter(kWindow, i); }, MedianReference, true});
    return ops;
}

INSTANTIATE_TEST_SUITE_P(Filters, DifferentialTest, ::testing::ValuesIn(FilterOperations()),
                         opstest::ByName());

} // namespace
} // namespace difftest

namespace difftest {
namespace {

// Large results are written past the caches; those stores need aligned
// addresses, so a row is split by the target's alignment. Rows streamed at
// every alignment and length give the bytes of rows stored as usual, on
// every processor generation.
TEST(StreamingRows, GiveTheBytesOfRowsStoredAsUsual) {
    // Five rows of 1024 bytes. The longest run is 1000 bytes, and the median's right neighbour
    // starts 6 bytes into its row, so its reads end at byte 1006, still inside the row.
    std::vector<uint8_t> source(5 * 1024);
    // A fixed start value gives the same bytes on every run, so a failure can be repeated.
    uint32_t state = 7;
    for (uint8_t& b : source) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps.
        b = uint8_t(state >> 24);
    }
    const uint8_t* rows[5];
    for (int i = 0; i < 5; ++i)
        rows[i] = source.data() + 1024 * i;
    FilterTaps taps;
    // Compiled once for all passes; between the two filter calls below only the streaming flag
    // changes, so any difference in the bytes comes from the way they are stored.
    CompileFilterTaps(ringKernel, 3, -16, 0, taps);
    opstest::OnEveryProcessorGeneration([&] {
        // The ten offsets 0, 7, ... 63 leave ten different remainders modulo 16. The lengths
        // include one byte and the values just below, at and above 64, so rows with little or no
        // aligned middle occur too.
        for (size_t align = 0; align < 64; align += 7)
            for (size_t n :
                 {size_t(1), size_t(63), size_t(64), size_t(65), size_t(200), size_t(1000)}) {
                // With an offset of at most 63, at least 65 zero bytes remain behind the row.
                // Whole buffers are compared, so a stray write around the row by one way of
                // storing also shows.
                std::vector<uint8_t> usual(n + 128, 0), streamed(n + 128, 0);
                taps.streaming = false;
                FilterRowBytes(rows, usual.data() + align, n, taps);
                taps.streaming = true;
                FilterRowBytes(rows, streamed.data() + align, n, taps);
                // Streamed bytes are flushed before they are compared; the median and copy checks
                // below keep the same order.
                FlushStreams();
                EXPECT_EQ(usual, streamed)
                    << "filter, alignment " << align << ", " << n << " bytes";
                // The five inputs form the cross around a pixel of three bytes: the row before,
                // then left, centre and right at 0, 3 and 6 in the middle row, then the row after.
                // The last argument selects streaming.
                MedianRowBytes(rows[0], rows[1], rows[1] + 3, rows[1] + 6, rows[2],
                               usual.data() + align, n, false);
                MedianRowBytes(rows[0], rows[1], rows[1] + 3, rows[1] + 6, rows[2],
                               streamed.data() + align, n, true);
                FlushStreams();
                EXPECT_EQ(usual, streamed)
                    << "median, alignment " << align << ", " << n << " bytes";
                // An ordinary copy is the yardstick for StreamBytes. The source starts at the odd
                // offset 5, so it is not aligned conveniently either.
                std::copy(source.begin() + 5, source.begin() + 5 + n, usual.begin() + align);
                StreamBytes(streamed.data() + align, source.data() + 5, n);
                FlushStreams();
                EXPECT_EQ(usual, streamed) << "copy, alignment " << align << ", " << n << " bytes";
            }
    });
}

} // namespace
} // namespace difftest

namespace difftest {
namespace {

class BandedPictures : public opstest::OpsTest {
  protected:
    // Runs even when a failed assertion ends the test early, so a thread count chosen in a test
    // does not carry over to the next one.
    void TearDown() override {
        SetOperationThreads(0);
        opstest::OpsTest::TearDown();
    }
};

// Pictures large enough to be split into bands: each operation that works
// in bands gives the reference bytes on one thread and on several, so no
// band misses, repeats or reads across another's rows.
TEST_F(BandedPictures, GiveTheReferenceBytesOnEveryThreadCount) {
    // The cases that change nothing are left out, and each operation gets only a parameter set or
    // two, as every entry runs on large pictures at every thread count.
    const Operation operations[] = {
        {"Negative", [](ImageRecord& i) { Negative(kWindow, i); }, NegativeReference, true},
        {"Brightness27", [](ImageRecord& i) { Brightness(kWindow, 27, i); },
         [](const Picture& p) { return BrightnessReference(p, 27); }, true},
        {"Contrast30", [](ImageRecord& i) { Contrast(kWindow, 30, i); },
         [](const Picture& p) { return ContrastReference(p, 30); }, true},
        {"Grayscale", [](ImageRecord& i) { Grayscale(kWindow, i); }, GrayscaleReference, false},
        {"MirrorUpsideDown", [](ImageRecord& i) { Mirror(kWindow, MIRROR_HORIZONTAL_LINE, i); },
         FlipReference, true},
        {"MirrorLeftRight", [](ImageRecord& i) { Mirror(kWindow, MIRROR_VERTICAL_LINE, i); },
         MirrorLeftRightReference, true},
        {"HalfTurn", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_HALF, i); }, HalfTurnReference,
         true},
        {"Clockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_CLOCKWISE, i); },
         ClockwiseReference, false},
        {"CounterClockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_COUNTERCLOCKWISE, i); },
         CounterClockwiseReference, false},
        {"ConvolveGauss", [](ImageRecord& i) { Convolve(kWindow, gaussKernel, 16, 0, i); },
         [](const Picture& p) { return ConvolveReference(p, gaussKernel, 16, 0); }, true},
        {"ConvolveRingOffset7", [](ImageRecord& i) { Convolve(kWindow, ringKernel, 5, 7, i); },
         [](const Picture& p) { return ConvolveReference(p, ringKernel, 5, 7); }, true},
        {"Median", [](ImageRecord& i) { MedianFilter(kWindow, i); }, MedianReference, true},
    };
    // Over 2 MB written (the gray result of the colour one too), odd sides,
    // rows across 64 KB pieces.
    const Shape shapes[] = {{"colour 1901x1151", 1901, 1151, 24},
                            {"gray 2111x1037", 2111, 1037, 8}};
    uint32_t seed = 1000;
    // Rows are padded to four bytes: the gray result of the first shape takes 1904 x 1151 =
    // 2191504 bytes and the second shape 2112 x 1037 = 2190144, both just over 2 MB (2097152).
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Picture before =
            RandomPicture(shape.width, shape.height, shape.bits == 8 ? 1 : 3, seed++);
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            // Computed once per operation from the untouched picture; the results of all thread
            // counts are held against it.
            const Picture expected = operation.reference(before);
            // The operations change their record in place, so the first callback builds a fresh
            // one from the same picture for each run.
            opstest::OnEveryThreadCount([&] { return RecordOf(before); }, operation.run,
                                        [&](const ImageRecord& image) {
                                            ExpectSamePicture(expected, PictureOf(image),
                                                              operation.fillBytesDefined);
                                        });
        }
    }
    EXPECT_TRUE(boxes.empty());
}

// Quarter turns into new blocks of 16 MB and more, which are written past
// the caches while the next tile's old rows are asked for ahead, with tiles
// cut at both edges, at every processor generation.
TEST_F(BandedPictures, LargeQuarterTurnsGiveTheReferenceBytes) {
    const Operation operations[] = {
        {"Clockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_CLOCKWISE, i); },
         ClockwiseReference, false},
        {"CounterClockwise", [](ImageRecord& i) { QuarterTurn(kWindow, TURN_COUNTERCLOCKWISE, i); },
         CounterClockwiseReference, false},
    };
    const Shape shapes[] = {{"gray 4099x4097", 4099, 4097, 8},
                            {"colour 2403x2401", 2403, 2401, 24}};
    uint32_t seed = 2000;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Picture before =
            RandomPicture(shape.width, shape.height, shape.bits == 8 ? 1 : 3, seed++);
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            const Picture expected = operation.reference(before);
            opstest::OnEveryProcessorGeneration([&] {
                ImageRecord image = RecordOf(before);
                operation.run(image);
                ExpectSamePicture(expected, PictureOf(image), operation.fillBytesDefined);
                opstest::FreeImage(image);
            });
        }
    }
    EXPECT_TRUE(boxes.empty());
}

} // namespace
} // namespace difftest
