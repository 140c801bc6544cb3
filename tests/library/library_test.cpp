// libzelkorin: each operation's function against the command line's
// argument, the image type's layout, errors with their causes, files, and
// separate pictures worked on from several threads at once.
#include "zelkorin/zelkorin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zelkorin;

// Holds the library's typed functions to the operation strings of the command line: one picture
// goes through both, and the results must agree in shape, palette and bytes. The pictures come
// from seeded generators, so a failure can be repeated. Further tests cover pixel layout, views of
// foreign memory, refused input with its error code and message, files in a scratch folder, and
// several threads at once. The thread count set with set_threads belongs to no picture, so the
// fixture that changes it must put it back.
Image Random(int width, int height, int channels, unsigned seed) {
    Image image = Image::create(width, height, channels).value();
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.size_bytes(); ++i)
        image.data()[i] = std::uint8_t(random());
    return image;
}

Image RandomPalette(int width, int height, unsigned seed) {
    Image image = Random(width, height, 1, seed);
    Palette palette;
    // The palette uses the next seed, since the same one would repeat the number sequence that
    // made the pixels. The braces evaluate left to right, so the red, green and blue draws keep a
    // fixed order.
    std::mt19937 random(seed + 1);
    for (Rgb& c : palette)
        c = Rgb{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
    EXPECT_TRUE(image.set_palette(palette));
    EXPECT_FALSE(image.is_gray());
    return image;
}

// The size checks are ASSERTs because memcmp below reads a.size_bytes() from both pictures. A
// failed ASSERT leaves just this helper; the calling test goes on.
void ExpectSame(const Image& a, const Image& b, const std::string& what) {
    ASSERT_EQ(a.width(), b.width()) << what;
    ASSERT_EQ(a.height(), b.height()) << what;
    ASSERT_EQ(a.channels(), b.channels()) << what;
    EXPECT_EQ(a.is_gray(), b.is_gray()) << what;
    EXPECT_EQ(a.palette(), b.palette()) << what;
    ASSERT_EQ(a.size_bytes(), b.size_bytes()) << what;
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size_bytes()), 0) << what;
}

// Takes the text route through apply_operations with a list of one, so parsing errors come back in
// the Result as well.
Result<Image> Argument(const Image& image, const std::string& argument) {
    const std::vector<std::string> operations{argument};
    return apply_operations(image, operations);
}

// argument and call must describe the same operation with the same values; the comparison test
// relies on nothing else to pair them.
struct Case {
    std::string argument;
    std::function<Result<Image>(const Image&)> call;
};

const std::vector<Case>& Cases() {
    // Built once, on the first call, and then shared by reference. Arguments left out of the text,
    // as in rotate=10, are left out of the call too, so the defaults of both routes are compared.
    // A height of 0 is accepted here along with keep; without keep it is refused, as LibraryErrors
    // shows.
    static const std::vector<Case> cases = {
        {"negative", [](const Image& i) { return negative(i); }},
        {"grayscale", [](const Image& i) { return grayscale(i); }},
        {"brightness=-300", [](const Image& i) { return brightness(i, -300); }},
        {"contrast=100", [](const Image& i) { return contrast(i, 100); }},
        {"contrast=200", [](const Image& i) { return contrast(i, 200); }},
        {"mirror=0", [](const Image& i) { return mirror(i, Axis::upside_down); }},
        {"mirror=1", [](const Image& i) { return mirror(i, Axis::left_right); }},
        {"quarter-turn=2", [](const Image& i) { return quarter_turn(i, Turn::half); }},
        {"quarter-turn=3", [](const Image& i) { return quarter_turn(i, Turn::clockwise); }},
        {"quarter-turn=5", [](const Image& i) { return quarter_turn(i, Turn::counterclockwise); }},
        {"rotate=10", [](const Image& i) { return rotate(i, 10); }},
        {"rotate=-100,bilinear",
         [](const Image& i) { return rotate(i, -100, Sampling::bilinear); }},
        {"resize=50,0,keep,bilinear",
         [](const Image& i) { return resize(i, 50, 0, true, Sampling::bilinear); }},
        {"resize=19,71", [](const Image& i) { return resize(i, 19, 71); }},
        {"convolve=sharpen,1,0", [](const Image& i) { return convolve(i, Kernel::sharpen, 1, 0); }},
        {"convolve=laplace,-3,77",
         [](const Image& i) { return convolve(i, Kernel::laplace, -3, 77); }},
        {"median", [](const Image& i) { return median(i); }},
    };
    return cases;
}

// Three-channel, gray and palette pictures of odd widths, whose rows the
// library pads in its own memory.
TEST(LibraryOperations, EachFunctionGivesTheBytesOfItsCommandLineArgument) {
    // The rows take 37 * 3 = 111, 30 and 33 bytes. None is a multiple of four, so a mistake in
    // handling padded rows can show in each picture.
    const std::vector<std::pair<std::string, Image>> pictures = {
        {"rgb 37x23", Random(37, 23, 3, 1)},
        {"gray 30x41", Random(30, 41, 1, 2)},
        {"palette 33x17", RandomPalette(33, 17, 3)},
    };
    for (const auto& [name, picture] : pictures)
        for (const Case& c : Cases()) {
            Result<Image> typed = c.call(picture);
            Result<Image> argument = Argument(picture, c.argument);
            // Both results are checked before value() is called on them, and a failure prints the
            // library's own message.
            ASSERT_TRUE(typed) << c.argument << ": " << typed.error().message;
            ASSERT_TRUE(argument) << c.argument << ": " << argument.error().message;
            ExpectSame(typed.value(), argument.value(), name + " " + c.argument);
        }
}

TEST(LibraryImage, RowsAreTopDownAndPixelsRedGreenBlue) {
    Image image = Image::create(3, 2, 3).value();
    const std::uint8_t topLeft[3] = {200, 100, 50};
    std::memcpy(image.row(0), topLeft, 3);
    // A quarter turn clockwise, as a person sees it, takes the top left
    // pixel to the top right; a pass through the library's memory keeps
    // every byte where it was.
    Image turned = quarter_turn(image, Turn::clockwise).value();
    ASSERT_EQ(turned.width(), 2);
    // The 3 x 2 picture becomes 2 x 3, so the top right pixel is at x = 1, which is byte 1 * 3 = 3
    // of row 0.
    EXPECT_EQ(std::memcmp(turned.row(0) + 3, topLeft, 3), 0);
    // With an empty list no operation changes the pixels, so a difference here would come from
    // copying into or out of the library's memory.
    ExpectSame(apply_operations(image, {}).value(), image, "no operation");
    Image palette = RandomPalette(5, 3, 9);
    ExpectSame(apply_operations(palette, {}).value(), palette, "no operation on a palette picture");
    // A copy has pixels of its own.
    Image copy = image;
    copy.row(0)[0] = 1;
    EXPECT_EQ(image.row(0)[0], 200);
}

TEST(LibraryImage, ViewsOfOtherMemoryAreTakenAsTheyAre) {
    // Rows 10 bytes apart, of which the picture's are the first 6: what
    // lies beyond them does not reach the result.
    std::vector<std::uint8_t> memory(10 * 4, 0xEE);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            memory[std::size_t(10 * y + x)] = std::uint8_t(16 * y + x);
    // 2 pixels of 3 channels make a row of 6 bytes, while the last field sets the rows 10 bytes
    // apart. The copy closes the gap, hence its stride of 6 below.
    ImageView view{memory.data(), 2, 4, 3, 10};
    Image copy = Image::copy_of(view).value();
    EXPECT_EQ(copy.stride(), 6u);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(copy.row(y), memory.data() + 10 * y, 6), 0);
    // The same pixels with and without gaps must give the same result; an operation that took its
    // neighbours from the filler would differ.
    ExpectSame(median(view).value(), median(copy).value(), "median of a view");
    ExpectSame(rotate(view, 33, Sampling::bilinear).value(),
               rotate(copy, 33, Sampling::bilinear).value(), "rotate of a view");
}

TEST(LibraryErrors, WhatCannotBeUsedIsRefusedWithItsCause) {
    const Image rgb = Random(8, 8, 3, 4);
    const std::uint8_t byte = 0;
    const Palette palette{};
    // The calls are lambdas so that each runs inside the loop, where its Result is checked. Casts
    // such as Axis(2) and Turn(6) compile, so the functions themselves must refuse such values.
    const struct {
        std::function<Result<Image>()> call;
        const char* cause;
    } cases[] = {
        {[&] {
             return negative(ImageView{&byte, 0, 1, 1, 1});
         },
         "1 to 32767 pixels"},
        {[&] {
             // The view claims 40000 pixels but points at a single byte, so the refusal must come
             // before any pixel is read.
             return negative(ImageView{&byte, 40000, 1, 1, 40000});
         },
         "1 to 32767 pixels"},
        {[&] {
             return negative(ImageView{&byte, 1, 1, 2, 2});
         },
         "1 or 3 channels"},
        {[&] {
             return negative(ImageView{nullptr, 1, 1, 1, 1});
         },
         "no pixels"},
        {[&] {
             // 4 pixels of 3 channels need 12 bytes, and the rows are said to be 11 apart.
             return negative(ImageView{&byte, 4, 1, 3, 11});
         },
         "fewer than a row's 12 bytes"},
        {[&] {
             // The final false says that the single channel is not gray, so its values mean
             // nothing without a palette.
             return negative(ImageView{&byte, 1, 1, 1, 1, nullptr, false});
         },
         "needs its palette"},
        {[&] {
             return negative(ImageView{&byte, 1, 1, 3, 3, &palette});
         },
         "takes no palette"},
        {[&] { return brightness(rgb, 32768); }, "brightness=AMOUNT"},
        {[&] { return mirror(rgb, Axis(2)); }, "mirror=AXIS"},
        {[&] { return quarter_turn(rgb, Turn(6)); }, "quarter-turn=TYPE"},
        {[&] { return rotate(rgb, -40000); }, "rotate=ANGLE"},
        {[&] { return resize(rgb, 10, 0); }, "resize: no picture of that size"},
        {[&] { return resize(rgb, 40000, 1); }, "resize=W,H"},
        {[&] { return convolve(rgb, Kernel::gauss, 0, 0); }, "divisor must not be 0"},
        {[&] { return convolve(rgb, Kernel(9), 1, 0); }, "needs a kernel"},
        {[&] { return Argument(rgb, "rotate=ten"); }, "rotate=ANGLE"},
        {[&] { return Argument(rgb, "blur"); }, "unknown operation: blur"},
    };
    for (const auto& c : cases) {
        Result<Image> result = c.call();
        ASSERT_FALSE(result) << c.cause;
        EXPECT_EQ(result.error().code, ErrorCode::invalid_argument) << c.cause;
        // Just a part of the message is compared, so the wording around it may change. Typed calls
        // are expected to name the command-line form, such as brightness=AMOUNT, too.
        EXPECT_NE(result.error().message.find(c.cause), std::string::npos)
            << result.error().message;
    }
    EXPECT_FALSE(set_threads(1025));
    EXPECT_FALSE(Image::create(1, 1, 4));
    EXPECT_FALSE(rgb.view().palette != nullptr);
    Image three = Random(2, 2, 3, 5);
    EXPECT_FALSE(three.set_palette(palette));
}

// A folder of the test's own under TMPDIR, removed afterwards.
struct Scratch {
    std::filesystem::path folder;
    Scratch() {
        // mkdtemp writes the chosen name over the six X characters, so it needs a string that can
        // be modified.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zelkorin-library-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    // This runs even when an ASSERT ends the test early, so a failed run leaves no folder behind.
    ~Scratch() { std::filesystem::remove_all(folder); }
    std::string operator/(const std::string& name) const { return (folder / name).string(); }
};

TEST(LibraryFiles, WrittenPicturesReadBackAndFailuresLeaveNothing) {
    Scratch scratch;
    const Image pictures[] = {Random(13, 7, 3, 6), Random(9, 5, 1, 7), RandomPalette(11, 3, 8)};
    // All three pictures use the same two file names, so later rounds also test writing over an
    // existing file.
    for (const Image& picture : pictures)
        for (const char* kind : {".bmp", ".png"}) {
            const std::string path = scratch / (std::string("picture") + kind);
            ASSERT_TRUE(write(path, picture));
            Result<Image> back = read(path);
            ASSERT_TRUE(back) << back.error().message;
            EXPECT_EQ(std::memcmp(back.value().data(), picture.data(), picture.size_bytes()), 0);
            EXPECT_EQ(back.value().channels(), picture.channels());
        }
    // The good files go first, so that the emptiness check at the end sees what the failing calls
    // leave behind.
    std::filesystem::remove(scratch / "picture.bmp");
    std::filesystem::remove(scratch / "picture.png");

    Result<Image> missing = read(scratch / "missing.pcx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::read_failed);
    EXPECT_EQ(missing.error().message,
              scratch / "missing.pcx" + ": cannot be loaded: No such file or directory");
    // The folder none does not exist, so this is a failure of writing. The .pcx ending below is
    // instead refused as an argument, with a different code.
    Result<void> unwritable = write(scratch / "none/out.png", pictures[0]);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().code, ErrorCode::write_failed);
    EXPECT_EQ(write(scratch / "out.pcx", pictures[0]).error().code, ErrorCode::invalid_argument);
    const std::vector<std::string> typo{"negativ"};
    ASSERT_TRUE(write(scratch / "in.png", pictures[0]));
    // The input exists and is a valid picture, which leaves the misspelt operation as the cause.
    // The output must not have been created by then.
    EXPECT_EQ(process_file(scratch / "in.png", scratch / "out.png", typo).error().code,
              ErrorCode::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.png"));
    std::filesystem::remove(scratch / "in.png");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.folder));
}

// Each thread works its own pictures through a chain, over and over; every
// result is the one a single thread gives. With one thread to an operation
// the copies in and out run beside the other threads' work; with more, the
// operations' bands do them.
class LibraryThreads : public testing::TestWithParam<int> {
  protected:
    void SetUp() override { ASSERT_TRUE(set_threads(GetParam())); }
    // Back to 0 after each test, so that the count chosen here does not carry over into tests that
    // never set one.
    void TearDown() override { ASSERT_TRUE(set_threads(0)); }
};

INSTANTIATE_TEST_SUITE_P(OperationThreads, LibraryThreads, testing::Values(1, 0));

TEST_P(LibraryThreads, SeparatePicturesFromSeveralThreadsGiveTheSingleThreadsBytes) {
    const std::vector<std::string> chain = {"rotate=7,bilinear", "median", "resize=60,0,keep",
                                            "convolve=gauss,16,0", "negative"};
    constexpr int kThreads = 6;
    std::vector<Image> pictures, expected;
    for (int t = 0; t < kThreads; ++t) {
        // Sizes, channels and seeds differ from thread to thread: thread 1 gets 102 x 67 in
        // colour, thread 2 gets 64 x 92 in gray. Pixels that strayed between threads would
        // therefore be noticed.
        pictures.push_back(t % 2 ? Random(101 + t, 67, 3, 10 + t) : Random(64, 90 + t, 1, 20 + t));
        // The expected results are made before any thread starts. From then on both vectors are
        // just read, so the threads can share them without a lock.
        expected.push_back(apply_operations(pictures.back(), chain).value());
    }
    // Each thread writes its own int, so no lock is needed. A vector<bool> would not do, since it
    // may pack several flags into one byte.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Failures are counted here and checked after the joins, which keeps the test macros
            // on the main thread.
            for (int round = 0; round < 20; ++round) {
                Result<Image> made = apply_operations(pictures[std::size_t(t)], chain);
                const Image& want = expected[std::size_t(t)];
                // The order matters: value() needs a successful result, and memcmp needs equal
                // sizes before it reads want.size_bytes() from both.
                if (!made || made.value().size_bytes() != want.size_bytes() ||
                    std::memcmp(made.value().data(), want.data(), want.size_bytes()) != 0)
                    ++mismatches[std::size_t(t)];
            }
        });
    // The joins must come before mismatches is read, and before the vector goes away, as
    // destroying a thread still joinable ends the program.
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}

} // namespace
