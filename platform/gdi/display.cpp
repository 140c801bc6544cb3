// The emulated display and its backend.
#include "gdi/display.h"

#include "gdi/colours.h"
#include "gdi/font.h"
#include "internal/settings.h"
#include "internal/trace.h"
#include "w16/png.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace w16::gdi {
namespace {

// Turns the surface of device values that drawing writes into an RGB frame and hands the changed
// part to a host backend. Two rectangles carry the work: dirty_ holds what awaits conversion, and
// presentDirty_ what was converted but not yet handed over, so a screenshot between two presents
// loses no update. Change replaces surface, palette and frame together, then marks everything
// dirty. The flag below is set once backend, font and stock objects exist, and reading it through
// Ready never starts the set-up.
bool ready = false;

// Off the web, a failed SDL start ends the program if SDL was asked for by name; otherwise it
// falls through, and the headless backend is used only when a script path is set. headless becomes
// true only on that last path.
std::unique_ptr<host::HostBackend> ChooseBackend(bool& headless) {
    const Settings& s = GetSettings();
    headless = false;
#ifdef __EMSCRIPTEN__
    // In a web page the page is the display; under node there is none.
    if (!(s.backendGiven && s.backend == Backend::Headless))
        if (auto web = host::CreateWebBackend())
            return web;
#else
    if (s.backend == Backend::Sdl) {
        if (auto sdl = host::CreateSdlBackend(s.scale))
            return sdl;
        if (s.backendGiven) {
            std::fprintf(stderr, "w16: W16_BACKEND=sdl, but no display could be opened\n");
            std::exit(2);
        }
    }
    // Without a display and without a script, nobody could see the program
    // or give it input: say how to get a display rather than start.
    if (!s.backendGiven && s.scriptPath.empty()) {
        std::fprintf(stderr,
                     "w16: no display was found: DISPLAY names no X server that can be opened.\n"
                     "w16: start the program on a desktop, under a virtual X server "
                     "(xvfb-run -a ./scripts/demo.sh), or set W16_BACKEND=headless and a "
                     "W16_SCRIPT to take screenshots without a display.\n");
        std::exit(2);
    }
#endif
    headless = true;
    return host::CreateHeadlessBackend();
}

} // namespace

Display& Display::Get() {
    // Built on the first call. Code that the constructor runs must not call Get, because
    // re-entering the initialisation of a local static is undefined.
    static Display display;
    return display;
}

bool Display::Ready() {
    return ready;
}

Display::Display() {
    backend_ = ChooseBackend(headless_);
    LoadSystemFont();
    const Settings& s = GetSettings();
    host::DisplayInfo info = backend_->Display();
    // A scale below 1 counts as 1, which keeps the divisions below valid. Only the host's size is
    // divided: a host 1920 wide at scale 2 gives 960, while a configured width is taken as it is.
    int scale = backend_->Scale() < 1 ? 1 : backend_->Scale();
    int width = s.screenWidth != 0 ? s.screenWidth : info.width / scale;
    int height = s.screenHeight != 0 ? s.screenHeight : info.height / scale;
    int bits = s.colorBits != 0 ? s.colorBits : info.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        bits = 24;
    MakeStockObjects();
    // Set before Change, so Ready is already true while the first Change runs. No change hook can
    // be installed yet, so that first run calls none.
    ready = true;
    Change(width, height, bits);
}

void Display::Change(int width, int height, int bits) {
    bits_ = bits;
    screen_ = Surface(width, height, FormatForBits(bits));
    palette_.Reset();
    screen_.Fill(screen_.Bounds(), 0);
    shown_.assign(std::size_t(width) * height, 0);
    // assign may move the storage, so the frame must take its pixel pointer again after it. A
    // pixel pointer kept from before a Change is stale.
    frame_ = host::Frame{width, height, shown_.data()};
    trace::Line("display").Num("width", width).Num("height", height).Num("bits", bits);
    backend_->DisplayChanged(width, height, bits);
    MarkAllDirty();
    if (changeHook_)
        changeHook_();
}

void Display::MarkDirty(const Rect& r) {
    // UpdateFrame indexes both buffers without checks, so the rectangle must be cut to the screen
    // here. The union is one bounding box: 10 x 10 marks at (0, 0) and (90, 90) make 100 x 100
    // pixels to convert.
    Rect c = r.Intersect(screen_.Bounds());
    dirty_ = dirty_.Union(c);
}

void Display::MarkAllDirty() {
    // Assigned rather than joined, so a rectangle left from a larger screen cannot survive in
    // dirty_ after Change.
    dirty_ = screen_.Bounds();
}

// The frame is RGB; the screen holds device values. A direct-colour screen
// of 24 or 32 bits already holds 0x00RRGGBB, a palette-indexed one looks each
// index up in a table of the current colours made once per update, and the
// 15- and 16-bit formats are widened pixel by pixel.
void Display::UpdateFrame() {
    // New palette colours alone leave the stored indexes as they were, so the area must also be
    // marked dirty before the frame shows them.
    if (dirty_.Empty())
        return;
    const Rect d = dirty_;
    const PixelFormat format = screen_.format;
    const std::size_t stride = std::size_t(screen_.width);
    std::array<uint32_t, 256> lookup{};
    if (IsIndexed(format))
        for (uint32_t i = 0; i < lookup.size(); ++i) {
            COLORREF c = DecodeColour(format, i, palette_);
            // COLORREF has red in its low byte and the frame has it in bits 16 to 23, so the
            // channels swap: 0x0000FF becomes 0xFF0000.
            lookup[i] = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
        }
    for (int y = d.top; y < d.bottom; ++y) {
        const uint32_t* from = &screen_.pixels[std::size_t(y) * stride + std::size_t(d.left)];
        uint32_t* to = &shown_[std::size_t(y) * stride + std::size_t(d.left)];
        const int n = d.Width();
        if (format == PixelFormat::Rgb24 || format == PixelFormat::Rgb32) {
            for (int x = 0; x < n; ++x)
                to[x] = from[x] & 0xFFFFFF;
        } else if (IsIndexed(format)) {
            for (int x = 0; x < n; ++x)
                to[x] = lookup[from[x] & 255];
        } else {
            for (int x = 0; x < n; ++x) {
                COLORREF c = DecodeColour(format, from[x], palette_);
                to[x] = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
            }
        }
    }
    presentDirty_ = presentDirty_.Union(d);
    dirty_ = Rect{};
}

void Display::Present() {
    UpdateFrame();
    if (presentDirty_.Empty())
        return;
    backend_->Present(frame_, presentDirty_.ToRECT());
    presentDirty_ = Rect{};
}

const host::Frame& Display::CurrentFrame() {
    UpdateFrame();
    return frame_;
}

COLORREF Display::SeenPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= screen_.width || y >= screen_.height)
        return 0;
    // Decoded from the surface itself, so the answer is current even while the frame is out of
    // date. Positions off the screen give 0, the same value as black.
    return DecodeColour(screen_.format, screen_.At(x, y), palette_);
}

bool Display::Screenshot(const std::string& path) {
    const host::Frame& f = CurrentFrame();
    PngRows picture;
    picture.width = f.width;
    picture.height = f.height;
    picture.row = [&f](int y, uint8_t* out) {
        const auto* pixel = &f.pixels[std::size_t(y) * std::size_t(f.width)];
        for (int x = 0; x < f.width; ++x, out += 3) {
            out[0] = uint8_t(pixel[x] >> 16);
            out[1] = uint8_t(pixel[x] >> 8);
            out[2] = uint8_t(pixel[x]);
        }
        return true;
    };
    std::string why;
    return WritePng(path, picture, why);
}

} // namespace w16::gdi
