// Logical palettes: made from a LOGPALETTE in global memory, read back,
// counted and deleted.
#include "w16/testing.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

namespace {

// Builds a 256-entry palette in one locked block, follows the live GDI object count up by one and
// back down on deletion, then makes a further creation fail.
TEST(Palette, CreateReadBackAndDelete) {
    unsigned before = w16::LiveGdiObjectCount();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4 + 4 * 256);
    FARPTR p = GlobalLock(h);
    BYTE* b = FarBytes(p, 4 + 4 * 256);
    b[0] = 0x00, b[1] = 0x03, b[2] = 0x00, b[3] = 0x01; // version 0x300, 256 entries
    for (int i = 0; i < 256; ++i) {
        b[4 + 4 * i] = BYTE(i);
        b[5 + 4 * i] = BYTE(255 - i);
        b[6 + 4 * i] = 7;
        b[7 + 4 * i] = PC_NOCOLLAPSE;
    }
    HPALETTE pal = CreatePalette(p);
    ASSERT_NE(pal, 0);
    EXPECT_EQ(w16::LiveGdiObjectCount(), before + 1);

    // The start of the same block: reading back overwrites the header, so it is written again
    // before the last creation.
    FARPTR out = {0, p.sel};
    // Entries 250 to 255 are 6 of the 10 asked for; the first holds 250 and 255 - 250 = 5.
    EXPECT_EQ(GetPaletteEntries(pal, 250, 10, out), 6u); // only what the palette holds
    EXPECT_EQ(b[0], 250);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 7);
    EXPECT_EQ(b[3], PC_NOCOLLAPSE);

    EXPECT_TRUE(DeleteObject(pal));
    EXPECT_FALSE(DeleteObject(pal));
    EXPECT_EQ(w16::LiveGdiObjectCount(), before);
    EXPECT_EQ(GetPaletteEntries(pal, 0, 1, out), 0u);

    w16::ResetFailures();
    w16::FailNth(w16::FailCall::CreatePalette, 1);
    b[0] = 0x00, b[1] = 0x03, b[2] = 0x00, b[3] = 0x01;
    EXPECT_EQ(CreatePalette(p), 0);
    GlobalUnlock(h);
    GlobalFree(h);
}

} // namespace
