// zelkorin at the edges of what it holds: pictures larger than a record,
// pictures larger than the program's 8192 selectors address, limits of the
// address space, standard input that is no picture, and an --into output
// that is one of the inputs.
#include "zelkorin_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace zelkorin_test;

const std::string kZelkorin = ZELKORIN;
const std::string kPictures = std::string(MIRVALEN_SOURCE_DIR) + "/pictures/";

// Quotes a word for the shell.
std::string Quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Ran {
    int status;
    std::string said; // standard output and error
};

// Runs a shell command line, without the memory setting the tests may be
// given, to its end.
Ran Shell(const std::string& line) {
    RunResult r = Execute("/bin/sh", {"-c", "unset W16_MEMORY; " + line});
    return Ran{r.status, r.out + r.err};
}

void PutLong(std::string& s, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + std::size_t(i)] = char(v >> (8 * i) & 0xFF);
}

// A 24-bit BMP header claiming width x height, with a few bytes of rows.
std::string BmpClaiming(int64_t width, int64_t height, int bits = 24, uint32_t compression = 0) {
    std::string s(54, '\0');
    s[0] = 'B', s[1] = 'M';
    PutLong(s, 2, 54 + 64);
    PutLong(s, 10, 54);
    PutLong(s, 14, 40);
    PutLong(s, 18, uint32_t(width));
    PutLong(s, 22, uint32_t(height));
    s[26] = 1;
    s[28] = char(bits);
    PutLong(s, 30, compression);
    return s + std::string(64, '\x22');
}

// A three-plane PCX header with the window bounds given, and a few bytes.
std::string PcxBounded(int xMin, int yMin, int xMax, int yMax) {
    std::string s(128, '\0');
    s[0] = 10, s[1] = 5, s[2] = 1, s[3] = 8;
    auto put = [&s](std::size_t at, int v) {
        s[at] = char(v & 0xFF);
        s[at + 1] = char(v >> 8 & 0xFF);
    };
    put(4, xMin), put(6, yMin), put(8, xMax), put(10, yMax);
    s[65] = 3;
    put(66, 0x7FFF);
    return s + std::string(64, '\x11');
}

class ZelkorinLimits : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string In(const std::string& name) const { return (dir / name).string(); }
    const fs::path dir = Scratch() / "limits";
};

// Each refusal gives the size or the field the file holds, never a size cut
// to 16 bits or a depth of 0.
TEST_F(ZelkorinLimits, ARefusedHeaderSaysWhatTheFileHolds) {
    const std::string box = kLoadFailure;
    const std::string tooLarge = " pixels; at most 32767 in each direction are read\n";
    struct Row {
        const char* name;
        std::string bytes, said;
    } rows[] = {
        {"w70000.bmp", BmpClaiming(70000, 2), box + "the picture is 70000 x 2" + tooLarge},
        {"w65537.bmp", BmpClaiming(65537, 1), box + "the picture is 65537 x 1" + tooLarge},
        {"w40000.bmp", BmpClaiming(40000, 1), box + "the picture is 40000 x 1" + tooLarge},
        {"huge.bmp", BmpClaiming(3000000, 2000000),
         box + "the picture is 3000000 x 2000000" + tooLarge},
        {"jpeg.bmp", BmpClaiming(10, 10, 0, 4),
         box + "bitmaps holding a JPEG picture are not read (only uncompressed ones)\n"},
        {"png.bmp", BmpClaiming(10, 10, 0, 5),
         box + "bitmaps holding a PNG picture are not read (only uncompressed ones)\n"},
        {"whole.pcx", PcxBounded(0, 0, 65535, 65535),
         box + "the picture is 65536 x 65536" + tooLarge},
        {"reversed.pcx", PcxBounded(10, 0, 5, 0),
         box + "the header gives the picture no pixels (-4 x 1)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(In(row.name), row.bytes);
        Ran r = Shell(Quoted(kZelkorin) + " " + Quoted(In(row.name)) + " " + Quoted(In("out.bmp")));
        EXPECT_EQ(r.status, 1) << r.said;
        EXPECT_NE(r.said.find(row.said), std::string::npos) << r.said;
        EXPECT_FALSE(fs::exists(In("out.bmp")));
    }
}

// A picture of 7000 x 7000 and one whose old and new blocks together need
// more than the program's 8192 selectors of 64 KB (16383 x 16383 gray,
// rotated: two blocks of 256 MB), with no memory setting.
TEST_F(ZelkorinLimits, LargePicturesNeedNoMemorySetting) {
    for (const char* operations :
         {"resize=7000,7000 rotate=10", "grayscale resize=16383,16383 rotate=10"}) {
        SCOPED_TRACE(operations);
        Ran r = Shell(Quoted(kZelkorin) + " " + Quoted(kPictures + "korona.pcx") + " " +
                      Quoted(In("large.bmp")) + " " + operations + " resize=64,48");
        EXPECT_EQ(r.status, 0) << r.said;
        EXPECT_TRUE(fs::exists(In("large.bmp")));
        fs::remove(In("large.bmp"));
    }
}

// Under any limit of the address space that lets the program and its
// libraries load, from one too small for the pictures to one that holds
// everything, the command ends with 0 or with 1 and a message; never with
// an abort.
TEST_F(ZelkorinLimits, AnAddressSpaceLimitEndsInSuccessOrAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limits";
#endif
#endif
    int succeeded = 0, refused = 0;
    for (int kilobytes : {40000, 60000, 150000, 250000, 300000, 400000, 600000, 1500000}) {
        for (const char* operations : {"resize=9000,9000", "resize=6000,6000 rotate=10,bilinear",
                                       "resize=6000,6000 median"}) {
            SCOPED_TRACE(std::to_string(kilobytes) + " KB, " + operations);
            Ran r = Shell("ulimit -v " + std::to_string(kilobytes) + " && exec " +
                          Quoted(kZelkorin) + " " + Quoted(kPictures + "korona.pcx") + " " +
                          Quoted(In("limited.bmp")) + " " + operations);
            ASSERT_TRUE(r.status == 0 || r.status == 1) << r.said;
            if (r.status == 1) {
                ++refused;
                EXPECT_NE(r.said.find("zelkorin: "), std::string::npos) << r.said;
                EXPECT_EQ(r.said.find("terminate"), std::string::npos) << r.said;
                EXPECT_FALSE(fs::exists(In("limited.bmp")));
            } else {
                ++succeeded;
            }
            fs::remove(In("limited.bmp"));
        }
    }
    // The limits reach from too small to enough.
    EXPECT_GT(refused, 0);
    EXPECT_GT(succeeded, 0);
}

// Standard input that is no picture is refused from its first bytes, at
// once and whatever follows; one longer than the memory can load is
// refused when it passes that length, not after it has been read whole.
TEST_F(ZelkorinLimits, StandardInputIsLookedAtBeforeItIsRead) {
    Ran zero = Shell(Quoted(kZelkorin) + " - " + Quoted(In("out.bmp")) + " < /dev/zero");
    EXPECT_EQ(zero.status, 1) << zero.said;
    EXPECT_NE(zero.said.find("standard input: cannot be read: not a PCX, BMP, PNG"),
              std::string::npos)
        << zero.said;
    Ran endless = Shell("{ printf BM; cat /dev/zero; } | W16_MEMORY=16 " + Quoted(kZelkorin) +
                        " - " + Quoted(In("out.bmp")));
    EXPECT_EQ(endless.status, 1) << endless.said;
    EXPECT_NE(endless.said.find("it holds more than 16777216 bytes"), std::string::npos)
        << endless.said;
    EXPECT_FALSE(fs::exists(In("out.bmp")));
}

// An --into output that is an input, by its name or through a link, is
// refused before any file is done: the input stays as it was.
TEST_F(ZelkorinLimits, IntoRefusesAnOutputThatIsAnInput) {
    fs::create_directories(In("d"));
    fs::create_directories(In("e"));
    fs::copy_file(kPictures + "korona.pcx", In("e/w.pcx"));
    Ran made = Shell(Quoted(kZelkorin) + " " + Quoted(kPictures + "halasz.pcx") + " " +
                     Quoted(In("d/w.png")));
    ASSERT_EQ(made.status, 0) << made.said;
    fs::create_symlink(In("d/w.png"), In("e/link.png"));
    const std::string original = ReadAll(In("d/w.png"));

    struct Row {
        const char* name;
        std::string inputs;
    } rows[] = {
        {"another input's output", Quoted(In("e/w.pcx")) + " " + Quoted(In("d/w.png"))},
        {"its own output", Quoted(In("d/w.png"))},
        {"another name of the same file", Quoted(In("d/../d/w.png"))},
        // e/w.pcx is written to d/w.png, which e/link.png names.
        {"an input through a link", Quoted(In("e/w.pcx")) + " " + Quoted(In("e/link.png"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ran r = Shell(Quoted(kZelkorin) + " --into " + Quoted(In("d")) + " --jobs 1 " + row.inputs +
                      " -- negative");
        EXPECT_EQ(r.status, 1) << r.said;
        EXPECT_NE(r.said.find("is the input"), std::string::npos) << r.said;
        EXPECT_EQ(ReadAll(In("d/w.png")), original);
        fs::remove(In("d/link.png"));
    }
}

} // namespace
