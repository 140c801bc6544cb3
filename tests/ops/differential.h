// The differential test of the operations: each operation runs on random
// pictures of many shapes, and its bytes must be exactly those of a plain
// reference of its arithmetic (reference.h), written from the operation's
// own rules, byte by byte with plain indices and nothing fast.
//
// To add an operation: write its reference in reference.h as a function from
// Picture to Picture, and give an Operation (the call on the record, the reference,
// and whether its fill bytes are defined) to a table instantiated with
// DifferentialTest; every shape of DifferentialShapes() runs it.
#pragma once

#include "tests/ops/ops_test_support.h"
#include "tests/ops/reference.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace difftest {

// Random bytes, fill bytes too, a quarter of them 0 and a quarter 255 so
// that sums meet their clamps; an 8-bit picture also gets a random palette.
Picture RandomPicture(int32_t width, int32_t height, int32_t bpp, uint32_t seed);

// The record of a picture: 8-bit ones gray (grayPalette set) with the
// picture's palette, in a block of exactly the rows' bytes, so that a byte
// read past them is a far-pointer fault.
ImageRecord RecordOf(const Picture& picture);

// The rows' bytes of the record's block (not a spare byte after them), its
// size and depth.
Picture PictureOf(const ImageRecord& image);

struct Shape {
    std::string name;
    int16_t width;
    int16_t height;
    int16_t bits; // 8 or 24
};

// Widths that leave every padding at both depths (width * bpp mod 4 = 0, 1,
// 2, 3), sides of 1 and of a filter's window, a quarter turn's tile edges,
// rows a multiple of 256 bytes apart (old or turned), and pictures of over
// 64 KB whose rows cross pieces at odd places.
const std::vector<Shape>& DifferentialShapes();

struct Operation {
    std::string name;
    std::function<void(ImageRecord&)> run;
    std::function<Picture(const Picture&)> reference;
    // The operation's result defines the fill bytes of the rows (in place,
    // or a cleared new block); otherwise only the pixels are compared.
    bool fillBytesDefined;

    friend void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }
};

// Demands the expected size, depth and bytes of actual; the fill bytes of
// the rows count only when fillBytes is set.
void ExpectSamePicture(const Picture& expected, const Picture& actual, bool fillBytes);

// Runs the operation and its reference on a random picture of every shape
// and demands the same size, depth and bytes.
class DifferentialTest : public opstest::OpsTest, public ::testing::WithParamInterface<Operation> {
  protected:
    void ExpectSameAsReference(const Operation& operation);
};

} // namespace difftest
