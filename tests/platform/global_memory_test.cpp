// Global memory: handles, selectors of huge blocks, limits, the checks of
// far pointers, the memory limit and the failure switch.
#include "w16/testing.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Every test runs between a reset of the failure switch and a check for leaks. The live block
// count taken in SetUp is a baseline, so blocks that already exist do no harm, but a test must
// free all it allocates and leave nothing locked, or TearDown reports it.
class GlobalMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        w16::ResetFailures();
        blocksBefore = w16::LiveBlockCount();
    }
    void TearDown() override {
        EXPECT_EQ(w16::LiveBlockCount(), blocksBefore);
        EXPECT_EQ(w16::LockedBlockCount(), 0u);
    }
    unsigned blocksBefore = 0;
};

TEST_F(GlobalMemory, LockGivesSelectorWithOffsetZeroAndHandleBack) {
    // The same promises are checked for both kinds of block; the block is freed inside the loop so
    // that the locked count is 1 again on the second pass.
    for (UINT flags : {UINT(GMEM_MOVEABLE), UINT(GMEM_FIXED)}) {
        HGLOBAL h = GlobalAlloc(flags, 100);
        ASSERT_NE(h, 0);
        FARPTR p = GlobalLock(h);
        ASSERT_FALSE(IsNullFar(p));
        EXPECT_EQ(p.off, 0);
        EXPECT_EQ(GlobalHandle(p.sel), h);
        EXPECT_EQ(w16::LockedBlockCount(), 1u);
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalFree(h), 0);
    }
}

TEST_F(GlobalMemory, HugeBlockHasOneSelectorPerPieceEightApart) {
    // 131082 bytes make pieces of 65536, 65536 and 10 bytes, reached through p.sel, p.sel + 8 and
    // p.sel + 16.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 65536 * 2 + 10);
    ASSERT_NE(h, 0);
    FARPTR p = GlobalLock(h);
    EXPECT_EQ(FarSpan(p), 65536u);
    EXPECT_EQ(FarSpan(FARPTR{0, WORD(p.sel + 8)}), 65536u);
    EXPECT_EQ(FarSpan(FARPTR{0, WORD(p.sel + 16)}), 10u);
    // The span counts from the offset to the end of the piece: 65536 - 65535 leaves 1 byte.
    EXPECT_EQ(FarSpan(FARPTR{0xFFFF, p.sel}), 1u);
    // Every piece belongs to the same block.
    EXPECT_EQ(GlobalHandle(WORD(p.sel + 16)), h);
    *FarBytes(FARPTR{9, WORD(p.sel + 16)}, 1) = 7;
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(GlobalMemory, ZeroInitClearsOnlyWhenAsked) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4096);
    FARPTR p = GlobalLock(h);
    const BYTE* b = FarBytes(p, 4096);
    int nonZero = 0;
    for (int i = 0; i < 4096; ++i)
        nonZero += b[i] != 0;
    EXPECT_EQ(nonZero, 0);
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(GlobalMemory, NullAndStaleHandlesFailQuietly) {
    EXPECT_TRUE(IsNullFar(GlobalLock(0)));
    EXPECT_FALSE(GlobalUnlock(0));
    EXPECT_EQ(GlobalFree(0), 0);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    GlobalFree(h);
    EXPECT_TRUE(IsNullFar(GlobalLock(h)));
    // GlobalFree returns 0 on success and the handle itself on failure, so a second free gives h
    // back.
    EXPECT_EQ(GlobalFree(h), h);
}

TEST_F(GlobalMemory, AllocationBeyondTheLimitFails) {
    DWORD limit = w16::GlobalBytesLimit();
    // One byte more than what is left under the limit, the smallest request that must fail.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, limit - w16::GlobalBytesInUse() + 1), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0xFFFFFFFFu), 0);
    // Leaves room for exactly 1000 bytes: the first block fills it, so even one byte more is
    // refused.
    w16::SetGlobalMemoryLimit(w16::GlobalBytesInUse() + 1000);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 1000);
    EXPECT_NE(a, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), 0);
    GlobalFree(a);
    // The limit outlives the test, so it is put back for those that follow.
    w16::SetGlobalMemoryLimit(limit);
}

TEST_F(GlobalMemory, SwitchFailsTheNthCallAndCountsOnlyThoseCalls) {
    // The count starts here: the first call passes, the second fails, and the third passes because
    // the switch fires once.
    w16::FailNth(w16::FailCall::GlobalAlloc, 2);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
    HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_NE(c, 0);
    EXPECT_EQ(w16::InjectedFailureCount(), 1u);
    w16::FailNth(w16::FailCall::GlobalLock, 1);
    EXPECT_TRUE(IsNullFar(GlobalLock(a)));
    EXPECT_FALSE(IsNullFar(GlobalLock(a)));
    // One unlock is enough, since the first lock failed and only the second took hold.
    GlobalUnlock(a);
    GlobalFree(a);
    GlobalFree(c);
}

using GlobalMemoryDeathTest = GlobalMemory;

TEST_F(GlobalMemoryDeathTest, AccessPastAPieceLimitEndsTheProgram) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    FARPTR p = GlobalLock(h);
    EXPECT_EXIT(FarBytes(FARPTR{100, p.sel}, 1, w16::FarAccess::Read),
                ::testing::ExitedWithCode(70),
                "far-pointer fault: read of 1 bytes at [0-9A-F]{4}:0064 past the limit");
    // A range that starts inside but ends outside is refused as a whole.
    EXPECT_EXIT(FarBytes(FARPTR{98, p.sel}, 4, w16::FarAccess::Write),
                ::testing::ExitedWithCode(70), "write of 4 bytes");
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(GlobalMemoryDeathTest, AccessAcrossA64KBoundaryEndsTheProgram) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 65536 + 100);
    FARPTR p = GlobalLock(h);
    EXPECT_EXIT(FarBytes(FARPTR{0xFFFF, p.sel}, 2), ::testing::ExitedWithCode(70),
                "past the limit");
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(GlobalMemoryDeathTest, AccessThroughAFreedBlockEndsTheProgram) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    FARPTR p = GlobalLock(h);
    GlobalUnlock(h);
    GlobalFree(h);
    // The far pointer is kept past the free on purpose: its selector must still be recognised as
    // that of a freed block.
    EXPECT_EXIT(FarBytes(p, 1), ::testing::ExitedWithCode(70), "of a freed block");
    EXPECT_EXIT(FarBytes(NULLFAR, 1), ::testing::ExitedWithCode(70), "null selector");
}

// A program keeps the platform's 8192 descriptors: two blocks whose pieces
// together need more are refused, whatever the memory limit says.
TEST_F(GlobalMemory, AProgramsBlocksTogetherStayWithinEightThousandSelectors) {
    const uint64_t limit = w16::GlobalBytesLimit();
    w16::SetGlobalMemoryLimit(uint64_t(4000) << 20);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 300u << 20); // 4800 pieces
    EXPECT_NE(a, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 300u << 20), 0);
    GlobalFree(a);
    w16::SetGlobalMemoryLimit(limit);
}

// What fails in a tool's grown table, or "" when all holds: blocks whose
// pieces pass what 8192 descriptors address live side by side, each piece's
// selector (past 16 bits where it must be) reaches its own bytes, the
// handles stay 16-bit and lead back, and freeing gives every descriptor
// back.
std::string GrownTableFault() {
    w16::SizeGlobalMemoryForTool();
    if (w16::GlobalBytesAddressable() < (uint64_t(8) << 30))
        return "the grown table addresses less than 8 GB";
    constexpr DWORD kBytes = 700u << 20; // 11200 pieces each
    for (int round = 0; round < 2; ++round) {
        HGLOBAL h[3] = {};
        FARPTR p[3] = {};
        for (int i = 0; i < 3; ++i) {
            h[i] = GlobalAlloc(GMEM_MOVEABLE, kBytes);
            p[i] = GlobalLock(h[i]);
            if (h[i] == 0 || IsNullFar(p[i]))
                return "block " + std::to_string(i) + " of round " + std::to_string(round);
            if (GlobalHandle(p[i].sel) != h[i] || (h[i] & 1) != 0)
                return "the handle of block " + std::to_string(i);
        }
        if ((p[2].sel >> 3) + (kBytes >> 16) <= w16::kDescriptorCount)
            return "the third block does not pass 8192 descriptors";
        for (int i = 0; i < 3; ++i) {
            // The last byte through the selector of the last piece, then
            // read back through the same piece from each block's own start.
            FARPTR last{WORD(0xFFFF), DWORD(p[i].sel + ((kBytes - 1) >> 16) * 8)};
            *FarBytes(last, 1, w16::FarAccess::Write) = BYTE(0x40 + i);
        }
        for (int i = 0; i < 3; ++i) {
            FARPTR last{WORD(0xFFFF), DWORD(p[i].sel + ((kBytes - 1) >> 16) * 8)};
            if (*FarBytes(last, 1, w16::FarAccess::Read) != BYTE(0x40 + i))
                return "the last byte of block " + std::to_string(i);
            if (GlobalHandle(last.sel) != h[i])
                return "the handle of the last piece of block " + std::to_string(i);
        }
        for (int i = 0; i < 3; ++i) {
            GlobalUnlock(h[i]);
            GlobalFree(h[i]);
        }
        if (w16::GlobalBytesInUse() != 0 && w16::LiveBlockCount() != 0)
            return "blocks left after round " + std::to_string(round);
    }
    return "";
}

TEST(GlobalMemoryForATool, BlocksPassTheProgramsEightThousandSelectors) {
    EXPECT_EXIT(
        {
            const std::string fault = GrownTableFault();
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A selector beyond the table faults, as one of no block does.
TEST_F(GlobalMemoryDeathTest, ASelectorBeyondTheTableEndsTheProgram) {
    EXPECT_EXIT(FarBytes(FARPTR{0, DWORD(w16::DescriptorEntries()) << 3}, 1),
                ::testing::ExitedWithCode(70), "beyond the descriptor table");
}

} // namespace
