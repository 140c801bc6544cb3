// The web backend: the emulated screen shown in a web page, the program
// compiled to WebAssembly.
//
// Handles:
// - Canvases inside the page's element with id w16-screen, one canvas
//   pixel for each emulated pixel; the page scales the element by a whole
//   number (crisp, no smoothing). Each program of the page (the
//   demonstration, the help viewer it starts) has a canvas of the whole
//   screen that shows its top-level windows and is transparent elsewhere;
//   the page's first program also shows its whole screen, desktop
//   included, on a canvas beneath all of them. A program whose window is
//   clicked comes to the top and takes the keyboard.
// - Pixels: Present draws the dirty rectangle of the frame (putImageData of
//   that rectangle alone); a change of the windows redraws the canvas, since
//   what shows through changes with them.
// - Input: keys from the page's keydown and keyup events, mapped through
//   the SDL backend's key tables (sdl_keys.cpp) by way of web_keys.cpp, with
//   the character the key types in CP1250; the mouse's motion, its left and
//   right buttons and its wheel in emulated screen coordinates, a finger on
//   a touch screen as the left button. While USER captures the mouse,
//   motion and release anywhere in the page arrive too. The kinds of event
//   are the one table W16_PAGE_EVENTS below, which web_screen.js receives
//   when the screen opens.
// - The arrow, wait and I-beam cursors as CSS cursors; the active window's
//   caption as the page's title.
// - WaitInput sleeps (Asyncify) until the page queues an event or the time
//   is up; the program's blocking message loops run unchanged.
//
// - Minimised windows are USER's icons on the desktop (HostMinimizes is
//   false): each program's canvas shows its icons as it shows its windows,
//   so that the help viewer's icon can be seen and clicked too. Two
//   programs place their icons each on its own, from the left.
//
// Not yet: the middle button; a host request to close a window (closing
// the page just ends everything).
#include "host/host.h"
#include "host/web_keys.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// clang-format off
// The page's half lives in web_screen.js (linked with --pre-js), as
// Module.w16Screen; these calls reach it.
// `kinds`: the event kinds' table, "Name:number,..." (kPageEventTable).
// 1 when this program's canvases include the whole screen's, desktop and
// all (the page's first program).
EM_JS(int, w16_web_open, (int width, int height, const char* kinds), {
    return Module.w16Screen.open(width, height, UTF8ToString(kinds)) ? 1 : 0;
});
// A rectangle as RGBA bytes, and for the whole screen's canvas the same
// pixels all opaque (0 when there is none).
EM_JS(void, w16_web_draw, (const uint32_t* rgba, const uint32_t* opaque, int x, int y, int width,
                           int height), {
    var n = width * height * 4;
    Module.w16Screen.draw(HEAPU8.subarray(rgba, rgba + n),
                          opaque ? HEAPU8.subarray(opaque, opaque + n) : null, x, y, width, height);
});
EM_JS(void, w16_web_title, (const char* utf8), {
    Module.w16Screen.title(UTF8ToString(utf8));
});
// The shown top-level windows, `count` rectangles of four numbers each
// (left, top, right, bottom), bottom-most first.
EM_JS(void, w16_web_windows, (const int32_t* rects, int count), {
    Module.w16Screen.windows(Array.from(HEAP32.subarray(rects >> 2, (rects >> 2) + count * 4)));
});
EM_JS(void, w16_web_cursor, (int shape), {
    Module.w16Screen.cursor(shape);
});
EM_JS(void, w16_web_capture, (int on), {
    Module.w16Screen.capture(on != 0);
});
// One queued event into `out` (kind, x, y, button, shift, control, alt,
// wheel notches) and
// its key's name into `key` (UTF-8, at most `size` bytes); 0 when none waits.
EM_JS(int, w16_web_poll, (int32_t* out, char* key, int size), {
    var e = Module.w16Screen.poll();
    if (!e)
        return 0;
    HEAP32[out >> 2] = e.kind;
    HEAP32[(out >> 2) + 1] = e.x;
    HEAP32[(out >> 2) + 2] = e.y;
    HEAP32[(out >> 2) + 3] = e.button;
    HEAP32[(out >> 2) + 4] = e.shift;
    HEAP32[(out >> 2) + 5] = e.control;
    HEAP32[(out >> 2) + 6] = e.alt;
    HEAP32[(out >> 2) + 7] = e.wheel || 0;
    stringToUTF8(e.key || "", key, size);
    return 1;
});
// 0 when the module runs outside a page (under node, in the tests).
EM_JS(int, w16_web_page, (), {
    return typeof document !== "undefined" && Module.w16Screen ? 1 : 0;
});
// Sleeps until the page queues an event or timeoutMs passes (negative: no
// limit); 1 when an event waits.
EM_ASYNC_JS(int, w16_web_wait, (int timeoutMs), {
    return await Module.w16Screen.wait(timeoutMs);
});
// clang-format on

namespace w16::host {
namespace {

// The kinds of event the page queues, named once for both halves: the enum
// here and, through kPageEventTable, the names web_screen.js queues under.
#define W16_PAGE_EVENTS(X)                                                                         \
    X(KeyDown, 1)                                                                                  \
    X(KeyUp, 2)                                                                                    \
    X(Move, 3)                                                                                     \
    X(Press, 4)                                                                                    \
    X(Release, 5)                                                                                  \
    X(Wheel, 6)

#define W16_PAGE_EVENT_ENUM(name, number) k##name = number,
enum PageEvent { W16_PAGE_EVENTS(W16_PAGE_EVENT_ENUM) };
#undef W16_PAGE_EVENT_ENUM

#define W16_PAGE_EVENT_ENTRY(name, number) #name ":" #number ","
constexpr char kPageEventTable[] = W16_PAGE_EVENTS(W16_PAGE_EVENT_ENTRY);
#undef W16_PAGE_EVENT_ENTRY

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

class WebBackend final : public HostBackend {
  public:
    DisplayInfo Display() override { return DisplayInfo{kScreenWidth, kScreenHeight, 24}; }
    int Scale() override { return 1; }
    // Every program of one page shares its screen.
    std::string DesktopName() override { return "page"; }

    void DisplayChanged(int width, int height, int bits) override;
    void Present(const Frame& frame, const RECT& dirty) override;
    void SyncWindows(const std::vector<HostWindowState>& windows) override;

    bool PollInput(HostInput& input) override;
    bool WaitInput(int timeoutMs) override;

    void SetCursor(Cursor cursor) override { w16_web_cursor(int(cursor)); }
    void CaptureMouse(bool on) override { w16_web_capture(on ? 1 : 0); }

  private:
    void Draw(const RECT& area);

    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> frame_;   // the last frame, for redrawing after SyncWindows
    std::vector<RECT> shown_;       // visible, not minimized top-level windows, and icons
    bool wholeScreen_ = false;      // the canvases include the whole screen's
    std::vector<uint32_t> scratch_; // one rectangle as RGBA on its way to the canvas(es)
    std::vector<uint32_t> alpha_;   // one row of that rectangle's alpha, in the top byte
    std::string title_;
};

void WebBackend::DisplayChanged(int width, int height, int) {
    width_ = width;
    height_ = height;
    frame_.assign(std::size_t(width) * std::size_t(height), 0);
    wholeScreen_ = w16_web_open(width, height, kPageEventTable) != 0;
}

void WebBackend::Present(const Frame& frame, const RECT& dirty) {
    if (frame.pixels == nullptr)
        return;
    if (frame.width != width_ || frame.height != height_)
        DisplayChanged(frame.width, frame.height, 0);
    RECT whole{0, 0, int16_t(width_), int16_t(height_)};
    RECT d = Intersect(dirty, whole);
    if (Empty(d))
        return;
    for (int y = d.top; y < d.bottom; ++y) {
        const uint32_t* from = frame.pixels + std::size_t(y) * std::size_t(width_);
        std::copy(from + d.left, from + d.right,
                  frame_.begin() + std::ptrdiff_t(y) * width_ + d.left);
    }
    Draw(d);
}

void WebBackend::Draw(const RECT& area) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t need = wholeScreen_ ? 2 * pixels : pixels;
    if (scratch_.size() < need)
        scratch_.resize(need); // grown once to the largest rectangle, never shrunk
    alpha_.resize(std::size_t(width));
    uint32_t* const out = scratch_.data();
    uint32_t* const opaque = wholeScreen_ ? out + pixels : nullptr;
    for (int y = area.top; y < area.bottom; ++y) {
        // The row's opacity from the windows crossing it: opaque where one
        // is shown, clear elsewhere.
        std::fill(alpha_.begin(), alpha_.end(), 0u);
        for (const RECT& r : shown_) {
            if (y < r.top || y >= r.bottom)
                continue;
            const int from = std::max<int>(r.left, area.left),
                      to = std::min<int>(r.right, area.right);
            if (from < to)
                std::fill(alpha_.begin() + (from - area.left), alpha_.begin() + (to - area.left),
                          0xFF000000u);
        }
        // 0x00RRGGBB to the bytes R, G, B, A, which a little-endian word
        // holds as 0xAABBGGRR; one loop for each kind of row, so that each
        // is a loop of vectors.
        const uint32_t* row = frame_.data() + std::size_t(y) * std::size_t(width_) + area.left;
        const uint32_t* alpha = alpha_.data();
        const std::size_t at = std::size_t(y - area.top) * std::size_t(width);
        uint32_t* to = out + at;
        if (opaque == nullptr) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                to[x] = (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16 | alpha[x];
            }
        } else {
            uint32_t* all = opaque + at;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                const uint32_t rgb = (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16;
                to[x] = rgb | alpha[x];
                all[x] = rgb | 0xFF000000u;
            }
        }
    }
    w16_web_draw(out, opaque, area.left, area.top, width, height);
}

void WebBackend::SyncWindows(const std::vector<HostWindowState>& windows) {
    std::vector<RECT> shown;
    std::string title;
    for (const HostWindowState& w : windows) {
        if (w.visible && w.minimized && !Empty(w.iconCell))
            shown.push_back(w.iconCell); // its icon shows, and takes the mouse, like a window
        if (!w.visible || w.minimized)
            continue;
        shown.push_back(w.rect);
        if (!w.popup && (w.active || title.empty()))
            title = w.titleUtf8;
    }
    if (title != title_ && !title.empty()) {
        title_ = title;
        w16_web_title(title_.c_str());
    }
    bool moved =
        shown.size() != shown_.size() ||
        !std::equal(shown.begin(), shown.end(), shown_.begin(), [](const RECT& a, const RECT& b) {
            return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
        });
    shown_ = std::move(shown);
    if (moved) {
        std::vector<int32_t> rects;
        for (const RECT& r : shown_)
            rects.insert(rects.end(), {r.left, r.top, r.right, r.bottom});
        w16_web_windows(rects.data(), int(shown_.size()));
    }
    if (moved && width_ > 0)
        Draw(RECT{0, 0, int16_t(width_), int16_t(height_)});
}

bool WebBackend::PollInput(HostInput& input) {
    for (;;) {
        std::array<int32_t, 8> e{};
        std::array<char, 32> key{};
        if (!w16_web_poll(e.data(), key.data(), int(key.size())))
            return false;
        HostInput in;
        in.x = int16_t(std::clamp(e[1], -32768, 32767));
        in.y = int16_t(std::clamp(e[2], -32768, 32767));
        in.button = e[3] == 2 ? 2 : 1;
        in.shift = e[4] != 0;
        in.control = e[5] != 0;
        in.alt = e[6] != 0;
        switch (e[0]) {
        case kKeyDown:
        case kKeyUp: {
            in.kind = e[0] == kKeyDown ? HostInput::Kind::KeyDown : HostInput::Kind::KeyUp;
            web::PageKey k = web::TranslateKey(key.data(), in.shift, in.control || in.alt);
            in.key = k.virtualKey;
            in.character = in.kind == HostInput::Kind::KeyDown ? k.character : 0;
            if (in.key == 0 && in.character == 0)
                continue;
            if (in.kind == HostInput::Kind::KeyUp && in.key == 0)
                continue;
            break;
        }
        case kMove:
            in.kind = HostInput::Kind::MouseMove;
            break;
        case kPress:
            in.kind = HostInput::Kind::ButtonDown;
            break;
        case kRelease:
            in.kind = HostInput::Kind::ButtonUp;
            break;
        case kWheel:
            in.kind = HostInput::Kind::Wheel;
            in.wheel = std::clamp(e[7], -100, 100);
            break;
        default:
            continue;
        }
        input = in;
        return true;
    }
}

bool WebBackend::WaitInput(int timeoutMs) {
    return w16_web_wait(timeoutMs) != 0;
}

} // namespace

std::unique_ptr<HostBackend> CreateWebBackend() {
    if (!w16_web_page())
        return nullptr;
    return std::make_unique<WebBackend>();
}

} // namespace w16::host
