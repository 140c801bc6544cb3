// Device contexts: where drawing lands (the screen or a bitmap), the
// origin of logical coordinates, the clipping, and the selected bitmap and
// palette. Also the bitmap and brush objects.
//
// Coordinates: a DC's logical (0, 0) is at surface position (originX,
// originY); `clip` is in surface coordinates and lies inside the surface.
// Every drawing call of USER goes through the helpers here, so clipping
// and marking the screen for presentation happen in one place.
#pragma once

#include "gdi/region.h"
#include "gdi/surface.h"
#include "internal/gdi_objects.h"
#include "w16/w16.h"

#include <memory>
#include <string_view>

namespace w16::gdi {

struct BitmapObject : GdiObject {
    BitmapObject(int w, int h, PixelFormat f) : GdiObject(GdiKind::Bitmap), surface(w, h, f) {}
    // A bitmap whose every pixel its maker writes at once.
    BitmapObject(int w, int h, PixelFormat f, Unfilled)
        : GdiObject(GdiKind::Bitmap), surface(w, h, f, Unfilled{}) {}
    Surface surface;
    HDC selectedInto = 0; // a bitmap is selected into one memory DC at a time
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(GdiKind::Brush) {}
    COLORREF colour = 0;
    bool hollow = false; // the null brush paints nothing
};

enum class DcKind { Screen, Window, Memory };

class DeviceContext : public GdiObject {
  public:
    explicit DeviceContext(DcKind k) : GdiObject(GdiKind::DeviceContext), dcKind(k) {}

    DcKind dcKind;
    HDC self = 0;    // this DC's handle
    HWND window = 0; // Window: the window it draws in
    Surface* surface = nullptr;
    int originX = 0;
    int originY = 0;
    Region clip;          // surface coordinates
    HBITMAP bitmap = 0;   // Memory: the selected bitmap
    HPALETTE palette = 0; // the selected palette (the default palette at first)
    bool paletteBackground = false;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backColour = RGB(255, 255, 255);
    HBRUSH brush = 0;

    bool OnScreen() const { return dcKind != DcKind::Memory; }

    // The device value of a colour as this DC matches it: at 8 bits through
    // its palette (the default palette: the static colours only).
    uint32_t Encode(COLORREF colour) const;
    COLORREF Decode(uint32_t value) const;

    // Drawing in logical coordinates, clipped.
    void Fill(const Rect& logical, COLORREF colour);
    void FillValue(const Rect& logical, uint32_t value);
    void FillClip(COLORREF colour); // the whole clipping region
    void Pixel(int x, int y, COLORREF colour);
    void PixelValue(int x, int y, uint32_t value);
    // PixelValue without marking the pixel as changed; the caller marks
    // what it drew with Touched, all at once.
    void PutValue(int x, int y, uint32_t value);
    void HLine(int x0, int x1, int y, COLORREF colour); // [x0, x1)
    void VLine(int x, int y0, int y1, COLORREF colour); // [y0, y1)
    void Frame(const Rect& logical, COLORREF colour);   // a one-pixel outline

    // Restricts the clipping further (logical coordinates).
    void ClipTo(const Rect& logical);
    Rect ClipBoxLogical() const;

    void Touched(const Rect& device); // marks screen pixels as changed
};

DeviceContext* FindDC(HDC dc);
BitmapObject* FindBitmap(HBITMAP bitmap);

// A DC on the screen: the screen itself (window 0, clip = whole screen) or
// a window's area with the clipping USER computed. Released by ReleaseDC /
// EndPaint through DestroyDC.
HDC CreateScreenDC(HWND window, const Region& clip, int originX, int originY);
void DestroyDC(HDC dc);

// The colour a brush paints; false for a hollow brush or no brush. A value
// from 1 to COLOR_BTNHIGHLIGHT + 1 stands for the system colour one below
// it, as class backgrounds give it.
bool BrushColour(HBRUSH brush, COLORREF& colour);

// The stock objects made at start-up.
HPALETTE DefaultPalette();
HBRUSH SystemColourBrush(int index);

// USER's answers to GDI: whether a window's palette is realized in the
// foreground, and what to do when the system palette changed.
struct UserHooks {
    bool (*isForeground)(HWND window) = nullptr;
    void (*paletteChanged)(HWND byWindow) = nullptr;
};
void SetUserHooks(const UserHooks& hooks);

} // namespace w16::gdi
