// sdl_x11.h — the few things the SDL backend asks of the X server itself,
// through the connection SDL's X11 driver opened. X's own headers stay in
// sdl_x11.cpp: their macros (None, Bool, Status, ...) would leak otherwise.
#pragma once

#include <SDL.h>

#include <vector>

namespace w16::host::sdl {

// The X connection and window behind an SDL window.
struct XWindowHandle {
    void* display = nullptr; // Display*
    unsigned long window = 0;
};

// False when the window is not an X11 one (another SDL video driver).
bool GetXWindow(SDL_Window* window, XWindowHandle& handle);

// Whether a window manager runs on the window's screen (it owns the ICCCM
// selection WM_Sn). Without one, nothing iconifies a window on request.
bool WindowManagerRunning(const XWindowHandle& handle);

// Sends every pointer motion and button event to this window, wherever the
// pointer is, until UngrabPointer. False when the server refuses the grab.
bool GrabPointer(const XWindowHandle& handle);
void UngrabPointer(void* display);

// Raises the windows one after the other, so that the last one ends on top.
// Raising is the window manager's to grant; nothing is given the focus.
void RaiseInOrder(void* display, const std::vector<unsigned long>& bottomFirst);

// A pointer event of the X server, as an SDL_SYSWMEVENT carries it, with
// the position on the root window when the event happened.
struct XPointerEvent {
    enum class Kind { Motion, Press, Release };
    Kind kind = Kind::Motion;
    int rootX = 0;
    int rootY = 0;
    unsigned button = 0; // X button number: 1 left, 2 middle, 3 right, 4/5 wheel
};

// False for every other kind of message.
bool ReadPointerEvent(const SDL_SysWMmsg* message, XPointerEvent& event);

// What kind of X event a message carries, as far as keys go: SDL sends a
// message for every X event it reads, right before the SDL events it makes
// of it, so a key event not behind a KeyPress or KeyRelease is one SDL
// made up itself (from the key states it re-reads when the focus changes).
enum class XKeyKind { Other, Press, Release };
XKeyKind ReadKeyEvent(const SDL_SysWMmsg* message);

// SDL's X11 driver takes pointer motion as XInput2 events, whose data X
// frees once SDL has handled them; only an event watch sees it. Called from
// the watch, this rewrites such a message into the core pointer event it
// stands for, so that ReadPointerEvent can read it later from the queue.
void ToCorePointerEvent(SDL_SysWMmsg* message);

// The keyboard focus of the server, to put back after SDL_ShowWindow: on a
// server without a window manager SDL gives every window it shows the focus.
struct XFocus {
    unsigned long window = 0;
    int revertTo = 0;
    // No window holds the focus (None, or PointerRoot: the keys go to
    // whatever window the pointer is over).
    bool Nobodys() const { return window <= 1; }
};
XFocus GetFocus(void* display);
void SetFocus(void* display, const XFocus& focus);

// From now on, a lost X connection (the server ended) ends the program at
// once with exit code 1, saying so on standard error.
void EndWhenTheDisplayIsLost();

// Returns once the X server has carried out every request made so far.
void Finish(void* display);

// Blocks until the X connection has an event for the client, or up to
// timeoutMs (negative: no limit).
void WaitForEvents(void* display, int timeoutMs);

// The X connection's descriptor, with every request sent: it can be read
// when an event comes.
int EventDescriptor(void* display);

// Pixels per inch of the default screen by the sizes the X server reports
// for it; 0 when it reports none. Opens a connection of its own (DISPLAY).
double ScreenDpi();

} // namespace w16::host::sdl
