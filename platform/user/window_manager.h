// The window manager of our USER: windows and classes, geometry and
// visibility, invalidation and painting, the message queue and input, and
// the modal loops (menus, moving, message boxes).
//
// Internal to the platform; the program sees only w16.h. Windows are kept
// in one table by 16-bit handle; a destroyed window's handle names nothing
// (handles are handed out in turn, so a stale one stays stale for long).
//
// Coordinates: a window's `rect` is in its parent's client coordinates (a
// top-level window's in screen coordinates); update regions are in the
// window's client coordinates; everything else here is in screen pixels
// unless its name says otherwise.
#pragma once

#include "gdi/region.h"
#include "host/host.h"
#include "w16/w16.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace w16::gdi {
class DeviceContext;
}

namespace w16::user {

using gdi::Rect;
using gdi::Region;

struct WindowClass {
    std::string name; // CP1250, compared without regard to case
    UINT style = 0;
    WNDPROC proc = nullptr;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    std::string menuName; // empty: no class menu
    WORD menuNumber = 0;  // the class menu named by number
    int16_t windowExtra = 0;
    HINSTANCE instance = 0;
    bool system = false;    // one of the platform's classes
    bool inherited = false; // registered by a running copy of this program
};

// State of a window of one of the platform's own classes.
struct ControlState {
    virtual ~ControlState() = default;
};

struct ScrollInfo {
    int min = 0;
    int max = 0;
    int pos = 0;
    bool enabled() const { return max > min; }
};

struct Window {
    HWND handle = 0;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    bool modalFrame = false; // a dialog's frame (DS_MODALFRAME) in place of the thin border
    HWND parent = 0;         // WS_CHILD windows only
    HWND owner = 0;          // top-level windows: the window they belong to
    WORD id = 0;             // child windows: the control id
    std::string text;        // CP1250
    HMENU menu = 0;          // top-level windows: the menu bar
    HMENU systemMenu = 0;
    Rect rect;
    Region update;              // client coordinates
    bool erase = false;         // the next BeginPaint erases first
    Region frameDirty;          // screen: parts of the frame to draw again
    std::vector<HWND> children; // bottom-most first
    HWND lastFocus = 0;         // top-level: the descendant that had the focus
    ScrollInfo vscroll;
    bool created = false;
    bool destroying = false;
    bool captionPressed = false; // the minimize box is held down
    int menuHighlight = -1;      // the highlighted menu bar item, -1 none, -2 the system-menu box
    int iconCell = -1;           // minimised on the desktop: its icon's cell (desktop_icons.h)
    std::vector<BYTE> extra;
    std::unique_ptr<ControlState> control;
};

// ---------------------------------------------------------------- windows

Window* Find(HWND window); // null for 0, unknown and destroyed handles
Window* Parent(const Window& w);
Window* Root(Window& w);              // the top-level window that holds w
const std::vector<HWND>& TopLevels(); // bottom-most first
bool IsTopLevel(const Window& w);
bool IsShown(const Window& w); // visible and not minimized, with all its ancestors
bool IsMinimized(const Window& w);

// The platform's classes (Button, Edit, Static, and its own windows).
void RegisterSystemClasses();
const WindowClass* FindClass(std::string_view name);
ATOM AddClass(const WindowClass& cls);

struct CreateParams {
    std::string className;
    std::string text;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND parent = 0; // the parent of a child window, or the owner of another
    HMENU menu = 0;  // the menu bar, or a child window's id
    HINSTANCE instance = 0;
    bool modalFrame = false;
};
// Creates a window as CreateWindow does, without the failure switch (which
// counts the program's calls only). 0 when the class is unknown or the
// creation handler refused.
HWND CreateWindowInternal(const CreateParams& params);

// ------------------------------------------------------------- geometry

struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// The non-client parts of a window: frame, caption, menu bar, scroll bar.
Insets FrameInsets(const Window& w);
int FrameThickness(const Window& w); // frame only
bool HasCaption(const Window& w);
bool HasMenuBar(const Window& w);
Rect WindowScreenRect(const Window& w);
Rect ClientScreenRect(const Window& w);
Rect ClientLocalRect(const Window& w); // (0, 0, width, height)
POINT ClientOrigin(const Window& w);   // screen position of client (0, 0)

// The screen pixels where the window (clientOnly: its client area) can be
// seen: inside its ancestors' client areas, outside windows above it, and
// with clipChildren outside its visible children.
Region VisibleRegion(const Window& w, bool clientOnly, bool clipChildren);

// The deepest shown and enabled window at a screen point, and the top-level
// window there (even a disabled one); 0 for the desktop.
HWND WindowAtPoint(int x, int y, HWND* topLevel = nullptr);

// ------------------------------------------------------------- painting

// Adds a region (client coordinates) to the update region. With
// `children`, the visible children under it are invalidated too.
void Invalidate(Window& w, const Region& client, bool erase, bool children);
void InvalidateAll(Window& w, bool erase); // the window and every descendant, frames included
void InvalidateFrame(Window& w);           // the frame is drawn again before the next paint
// What lay under a region of the screen shows again: every window there
// repaints its part, the desktop its own.
void ExposeScreen(const Region& screen);
void RepaintEverything(); // after a change of the display
// Draws waiting frames and the desktop; finds the next window to paint
// (parents before their children), or 0.
HWND NextWindowToPaint();
void FlushFrames();
void DrawFrameNow(Window& w); // the whole frame, now

// DCs for the platform's own drawing: the client area (clipped as GetDC
// clips it) or the whole window.
HDC ClientDC(Window& w);
HDC WholeWindowDC(Window& w);
void ReleaseInternalDC(HDC dc);
void ForgetWindowDCs(HWND window); // the window goes: the DCs it handed out go too

// Save-under for popup menus: the pixels under a rectangle are kept and put
// back when the popup goes, unless something under it changed meanwhile.
void SaveUnder(HWND popup, const Rect& screen);
bool RestoreUnder(HWND popup);
void DiscardSavedBits();

// --------------------------------------------------------------- messages

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Input as it reaches the queue: from the backend or the script.
void QueueInput(const host::HostInput& input);

// Descriptors the message loop watches beside the host's input (the help
// viewer's socket and its callers): the loop looks at them between
// messages and waits on all of them with the host's input, and calls a
// descriptor's ready when it can be read. Any number at a time; an empty
// ready stops watching fd.
void WatchDescriptor(int fd, std::function<void()> ready);
// Waits up to timeoutMs (negative: no limit) for host input or a watched
// descriptor, calling the handlers of those that can be read.
void WaitForInputOrWatched(int timeoutMs);

// The loop step of GetMessage. With wait false, returns false as soon as
// nothing is left to do (for PumpMessages); with wait true it plays the
// script and waits for input. Returns false for WM_QUIT (msg holds it).
enum class Wait { Yes, No };
bool NextMessage(MSG& msg, Wait wait, bool* nothing = nullptr);

// A modal tracking loop (menu, moving a window, a pressed button) takes the
// raw input while it runs; other messages are dispatched as usual.
class Tracker {
  public:
    virtual ~Tracker() = default;
    virtual void Input(const host::HostInput& input) = 0;
    bool done = false;
};
// Runs until the tracker is done; false when a quit request arrived (it is
// posted again for the outer loop).
bool RunTracker(Tracker& tracker);

// The character a key message types (0: none), for TranslateMessage.
BYTE CharacterOf(const MSG& msg);

// Focus, activation, capture.
HWND Focus();
void SetFocusTo(HWND window);
HWND Active();
void Activate(HWND window);
bool IsForegroundWindow(HWND window); // inside the active window
HWND Capture();
void SetCaptureTo(HWND window);
void ReleaseCaptureNow();
struct KeyState {
    bool shift = false, control = false, alt = false;
};
const KeyState& Keys();

// The cursor position in screen coordinates (the last mouse input).
POINT CursorPosition();

// Traces one window-related event with the window's identity.
void TraceWindow(const char* event, const Window& w);

// Makes the window appear (state and host) after a change of its
// top-level state: the backend's list of host windows is brought up to date.
void SyncHostWindows();

// The state of a window of one of the platform's classes, made on first use.
template <class State> State& ControlStateOf(Window& w) {
    if (w.control == nullptr)
        w.control = std::make_unique<State>();
    return static_cast<State&>(*w.control);
}

// A control's WM_PAINT: its paint context handed to paint, between
// BeginPaint and EndPaint, while the window still exists.
void PaintControl(HWND window, void (*paint)(Window& w, gdi::DeviceContext& dc));

} // namespace w16::user
