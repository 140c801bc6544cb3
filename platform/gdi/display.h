// The emulated display: the screen surface at its colour depth, the system
// palette of an 8-bit display, the backend that shows it, and the frame as
// a person sees it.
//
// Set up on first use from W16_SCREEN, W16_COLOR_BITS and the backend's
// host display; `display WIDTHxHEIGHT BITS` in a script changes it while the
// program runs.
#pragma once

#include "gdi/palette.h"
#include "gdi/region.h"
#include "gdi/surface.h"
#include "host/host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace w16::gdi {

class Display {
  public:
    static Display& Get();
    // Whether the display was set up already (console tools never set it up).
    static bool Ready();

    int Width() const { return screen_.width; }
    int Height() const { return screen_.height; }
    int Bits() const { return bits_; }
    PixelFormat Format() const { return screen_.format; }
    Surface& Screen() { return screen_; }
    SystemPalette& Palette() { return palette_; }
    host::HostBackend& Backend() { return *backend_; }
    bool Headless() const {
        return headless_;
    } // no host shows the screen; only a script gives input

    // Changes size and depth: a fresh screen and system palette; the hook
    // then lets USER lay out and repaint every window.
    void Change(int width, int height, int bits);
    void SetChangeHook(std::function<void()> hook) { changeHook_ = std::move(hook); }

    void MarkDirty(const Rect& r);
    void MarkAllDirty();
    bool Dirty() const { return !dirty_.Empty(); }

    // Brings the frame up to date and hands it to the backend when it changed.
    void Present();
    // The frame as a person sees it now.
    const host::Frame& CurrentFrame();
    COLORREF SeenPixel(int x, int y);
    bool Screenshot(const std::string& path);

  private:
    Display();
    void UpdateFrame();

    std::unique_ptr<host::HostBackend> backend_;
    Surface screen_;
    SystemPalette palette_;
    int bits_ = 24;
    bool headless_ = true;
    Rect dirty_;
    Rect presentDirty_;
    std::vector<uint32_t> shown_;
    host::Frame frame_;
    std::function<void()> changeHook_;
};

// Makes the stock objects (default palette, system colour brushes, the
// 1 x 1 bitmap of a fresh memory DC); Display calls it once.
void MakeStockObjects();
HBITMAP StockBitmap();

} // namespace w16::gdi
