// DrawImage on the emulated screen of this test process: the colour table
// it builds, where the picture lands for a source offset, what it leaves
// untouched, and that every way out releases what it obtained.
#include "image/display.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The screen of this process: headless, 640 x 480, 24 bits.
const bool kMachine = [] {
    setenv("W16_BACKEND", "headless", 1);
    setenv("W16_SCREEN", "640x480", 1);
    setenv("W16_COLOR_BITS", "24", 1);
    unsetenv("W16_FAIL");
    return true;
}();

// A record of width x height with channel byte k of pixel (x, y), counted
// from the top left as displayed, set to value(x, y, k).
ImageRecord NewRecord(int16_t width, int16_t height, int16_t bits,
                      const std::function<BYTE(int x, int y, int k)>& value) {
    ImageRecord image{};
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    int32_t bpp = BytesPerPixel(image);
    int32_t stride = RowBytes(width * bpp);
    image.bits = GlobalAlloc(GMEM_MOVEABLE, DWORD(stride * height));
    FARPTR p = GlobalLock(image.bits);
    BYTE* rows = FarBytes(p, DWORD(stride * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < bpp; ++k)
                // Rows are stored bottom-up.
                rows[(height - 1 - y) * stride + x * bpp + k] = value(x, y, k);
    GlobalUnlock(image.bits);
    return image;
}

HPALETTE NewPalette(const std::function<PALETTEENTRY(int)>& entry) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4 + 256 * 4);
    FARPTR p = GlobalLock(mem);
    BYTE* bytes = FarBytes(p, 4 + 256 * 4);
    bytes[0] = 0x00;
    bytes[1] = 0x03;
    bytes[2] = 0x00;
    bytes[3] = 0x01;
    for (int i = 0; i < 256; ++i) {
        PALETTEENTRY e = entry(i);
        BYTE* at = bytes + 4 + 4 * i;
        at[0] = e.peRed;
        at[1] = e.peGreen;
        at[2] = e.peBlue;
        at[3] = e.peFlags;
    }
    HPALETTE palette = CreatePalette(p);
    GlobalUnlock(mem);
    GlobalFree(mem);
    return palette;
}

void FreeRecord(ImageRecord& image) {
    if (image.bits != 0)
        GlobalFree(image.bits);
    if (image.palette != 0)
        DeleteObject(image.palette);
    image = ImageRecord{};
}

class DrawImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kMachine);
        w16::ResetFailures();
        w16::PumpMessages();
        screen = GetDC(0);
        blocks = w16::LiveBlockCount();
        gdiObjects = w16::LiveGdiObjectCount();
    }
    void TearDown() override {
        ReleaseDC(0, screen);
        w16::ResetFailures();
        w16::RecordUserCalls(false);
    }

    // Paints a 16 x 16 square of one colour, so that what DrawImage leaves
    // untouched can be told from what it draws.
    void Background(int x, int y, BYTE level) {
        ImageRecord square = NewRecord(16, 16, 24, [&](int, int, int) { return level; });
        DrawImage(screen, int16_t(x), int16_t(y), 0, 0, square);
        FreeRecord(square);
    }

    COLORREF At(int x, int y) {
        w16::PumpMessages();
        return w16::ScreenPixel(x, y);
    }

    HDC screen = 0;
    unsigned blocks = 0;
    unsigned gdiObjects = 0;
};

TEST_F(DrawImageTest, ColourTableTakesThePaletteAsBlueGreenRed) {
    ImageRecord image = NewRecord(2, 2, 8, [](int, int, int) { return BYTE(1); });
    image.palette = NewPalette([](int i) {
        return i == 1 ? PALETTEENTRY{10, 20, 30, 4} : PALETTEENTRY{0, 0, 0, 0};
    });
    image.ownPalette = 1;
    DrawImage(screen, 40, 40, 0, 0, image);
    EXPECT_EQ(At(40, 40), RGB(10, 20, 30));
    EXPECT_EQ(At(41, 41), RGB(10, 20, 30));
    FreeRecord(image);
}

TEST_F(DrawImageTest, TwentyFourBitRowsAreBlueGreenRedFromTheBottomUp) {
    // The top row red, the bottom row blue, as displayed.
    ImageRecord image = NewRecord(3, 2, 24, [](int, int y, int k) {
        return BYTE(y == 0 ? (k == 2 ? 200 : 0) : (k == 0 ? 150 : 0));
    });
    DrawImage(screen, 60, 60, 0, 0, image);
    EXPECT_EQ(At(60, 60), RGB(200, 0, 0));
    EXPECT_EQ(At(62, 61), RGB(0, 0, 150));
    FreeRecord(image);
}

TEST_F(DrawImageTest, SourceOffsetShiftsThePictureAndLeavesTheStripsBeyondIt) {
    Background(100, 100, 7);
    // Pixel (x, y) has red 10 x + 1 and green 10 y + 1.
    ImageRecord image = NewRecord(4, 3, 24, [](int x, int y, int k) {
        return BYTE(k == 2 ? 10 * x + 1 : k == 1 ? 10 * y + 1 : 0);
    });
    DrawImage(screen, 100, 100, 1, 2, image);
    EXPECT_EQ(At(100, 100), RGB(11, 21, 0)) << "picture point (1, 2) at the destination";
    EXPECT_EQ(At(102, 100), RGB(31, 21, 0));
    // Beyond the right edge (column 4) and below the bottom (row 3) there
    // are no pixels: the screen keeps what it had.
    EXPECT_EQ(At(103, 100), RGB(7, 7, 7));
    EXPECT_EQ(At(100, 101), RGB(7, 7, 7));
    FreeRecord(image);
}

// A picture taller than the screen, drawn across its top and its bottom
// edge and from a source offset: only the lines inside the clipping are
// converted, and each lands where the whole picture would put it.
TEST_F(DrawImageTest, LinesBeyondTheClippingAreLeftOutAndTheOthersLandInPlace) {
    // Pixel (x, y) has red x + 1, green y % 256 and blue y / 256.
    ImageRecord image = NewRecord(5, 700, 24, [](int x, int y, int k) {
        return BYTE(k == 2 ? x + 1 : k == 1 ? y % 256 : y / 256);
    });
    auto line = [](int y) { return RGB(1, y % 256, y / 256); };
    struct Draw {
        int16_t destY, sourceY;
    };
    for (Draw d : {Draw{-300, 0}, Draw{-650, 20}, Draw{470, 0}, Draw{475, 690}, Draw{0, 100}}) {
        Background(200, 0, 7);
        Background(200, 464, 7);
        DrawImage(screen, 200, d.destY, 0, d.sourceY, image);
        for (int y : {0, 1, 9, 10, 29, 240, 470, 474, 475, 479}) {
            const int pictureLine = y - d.destY + d.sourceY;
            const bool drawn = pictureLine >= d.sourceY && pictureLine < 700;
            if (drawn) {
                EXPECT_EQ(At(200, y), line(pictureLine))
                    << "screen line " << y << " drawn from " << d.destY << ", " << d.sourceY;
            } else if (y < 16 || y >= 464) {
                EXPECT_EQ(At(200, y), RGB(7, 7, 7))
                    << "screen line " << y << " drawn from " << d.destY << ", " << d.sourceY;
            }
        }
    }
    FreeRecord(image);
}

// A picture wider than the screen, at both depths, drawn across its left
// and its right edge and from a source offset: only the columns inside the
// clipping are converted, and each lands where the whole picture would put
// it.
TEST_F(DrawImageTest, ColumnsBeyondTheClippingAreLeftOutAndTheOthersLandInPlace) {
    // Colour pixel (x, y) has red y + 1, green x / 256 and blue x % 256; the
    // gray level of column x is x % 251.
    ImageRecord colour = NewRecord(700, 3, 24, [](int x, int y, int k) {
        return BYTE(k == 0 ? x % 256 : k == 1 ? x / 256 : y + 1);
    });
    ImageRecord gray = NewRecord(701, 3, 8, [](int x, int, int) { return BYTE(x % 251); });
    gray.grayPalette = 1;
    struct Picture {
        const ImageRecord* image;
        std::function<COLORREF(int column)> colourOf;
    };
    const Picture pictures[] = {
        {&colour, [](int c) { return RGB(2, c / 256, c % 256); }},
        {&gray, [](int c) { return RGB(c % 251, c % 251, c % 251); }},
    };
    struct Draw {
        int16_t destX, sourceX;
    };
    for (const Picture& p : pictures) {
        for (Draw d : {Draw{-300, 0}, Draw{-650, 20}, Draw{630, 0}, Draw{635, 690}, Draw{0, 100},
                       Draw{5, 0}}) {
            Background(0, 200, 7);
            Background(624, 200, 7);
            DrawImage(screen, d.destX, 200, d.sourceX, 0, *p.image);
            for (int x : {0, 1, 9, 10, 15, 320, 624, 630, 634, 635, 639}) {
                const int column = x - d.destX + d.sourceX;
                const bool drawn = column >= d.sourceX && column < p.image->width;
                if (drawn) {
                    EXPECT_EQ(At(x, 201), p.colourOf(column))
                        << p.image->bitsPerPixel << "-bit, screen column " << x << " drawn from "
                        << d.destX << ", " << d.sourceX;
                } else if (x < 16 || x >= 624) {
                    EXPECT_EQ(At(x, 201), RGB(7, 7, 7))
                        << p.image->bitsPerPixel << "-bit, screen column " << x << " drawn from "
                        << d.destX << ", " << d.sourceX;
                }
            }
        }
    }
    FreeRecord(colour);
    FreeRecord(gray);
    EXPECT_EQ(w16::LiveBlockCount(), blocks);
}

TEST_F(DrawImageTest, CopyWithoutPaletteUsesTheGrayRampOrTheLastTableWritten) {
    ImageRecord withPalette = NewRecord(1, 1, 8, [](int, int, int) { return BYTE(5); });
    withPalette.palette = NewPalette([](int i) {
        return PALETTEENTRY{BYTE(255 - i), BYTE(i), BYTE(i * 7), 0};
    });
    withPalette.ownPalette = 1;
    DrawImage(screen, 10, 10, 0, 0, withPalette);

    // Whatever a block handed out again holds, the display starts its
    // header from the last table it wrote.
    HGLOBAL scribble = GlobalAlloc(GMEM_FIXED, 1068);
    std::memset(FarBytes(GlobalLock(scribble), 1068), 0xEE, 1068);
    GlobalUnlock(scribble);
    GlobalFree(scribble);

    // A copy of it: the same indices, no palette of its own.
    ImageRecord copy = NewRecord(1, 1, 8, [](int, int, int) { return BYTE(5); });
    DrawImage(screen, 12, 10, 0, 0, copy);
    EXPECT_EQ(At(12, 10), RGB(250, 5, 35));

    // A gray copy: its values are gray levels.
    ImageRecord gray = NewRecord(1, 1, 8, [](int, int, int) { return BYTE(77); });
    gray.grayPalette = 1;
    DrawImage(screen, 14, 10, 0, 0, gray);
    EXPECT_EQ(At(14, 10), RGB(77, 77, 77));
    FreeRecord(withPalette);
    FreeRecord(copy);
    FreeRecord(gray);
}

TEST_F(DrawImageTest, ARecordWithoutPixelsDrawsNothingAndSetsTheArrow) {
    Background(200, 200, 9);
    ImageRecord empty{};
    empty.width = 16;
    empty.height = 16;
    empty.bitsPerPixel = 24;
    w16::ClearRecordedUserCalls();
    w16::RecordUserCalls(true);
    DrawImage(screen, 200, 200, 0, 0, empty);
    w16::RecordUserCalls(false);
    EXPECT_EQ(At(205, 205), RGB(9, 9, 9));
    const auto& calls = w16::RecordedUserCalls();
    ASSERT_FALSE(calls.empty());
    for (const w16::UserCall& call : calls) {
        EXPECT_EQ(call.kind, w16::UserCall::SetCursor);
        EXPECT_FALSE(call.wait);
    }
}

struct FailureCase {
    const char* name;
    w16::FailCall call;
    unsigned nth;
};

class DrawImageFailure : public DrawImageTest, public ::testing::WithParamInterface<FailureCase> {};

// Whatever step fails, nothing is drawn, nothing obtained stays behind, and
// the cursor is the arrow.
TEST_P(DrawImageFailure, DrawsNothingAndReleasesEverything) {
    Background(300, 300, 3);
    ImageRecord image = NewRecord(8, 8, 8, [](int, int, int) { return BYTE(2); });
    image.palette = NewPalette([](int) { return PALETTEENTRY{250, 250, 250, 0}; });
    image.ownPalette = 1;
    unsigned before = w16::LiveBlockCount(), objects = w16::LiveGdiObjectCount();
    unsigned locked = w16::LockedBlockCount();

    w16::FailNth(GetParam().call, GetParam().nth);
    w16::ClearRecordedUserCalls();
    w16::RecordUserCalls(true);
    DrawImage(screen, 300, 300, 0, 0, image);
    w16::RecordUserCalls(false);
    EXPECT_EQ(w16::InjectedFailureCount(), 1u);
    w16::ResetFailures();

    EXPECT_EQ(At(302, 302), RGB(3, 3, 3));
    EXPECT_EQ(w16::LiveBlockCount(), before);
    EXPECT_EQ(w16::LockedBlockCount(), locked);
    EXPECT_EQ(w16::LiveGdiObjectCount(), objects);
    const auto& calls = w16::RecordedUserCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, w16::UserCall::SetCursor);
    EXPECT_FALSE(calls.back().wait);
    FreeRecord(image);

    // The screen DC has its palette back: a record drawn through it after
    // the failure shows its own colours.
    ImageRecord after = NewRecord(2, 2, 24, [](int, int, int k) { return BYTE(k == 1 ? 99 : 0); });
    DrawImage(screen, 300, 300, 0, 0, after);
    EXPECT_EQ(At(300, 300), RGB(0, 99, 0));
    FreeRecord(after);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DrawImageFailure,
    ::testing::Values(FailureCase{"MemoryContext", w16::FailCall::CreateCompatibleDC, 1},
                      FailureCase{"HeaderBlock", w16::FailCall::GlobalAlloc, 1},
                      FailureCase{"HeaderLock", w16::FailCall::GlobalLock, 1},
                      FailureCase{"PixelLock", w16::FailCall::GlobalLock, 2},
                      FailureCase{"DeviceBitmap", w16::FailCall::CreateDIBitmap, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

TEST_F(DrawImageTest, LeavesNothingBehind) {
    ImageRecord image = NewRecord(5, 5, 8, [](int x, int, int) { return BYTE(x); });
    image.palette = NewPalette([](int i) { return PALETTEENTRY{BYTE(i), 0, 0, 0}; });
    image.ownPalette = 1;
    unsigned before = w16::LiveBlockCount(), objects = w16::LiveGdiObjectCount();
    for (int i = 0; i < 3; ++i)
        DrawImage(screen, 0, 0, 0, 0, image);
    EXPECT_EQ(w16::LiveBlockCount(), before);
    EXPECT_EQ(w16::LockedBlockCount(), 0u);
    EXPECT_EQ(w16::LiveGdiObjectCount(), objects);
    FreeRecord(image);
}

} // namespace
