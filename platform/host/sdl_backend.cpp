// The SDL2 backend: the emulated screen shown on an X display through SDL2's
// X11 driver (on a Wayland desktop, through XWayland).
//
// Handles:
// - One borderless host window for each top-level window, at its screen
//   rectangle times the scale, created, moved, stacked, shown, hidden,
//   minimized and destroyed as SyncWindows says. Popups (menus, message
//   boxes) are override-redirect windows, which a window manager neither
//   places nor decorates nor focuses; the others ask the window manager not
//   to activate them when shown. A window the window manager moves on its
//   own is put back where USER has it.
// - Pixels: each host window shows its rectangle of the last frame, each
//   emulated pixel as a scale x scale square, through SDL's window surface
//   (no GPU, so the X server holds exactly the frame's colours). A copy of
//   the frame repaints windows the host exposes.
// - Input: keys through the table of sdl_keys.cpp, with the character the
//   host's layout types (SDL's text input, or the key's own symbol when Alt
//   or Ctrl held back the text); characters typed by keys without a
//   virtual-key code come as KeyDown with key 0. The key events SDL makes
//   up as the focus moves between windows come as state only. Mouse motion,
//   the left and right buttons and the wheel, in emulated screen coordinates
//   computed from the pointer's root position at the time of each X event,
//   so a window moved under a dragging mouse never shifts the positions
//   that follow. Mouse capture as an X pointer grab. The window manager's
//   close request and SDL_QUIT as CloseRequest; iconifying and restoring by
//   the window manager as Minimized and Restored.
// - The host's arrow, wait and I-beam cursors; window titles and icons.
// - The scale: W16_SCALE, else 2 on a display of 192 pixels per inch or
//   more (twice the 96 of the emulated system), else 1; the monitor's size
//   as SDL reports it, else the X screen's.
// - The desktop: the X display DISPLAY names (":N" and ":N.0" alike).
// - A bare X server (no window manager, as in the tests): a minimized
//   window is unmapped, since nothing would iconify it, and restored when
//   another client maps it again; a window shown leaves the keyboard focus
//   where it was (SDL would take it), except that a window of ours takes a
//   focus that was nobody's.
// - SyncWindows returns once the X server has carried it out; WaitInput
//   waits on the X connection itself.
//
// Not yet: the middle button and the horizontal wheel; function keys other
// than F4 and F10, Insert, Delete and the keypad's own keys (they send
// their character only, if any); input-method composition beyond the text
// it commits; more than one monitor (the emulated screen lies on the first
// display); a change of the host display's size while the program runs;
// activation from the host (another program taking the keyboard does not
// deactivate our windows' captions).
#include "host/host.h"
#include "host/sdl_keys.h"
#include "host/sdl_x11.h"
#include "internal/sanitizers.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#ifdef W16_ASAN
// SDL 2.26 starts libdbus (for input methods and the screen saver) and
// never ends it: libdbus keeps its global state until dbus_shutdown, which
// SDL calls only from 2.30 on. The leak checker of sanitizer builds is told
// so; nothing changes in other builds.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif

namespace w16::host {
namespace {

using sdl::XWindowHandle;

// Division rounding toward minus infinity: a pointer left of or above the
// display's origin lies on a negative emulated pixel, never on pixel 0.
int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int16_t ClampToShort(int v) {
    return int16_t(std::clamp(v, -32768, 32767));
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Called by SDL as it queues each event, while an XInput2 event's data is
// still there to read.
int WatchEvent(void*, SDL_Event* event) {
    if (event->type == SDL_SYSWMEVENT)
        sdl::ToCorePointerEvent(event->syswm.msg);
    return 0;
}

class SdlBackend final : public HostBackend {
  public:
    SdlBackend() = default;
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    bool Open(int scale);

    DisplayInfo Display() override { return display_; }
    int Scale() override { return scale_; }
    std::string DesktopName() override;
    bool HostMinimizes() const override { return true; }

    void DisplayChanged(int width, int height, int bits) override;
    void Present(const Frame& frame, const RECT& dirty) override;
    void SyncWindows(const std::vector<HostWindowState>& windows) override;

    bool PollInput(HostInput& input) override;
    bool WaitInput(int timeoutMs) override;
    int InputDescriptor() override;

    void SetCursor(Cursor cursor) override;
    void CaptureMouse(bool on) override;
    void BringToFront(HWND window) override;

  private:
    struct HostWindow {
        SDL_Window* sdl = nullptr;
        XWindowHandle x;
        HostWindowState state;      // as last applied
        bool mapped = false;        // shown on the host by us
        bool hostMinimized = false; // iconified on the host (by us or the window manager)
        int putBack = 0;            // moves undone since USER last placed it
    };

    HostWindow* Create(const HostWindowState& state);
    void Apply(HostWindow& w, const HostWindowState& state);
    void Map(HostWindow& w);
    void Unmap(HostWindow& w);
    void Restack(const std::vector<HWND>& order);
    void RaisePopups();
    void GiveFocusBack();
    void Regrab();

    SDL_Point HostPosition(const RECT& rect) const {
        return SDL_Point{bounds_.x + rect.left * scale_, bounds_.y + rect.top * scale_};
    }
    void Draw(HostWindow& w, const RECT& area);
    void DrawAll(HostWindow& w) { Draw(w, w.state.rect); }

    HostWindow* FromSdlId(Uint32 id);
    void Translate(const SDL_Event& e);
    void TranslateKey(const SDL_KeyboardEvent& key, bool down);
    void TranslateText(std::string_view utf8);
    void SetModifiers(HostInput& in) const;
    void TranslatePointer(const SDL_SysWMmsg* message);
    void TranslateWindowEvent(const SDL_WindowEvent& e);
    void Queue(const HostInput& input) { queue_.push_back(input); }
    bool WindowManager();

    int scale_ = 1;
    SDL_Rect bounds_{0, 0, 0, 0};
    DisplayInfo display_;
    bool initialized_ = false;

    std::map<HWND, HostWindow> windows_;
    std::vector<HWND> stacking_; // shown windows, bottom-most first, as last applied
    std::deque<HostInput> queue_;

    std::vector<uint32_t> frame_; // the last frame, for repainting exposed windows
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    std::vector<uint32_t> scratch_; // one scaled rectangle on its way to a window

    std::array<SDL_Cursor*, 3> cursors_{};
    Cursor cursor_ = Cursor::Arrow;
    bool capture_ = false;
    HWND grabbed_ = 0;
    // The modifiers as of the last key event translated, which is their
    // state when the input being translated happened; SDL's own state runs
    // ahead to the last event it read.
    SDL_Keymod modifiers_ = KMOD_NONE;
    // The X key event that the last SDL_SYSWMEVENT carried, until the SDL
    // key event made of it is translated.
    sdl::XKeyKind lastXKey_ = sdl::XKeyKind::Other;
};

bool SdlBackend::Open(int scale) {
    // Only the X11 driver: host windows at exact screen positions and the
    // root position of pointer events need it.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Window surfaces through the X server's own images, never a GPU
    // texture: exact pixels, on any machine.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    // Each host window's close request stands for itself; SDL must not
    // turn the last one into a second request for the whole program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Signals end the program as they end any program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Capture is USER's to ask for (CaptureMouse).
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "w16: no X display could be opened for SDL: %s\n", SDL_GetError());
        return false;
    }
    initialized_ = true;
    sdl::EndWhenTheDisplayIsLost();
    if (SDL_GetDisplayBounds(0, &bounds_) != 0 || bounds_.w <= 0 || bounds_.h <= 0) {
        std::fprintf(stderr, "w16: SDL reports no usable display: %s\n", SDL_GetError());
        return false;
    }
    SDL_DisplayMode mode;
    int bits = 24;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && SDL_BITSPERPIXEL(mode.format) > 0)
        bits = int(SDL_BITSPERPIXEL(mode.format));
    display_ = DisplayInfo{bounds_.w, bounds_.h, bits};

    if (scale > 0) {
        scale_ = scale;
    } else {
        // The monitor's own size where the server knows it, else the
        // screen's (a virtual server reports only that).
        float diagonal = 0, horizontal = 0, vertical = 0;
        double dpi = SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) == 0 && horizontal > 0
                         ? double(horizontal)
                         : sdl::ScreenDpi();
        scale_ = dpi >= 192.0 ? 2 : 1;
    }

    // The X events themselves, for the pointer's root position.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_AddEventWatch(WatchEvent, nullptr);
    SDL_StartTextInput();

    cursors_[int(Cursor::Arrow)] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursors_[int(Cursor::Wait)] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    cursors_[int(Cursor::IBeam)] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    return true;
}

SdlBackend::~SdlBackend() {
    if (initialized_)
        SDL_DelEventWatch(WatchEvent, nullptr);
    for (auto& [hwnd, w] : windows_)
        SDL_DestroyWindow(w.sdl);
    windows_.clear();
    for (SDL_Cursor* c : cursors_)
        if (c)
            SDL_FreeCursor(c);
    if (initialized_)
        SDL_Quit();
}

std::string SdlBackend::DesktopName() {
    // SDL's X11 driver opens the display that DISPLAY names. ":1" and
    // ":1.0" name the same screen, so copies started with either meet.
    const char* given = std::getenv("DISPLAY");
    std::string name = given ? given : "";
    std::size_t colon = name.rfind(':');
    if (colon != std::string::npos && name.size() > colon + 2 &&
        name.compare(name.size() - 2, 2, ".0") == 0 && name.find('.', colon) == name.size() - 2)
        name.resize(name.size() - 2);
    return name;
}

bool SdlBackend::WindowManager() {
    for (auto& [hwnd, w] : windows_)
        if (w.x.display)
            return sdl::WindowManagerRunning(w.x);
    return false;
}

// ------------------------------------------------------------------ pixels

void SdlBackend::DisplayChanged(int width, int height, int) {
    frameWidth_ = width;
    frameHeight_ = height;
    frame_.assign(std::size_t(width) * std::size_t(height), 0);
}

void SdlBackend::Present(const Frame& frame, const RECT& dirty) {
    if (frame.pixels == nullptr)
        return;
    RECT whole{0, 0, int16_t(frame.width), int16_t(frame.height)};
    RECT d = Intersect(dirty, whole);
    if (frame.width != frameWidth_ || frame.height != frameHeight_) {
        DisplayChanged(frame.width, frame.height, 0);
        d = whole;
    }
    if (Empty(d))
        return;
    for (int y = d.top; y < d.bottom; ++y) {
        const uint32_t* from = frame.pixels + std::size_t(y) * std::size_t(frame.width);
        std::copy(from + d.left, from + d.right,
                  frame_.begin() + std::ptrdiff_t(y) * frameWidth_ + d.left);
    }
    for (auto& [hwnd, w] : windows_)
        if (w.mapped)
            Draw(w, d);
}

// Draws `area` (screen pixels) of the frame into the window's surface. The
// parts of the window that lie outside the emulated screen stay black.
void SdlBackend::Draw(HostWindow& w, const RECT& area) {
    const RECT& rect = w.state.rect;
    RECT r = Intersect(area, rect);
    if (Empty(r))
        return;
    SDL_Surface* surface = SDL_GetWindowSurface(w.sdl);
    if (surface == nullptr)
        return;
    // The surface may lag behind a size just asked for; never write past it.
    int left = (r.left - rect.left) * scale_, top = (r.top - rect.top) * scale_;
    int width = std::min((r.right - r.left) * scale_, surface->w - left);
    int height = std::min((r.bottom - r.top) * scale_, surface->h - top);
    if (width <= 0 || height <= 0)
        return;

    scratch_.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        int y = r.top + row / scale_;
        uint32_t* out = scratch_.data() + std::size_t(row) * std::size_t(width);
        if (y < 0 || y >= frameHeight_) {
            std::fill(out, out + width, 0u);
            continue;
        }
        const uint32_t* in = frame_.data() + std::size_t(y) * std::size_t(frameWidth_);
        for (int col = 0; col < width; ++col) {
            int x = r.left + col / scale_;
            out[col] = x >= 0 && x < frameWidth_ ? in[x] : 0u;
        }
    }

    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    auto* target = static_cast<uint8_t*>(surface->pixels) + std::ptrdiff_t(top) * surface->pitch +
                   std::ptrdiff_t(left) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, scratch_.data(), width * 4,
                      surface->format->format, target, surface->pitch);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_Rect changed{left, top, width, height};
    SDL_UpdateWindowSurfaceRects(w.sdl, &changed, 1);
}

// ----------------------------------------------------------------- windows

SdlBackend::HostWindow* SdlBackend::Create(const HostWindowState& state) {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    if (state.popup)
        flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    SDL_Point at = HostPosition(state.rect);
    int width = std::max(1, (state.rect.right - state.rect.left) * scale_);
    int height = std::max(1, (state.rect.bottom - state.rect.top) * scale_);
    SDL_Window* sdl = SDL_CreateWindow(state.titleUtf8.c_str(), at.x, at.y, width, height, flags);
    if (sdl == nullptr) {
        std::fprintf(stderr, "w16: SDL could not create a host window: %s\n", SDL_GetError());
        return nullptr;
    }
    HostWindow& w = windows_[state.window];
    w.sdl = sdl;
    sdl::GetXWindow(sdl, w.x);
    w.state = state;
    w.state.visible = false;
    w.state.minimized = false;
    w.state.icon = nullptr;
    SDL_SetCursor(cursors_[int(cursor_)]);
    return &w;
}

void SdlBackend::Map(HostWindow& w) {
    if (w.mapped)
        return;
    // A window shown takes the focus from nobody: SDL gives it to every
    // window it shows on a bare server, and it goes back where it was.
    // Where it was nobody's (as when the program starts), a window of its
    // own keeps it, so that the keys reach the program wherever the
    // pointer is, as they do under a window manager; a popup never does.
    const bool bare = w.x.display && !WindowManager();
    sdl::XFocus focus;
    if (bare)
        focus = sdl::GetFocus(w.x.display);
    SDL_ShowWindow(w.sdl);
    if (bare && (!focus.Nobodys() || w.state.popup))
        sdl::SetFocus(w.x.display, focus);
    w.mapped = true;
    DrawAll(w);
}

void SdlBackend::Unmap(HostWindow& w) {
    if (!w.mapped)
        return;
    SDL_HideWindow(w.sdl);
    w.mapped = false;
}

void SdlBackend::Apply(HostWindow& w, const HostWindowState& s) {
    const HostWindowState old = w.state;
    w.state = s;

    if (s.titleUtf8 != old.titleUtf8)
        SDL_SetWindowTitle(w.sdl, s.titleUtf8.c_str());

    if (s.icon != old.icon && s.icon && s.icon->width > 0 && s.icon->height > 0 &&
        s.icon->pixels.size() == std::size_t(s.icon->width) * std::size_t(s.icon->height)) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(s.icon->pixels.data()), s.icon->width, s.icon->height, 32,
            s.icon->width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (icon) {
            SDL_SetWindowIcon(w.sdl, icon);
            SDL_FreeSurface(icon);
        }
    }

    bool sized = false;
    if (!SameRect(s.rect, old.rect)) {
        int width = std::max(1, (s.rect.right - s.rect.left) * scale_);
        int height = std::max(1, (s.rect.bottom - s.rect.top) * scale_);
        int oldWidth = 0, oldHeight = 0;
        SDL_GetWindowSize(w.sdl, &oldWidth, &oldHeight);
        if (width != oldWidth || height != oldHeight) {
            SDL_SetWindowSize(w.sdl, width, height);
            sized = true;
        }
        SDL_Point at = HostPosition(s.rect);
        SDL_SetWindowPosition(w.sdl, at.x, at.y);
        w.putBack = 0;
    }

    bool shown = s.visible && !s.minimized && !Empty(s.rect);
    if (s.minimized && !w.hostMinimized) {
        // With a window manager the window goes to the task bar, from where
        // the person restores it; on a bare server it can only vanish.
        if (WindowManager()) {
            Map(w);
            SDL_MinimizeWindow(w.sdl);
            w.hostMinimized = true;
        } else {
            Unmap(w);
        }
    } else if (!s.minimized && w.hostMinimized) {
        SDL_RestoreWindow(w.sdl);
        w.hostMinimized = false;
        DrawAll(w);
    }
    if (s.minimized)
        return;
    if (shown) {
        Map(w);
        if (sized)
            DrawAll(w);
    } else {
        Unmap(w);
    }
}

void SdlBackend::SyncWindows(const std::vector<HostWindowState>& windows) {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    bool hadFocus = false;
    for (auto& [hwnd, w] : windows_)
        hadFocus = hadFocus || w.sdl == focus;

    std::vector<HWND> order;
    for (const HostWindowState& s : windows) {
        if (s.window == 0)
            continue;
        auto found = windows_.find(s.window);
        HostWindow* w = found != windows_.end() ? &found->second : Create(s);
        if (w == nullptr)
            continue;
        Apply(*w, s);
        if (w->mapped)
            order.push_back(s.window);
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
        bool listed = std::any_of(windows.begin(), windows.end(),
                                  [&](const HostWindowState& s) { return s.window == it->first; });
        if (listed) {
            ++it;
            continue;
        }
        if (grabbed_ == it->first)
            grabbed_ = 0;
        SDL_DestroyWindow(it->second.sdl);
        it = windows_.erase(it);
    }
    Restack(order);
    if (hadFocus)
        GiveFocusBack();
    if (capture_)
        Regrab();
    // Done when this returns: whoever looks at the screen next (a person,
    // a screenshot) sees the windows as USER has them.
    for (auto& [hwnd, w] : windows_)
        if (w.x.display) {
            sdl::Finish(w.x.display);
            break;
        }
}

// Raises, bottom to top, every window from the first one whose place in
// the order changed; the windows below it keep theirs.
void SdlBackend::Restack(const std::vector<HWND>& order) {
    std::size_t same = 0;
    while (same < order.size() && same < stacking_.size() && order[same] == stacking_[same])
        ++same;
    if (same < order.size()) {
        std::vector<unsigned long> raise;
        void* display = nullptr;
        for (std::size_t i = same; i < order.size(); ++i) {
            HostWindow& w = windows_[order[i]];
            if (w.x.display) {
                display = w.x.display;
                raise.push_back(w.x.window);
            }
        }
        if (display)
            sdl::RaiseInOrder(display, raise);
    }
    stacking_ = order;
}

// A window manager raises the window a person clicks above every other,
// override-redirect popups included; a message box or menu must stay above
// the window it belongs to.
void SdlBackend::RaisePopups() {
    std::size_t first = 0;
    while (first < stacking_.size() && !windows_[stacking_[first]].state.popup)
        ++first;
    if (first == stacking_.size())
        return;
    std::vector<unsigned long> raise;
    void* display = nullptr;
    for (std::size_t i = first; i < stacking_.size(); ++i) {
        HostWindow& w = windows_[stacking_[i]];
        if (w.x.display) {
            display = w.x.display;
            raise.push_back(w.x.window);
        }
    }
    if (display)
        sdl::RaiseInOrder(display, raise);
}

// One of our windows had the keyboard and lost it by this change (it was
// hidden or destroyed): the keyboard goes to the active window, so keys
// keep arriving. The focus never moves here from another program.
void SdlBackend::GiveFocusBack() {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    for (auto& [hwnd, w] : windows_)
        if (w.sdl == focus && w.mapped)
            return;
    HostWindow* target = nullptr;
    for (HWND h : stacking_) {
        HostWindow& w = windows_[h];
        if (w.state.active || (target == nullptr && !w.state.popup))
            target = &w;
    }
    if (target)
        SDL_SetWindowInputFocus(target->sdl);
}

// The grab belongs to a shown window: the active one, else the top one.
void SdlBackend::Regrab() {
    HWND choice = 0;
    for (HWND h : stacking_) {
        if (windows_[h].state.active)
            choice = h;
    }
    if (choice == 0 && !stacking_.empty())
        choice = stacking_.back();
    if (choice == 0 || choice == grabbed_)
        return;
    if (sdl::GrabPointer(windows_[choice].x))
        grabbed_ = choice;
}

void SdlBackend::CaptureMouse(bool on) {
    capture_ = on;
    if (on) {
        grabbed_ = 0;
        Regrab();
    } else {
        for (auto& [hwnd, w] : windows_)
            if (w.x.display) {
                sdl::UngrabPointer(w.x.display);
                break;
            }
        grabbed_ = 0;
    }
}

void SdlBackend::BringToFront(HWND window) {
    auto it = windows_.find(window);
    if (it == windows_.end() || !it->second.mapped)
        return;
    std::vector<unsigned long> raise;
    void* display = nullptr;
    for (HWND h : stacking_) {
        HostWindow& w = windows_[h];
        if (w.x.display) {
            display = w.x.display;
            raise.push_back(w.x.window);
        }
    }
    if (display)
        sdl::RaiseInOrder(display, raise);
    SDL_SetWindowInputFocus(it->second.sdl);
}

void SdlBackend::SetCursor(Cursor cursor) {
    cursor_ = cursor;
    if (SDL_Cursor* c = cursors_[int(cursor)])
        SDL_SetCursor(c);
}

// ------------------------------------------------------------------- input

SdlBackend::HostWindow* SdlBackend::FromSdlId(Uint32 id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    if (sdl == nullptr)
        return nullptr;
    for (auto& [hwnd, w] : windows_)
        if (w.sdl == sdl)
            return &w;
    return nullptr;
}

bool SdlBackend::PollInput(HostInput& input) {
    SDL_Event e;
    while (queue_.empty() && SDL_PollEvent(&e))
        Translate(e);
    if (queue_.empty())
        return false;
    input = queue_.front();
    queue_.pop_front();
    return true;
}

// Waits on the X connection itself rather than in SDL_WaitEvent: while SDL
// 2.26 waits it may send a wake-up event, on a connection of its own, to a
// window that USER destroys right after, and the X error that follows ends
// the program.
bool SdlBackend::WaitInput(int timeoutMs) {
    SDL_Event e;
    while (queue_.empty() && SDL_PollEvent(&e))
        Translate(e);
    const Uint64 deadline = SDL_GetTicks64() + Uint64(timeoutMs < 0 ? 0 : timeoutMs);
    while (queue_.empty()) {
        int left = -1;
        if (timeoutMs >= 0) {
            Uint64 now = SDL_GetTicks64();
            if (now >= deadline)
                break;
            left = int(deadline - now);
        }
        void* display = nullptr;
        for (auto& [hwnd, w] : windows_)
            if (w.x.display) {
                display = w.x.display;
                break;
            }
        if (display)
            sdl::WaitForEvents(display, left);
        else
            SDL_Delay(Uint32(left < 0 ? 10 : std::min(left, 10)));
        while (queue_.empty() && SDL_PollEvent(&e))
            Translate(e);
    }
    return !queue_.empty();
}

int SdlBackend::InputDescriptor() {
    for (auto& [hwnd, w] : windows_)
        if (w.x.display)
            return sdl::EventDescriptor(w.x.display);
    return -1;
}

void SdlBackend::Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        TranslateKey(e.key, true);
        break;
    case SDL_KEYUP:
        TranslateKey(e.key, false);
        break;
    case SDL_TEXTINPUT:
        // Text with no key press before it: what an input method commits,
        // or a key the host's layout binds but SDL knows no scancode of.
        TranslateText(e.text.text);
        break;
    case SDL_SYSWMEVENT:
        lastXKey_ = sdl::ReadKeyEvent(e.syswm.msg);
        TranslatePointer(e.syswm.msg);
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(e.window);
        break;
    case SDL_QUIT: {
        HostInput in;
        in.kind = HostInput::Kind::CloseRequest;
        in.window = 0;
        Queue(in);
        break;
    }
    default:
        break;
    }
}

void SdlBackend::SetModifiers(HostInput& in) const {
    in.shift = (modifiers_ & KMOD_SHIFT) != 0;
    in.control = (modifiers_ & KMOD_CTRL) != 0;
    in.alt = (modifiers_ & KMOD_ALT) != 0;
}

void SdlBackend::TranslateKey(const SDL_KeyboardEvent& key, bool down) {
    // A key event of a person's comes right behind the X event it was made
    // of. SDL makes up the others as the focus moves between our windows:
    // it releases every key when a window loses the focus and presses the
    // modifiers still held down when the next one gains it. Passed on as
    // presses, an Alt held through Alt+F4 would reach the new message box
    // as a second press, and its release would open the box's system menu.
    const bool fromPerson = lastXKey_ == (down ? sdl::XKeyKind::Press : sdl::XKeyKind::Release);
    lastXKey_ = sdl::XKeyKind::Other;
    modifiers_ = SDL_Keymod(key.keysym.mod);
    HostInput in;
    in.kind = down ? HostInput::Kind::KeyDown : HostInput::Kind::KeyUp;
    in.key = sdl::VirtualKey(key.keysym.sym);
    SetModifiers(in);
    if (!fromPerson) {
        in.stateOnly = true;
        if (in.key != 0)
            Queue(in);
        return;
    }
    if (!down) {
        if (in.key != 0)
            Queue(in);
        return;
    }
    // SDL queues the text a key press types right behind the press.
    SDL_Event next;
    std::string text;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        next.type == SDL_TEXTINPUT) {
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
        text = next.text.text;
    }
    std::size_t used = 0;
    if (!text.empty()) {
        in.character = sdl::FirstCharacter(text, used);
    } else {
        bool caps = (modifiers_ & KMOD_CAPS) != 0;
        in.character = sdl::KeyCharacter(key.keysym.sym, in.shift != caps);
    }
    if (in.key != 0 || in.character != 0)
        Queue(in);
    if (used > 0 && used < text.size())
        TranslateText(std::string_view(text).substr(used));
}

void SdlBackend::TranslateText(std::string_view utf8) {
    while (!utf8.empty()) {
        std::size_t used = 0;
        BYTE c = sdl::FirstCharacter(utf8, used);
        if (used == 0)
            return;
        utf8.remove_prefix(used);
        if (c == 0)
            continue;
        HostInput in;
        in.kind = HostInput::Kind::KeyDown;
        in.key = 0;
        in.character = c;
        SetModifiers(in);
        Queue(in);
    }
}

void SdlBackend::TranslatePointer(const SDL_SysWMmsg* message) {
    sdl::XPointerEvent x;
    if (!sdl::ReadPointerEvent(message, x))
        return;
    HostInput in;
    in.x = ClampToShort(FloorDiv(x.rootX - bounds_.x, scale_));
    in.y = ClampToShort(FloorDiv(x.rootY - bounds_.y, scale_));
    SetModifiers(in);
    if (x.kind == sdl::XPointerEvent::Kind::Motion) {
        in.kind = HostInput::Kind::MouseMove;
    } else if (x.button == 4 || x.button == 5) {
        // The wheel: X presses button 4 for a notch up, 5 for one down, and
        // releases it at once.
        if (x.kind != sdl::XPointerEvent::Kind::Press)
            return;
        in.kind = HostInput::Kind::Wheel;
        in.wheel = x.button == 4 ? 1 : -1;
    } else {
        if (x.button != 1 && x.button != 3)
            return;
        in.kind = x.kind == sdl::XPointerEvent::Kind::Press ? HostInput::Kind::ButtonDown
                                                            : HostInput::Kind::ButtonUp;
        in.button = x.button == 1 ? 1 : 2;
        if (in.kind == HostInput::Kind::ButtonDown)
            RaisePopups();
    }
    Queue(in);
}

void SdlBackend::TranslateWindowEvent(const SDL_WindowEvent& e) {
    HostWindow* w = FromSdlId(e.windowID);
    if (w == nullptr)
        return;
    HostInput in;
    in.window = w->state.window;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        in.kind = HostInput::Kind::CloseRequest;
        Queue(in);
        break;
    case SDL_WINDOWEVENT_SHOWN:
        // On a bare server a minimized window is unmapped; another client
        // mapping it again restores it, as a task bar would.
        if (!w->mapped && w->state.minimized && !w->hostMinimized) {
            w->mapped = true;
            in.kind = HostInput::Kind::Restored;
            Queue(in);
        }
        if (w->mapped)
            DrawAll(*w);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (w->mapped)
            DrawAll(*w);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (!w->hostMinimized) {
            w->hostMinimized = true;
            if (!w->state.minimized) {
                in.kind = HostInput::Kind::Minimized;
                Queue(in);
            }
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (w->hostMinimized) {
            w->hostMinimized = false;
            if (w->state.minimized) {
                in.kind = HostInput::Kind::Restored;
                Queue(in);
            }
            if (w->mapped)
                DrawAll(*w);
        }
        break;
    case SDL_WINDOWEVENT_MOVED: {
        // Only USER moves windows; undo a window manager's placement, a
        // few times at most, so that two opinions never fight for ever.
        SDL_Point at = HostPosition(w->state.rect);
        if ((e.data1 != at.x || e.data2 != at.y) && w->putBack < 3) {
            ++w->putBack;
            SDL_SetWindowPosition(w->sdl, at.x, at.y);
        }
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Modifiers pressed or released while another program had the
        // keyboard sent no key events here.
        modifiers_ = SDL_GetModState();
        RaisePopups();
        if (capture_) {
            grabbed_ = 0;
            Regrab();
        }
        break;
    default:
        break;
    }
}

} // namespace

std::unique_ptr<HostBackend> CreateSdlBackend(int scale) {
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->Open(scale))
        return nullptr;
    return backend;
}

} // namespace w16::host
