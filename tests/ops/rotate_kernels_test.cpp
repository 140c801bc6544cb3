// The free rotation kernels against the plain per-pixel walk, stretch by
// stretch: positions whose 32-bit range test goes each way (stretches that
// end just inside 32 bits and one pixel beyond, at the top and at the
// bottom), inside tests at the picture's edges and the block's first and
// last pixels, on every processor generation. The source block is placed
// against memory that cannot be read, first with its last byte and then
// with its first byte next to it, so a fetch past either end faults.
#include "ops/rotate_kernels.h"
#include "tests/ops/geometry_reference.h"
#include "tests/ops/ops_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A block of n bytes whose neighbouring page, after its end or before its
// start, cannot be read (where the platform can protect pages).
class GuardedBlock {
  public:
    GuardedBlock(size_t n, bool guardAfter) {
#ifndef __EMSCRIPTEN__
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t pages = (n + page - 1) / page;
        size_ = (pages + 2) * page;
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            ADD_FAILURE() << "no memory for the block";
            return;
        }
        map_ = static_cast<uint8_t*>(m);
        mprotect(map_, page, PROT_NONE);
        mprotect(map_ + (pages + 1) * page, page, PROT_NONE);
        bytes_ = guardAfter ? map_ + (pages + 1) * page - n : map_ + page;
#else
        (void)guardAfter;
        plain_.resize(n);
        bytes_ = plain_.data();
#endif
    }
    ~GuardedBlock() {
#ifndef __EMSCRIPTEN__
        if (map_ != nullptr)
            munmap(map_, size_);
#endif
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* bytes() const {
        return bytes_;
    }

  private:
    uint8_t* bytes_ = nullptr;
#ifndef __EMSCRIPTEN__
    uint8_t* map_ = nullptr;
    size_t size_ = 0;
#else
    std::vector<uint8_t> plain_;
#endif
};

struct StretchCase {
    const char* name;
    int32_t width, height, bytesPerPixel;
    bool bilinear;
    int64_t X, Y, stepX, stepY; // before the centre is added
    uint32_t count;
};

// The plain walk, pixel by pixel in 64 bits.
std::vector<uint8_t> PlainStretch(const StretchCase& c, const std::vector<uint8_t>& block,
                                  uint32_t stride) {
    const int64_t hw = (c.width + 1) / 2, hh = (c.height + 1) / 2;
    const size_t b = size_t(c.bytesPerPixel);
    std::vector<uint8_t> out(size_t(c.count) * b, 0);
    for (uint32_t j = 0; j < c.count; ++j) {
        const int64_t X = c.X + int64_t(j) * c.stepX, Y = c.Y + int64_t(j) * c.stepY;
        if (!c.bilinear) {
            const int64_t sx = X / 65536 + hw, sy = Y / 65536 + hh;
            if (sx < 0 || sx >= c.width || sy < 0 || sy >= c.height)
                continue;
            for (size_t k = 0; k < b; ++k)
                out[j * b + k] = block[size_t(sy) * stride + size_t(sx) * b + k];
            continue;
        }
        const int64_t x = X + hw * 65536, y = Y + hh * 65536;
        const int64_t sx = x >> 16, sy = y >> 16;
        if (sx < 0 || sx > c.width - 2 || sy < 0 || sy > c.height - 2)
            continue;
        for (size_t k = 0; k < b; ++k) {
            const size_t at = size_t(sy) * stride + size_t(sx) * b + k;
            out[j * b + k] = uint8_t(opstest::ReferenceBilinear(
                block[at], block[at + b], block[at + stride], block[at + stride + b],
                int32_t(x & 0xFFFF), int32_t(y & 0xFFFF)));
        }
    }
    return out;
}

class RotationKernels : public ::testing::TestWithParam<StretchCase> {};

TEST_P(RotationKernels, GiveThePlainWalksBytes) {
    const StretchCase& c = GetParam();
    const uint32_t rowBytes = uint32_t(c.width * c.bytesPerPixel);
    const uint32_t stride = (rowBytes + 3) / 4 * 4;
    const size_t n = size_t(stride) * size_t(c.height);
    std::vector<uint8_t> block(n);
    std::mt19937 random(53);
    for (uint8_t& v : block)
        v = uint8_t(random());
    const std::vector<uint8_t> expected = PlainStretch(c, block, stride);

    for (bool guardAfter : {true, false}) {
        SCOPED_TRACE(guardAfter ? "unreadable after the block" : "unreadable before the block");
        GuardedBlock source(n, guardAfter);
        if (source.bytes() == nullptr)
            return;
        std::memcpy(source.bytes(), block.data(), n);
        const RotationSource s = {
            source.bytes(),    c.width,           c.height, stride, uint32_t(c.bytesPerPixel),
            (c.width + 1) / 2, (c.height + 1) / 2};
        opstest::OnEveryProcessorGeneration([&] {
            // One byte on either side of the stretch shows a write beyond it.
            std::vector<uint8_t> to(expected.size() + 2, 0xA5);
            if (c.bilinear)
                RotateBilinearStretch(s, to.data() + 1, c.count, c.X, c.Y, c.stepX, c.stepY);
            else
                RotateNearestStretch(s, to.data() + 1, c.count, c.X, c.Y, c.stepX, c.stepY);
            EXPECT_EQ(to.front(), 0xA5);
            EXPECT_EQ(to.back(), 0xA5);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), to.begin() + 1))
                << "bytes differ";
        });
    }
}

constexpr int64_t kTop = int64_t(INT32_MAX);
constexpr int64_t kBottom = int64_t(INT32_MIN);

// Nearest: a picture 70000 wide has its centre at 35000, so positions near
// either end of 32 bits fall inside it. Bilinear adds the centre first: at
// 65534 wide (centre 32767) the sum reaches 2^31 near the middle column.
// The "Fits" stretches end exactly at the 32-bit limit, the "Passes" ones a
// pixel beyond it; the rows step through the picture and out of it.
const StretchCase kStretches[] = {
    {"NearestFitsBelowTheTop", 70000, 3, 3, false, kTop - 100 * 21845, -3 * 65536, 21845, 2000,
     101},
    {"NearestPassesTheTop", 70000, 3, 3, false, kTop - 100 * 21845, -3 * 65536, 21845, 2000, 102},
    {"NearestFitsAboveTheBottom", 70000, 3, 1, false, kBottom + 77 * 30000, 2 * 65536, -30000,
     -3000, 78},
    {"NearestPassesTheBottom", 70000, 3, 1, false, kBottom + 77 * 30000, 2 * 65536, -30000, -3000,
     79},
    {"NearestRowsBeyond32Bits", 70000, 3, 3, false, 1000, kBottom - 7, 70001, -kBottom + 7, 3},
    {"BilinearFitsBelowTheTop", 65534, 3, 3, true, 65535 - 45 * 47000, -3 * 65536, 47000, 4000, 46},
    {"BilinearPassesTheTop", 65534, 3, 3, true, 65535 - 45 * 47000, -3 * 65536, 47000, 4000, 47},
    {"BilinearFitsBelowTheTop8Bit", 65534, 3, 1, true, 65535 - 33 * 12345, -65536, 12345, 1000, 34},
    {"BilinearPassesTheTop8Bit", 65534, 3, 1, true, 65535 - 33 * 12345, -65536, 12345, 1000, 35},
    {"BilinearFitsAboveTheBottom", 65534, 3, 3, true, kBottom - 32767 * 65536, -65536, 65536, 1,
     40},
    {"BilinearPassesTheBottom", 65534, 3, 3, true, kBottom - 32767 * 65536 - 1, -65536, 65536, 1,
     40},
    // Across small pictures without row padding from below their first
    // pixel to beyond their last one: the fetches at both ends of the block.
    {"NearestCornerToCorner", 4, 4, 3, false, -3 * 65536, -3 * 65536, 20000, 20000, 37},
    {"NearestCornerToCorner8Bit", 8, 3, 1, false, -5 * 65536, -3 * 65536, 33000, 13000, 45},
    {"BilinearCornerToCorner", 4, 4, 3, true, -3 * 65536, -3 * 65536, 20000, 20000, 37},
    {"BilinearCornerToCorner8Bit", 8, 3, 1, true, -5 * 65536, -3 * 65536, 33000, 13000, 45},
    {"BilinearTwoByTwo", 2, 2, 3, true, -65536 - 3, -65536 - 3, 1000, 1000, 133},
    {"BilinearOneWide", 1, 5, 3, true, 0, -3 * 65536, 0, 9000, 50},
};

INSTANTIATE_TEST_SUITE_P(Stretches, RotationKernels, ::testing::ValuesIn(kStretches),
                         [](const ::testing::TestParamInfo<StretchCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
