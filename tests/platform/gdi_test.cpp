// GDI on the emulated display: device capabilities by depth, colours as
// each depth stores them, device-independent bitmaps (orientation, row
// padding, blocks over 64 KB, refused headers), BitBlt's source and
// target clipping, and palettes on an 8-bit display.
#include "gdi/colours.h"
#include "gdi/dc.h"
#include "gdi/font.h"
#include "screen_fixture.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using w16test::ScreenTest;
using w16test::UseHeadlessScreen;

// A bitmap in global memory as the program hands it over: a fixed block
// with the 40-byte header and a 256-entry colour table, and a movable block
// with the rows, bottom-up.
struct Dib {
    HGLOBAL info = 0;
    HGLOBAL bits = 0;
    DWORD rowBytes = 0;

    Dib(int width, int height, int bitCount, DWORD blockBytes = 0) {
        rowBytes = ((DWORD(width) * bitCount + 31) / 32) * 4;
        info = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 40 + 1024);
        bits = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                           blockBytes != 0 ? blockBytes : rowBytes * DWORD(height));
        BYTE* h = Header();
        h[0] = 40;
        std::memcpy(h + 4, &width, 4);
        std::memcpy(h + 8, &height, 4);
        h[12] = 1;
        h[14] = BYTE(bitCount);
    }
    ~Dib() {
        GlobalFree(info);
        GlobalFree(bits);
    }
    BYTE* Header() { return FarBytes(FARPTR{0, info}, 40 + 1024); }
    void Colour(int i, COLORREF c) {
        BYTE* t = Header() + 40 + 4 * i;
        t[0] = GetBValue(c), t[1] = GetGValue(c), t[2] = GetRValue(c);
    }
    // Writes one byte of the rows through the 64 KB pieces of the block.
    void Put(DWORD offset, BYTE value) {
        FARPTR p = GlobalLock(bits);
        DWORD linear = p.off + offset;
        *FarBytes(FARPTR{WORD(linear & 0xFFFF), WORD(p.sel + (linear >> 16) * 8)}, 1) = value;
        GlobalUnlock(bits);
    }
    void PutRgb(int x, int rowFromBottom, COLORREF c) {
        DWORD at = DWORD(rowFromBottom) * rowBytes + DWORD(x) * 3;
        Put(at, GetBValue(c));
        Put(at + 1, GetGValue(c));
        Put(at + 2, GetRValue(c));
    }
    HBITMAP Make(HDC dc) {
        FARPTR header{0, info};
        HBITMAP b = CreateDIBitmap(dc, header, CBM_INIT, GlobalLock(bits), header, DIB_RGB_COLORS);
        GlobalUnlock(bits);
        return b;
    }
    // Converts the bitmap through dc and copies it to the screen at (x, y).
    void Show(HDC dc, int x, int y, int width, int height) {
        HBITMAP b = Make(dc);
        ASSERT_NE(b, 0);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, b);
        BitBlt(dc, int16_t(x), int16_t(y), int16_t(width), int16_t(height), memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(b);
        DeleteDC(memory);
    }
};

HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, DWORD(4 + 4 * entries.size()));
    BYTE* p = FarBytes(GlobalLock(h), DWORD(4 + 4 * entries.size()));
    p[0] = 0x00, p[1] = 0x03;
    p[2] = BYTE(entries.size()), p[3] = BYTE(entries.size() >> 8);
    std::memcpy(p + 4, entries.data(), 4 * entries.size());
    HPALETTE pal = CreatePalette(FARPTR{0, WORD(h | 1)});
    GlobalUnlock(h);
    GlobalFree(h);
    return pal;
}

// Colours no static colour equals: a ramp through the free part of the cube.
COLORREF RampColour(int i) {
    return RGB(20 + i, 200 - i / 2, (i * 37) % 200 + 30);
}

// ------------------------------------------------------------ depths

struct DepthCase {
    int bits;
    int planes;
    int bitsPixel;
    int numColours;
    int paletteSize;
    COLORREF drawn; // a colour drawn on the screen ...
    COLORREF seen;  // ... and what the display shows of it
};

class DisplayDepth : public ::testing::TestWithParam<DepthCase> {
  protected:
    void SetUp() override { UseHeadlessScreen(320, 200, GetParam().bits); }
};

TEST_P(DisplayDepth, ReportsItsCapabilities) {
    const DepthCase& c = GetParam();
    HDC dc = GetDC(0);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 320);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 200);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), c.planes);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bitsPixel);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL), c.bits == 4 ? 4 : c.bits);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.numColours);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), c.paletteSize);
    EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0, c.bits == 8);
    ReleaseDC(0, dc);
}

TEST_P(DisplayDepth, StoresColoursAtItsDepth) {
    const DepthCase& c = GetParam();
    HDC dc = GetDC(0);
    Dib dib(1, 1, 24);
    dib.PutRgb(0, 0, c.drawn);
    dib.Show(dc, 5, 7, 1, 1);
    ReleaseDC(0, dc);
    EXPECT_EQ(w16::ScreenPixel(5, 7), c.seen);
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayDepth,
                         ::testing::Values(
                             // 1 bit: the nearer of black and white
                             DepthCase{1, 1, 1, 2, 0, RGB(100, 100, 100), RGB(0, 0, 0)},
                             // 4 bits: 4 planes, the nearest of 16 colours
                             DepthCase{4, 4, 1, 16, 0, RGB(200, 30, 30), RGB(255, 0, 0)},
                             // 8 bits, default palette: the nearest static colour
                             DepthCase{8, 1, 8, 20, 256, RGB(200, 200, 200), RGB(192, 192, 192)},
                             // 15 bits: 5-5-5, the low bits dropped, widened for display
                             DepthCase{15, 1, 15, -1, 0, RGB(10, 20, 30), RGB(8, 16, 24)},
                             // 16 bits: 5-6-5
                             DepthCase{16, 1, 16, -1, 0, RGB(10, 20, 30), RGB(8, 20, 24)},
                             DepthCase{16, 1, 16, -1, 0, RGB(255, 255, 255), RGB(255, 255, 255)},
                             DepthCase{24, 1, 24, -1, 0, RGB(10, 20, 30), RGB(10, 20, 30)},
                             DepthCase{32, 1, 32, -1, 0, RGB(10, 20, 30), RGB(10, 20, 30)}));

// ------------------------------------------------------------ bitmaps

class Bitmaps : public ScreenTest {};

TEST_F(Bitmaps, RowsAreStoredBottomUpAndPaddedToFourBytes) {
    // 3 pixels of 3 bytes: 9 bytes a row, padded to 12.
    Dib dib(3, 2, 24);
    dib.PutRgb(0, 0, RGB(1, 2, 3)); // first row in memory: the bottom one
    dib.PutRgb(2, 1, RGB(7, 8, 9)); // second row: the top one, right pixel
    HDC dc = GetDC(0);
    dib.Show(dc, 10, 10, 3, 2);
    ReleaseDC(0, dc);
    EXPECT_EQ(w16::ScreenPixel(10, 11), RGB(1, 2, 3));
    EXPECT_EQ(w16::ScreenPixel(12, 10), RGB(7, 8, 9));
}

TEST_F(Bitmaps, RowsBeyond64KBAreReadThroughTheNextSelectors) {
    // 300 x 240 at 8 bits: 72000 bytes; the top rows lie in the second piece.
    Dib dib(300, 240, 8);
    for (int i = 0; i < 256; ++i)
        dib.Colour(i, RGB(i, 255 - i, 0));
    for (int row = 0; row < 240; ++row)
        dib.Put(DWORD(row) * dib.rowBytes + 150, BYTE(row));
    HDC dc = GetDC(0);
    dib.Show(dc, 0, 0, 300, 240);
    ReleaseDC(0, dc);
    for (int row : {0, 10, 20, 100, 239}) { // rows 0..21 from the top come from above 64 KB
        int stored = 239 - row;
        EXPECT_EQ(w16::ScreenPixel(150, row), RGB(stored, 255 - stored, 0)) << "row " << row;
    }
}

TEST_F(Bitmaps, APixelBlockShorterThanItsRowsIsAFarPointerFault) {
    EXPECT_EXIT(
        {
            Dib dib(100, 100, 8, 100 * 100 - 1);
            HDC dc = GetDC(0);
            dib.Make(dc);
        },
        ::testing::ExitedWithCode(70), "far-pointer fault");
}

struct HeaderCase {
    const char* what;
    int offset; // a field of the header ...
    int size;
    long value; // ... given this value
};

class RefusedHeader : public ScreenTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(RefusedHeader, MakesNoBitmap) {
    const HeaderCase& c = GetParam();
    Dib dib(4, 4, 8);
    std::memcpy(dib.Header() + c.offset, &c.value, std::size_t(c.size));
    unsigned before = w16::LiveGdiObjectCount();
    HDC dc = GetDC(0);
    EXPECT_EQ(dib.Make(dc), 0) << c.what;
    ReleaseDC(0, dc);
    EXPECT_EQ(w16::LiveGdiObjectCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedHeader,
    ::testing::Values(HeaderCase{"4 bits a pixel", 14, 2, 4}, HeaderCase{"compressed", 16, 4, 1},
                      HeaderCase{"rows top-down", 8, 4, -4}, HeaderCase{"no columns", 4, 4, 0},
                      HeaderCase{"two planes", 12, 2, 2}, HeaderCase{"short header", 0, 4, 12}));

TEST_F(Bitmaps, BlitCopiesOnlyThePartOfTheSourceInsideTheBitmap) {
    HDC dc = GetDC(0);
    Dib white(8, 8, 24);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            white.PutRgb(x, y, RGB(255, 255, 255));
    white.Show(dc, 0, 0, 8, 8);
    Dib red(2, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            red.PutRgb(x, y, RGB(255, 0, 0));
    HBITMAP b = red.Make(dc);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, b);
    // 4 x 4 from (-1, -1): only the bitmap's 2 x 2 land, at (3, 3).
    EXPECT_TRUE(BitBlt(dc, 2, 2, 4, 4, memory, -1, -1, SRCCOPY));
    SelectObject(memory, old);
    DeleteObject(b);
    DeleteDC(memory);
    ReleaseDC(0, dc);
    EXPECT_EQ(w16::ScreenPixel(2, 2), RGB(255, 255, 255));
    EXPECT_EQ(w16::ScreenPixel(3, 3), RGB(255, 0, 0));
    EXPECT_EQ(w16::ScreenPixel(4, 4), RGB(255, 0, 0));
    EXPECT_EQ(w16::ScreenPixel(5, 5), RGB(255, 255, 255));
}

COLORREF Shade(int x, int rowFromBottom) {
    return RGB(40 * x + 5, 60 * rowFromBottom + 9, 200 - 30 * x);
}

// A bitmap shows its rows as they were when it was made, whatever the
// block holds afterwards, and copied a part at a time (parts with a gap in
// a row between them, then the span of both) it gives the pixels a copy of
// the whole gives.
TEST_F(Bitmaps, PartsCopiedOneAfterAnotherShowTheRowsAsTheyWereMade) {
    Dib dib(6, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            dib.PutRgb(x, y, Shade(x, y));
    HDC dc = GetDC(0);
    HBITMAP b = dib.Make(dc);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            dib.PutRgb(x, y, RGB(0, 0, 0));
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, b);
    BitBlt(dc, 0, 0, 1, 3, memory, 4, 0, SRCCOPY);  // column 4
    BitBlt(dc, 10, 0, 2, 3, memory, 0, 0, SRCCOPY); // columns 0 and 1
    BitBlt(dc, 20, 1, 6, 1, memory, 0, 1, SRCCOPY); // the middle row
    BitBlt(dc, 30, 0, 5, 3, memory, 0, 0, SRCCOPY); // columns 0 to 4: the span of the first two
    SelectObject(memory, old);
    DeleteObject(b);
    DeleteDC(memory);
    ReleaseDC(0, dc);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(w16::ScreenPixel(0, y), Shade(4, 2 - y)) << y;
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(w16::ScreenPixel(10 + x, y), Shade(x, 2 - y)) << x << ", " << y;
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(w16::ScreenPixel(30 + x, y), Shade(x, 2 - y)) << x << ", " << y;
    }
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(w16::ScreenPixel(20 + x, 1), Shade(x, 1)) << x;
}

// What is copied into a bitmap stays there beside the bitmap's own pixels,
// also after a part of the bitmap was copied out before.
TEST_F(Bitmaps, ABitmapCopiedIntoKeepsWhatItWasGiven) {
    Dib base(4, 2, 24);
    Dib patch(2, 1, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            base.PutRgb(x, y, Shade(x, y));
    patch.PutRgb(0, 0, RGB(255, 0, 0));
    patch.PutRgb(1, 0, RGB(0, 0, 255));
    HDC dc = GetDC(0);
    HBITMAP a = base.Make(dc);
    HBITMAP b = patch.Make(dc);
    HDC first = CreateCompatibleDC(dc);
    HDC second = CreateCompatibleDC(dc);
    HGDIOBJ oldFirst = SelectObject(first, a);
    HGDIOBJ oldSecond = SelectObject(second, b);
    BitBlt(dc, 0, 0, 1, 1, first, 0, 0, SRCCOPY);     // one pixel of a copied out
    BitBlt(first, 2, 1, 2, 1, second, 0, 0, SRCCOPY); // the patch into a's lower row
    BitBlt(dc, 10, 0, 4, 2, first, 0, 0, SRCCOPY);
    SelectObject(first, oldFirst);
    SelectObject(second, oldSecond);
    DeleteObject(a);
    DeleteObject(b);
    DeleteDC(first);
    DeleteDC(second);
    ReleaseDC(0, dc);
    EXPECT_EQ(w16::ScreenPixel(12, 1), RGB(255, 0, 0));
    EXPECT_EQ(w16::ScreenPixel(13, 1), RGB(0, 0, 255));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(w16::ScreenPixel(10 + x, 0), Shade(x, 1)) << x;
    for (int x = 0; x < 2; ++x)
        EXPECT_EQ(w16::ScreenPixel(10 + x, 1), Shade(x, 0)) << x;
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return m == WM_PAINT ? 0 : DefWindowProc(w, m, wp, lp);
}

TEST_F(Bitmaps, BlitIntoAPaintContextReachesOnlyTheInvalidPart) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "TestBlitTarget";
    RegisterClass(&wc);
    HWND w = Keep(CreateWindow("TestBlitTarget", "", WS_POPUP | WS_VISIBLE, 100, 100, 50, 50, 0, 0,
                               0, nullptr));
    PAINTSTRUCT ps;
    BeginPaint(w, &ps); // everything valid
    EndPaint(w, &ps);
    RECT part{10, 10, 20, 20};
    InvalidateRect(w, &part, FALSE);
    HDC dc = BeginPaint(w, &ps);
    Dib red(50, 50, 24);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            red.PutRgb(x, y, RGB(255, 0, 0));
    red.Show(dc, 0, 0, 50, 50);
    EndPaint(w, &ps);
    EXPECT_EQ(w16::ScreenPixel(100 + 15, 100 + 15), RGB(255, 0, 0));
    EXPECT_NE(w16::ScreenPixel(100 + 5, 100 + 5), RGB(255, 0, 0));
    EXPECT_NE(w16::ScreenPixel(100 + 25, 100 + 15), RGB(255, 0, 0));
}

TEST_F(Bitmaps, ABitmapInADcIsNotDeletedAndADcOnlyByDeleteDC) {
    HDC dc = GetDC(0);
    Dib dib(2, 2, 24);
    HBITMAP b = dib.Make(dc);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, b);
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(memory));
    SelectObject(memory, old);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_FALSE(DeleteDC(memory));
    ReleaseDC(0, dc);
}

struct FailCase {
    w16::FailCall call;
};

class FailureSwitch : public ScreenTest, public ::testing::WithParamInterface<w16::FailCall> {};

TEST_P(FailureSwitch, FailsTheNthCallOnly) {
    w16::ResetFailures();
    w16::FailNth(GetParam(), 2);
    HDC dc = GetDC(0);
    Dib dib(2, 2, 24);
    auto call = [&]() -> bool {
        if (GetParam() == w16::FailCall::CreateCompatibleDC) {
            HDC m = CreateCompatibleDC(dc);
            DeleteDC(m);
            return m != 0;
        }
        HBITMAP b = dib.Make(dc);
        DeleteObject(b);
        return b != 0;
    };
    EXPECT_TRUE(call());
    EXPECT_FALSE(call());
    EXPECT_TRUE(call());
    EXPECT_EQ(w16::InjectedFailureCount(), 1u);
    ReleaseDC(0, dc);
    w16::ResetFailures();
}

INSTANTIATE_TEST_SUITE_P(Calls, FailureSwitch,
                         ::testing::Values(w16::FailCall::CreateCompatibleDC,
                                           w16::FailCall::CreateDIBitmap));

// ------------------------------------------------------------ palettes

class EightBitPalette : public ::testing::Test {
  protected:
    void SetUp() override { UseHeadlessScreen(320, 200, 8); }
};

TEST_F(EightBitPalette, ARealizedPaletteShowsItsExactColours) {
    constexpr int n = 200;
    std::vector<PALETTEENTRY> entries;
    Dib dib(n, 1, 8);
    for (int i = 0; i < n; ++i) {
        COLORREF c = RampColour(i);
        entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), PC_NOCOLLAPSE});
        dib.Colour(i, c);
        dib.Put(DWORD(i), BYTE(i));
    }
    HPALETTE pal = MakePalette(entries);
    HDC dc = GetDC(0);
    HPALETTE kept = SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(RealizePalette(dc), UINT(n));
    dib.Show(dc, 0, 0, n, 1);
    SelectPalette(dc, kept, FALSE);
    ReleaseDC(0, dc);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(w16::ScreenPixel(i, 0), RampColour(i)) << "entry " << i;
    DeleteObject(pal);
}

TEST_F(EightBitPalette, TheDefaultPaletteShowsOnlyStaticColours) {
    constexpr int n = 200;
    Dib dib(n, 1, 8);
    for (int i = 0; i < n; ++i) {
        dib.Colour(i, RampColour(i));
        dib.Put(DWORD(i), BYTE(i));
    }
    HDC dc = GetDC(0);
    dib.Show(dc, 0, 0, n, 1);
    ReleaseDC(0, dc);
    std::set<COLORREF> statics;
    for (const auto& s : w16::gdi::kStaticColours)
        statics.insert(s.colour);
    for (int i = 0; i < n; ++i) {
        COLORREF seen = w16::ScreenPixel(i, 0);
        ASSERT_TRUE(statics.count(seen)) << "entry " << i;
        // ... and it is the nearest of them.
        for (COLORREF s : statics)
            ASSERT_LE(w16::gdi::ColourDistance(seen, RampColour(i)),
                      w16::gdi::ColourDistance(s, RampColour(i)));
    }
}

struct RealizeCase {
    const char* what;
    std::vector<PALETTEENTRY> entries;
    UINT realized; // system entries given a colour
};

class Realization : public EightBitPalette, public ::testing::WithParamInterface<RealizeCase> {};

TEST_P(Realization, TakesFreshEntriesOnlyWhereNeeded) {
    HPALETTE pal = MakePalette(GetParam().entries);
    HDC dc = GetDC(0);
    HPALETTE kept = SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(RealizePalette(dc), GetParam().realized) << GetParam().what;
    EXPECT_EQ(RealizePalette(dc), 0u) << "realized again, nothing changes";
    SelectPalette(dc, kept, FALSE);
    ReleaseDC(0, dc);
    DeleteObject(pal);
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, Realization,
    ::testing::Values(
        RealizeCase{"one colour twice, PC_NOCOLLAPSE",
                    {{10, 20, 30, PC_NOCOLLAPSE}, {10, 20, 30, PC_NOCOLLAPSE}},
                    2},
        RealizeCase{"one colour twice, collapsing", {{10, 20, 30, 0}, {10, 20, 30, 0}}, 1},
        RealizeCase{"static colours", {{255, 0, 0, 0}, {128, 128, 128, 0}}, 0},
        RealizeCase{"a static colour, PC_NOCOLLAPSE", {{255, 0, 0, PC_NOCOLLAPSE}}, 1}));

TEST_F(EightBitPalette, AForegroundPaletteTakesTheFreeEntriesBack) {
    std::vector<PALETTEENTRY> first, second;
    for (int i = 0; i < 236; ++i) {
        first.push_back(PALETTEENTRY{BYTE(i), 1, 2, PC_NOCOLLAPSE});
        second.push_back(PALETTEENTRY{BYTE(i), 3, 4, PC_NOCOLLAPSE});
    }
    HPALETTE a = MakePalette(first), b = MakePalette(second);
    HDC dc = GetDC(0);
    HPALETTE kept = SelectPalette(dc, a, FALSE);
    EXPECT_EQ(RealizePalette(dc), 236u);
    SelectPalette(dc, b, FALSE);
    EXPECT_EQ(RealizePalette(dc), 236u);
    SelectPalette(dc, a, FALSE);
    EXPECT_EQ(RealizePalette(dc), 236u); // its mapping went with b's realization
    SelectPalette(dc, kept, FALSE);
    ReleaseDC(0, dc);
    DeleteObject(a);
    DeleteObject(b);
}

// ------------------------------------------------------------ letters

// The letters of Hungarian with a double acute against the same letters
// with a diaeresis, as drawn on the screen: every pixel of the line's
// cell, 1 where the letter has ink.
class DoubleAcute : public ScreenTest {
  protected:
    using Cell = std::vector<std::vector<int>>; // [row][column]
    static constexpr int kX = 20, kY = 20;
    Cell Draw(unsigned char letter) {
        const int width = w16::gdi::kSystemFont.maxWidth, height = w16::gdi::kSystemFont.height;
        HDC hdc = GetDC(0);
        w16::gdi::DeviceContext* dc = w16::gdi::FindDC(hdc);
        EXPECT_NE(dc, nullptr);
        Cell cell;
        if (dc != nullptr) {
            dc->Fill(w16::gdi::Rect{0, 0, 100, 100}, RGB(255, 255, 255));
            w16::gdi::DrawText(*dc, kX, kY, std::string(1, char(letter)), RGB(0, 0, 0));
        }
        ReleaseDC(0, hdc);
        // Nothing above or left of the cell: the letter stays in its line.
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (y < kY || y >= kY + height || x < kX || x >= kX + width) {
                    EXPECT_EQ(w16::ScreenPixel(x, y), RGB(255, 255, 255))
                        << "ink outside the cell at " << x << ", " << y;
                }
            }
        }
        for (int y = 0; y < height; ++y) {
            cell.emplace_back();
            for (int x = 0; x < width; ++x)
                cell.back().push_back(w16::ScreenPixel(kX + x, kY + y) == RGB(0, 0, 0));
        }
        return cell;
    }
};

struct AccentCase {
    const char* name;
    unsigned char doubleAcute, diaeresis, plain; // CP1250
};

class DoubleAcuteLetters : public DoubleAcute, public ::testing::WithParamInterface<AccentCase> {};

// Above the plain letter, after one free row, stand two strokes, each
// leaning right (its upper row starts further right than its lower), that
// differ from the diaeresis in at least four pixels.
TEST_P(DoubleAcuteLetters, AreTwoSlantedStrokesApartFromTheDiaeresis) {
    const AccentCase& c = GetParam();
    Cell accented = Draw(c.doubleAcute), dots = Draw(c.diaeresis), plain = Draw(c.plain);
    ASSERT_FALSE(accented.empty());
    int differ = 0;
    for (std::size_t y = 0; y < accented.size(); ++y)
        for (std::size_t x = 0; x < accented[y].size(); ++x)
            differ += accented[y][x] != dots[y][x];
    EXPECT_GE(differ, 4);

    auto inked = [](const std::vector<int>& row) {
        return std::find(row.begin(), row.end(), 1) != row.end();
    };
    int letterTop = 0;
    while (letterTop < int(plain.size()) && !inked(plain[std::size_t(letterTop)]))
        ++letterTop;
    ASSERT_LT(letterTop, int(plain.size()));
    // The letter itself is the plain letter, pixel for pixel.
    for (std::size_t y = std::size_t(letterTop); y < plain.size(); ++y)
        EXPECT_EQ(accented[y], plain[y]) << "row " << y;
    ASSERT_GE(letterTop, 3);
    EXPECT_FALSE(inked(accented[std::size_t(letterTop - 1)])) << "a free row over the letter";
    // The strokes: runs of ink in each accent row, matched upper to lower.
    std::vector<std::vector<std::pair<int, int>>> runs; // per accent row, top first
    for (int y = 0; y < letterTop - 1; ++y) {
        std::vector<std::pair<int, int>> row;
        const std::vector<int>& r = accented[std::size_t(y)];
        for (int x = 0; x < int(r.size()); ++x)
            if (r[std::size_t(x)] && (x == 0 || !r[std::size_t(x - 1)]))
                row.push_back({x, x});
            else if (r[std::size_t(x)])
                row.back().second = x;
        if (!row.empty())
            runs.push_back(row);
    }
    ASSERT_GE(runs.size(), 2u) << "a stroke two rows high at least";
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        ASSERT_EQ(runs[k].size(), 2u) << "two strokes";
        ASSERT_EQ(runs[k + 1].size(), 2u) << "two strokes";
        for (int s = 0; s < 2; ++s) {
            EXPECT_GT(runs[k][std::size_t(s)].first, runs[k + 1][std::size_t(s)].first)
                << "stroke " << s << " leans right";
            EXPECT_LE(runs[k][std::size_t(s)].first, runs[k + 1][std::size_t(s)].second + 1)
                << "stroke " << s << " is unbroken";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Letters, DoubleAcuteLetters,
    ::testing::Values(AccentCase{"o", 0xF5, 0xF6, 'o'}, AccentCase{"u", 0xFB, 0xFC, 'u'},
                      AccentCase{"O", 0xD5, 0xD6, 'O'}, AccentCase{"U", 0xDB, 0xDC, 'U'}),
    [](const auto& row) {
        return std::string(row.param.name) + (row.param.name[0] < 'a' ? "Capital" : "Small");
    });

} // namespace
