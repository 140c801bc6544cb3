// The X server calls of the SDL backend, on SDL's own X connection so that
// they stay in order with SDL's requests.
#include "host/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace w16::host::sdl {

bool GetXWindow(SDL_Window* window, XWindowHandle& handle) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    handle.display = info.info.x11.display;
    handle.window = info.info.x11.window;
    return true;
}

bool WindowManagerRunning(const XWindowHandle& handle) {
    auto* display = static_cast<Display*>(handle.display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, handle.window, &attributes))
        return false;
    char name[32];
    std::snprintf(name, sizeof name, "WM_S%d", XScreenNumberOfScreen(attributes.screen));
    Atom selection = XInternAtom(display, name, False);
    return XGetSelectionOwner(display, selection) != None;
}

bool GrabPointer(const XWindowHandle& handle) {
    auto* display = static_cast<Display*>(handle.display);
    int result = XGrabPointer(display, handle.window, False,
                              ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                              GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XFlush(display);
    return result == GrabSuccess;
}

void UngrabPointer(void* display) {
    XUngrabPointer(static_cast<Display*>(display), CurrentTime);
    XFlush(static_cast<Display*>(display));
}

void RaiseInOrder(void* display, const std::vector<unsigned long>& bottomFirst) {
    for (unsigned long window : bottomFirst)
        XRaiseWindow(static_cast<Display*>(display), window);
    XFlush(static_cast<Display*>(display));
}

bool ReadPointerEvent(const SDL_SysWMmsg* message, XPointerEvent& event) {
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = message->msg.x11.event;
    switch (x.type) {
    case MotionNotify:
        event.kind = XPointerEvent::Kind::Motion;
        event.rootX = x.xmotion.x_root;
        event.rootY = x.xmotion.y_root;
        event.button = 0;
        return true;
    case ButtonPress:
    case ButtonRelease:
        event.kind =
            x.type == ButtonPress ? XPointerEvent::Kind::Press : XPointerEvent::Kind::Release;
        event.rootX = x.xbutton.x_root;
        event.rootY = x.xbutton.y_root;
        event.button = x.xbutton.button;
        return true;
    default:
        return false;
    }
}

XKeyKind ReadKeyEvent(const SDL_SysWMmsg* message) {
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11)
        return XKeyKind::Other;
    switch (message->msg.x11.event.type) {
    case KeyPress:
        return XKeyKind::Press;
    case KeyRelease:
        return XKeyKind::Release;
    default:
        return XKeyKind::Other;
    }
}

void ToCorePointerEvent(SDL_SysWMmsg* message) {
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11)
        return;
    XEvent& x = message->msg.x11.event;
    if (x.type != GenericEvent || x.xcookie.data == nullptr)
        return;
    static int opcode = -1;
    if (opcode == -1) {
        int event = 0, error = 0;
        if (!XQueryExtension(x.xcookie.display, "XInputExtension", &opcode, &event, &error))
            opcode = -2;
    }
    if (x.xcookie.extension != opcode)
        return;
    const int type = x.xcookie.evtype;
    if (type != XI_Motion && type != XI_ButtonPress && type != XI_ButtonRelease)
        return;
    const auto* d = static_cast<const XIDeviceEvent*>(x.xcookie.data);
    // A button reported by a physical device and again by the master
    // pointer it drives must count once: only the master's counts (its
    // source is another device).
    if (type != XI_Motion && d->deviceid == d->sourceid)
        return;
    XEvent core{};
    if (type == XI_Motion) {
        core.xmotion.type = MotionNotify;
        core.xmotion.display = x.xcookie.display;
        core.xmotion.window = d->event;
        core.xmotion.root = d->root;
        core.xmotion.x_root = int(std::floor(d->root_x));
        core.xmotion.y_root = int(std::floor(d->root_y));
        core.xmotion.x = int(std::floor(d->event_x));
        core.xmotion.y = int(std::floor(d->event_y));
        core.xmotion.time = d->time;
    } else {
        core.xbutton.type = type == XI_ButtonPress ? ButtonPress : ButtonRelease;
        core.xbutton.display = x.xcookie.display;
        core.xbutton.window = d->event;
        core.xbutton.root = d->root;
        core.xbutton.x_root = int(std::floor(d->root_x));
        core.xbutton.y_root = int(std::floor(d->root_y));
        core.xbutton.x = int(std::floor(d->event_x));
        core.xbutton.y = int(std::floor(d->event_y));
        core.xbutton.button = unsigned(d->detail);
        core.xbutton.time = d->time;
    }
    x = core;
}

XFocus GetFocus(void* display) {
    XFocus focus;
    ::Window window = 0;
    XGetInputFocus(static_cast<Display*>(display), &window, &focus.revertTo);
    focus.window = window;
    return focus;
}

namespace {

int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

[[noreturn]] int DisplayLost(Display* display) {
    std::fprintf(stderr, "w16: the X display %s is gone; the program ends\n",
                 display ? DisplayString(display) : "");
    std::fflush(stderr);
    // Not exit(): the destructors that run at exit would call SDL, and SDL
    // would wait on the lost connection for ever.
    std::_Exit(1);
}

} // namespace

void SetFocus(void* display, const XFocus& focus) {
    // The window that had the focus may have gone in the meantime (another
    // client's); the error that brings must not end the program, as Xlib's
    // default handler would.
    auto* d = static_cast<Display*>(display);
    XSync(d, False);
    auto previous = XSetErrorHandler(IgnoreError);
    XSetInputFocus(d, focus.window, focus.revertTo, CurrentTime);
    XSync(d, False);
    XSetErrorHandler(previous);
}

void EndWhenTheDisplayIsLost() {
    XSetIOErrorHandler(DisplayLost);
}

void Finish(void* display) {
    XSync(static_cast<Display*>(display), False);
}

void WaitForEvents(void* display, int timeoutMs) {
    auto* d = static_cast<Display*>(display);
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) > 0)
        return;
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    ::poll(&connection, 1, timeoutMs < 0 ? -1 : timeoutMs);
    // A server that went away leaves the connection readable for ever:
    // reading from it lets Xlib see the end and end the program, as it
    // does for every client whose display is gone, instead of waking up
    // here again at once.
    if (connection.revents & (POLLHUP | POLLERR))
        XEventsQueued(d, QueuedAfterReading);
}

int EventDescriptor(void* display) {
    auto* d = static_cast<Display*>(display);
    XFlush(d);
    return ConnectionNumber(d);
}

double ScreenDpi() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    int screen = DefaultScreen(display);
    int pixels = DisplayWidth(display, screen), millimetres = DisplayWidthMM(display, screen);
    XCloseDisplay(display);
    return millimetres > 0 ? pixels * 25.4 / millimetres : 0;
}

} // namespace w16::host::sdl
