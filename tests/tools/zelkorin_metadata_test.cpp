// The metadata zelkorin carries from input to output (resolution, texts,
// EXIF), --strip, --auto-orient as ImageMagick's option turns a picture,
// --info, --quiet and --verbose.
#include "zelkorin_run.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zelkorin_test;

// What ImageMagick's identify says of a file in its format.
std::string Identify(const std::string& format, const std::string& file) {
    // The value is returned whatever the status, since a gtest ASSERT cannot stand in a function
    // that returns a value. A failed identify is recorded here, and the caller compares whatever
    // output came back.
    RunResult r = Execute("identify", {"-format", format, file});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The dots per inch across that ImageMagick reads from a file, rounded.
long DotsPerInch(const std::string& file) {
    // The number comes first because atof stops at the first character that is not part of it; the
    // unit after it decides the scale. A PNG holds whole pixels per metre, so 300 dpi is stored as
    // 11811, which is 118.11 per centimetre; times 2.54 that is 299.9994, and rounding gives back
    // 300.
    const std::string said = Identify("%x %U", file);
    const double x = std::atof(said.c_str());
    return std::lround(said.find("PixelsPerCentimeter") != std::string::npos ? x * 2.54 : x);
}

// Splits the value into four bytes, highest first, with Rgb serving as a plain maker of byte
// strings: 8 becomes 0, 0, 0, 8.
std::string BigEndian(uint32_t v) {
    return Rgb({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}

// An EXIF block, big-endian, of one entry: the orientation.
std::string ExifOfOrientation(int orientation) {
    // The explicit length 4 keeps the zero byte inside the literal, which would otherwise end the
    // string after "MM". The 8 is the offset of the directory, right behind this 8-byte header.
    // Then come the entry count 1, tag 0x0112, type 3 (a 16-bit number), value count 1, the value
    // left-aligned in its four bytes, and 0 for no further directory: 26 bytes in all.
    return std::string("MM\0*", 4) + BigEndian(8) + Rgb({0, 1}) + Rgb({0x01, 0x12, 0, 3}) +
           BigEndian(1) + Rgb({0, orientation, 0, 0}) + BigEndian(0);
}

// The PNG with a chunk put in after its header.
std::string WithChunk(const std::string& png, const std::string& type, const std::string& data) {
    // The checksum of a PNG chunk covers its type and data but not its length, so these two are
    // joined first.
    const std::string body = type + data;
    const uint32_t crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    // The header ends at byte 33: 8 of signature, then 4 of length, 4 of type, 13 of data and 4 of
    // checksum. The length field counts the data alone. A string shorter than 33 bytes makes the
    // second substr throw.
    return png.substr(0, 33) + BigEndian(uint32_t(data.size())) + body + BigEndian(crc) +
           png.substr(33);
}

TEST(ZelkorinMetadata, ResolutionAndCommentGoWhereTheOutputCanHoldThem) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    const fs::path input = Scratch() / "dense.png";
    ASSERT_EQ(Execute("convert", {"pictures/vurno.pcx", "-density", "300", "-units",
                                  "PixelsPerInch", "-set", "comment", "a cat", input.string()})
                  .status,
              0);
    // The order matters: for ".png" the output below is dense.png, the input itself. The JPEG and
    // TIFF rounds must read it before that resize replaces it, and the last --strip then works on
    // the resized picture.
    for (const char* kind : {".jpg", ".tif", ".png"}) {
        SCOPED_TRACE(kind);
        const fs::path output = Scratch() / (std::string("dense") + kind);
        // A resize keeps the resolution.
        RunResult r = Zelkorin({input.string(), output.string(), "resize=50%"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(DotsPerInch(output.string()), 300);
        EXPECT_EQ(Identify("%c", output.string()), "a cat");
        const fs::path stripped = Scratch() / (std::string("stripped") + kind);
        ASSERT_EQ(Zelkorin({"--strip", input.string(), stripped.string()}).status, 0);
        EXPECT_EQ(Identify("%c", stripped.string()), "");
        // Asks just that the 300 is gone, not which number is reported in its place.
        EXPECT_NE(DotsPerInch(stripped.string()), 300);
    }
}

// Each orientation, carried into a JPEG's EXIF block and then undone by
// --auto-orient, gives the pixels ImageMagick's -auto-orient gives.
class AutoOrient : public ::testing::TestWithParam<int> {};

TEST_P(AutoOrient, TurnsThePictureAsImageMagickDoes) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    const int orientation = GetParam();
    // The number in the stem keeps the files of each orientation apart in the scratch folder.
    const std::string stem = "orientation" + std::to_string(orientation);
    const fs::path plain = Scratch() / (stem + "-plain.png"), tagged = Scratch() / (stem + ".png"),
                   jpeg = Scratch() / (stem + ".jpg"), upright = Scratch() / (stem + "-up.png"),
                   reference = Scratch() / (stem + "-reference.png");
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", plain.string()}).status, 0);
    // The file is built by hand from zelkorin's own PNG, so the pixels stay as stored and just the
    // tag differs between cases.
    WriteFile(tagged, WithChunk(ReadAll(plain.string()), "eXIf", ExifOfOrientation(orientation)));
    RunResult r = Zelkorin({tagged.string(), jpeg.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Checked before anything is turned, so that a lost tag is told apart from a wrong turn.
    EXPECT_EQ(Identify("%[EXIF:Orientation]", jpeg.string()), std::to_string(orientation));

    r = Zelkorin({"--auto-orient", jpeg.string(), upright.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The reference starts from the same JPEG, so the loss of its compression is in both pictures
    // and they can be compared exactly.
    ASSERT_EQ(Execute("convert", {jpeg.string(), "-auto-orient", reference.string()}).status, 0);
    // Orientations 5 to 8 swap rows and columns, so 320x240 becomes 240x320; 1 to 4 keep the size.
    const bool sideways = orientation >= 5;
    EXPECT_EQ(Identify("%wx%h", upright.string()), sideways ? "240x320" : "320x240");
    // A plain truth test keeps a failure from printing two strings of 230400 bytes.
    EXPECT_TRUE(ImageMagickRgb(upright.string()) == ImageMagickRgb(reference.string()));
    // The picture is upright now, and its EXIF block says so.
    RunResult info = Zelkorin({"--info", upright.string()});
    EXPECT_NE(info.out.find("(orientation 1)"), std::string::npos) << info.out;
}

// The end of Range is left out, so this runs 1 to 8, the orientations EXIF defines.
INSTANTIATE_TEST_SUITE_P(Orientations, AutoOrient, ::testing::Range(1, 9));

TEST(ZelkorinInfo, SaysTheKindSizeDepthAndMetadataOfEachFile) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (convert) is not installed";
    const fs::path png = Scratch() / "info.png", gray = Scratch() / "info-gray.jpg";
    ASSERT_EQ(Execute("convert", {"pictures/vurno.pcx", "-density", "300", "-units",
                                  "PixelsPerInch", "-set", "comment", "a cat", png.string()})
                  .status,
              0);
    ASSERT_EQ(
        Execute("convert", {"pictures/vurno.pcx", "-colorspace", "Gray", gray.string()}).status, 0);
    const fs::path deep = Scratch() / "info-gray16.tif";
    ASSERT_EQ(Execute("convert",
                      {"pictures/vurno.pcx", "-colorspace", "Gray", "-depth", "16", deep.string()})
                  .status,
              0);
    RunResult r =
        Zelkorin({"--info", png.string(), "pictures/ures.pcx", gray.string(), deep.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(png.string() + ": PNG 320x240 24-bit RGB, 300x300 dpi, comment \"a cat\""),
              std::string::npos)
        << r.out;
    // The line break right after "palette" shows that no resolution or comment is reported for
    // this file.
    EXPECT_NE(r.out.find("pictures/ures.pcx: PCX 320x240 8-bit palette\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(gray.string() + ": JPEG 320x240 8-bit gray"), std::string::npos) << r.out;
    // 16-bit gray is read as gray, not as RGB.
    EXPECT_NE(r.out.find(deep.string() + ": TIFF 320x240 8-bit gray"), std::string::npos) << r.out;
    // A file that cannot be read fails the command, after the others.
    r = Zelkorin({"--info", "pictures/README.md", "pictures/ures.pcx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("pictures/ures.pcx: PCX"), std::string::npos) << r.out;
    // The unreadable file is named first in the command, so the PCX line on standard output proves
    // that the run went on past it.
    EXPECT_NE(r.err.find("zelkorin: pictures/README.md: cannot be loaded: not a PCX"),
              std::string::npos)
        << r.err;
}

TEST(ZelkorinVerbosity, QuietKeepsOnlyErrorsAndVerboseSaysWhatWasDone) {
    const fs::path output = Scratch() / "verbosity.png";
    // ures.pcx is an 8-bit colour picture: median leaves it as it was.
    RunResult plain = Zelkorin({"pictures/ures.pcx", output.string(), "median"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.err.find("warning: median leaves"), std::string::npos) << plain.err;
    // The same command as the plain run, so the missing warning is down to --quiet.
    RunResult quiet = Zelkorin({"--quiet", "pictures/ures.pcx", output.string(), "median"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    RunResult quietFailure = Zelkorin({"-q", "pictures/nincs.pcx", output.string()});
    EXPECT_EQ(quietFailure.status, 1);
    EXPECT_NE(quietFailure.err.find("cannot be loaded"), std::string::npos);
    RunResult verbose = Zelkorin({"--verbose", "pictures/ures.pcx", output.string()});
    EXPECT_EQ(verbose.status, 0);
    // Compares the whole of standard error, so an extra line fails the test as much as a missing
    // one.
    EXPECT_EQ(verbose.err,
              "zelkorin: pictures/ures.pcx: read as PCX by the program's reader: 320 x 240, "
              "8-bit\nzelkorin: " +
                  output.string() + ": written as PNG: 320 x 240\n");
}

} // namespace
