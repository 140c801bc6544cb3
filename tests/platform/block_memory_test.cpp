// The regions under the global blocks: carving, giving back, merging, and
// the large regions that big blocks map.
#include "internal/block_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using w16::BlockRegions;

constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Regions are carved where the system lets them be mapped (not in
// WebAssembly, whose blocks all come from the host allocator).
class MappedRegions : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!w16::kBlockRegionsMapped)
            GTEST_SKIP() << "this system maps no regions";
    }
};

TEST_F(MappedRegions, RangesAreCarvedInOrderFromAnAlignedRegion) {
    BlockRegions regions;
    const std::size_t n = BlockRegions::LengthFor(1000);
    ASSERT_GE(n, 1000u);
    EXPECT_EQ(n % 64, 0u);
    char8_t* a = regions.Carve(1000);
    char8_t* b = regions.Carve(1000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % kLargePage, 0u);
    EXPECT_EQ(b, a + n);
    std::memset(a, 1, 1000);
    std::memset(b, 2, 1000);
    EXPECT_EQ(a[999], 1);
    regions.Return(a, 1000);
    regions.Return(b, 1000);
}

// A freed range serves the next block that fits, merged with free
// neighbours whichever of them went first.
TEST_F(MappedRegions, FreedRangesMergeAndAreUsedAgain) {
    const std::size_t n = BlockRegions::LengthFor(4096);
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first freed first" : "second freed first");
        BlockRegions regions;
        char8_t* a = regions.Carve(4096);
        char8_t* b = regions.Carve(4096);
        char8_t* c = regions.Carve(4096);
        ASSERT_NE(c, nullptr);
        regions.Return(firstGoesFirst ? a : b, 4096);
        regions.Return(firstGoesFirst ? b : a, 4096);
        // Both ranges as one, in front of the rest of the region.
        EXPECT_EQ(regions.Carve(2 * 4096), a);
        // A smaller block takes the front of what is free after c.
        EXPECT_EQ(regions.Carve(2000), c + n);
        regions.Return(a, 2 * 4096);
        // c's range joins the one before it, and the smaller block's range
        // both that one and the rest of the region: the whole region is one
        // range again.
        regions.Return(c, 4096);
        regions.Return(c + n, 2000);
        EXPECT_EQ(regions.Carve(8 * n), a);
        regions.Return(a, 8 * n);
    }
}

TEST_F(MappedRegions, ABlockLargerThanTheRegionGetsARegionOfItsOwn) {
    BlockRegions regions;
    const std::size_t big = std::size_t(48) << 20;
    char8_t* a = regions.Carve(100);
    char8_t* b = regions.Carve(big);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % kLargePage, 0u);
    // Both ends of the big block can be written.
    b[0] = 1;
    b[big - 1] = 2;
    regions.Return(b, big);
    regions.Return(a, 100);
}

TEST(BlockRegions, ImpossibleSizesAreRefused) {
    EXPECT_EQ(BlockRegions::LengthFor(SIZE_MAX), 0u);
    BlockRegions regions;
    EXPECT_EQ(regions.Carve(SIZE_MAX), nullptr);
    EXPECT_EQ(regions.Carve(SIZE_MAX / 2 + 64), nullptr);
}

TEST(BlockBytes, EveryByteCanBeUsedAndTheBytesMove) {
    for (std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(65536 * 3 + 17)}) {
        SCOPED_TRACE(bytes);
        w16::BlockBytes a = w16::BlockBytes::Take(bytes);
        ASSERT_TRUE(a);
        std::memset(a.get(), 0xA5, bytes);
        char8_t* p = a.get();
        w16::BlockBytes b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), p);
        EXPECT_EQ(b.Carved(), w16::kBlockRegionsMapped);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

// The bytes after a block are poisoned, as past the end of the host
// allocator's memory, and so are those of a block that was given back.
TEST(BlockBytesDeathTest, AccessOutsideABlockIsReportedUnderTheSanitizer) {
#ifndef ADDRESS_SANITIZER
    GTEST_SKIP() << "only the address sanitizer sees it";
#else
    w16::BlockBytes a = w16::BlockBytes::Take(100);
    volatile char8_t* p = a.get();
    EXPECT_DEATH(p[100] = 1, "use-after-poison");
    w16::BlockBytes gone = w16::BlockBytes::Take(100);
    volatile char8_t* q = gone.get();
    gone = w16::BlockBytes();
    EXPECT_DEATH(q[0] = 1, "use-after-poison");
#endif
}

} // namespace
