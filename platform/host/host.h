// host.h — the one small interface between our USER/GDI and the machine the
// emulated Windows 3.1 screen is shown on.
//
// Everything a person sees is drawn by our GDI into one emulated screen (the
// "frame"); a backend only shows that frame and hands back input. Three
// backends exist: the headless one (no display, nothing shown, no input of
// its own: W16_SCRIPT plays the input above this interface), SDL2, and, in
// a build for a web page, the page's canvas.
//
// The contract, for whoever writes a backend:
//
// - Single thread. USER calls the backend from the program's thread only,
//   and the backend calls nothing of USER: it answers calls and queues input.
//
// - Screen and scale. The emulated screen has Display().width / scale by
//   Display().height / scale pixels unless W16_SCREEN gives its size; its
//   depth is W16_COLOR_BITS or Display().bits. Emulated pixel (x, y) is
//   host pixel (x * scale, y * scale) of the host display; each emulated
//   pixel is shown as a scale x scale square. The headless backend reports
//   a 1024 x 768 display at 24 bits and scale 1.
//
// - Frame. Present() hands over the whole emulated screen as a person sees
//   it: 0x00RRGGBB per pixel, rows top-down, at every colour depth (an
//   8-bit display's palette indices are already looked up in the system
//   palette, 15/16-bit values already expanded). `dirty` is the part that
//   changed since the last Present (in screen pixels); all of it after
//   DisplayChanged(). The frame's pixels stay valid and unchanged until the
//   next call of any method; a backend that must redraw later (an exposed
//   host window) keeps its own copy.
//
// - Top-level windows. Every top-level window of the emulated screen
//   (main windows, message boxes, popup menus) is one host window: borderless,
//   at its screen rectangle (times scale), showing that rectangle of the
//   frame. SyncWindows() gives the complete list after every change
//   (created, destroyed, shown, hidden, moved, minimized, restored, retitled,
//   re-stacked), bottom-most first; the backend creates, moves, stacks,
//   minimizes and destroys its host windows to match. A window that is not
//   visible, or is minimized, shows nothing of the frame. Host windows never
//   take focus or move on their own: moving is done by USER (dragging our
//   drawn caption), which then reports the new rectangle here.
//
// - Input. PollInput() returns one queued input at a time; false when none
//   waits. WaitInput() blocks up to timeoutMs (negative: no limit) until
//   input waits and says whether it does. Mouse positions are emulated
//   screen coordinates (host screen position / scale), whatever host window
//   the mouse is over, so a drag that moves the window under the mouse
//   stays exact. Keys come as virtual-key codes (VK_*, 'A'..'Z', '0'..'9')
//   with the CP1250 character they type, if any.
//   The mouse wheel comes as Wheel, one input a notch or several, at the
//   pointer's position.
//   A host request to close a window (window manager, SDL quit) comes as
//   CloseRequest; USER turns it into WM_SYSCOMMAND SC_CLOSE so the
//   program's own confirmation runs. A host window minimized or restored by
//   the host comes as Minimized / Restored.
//
// - Mouse capture. While USER tracks the mouse (a caption drag, a pressed
//   button, an open menu) it asks CaptureMouse(true): motion and button
//   release must then arrive even outside every host window.
//
// - Cursors. SetCursor() shows the host's own cursor of that shape over
//   every host window (IDC_WAIT: the host's wait cursor). No cursor is
//   drawn into the frame.
//
// - Icon. A top-level window whose class has an icon carries it in
//   HostWindowState::icon (null: none), already decoded for the host; the
//   backend shows it where the host shows a window's icon (task bar, window
//   list). The same object stands for an unchanged icon.
//
// - Minimised windows. Where the host shows no windows of its own to
//   minimise (headless, the page), USER shows a minimised top-level window
//   as its icon, its title under it, at the bottom of the emulated desktop,
//   and restores it from there. A backend whose host minimises its windows
//   itself (SDL: the window manager) says so with HostMinimizes(); USER then
//   draws no icon and the host's Restored brings the window back.
//
// - Desktop. DesktopName() names the screen that copies of one program
//   share (they see each other as previous instances): for SDL the X
//   display, "" for headless (only W16_DESKTOP makes headless copies meet).
#pragma once

#include "w16/w16.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace w16::host {

struct Frame {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr; // width * height, 0x00RRGGBB, rows top-down

    uint32_t At(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

struct DisplayInfo {
    int width = 0; // host pixels
    int height = 0;
    int bits = 24; // colour bits of the host display
};

enum class Cursor { Arrow, Wait, IBeam };

// A window's icon as the host shows it: 0xAARRGGBB per pixel, rows top-down,
// alpha 0 where the icon's mask lets the screen show through.
struct HostIcon {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height
};

// One top-level window as the host shows it.
struct HostWindowState {
    HWND window = 0;
    RECT rect{}; // screen rectangle in emulated pixels
    std::string titleUtf8;
    bool visible = false;
    bool minimized = false;
    bool active = false;                  // the active window (the host may raise it)
    bool popup = false;                   // a popup menu or message box: no task-bar entry
    std::shared_ptr<const HostIcon> icon; // the class icon; null: none
    // Minimised where USER keeps the desktop (HostMinimizes false): the
    // screen rectangle of its icon and title, drawn into the frame like a
    // window; empty otherwise.
    RECT iconCell{};
};

struct HostInput {
    enum class Kind {
        KeyDown,      // key, character, modifiers
        KeyUp,        // key, modifiers
        MouseMove,    // x, y
        ButtonDown,   // x, y, button
        ButtonUp,     // x, y, button
        CloseRequest, // window (0: the program as a whole)
        Minimized,    // window
        Restored,     // window
        Wheel,        // x, y, wheel
    };
    Kind kind = Kind::MouseMove;
    WORD key = 0;       // VK_* code
    BYTE character = 0; // CP1250 character the key types (0: none), before Alt/Ctrl
    bool shift = false;
    bool control = false;
    bool alt = false;
    int16_t x = 0; // emulated screen coordinates
    int16_t y = 0;
    int button = 1; // 1 left, 2 right
    int wheel = 0;  // notches of the mouse wheel: positive away from the person (up)
    HWND window = 0;
    // KeyDown, KeyUp: nobody pressed or released the key just now; the host
    // re-read the keyboard as it moved the focus between windows (a key
    // held down while the focus came, a key released while it was away).
    // USER takes the key's new state and sends no message.
    bool stateOnly = false;
};

class HostBackend {
  public:
    virtual ~HostBackend() = default;

    virtual DisplayInfo Display() = 0;
    virtual int Scale() = 0;
    virtual std::string DesktopName() = 0;

    // The emulated display was set up or changed (size or depth).
    virtual void DisplayChanged(int width, int height, int bits) = 0;
    virtual void Present(const Frame& frame, const RECT& dirty) = 0;
    virtual void SyncWindows(const std::vector<HostWindowState>& windows) = 0;

    virtual bool PollInput(HostInput& input) = 0;
    virtual bool WaitInput(int timeoutMs) = 0;
    // A descriptor that can be read when input may be waiting, for waiting
    // on it together with others after WaitInput(0) found none; -1 when the
    // backend has none.
    virtual int InputDescriptor() { return -1; }

    virtual void SetCursor(Cursor cursor) = 0;
    virtual void CaptureMouse(bool on) = 0;

    // The program's windows above every other program's, with the keyboard
    // going to this one: asked for by a person through another program
    // (the help viewer called again). Nothing to do where nothing is shown.
    virtual void BringToFront(HWND /*window*/) {}

    // True when the host itself shows minimised windows (as icons, in a
    // task bar); false when USER draws them on the emulated desktop.
    virtual bool HostMinimizes() const { return false; }
};

// The headless backend: no display, nothing shown, no input.
std::unique_ptr<HostBackend> CreateHeadlessBackend();

// The SDL2 backend through its X11 driver; null (after saying why on
// standard error) when no display can be opened. `scale` is W16_SCALE, 0
// when not given (the backend then picks 1, or 2 on very dense screens).
std::unique_ptr<HostBackend> CreateSdlBackend(int scale);

// The part of two rectangles that both cover: an empty one (all zero) when
// they share nothing. The backends clip their presents with it.
inline RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{0, 0, 0, 0};
    return r;
}

inline bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The web backend, in a build for a web page (web_backend.cpp): the screen
// shown on a canvas of the page. Null when the module runs outside a page.
std::unique_ptr<HostBackend> CreateWebBackend();

} // namespace w16::host
