// GetWinFlags from the emulated machine's settings.
#include "internal/settings.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

namespace {

struct FlagsCase {
    w16::Cpu cpu;
    w16::Mode mode;
    DWORD expected;
};

class WinFlags : public ::testing::TestWithParam<FlagsCase> {};

// The settings belong to the whole process, so a copy is taken first and put back at the end.
TEST_P(WinFlags, ComeFromCpuAndMode) {
    w16::Settings saved = w16::GetSettings();
    w16::Settings& s = w16::MutableSettings();
    // A given number would win over the processor and mode, so it is switched off here.
    s.winFlagsGiven = false;
    s.cpu = GetParam().cpu;
    s.mode = GetParam().mode;
    EXPECT_EQ(GetWinFlags(), GetParam().expected);
    w16::MutableSettings() = saved;
}

// The expected values follow bit by bit: from 0x25 to 0x29 the i486 swaps bit 4 for bit 8, and
// from 0x29 to 0x19 Standard swaps 0x20 for 0x10.
INSTANTIATE_TEST_SUITE_P(Machines, WinFlags,
                         ::testing::Values(FlagsCase{w16::Cpu::i386, w16::Mode::Enhanced, 0x25},
                                           FlagsCase{w16::Cpu::i486, w16::Mode::Enhanced, 0x29},
                                           FlagsCase{w16::Cpu::i486, w16::Mode::Standard, 0x19},
                                           // never existed, still given as asked
                                           FlagsCase{w16::Cpu::i286, w16::Mode::Enhanced, 0x23}));

TEST(WinFlagsOverride, NumberWinsOverCpuAndMode) {
    w16::Settings saved = w16::GetSettings();
    w16::MutableSettings().winFlagsGiven = true;
    // No row above gives 0x2C, which sets bits 4 and 8 together, so it cannot come from a
    // processor and a mode.
    w16::MutableSettings().winFlags = 0x2C;
    EXPECT_EQ(GetWinFlags(), 0x2Cu);
    w16::MutableSettings() = saved;
}

} // namespace
