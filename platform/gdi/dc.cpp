// Device contexts, their drawing helpers, stock objects, and the GDI calls
// on DCs: GetDeviceCaps, CreateCompatibleDC, DeleteDC, SelectObject,
// SelectPalette, RealizePalette, GetStockObject.
#include "gdi/dc.h"

#include "gdi/colours.h"
#include "gdi/display.h"
#include "gdi/palette.h"
#include "internal/faults.h"

#include <algorithm>

namespace w16::gdi {
namespace {

// Keeps the state of device contexts and carries out the GDI calls that read or change it. Handles
// are looked up on each call; drawing then goes from logical coordinates through the origin and
// the clip region, which is in device coordinates, to the surface, and Touched reports screen
// changes to the display. On an 8-bit surface a colour becomes a device value through the mapping
// that RealizePalette left in the selected palette, so selecting a palette alone is not enough.
// The stock objects are shared between DCs, and the hooks let USER decide what is in the
// foreground and hear of palette changes.
UserHooks hooks;

struct Stock {
    HPALETTE palette = 0;
    HBITMAP bitmap = 0;
    HBRUSH system[COLOR_BTNHIGHLIGHT + 1] = {};
    HBRUSH white = 0, lightGray = 0, gray = 0, darkGray = 0, black = 0, hollow = 0;
};

Stock& Stocks() {
    static Stock s;
    return s;
}

template <class T> HGDIOBJ AddStock(std::unique_ptr<T> object) {
    // Set before the object is handed over, because the pointer is empty after the move. Encode,
    // SelectObject and RealizePalette treat marked objects differently.
    object->stock = true;
    return AddGdiObject(std::move(object));
}

HBRUSH StockBrush(COLORREF c, bool hollow = false) {
    auto b = std::make_unique<BrushObject>();
    b->colour = c;
    b->hollow = hollow;
    return AddStock(std::move(b));
}

} // namespace

void SetUserHooks(const UserHooks& h) {
    hooks = h;
}

void MakeStockObjects() {
    Stock& s = Stocks();
    // The palette's handle doubles as the sign that the objects exist, so a second call makes
    // nothing new.
    if (s.palette != 0)
        return;
    auto pal = std::make_unique<PaletteObject>();
    for (const StaticColour& c : kStaticColours) {
        pal->entries.push_back(
            PALETTEENTRY{GetRValue(c.colour), GetGValue(c.colour), GetBValue(c.colour), 0});
        // Static colours sit at fixed system entries, so the mapping is known without realizing:
        // palette entry 10 maps to system entry 246.
        pal->mapping.push_back(c.index);
    }
    s.palette = AddStock(std::move(pal));
    s.bitmap = AddStock(std::make_unique<BitmapObject>(1, 1, PixelFormat::Mono));
    for (int i = 0; i <= COLOR_BTNHIGHLIGHT; ++i)
        s.system[i] = StockBrush(SystemColour(i));
    s.white = StockBrush(RGB(255, 255, 255));
    s.lightGray = StockBrush(RGB(192, 192, 192));
    s.gray = StockBrush(RGB(128, 128, 128));
    s.darkGray = StockBrush(RGB(64, 64, 64));
    s.black = StockBrush(RGB(0, 0, 0));
    s.hollow = StockBrush(0, true);
}

HPALETTE DefaultPalette() {
    Display::Get();
    return Stocks().palette;
}

HBITMAP StockBitmap() {
    return Stocks().bitmap;
}

HBRUSH SystemColourBrush(int index) {
    Display::Get();
    if (index < 0 || index > COLOR_BTNHIGHLIGHT)
        return 0;
    return Stocks().system[index];
}

DeviceContext* FindDC(HDC dc) {
    return FindGdi<DeviceContext>(dc, GdiKind::DeviceContext);
}
BitmapObject* FindBitmap(HBITMAP b) {
    return FindGdi<BitmapObject>(b, GdiKind::Bitmap);
}

bool BrushColour(HBRUSH brush, COLORREF& colour) {
    // Small values are not handles but a system colour index plus one, as Windows allows for class
    // backgrounds: 6 means COLOR_WINDOW, index 5. They are tested before the handle lookup.
    if (brush >= 1 && brush <= COLOR_BTNHIGHLIGHT + 1) {
        colour = SystemColour(brush - 1);
        return true;
    }
    auto* b = FindGdi<BrushObject>(brush, GdiKind::Brush);
    // False tells the caller there is nothing to paint with; colour is then left as it was.
    if (b == nullptr || b->hollow)
        return false;
    colour = b->colour;
    return true;
}

// ------------------------------------------------------------ colour matching

uint32_t DeviceContext::Encode(COLORREF c) const {
    // Drops the flag byte, so a PALETTERGB value is matched like a plain RGB one.
    c &= 0x00FFFFFF;
    if (surface->format != PixelFormat::Indexed8)
        return EncodeColour(surface->format, c);
    const SystemPalette& system = Display::Get().Palette();
    auto* pal = FindGdi<PaletteObject>(palette, GdiKind::Palette);
    // Without a realized palette of its own the DC gets the static colours. The size test also
    // keeps the index into mapping below within range.
    if (pal == nullptr || pal->stock || pal->mapping.size() != pal->entries.size() ||
        pal->entries.empty())
        return system.NearestStatic(c);
    // The match is made among the logical palette's own colours, not the whole system palette.
    // With greys 100 and 200 mapped to entries 10 and 11, grey 192 gives 11, although static entry
    // 7 is exactly that grey.
    std::size_t best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < pal->entries.size(); ++i) {
        const PALETTEENTRY& e = pal->entries[i];
        long d = ColourDistance(RGB(e.peRed, e.peGreen, e.peBlue), c);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return pal->mapping[best];
}

COLORREF DeviceContext::Decode(uint32_t value) const {
    // An 8-bit value is already a system entry, so the DC's logical palette plays no part here.
    return DecodeColour(surface->format, value, Display::Get().Palette());
}

// ------------------------------------------------------------------- drawing

void DeviceContext::Touched(const Rect& device) {
    if (OnScreen())
        Display::Get().MarkDirty(device);
}

// Takes a value that is already encoded, so a colour is matched once however many clip rectangles
// there are. With the origin at (100, 50), a logical rectangle from (0, 0) to (10, 10) fills (100,
// 50) to (110, 60).
void DeviceContext::FillValue(const Rect& logical, uint32_t value) {
    Rect r = logical.Offset(originX, originY);
    for (const Rect& c : clip.Rects()) {
        Rect part = r.Intersect(c);
        if (part.Empty())
            continue;
        surface->Fill(part, value);
        Touched(part);
    }
}

void DeviceContext::Fill(const Rect& logical, COLORREF colour) {
    FillValue(logical, Encode(colour));
}

void DeviceContext::FillClip(COLORREF colour) {
    uint32_t v = Encode(colour);
    // The clip is already in device coordinates, so no origin is added.
    for (const Rect& c : clip.Rects()) {
        surface->Fill(c, v);
        Touched(c);
    }
}

// Does not report the change: a caller drawing on the screen must call Touched itself, as
// PixelValue does. The clip must lie within the surface, which the code that creates DCs and
// selects bitmaps sees to.
void DeviceContext::PutValue(int x, int y, uint32_t value) {
    int dx = x + originX, dy = y + originY;
    if (clip.Contains(dx, dy))
        surface->At(dx, dy) = value;
}

void DeviceContext::PixelValue(int x, int y, uint32_t value) {
    PutValue(x, y, value);
    Touched(Rect{x, y, x + 1, y + 1}.Offset(originX, originY));
}

void DeviceContext::Pixel(int x, int y, COLORREF colour) {
    PixelValue(x, y, Encode(colour));
}

// The end is exclusive: x0 = 0 and x1 = 10 colour pixels 0 to 9.
void DeviceContext::HLine(int x0, int x1, int y, COLORREF colour) {
    Fill(Rect{x0, y, x1, y + 1}, colour);
}

void DeviceContext::VLine(int x, int y0, int y1, COLORREF colour) {
    Fill(Rect{x, y0, x + 1, y1}, colour);
}

void DeviceContext::Frame(const Rect& r, COLORREF colour) {
    if (r.Empty())
        return;
    HLine(r.left, r.right, r.top, colour);
    HLine(r.left, r.right, r.bottom - 1, colour);
    // The sides leave out the rows already drawn: for a frame 4 wide and 3 high they cover just
    // row 1.
    VLine(r.left, r.top + 1, r.bottom - 1, colour);
    VLine(r.right - 1, r.top + 1, r.bottom - 1, colour);
}

// Can only narrow the clip. In a memory DC, selecting another bitmap replaces it.
void DeviceContext::ClipTo(const Rect& logical) {
    clip.Intersect(logical.Offset(originX, originY));
}

Rect DeviceContext::ClipBoxLogical() const {
    return clip.Bounds().Offset(-originX, -originY);
}

// ------------------------------------------------------------ DCs of USER

HDC CreateScreenDC(HWND window, const Region& clip, int originX, int originY) {
    Display& d = Display::Get();
    auto dc = std::make_unique<DeviceContext>(window == 0 ? DcKind::Screen : DcKind::Window);
    dc->window = window;
    dc->surface = &d.Screen();
    dc->originX = originX;
    dc->originY = originY;
    dc->clip = clip;
    // Drawing relies on the clip staying inside the surface, even when a window reaches past the
    // screen's edge.
    dc->clip.Intersect(d.Screen().Bounds());
    dc->palette = DefaultPalette();
    // Kept because the move empties dc; used only if a handle came back.
    DeviceContext* raw = dc.get();
    HDC handle = AddGdiObject(std::move(dc));
    if (handle != 0)
        raw->self = handle;
    return handle;
}

void DestroyDC(HDC dc) {
    DeviceContext* d = FindDC(dc);
    if (d == nullptr)
        return;
    // Releases the bitmap so that SelectObject accepts it for another DC.
    if (BitmapObject* b = FindBitmap(d->bitmap))
        b->selectedInto = 0;
    RemoveGdiObject(dc);
}

} // namespace w16::gdi

using w16::gdi::DeviceContext;
using w16::gdi::Display;
using w16::gdi::FindDC;

int GetDeviceCaps(HDC dc, int index) {
    if (FindDC(dc) == nullptr)
        return 0;
    Display& d = Display::Get();
    int bits = d.Bits();
    switch (index) {
    case HORZRES:
        return d.Width();
    case VERTRES:
        return d.Height();
    case BITSPIXEL:
        // A 16-colour display is reported as four planes of one bit, so that BITSPIXEL times
        // PLANES still gives 4.
        return bits == 4 ? 1 : bits;
    case PLANES:
        return bits == 4 ? 4 : 1;
    case NUMCOLORS:
        // An 8-bit display reports its 20 static colours, not 256; deeper ones report -1.
        return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 20 : -1;
    case RASTERCAPS:
        return bits == 8 ? RC_PALETTE | RC_BITBLT | RC_DI_BITMAP : RC_BITBLT | RC_DI_BITMAP;
    case SIZEPALETTE:
        return bits == 8 ? 256 : 0;
    case NUMRESERVED:
        return bits == 8 ? 20 : 0;
    default:
        return 0;
    }
}

int GetClipBox(HDC dc, RECT* rect) {
    const DeviceContext* d = FindDC(dc);
    if (d == nullptr || rect == nullptr)
        return 0;
    *rect = d->ClipBoxLogical().ToRECT();
    if (d->clip.Empty())
        return NULLREGION;
    return d->clip.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HDC CreateCompatibleDC(HDC dc) {
    if (w16::ShouldFail(w16::FailCall::CreateCompatibleDC))
        return 0;
    // A handle of 0 is accepted and stands for the screen; an unknown one is refused.
    if (dc != 0 && FindDC(dc) == nullptr)
        return 0;
    Display::Get();
    auto mem = std::make_unique<DeviceContext>(w16::gdi::DcKind::Memory);
    HBITMAP stock = w16::gdi::StockBitmap();
    w16::gdi::BitmapObject* b = w16::gdi::FindBitmap(stock);
    // A new memory DC starts on the shared 1 by 1 mono bitmap, so its surface pointer is valid
    // before a bitmap is selected.
    mem->surface = &b->surface;
    mem->bitmap = stock;
    mem->clip = w16::gdi::Region(b->surface.Bounds());
    mem->palette = w16::gdi::DefaultPalette();
    DeviceContext* raw = mem.get();
    HDC handle = w16::AddGdiObject(std::move(mem));
    if (handle != 0)
        raw->self = handle;
    return handle;
}

BOOL DeleteDC(HDC dc) {
    DeviceContext* d = FindDC(dc);
    // Screen and window DCs are refused here; they end through DestroyDC.
    if (d == nullptr || d->dcKind != w16::gdi::DcKind::Memory)
        return FALSE;
    w16::gdi::DestroyDC(dc);
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* d = FindDC(dc);
    w16::GdiObject* o = w16::FindGdiObject(object);
    if (d == nullptr || o == nullptr)
        return 0;
    switch (o->kind) {
    case w16::GdiKind::Bitmap: {
        if (d->dcKind != w16::gdi::DcKind::Memory)
            return 0;
        auto* b = static_cast<w16::gdi::BitmapObject*>(o);
        // Must come before the next test, which would refuse a bitmap already selected into this
        // same DC.
        if (object == d->bitmap)
            return object;
        // A bitmap may be in one DC at a time. The stock bitmap is exempt, as memory DCs share it.
        if (b->selectedInto != 0 && !b->stock)
            return 0;
        HBITMAP previous = d->bitmap;
        if (w16::gdi::BitmapObject* old = w16::gdi::FindBitmap(previous))
            old->selectedInto = 0;
        if (!b->stock)
            b->selectedInto = dc;
        d->bitmap = object;
        // Surface and clip must change together with the bitmap, or drawing would use the old
        // bitmap's pixels or bounds.
        d->surface = &b->surface;
        d->clip = w16::gdi::Region(b->surface.Bounds());
        return previous;
    }
    case w16::GdiKind::Brush: {
        HBRUSH previous = d->brush;
        d->brush = object;
        return previous;
    }
    // Palettes end up here too; they are selected with SelectPalette.
    default:
        return 0;
    }
}

// Only records the choice. No system entries are taken until RealizePalette, and a palette never
// realized draws in static colours.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    DeviceContext* d = FindDC(dc);
    if (d == nullptr || w16::FindGdi<w16::PaletteObject>(palette, w16::GdiKind::Palette) == nullptr)
        return 0;
    HPALETTE previous = d->palette;
    d->palette = palette;
    d->paletteBackground = forceBackground != FALSE;
    return previous;
}

UINT RealizePalette(HDC dc) {
    DeviceContext* d = FindDC(dc);
    if (d == nullptr)
        return 0;
    Display& display = Display::Get();
    auto* pal = w16::FindGdi<w16::PaletteObject>(d->palette, w16::GdiKind::Palette);
    if (pal == nullptr || pal->stock || display.Format() != w16::gdi::PixelFormat::Indexed8)
        return 0;
    // Foreground lets Realize free entries that other palettes took, so a memory DC never gets it.
    // Without a hook, a screen or window DC not forced to the background does.
    bool foreground =
        !d->paletteBackground && d->dcKind != w16::gdi::DcKind::Memory &&
        (w16::gdi::hooks.isForeground == nullptr || w16::gdi::hooks.isForeground(d->window));
    uint32_t before = display.Palette().Generation();
    UINT changed = display.Palette().Realize(*pal, foreground);
    // The generation is compared, not the count, because freeing entries moves it on even when the
    // count is 0. Screen pixels are palette indices, so the whole screen may look different.
    if (display.Palette().Generation() != before) {
        display.MarkAllDirty();
        if (w16::gdi::hooks.paletteChanged != nullptr)
            w16::gdi::hooks.paletteChanged(d->window);
    }
    return changed;
}

HGDIOBJ GetStockObject(int object) {
    Display::Get();
    w16::gdi::Stock& s = w16::gdi::Stocks();
    switch (object) {
    case WHITE_BRUSH:
        return s.white;
    case LTGRAY_BRUSH:
        return s.lightGray;
    case GRAY_BRUSH:
        return s.gray;
    case DKGRAY_BRUSH:
        return s.darkGray;
    case BLACK_BRUSH:
        return s.black;
    case NULL_BRUSH:
        return s.hollow;
    case DEFAULT_PALETTE:
        return s.palette;
    default:
        return 0;
    }
}

DWORD GetSysColor(int16_t index) {
    return w16::gdi::SystemColour(index);
}

// Gives a shared brush handle, or 0 for an unknown index, where GetSysColor gives black.
HBRUSH GetSysColorBrush(int16_t index) {
    return w16::gdi::SystemColourBrush(index);
}
