/*
 * Makes repeatable random pictures, runs an operation and its plain reference on the same input
 * and compares the results byte by byte. A picture goes to the reference directly, and to the
 * operation as a record with its own memory block, whose rows are then read back into a picture.
 * Size and depth are compared before any byte, because the byte comparison uses one set of offsets
 * for both pictures. The shapes and their seeds are fixed, so a failure comes back with the same
 * bytes on the next run.
 */
#include "tests/ops/differential.h"

#include <sstream>

namespace difftest {

Picture RandomPicture(int32_t width, int32_t height, int32_t bpp, uint32_t seed) {
    Picture p = BlankPicture(width, height, bpp);
    // The xorshift steps below can never leave the state 0, so 1 is added: seed 0 starts from 1.
    // The unsigned product may wrap.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (uint8_t& b : p.bytes) {
        const uint32_t r = next();
        // The two lowest bits choose the kind of byte and the top eight give its value, so the
        // choice does not narrow the values: 0x9C000002 has low bits 2 and gives 156.
        b = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : uint8_t(r >> 24);
    }
    if (bpp == 1) {
        // Drawn after the pixel bytes from the same sequence, so the palette does not change which
        // pixels a seed gives. It has all 256 entries because a pixel byte can be any index.
        p.palette.resize(256);
        for (PALETTEENTRY& e : p.palette) {
            const uint32_t r = next();
            e = PALETTEENTRY{BYTE(r), BYTE(r >> 8), BYTE(r >> 16), 0};
        }
    }
    return p;
}

// The sides must fit in 16 bits. The caller owns the record and frees it with FreeImage.
ImageRecord RecordOf(const Picture& picture) {
    ImageRecord image =
        opstest::NewImage(int16_t(picture.width), int16_t(picture.height),
                          int16_t(picture.bpp == 1 ? 8 : 24), WORD(picture.bpp == 1), 0);
    FARPTR p = GlobalLock(image.bits);
    for (DWORD o = 0; o < picture.bytes.size(); ++o)
        PutPixelByte(p, o, picture.bytes[o]);
    GlobalUnlock(image.bits);
    if (!picture.palette.empty())
        image.palette = opstest::MakePalette([&](int i) { return picture.palette[size_t(i)]; });
    return image;
}

Picture PictureOf(const ImageRecord& image) {
    // Size and depth come from the record as the operation left it, so a turned or resized result
    // is read by its new rows. The palette is not read back and stays empty.
    Picture p = BlankPicture(image.width, image.height, BytesPerPixel(image));
    FARPTR block = GlobalLock(image.bits);
    for (DWORD o = 0; o < p.bytes.size(); ++o)
        p.bytes[o] = GetPixelByte(block, o);
    GlobalUnlock(image.bits);
    return p;
}

const std::vector<Shape>& DifferentialShapes() {
    // A shape's place in the list sets its seed, so inserting one in the middle changes the random
    // pictures of all after it. The shapes marked as pieces pass 65536 bytes: 333 gray pixels take
    // rows of 336 bytes, and 301 of them make 101136.
    static const std::vector<Shape> shapes = {
        {"gray 1x1", 1, 1, 8},
        {"gray 2x2", 2, 2, 8},
        {"gray 5x5", 5, 5, 8},
        {"gray 6x7", 6, 7, 8},
        {"gray 7x6", 7, 6, 8},
        {"gray 8x9", 8, 9, 8},
        {"gray 1x70", 1, 70, 8},
        {"gray 70x1", 70, 1, 8},
        {"gray 67x129", 67, 129, 8},
        {"gray 333x301 (pieces)", 333, 301, 8},
        {"colour 1x1", 1, 1, 24},
        {"colour 2x5", 2, 5, 24},
        {"colour 3x3", 3, 3, 24},
        {"colour 4x4", 4, 4, 24},
        {"colour 5x5", 5, 5, 24},
        {"colour 7x8", 7, 8, 24},
        {"colour 1x130", 1, 130, 24},
        {"colour 130x1", 130, 1, 24},
        {"colour 66x65", 66, 65, 24},
        {"colour 257x131 (pieces)", 257, 131, 24},
        // Rows a multiple of 256 bytes apart, old ones or turned ones: a
        // quarter turn goes through its tiles' buffers.
        {"gray 256x131 (rows 256 bytes apart)", 256, 131, 8},
        {"colour 150x256 (turned rows 768 bytes apart)", 150, 256, 24},
        // Gray rows 256 bytes apart with tiles cut at both edges.
        {"gray 253x70 (rows 256 bytes apart, tiles cut)", 253, 70, 8},
    };
    return shapes;
}

namespace {

// Where two byte runs first differ, for the failure message.
std::string FirstDifference(const Picture& expected, const Picture& actual, bool fillBytes) {
    // The bytes of a row that hold pixels; the rest is fill. A gray row 5 wide has 5 used bytes in
    // a stride of 8, so bytes 5 to 7 are skipped unless fill bytes count.
    const int32_t used = expected.width * expected.bpp;
    for (size_t o = 0; o < expected.bytes.size(); ++o) {
        const int32_t inRow = int32_t(o % size_t(expected.Stride()));
        if (!fillBytes && inRow >= used)
            continue;
        if (expected.bytes[o] != actual.bytes[o]) {
            std::ostringstream s;
            s << "first difference at byte " << o << " (row " << o / size_t(expected.Stride())
              << ", byte " << inRow << " of the row): expected " << int(expected.bytes[o])
              << ", got " << int(actual.bytes[o]);
            return s.str();
        }
    }
    return "";
}

} // namespace

void ExpectSamePicture(const Picture& expected, const Picture& actual, bool fillBytes) {
    // A failed ASSERT returns from this function only, before FirstDifference could index actual
    // beyond its bytes; the caller goes on with the next shape.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.bpp, expected.bpp);
    // An empty text means equal, so on failure the message shows the place and both values instead
    // of dumping the pictures.
    EXPECT_EQ(FirstDifference(expected, actual, fillBytes), "");
}

void DifferentialTest::ExpectSameAsReference(const Operation& operation) {
    // The kernels are compiled for several processor generations and the
    // best one the processor has is chosen: each one it can run is held to
    // the reference in turn.
    opstest::OnEveryProcessorGeneration([&] {
        // Restarts for each processor generation, so all of them get the same pictures and can be
        // compared shape by shape.
        uint32_t seed = 1;
        for (const Shape& shape : DifferentialShapes()) {
            SCOPED_TRACE(shape.name);
            const Picture before =
                RandomPicture(shape.width, shape.height, shape.bits == 8 ? 1 : 3, seed++);
            // The reference works from before, which stays unchanged, while the operation alters a
            // record of its own.
            const Picture expected = operation.reference(before);
            ImageRecord image = RecordOf(before);
            operation.run(image);
            const Picture actual = PictureOf(image);
            opstest::FreeImage(image);
            ExpectSamePicture(expected, actual, operation.fillBytesDefined);
        }
    });
    EXPECT_TRUE(boxes.empty());
}

} // namespace difftest
