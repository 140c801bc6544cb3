// The message queue: SendMessage, PostMessage, GetMessage, TranslateMessage,
// DispatchMessage, PostQuitMessage; input from the backend and the script
// routed to windows; modal tracking loops; the end of a headless script.
//
// GetMessage takes, in this order: a posted message, the quit request, an
// input (keys to the focus, or the active window when nothing has the
// focus; the mouse to the capture or the window under it; the wheel as
// scroll-bar line steps to the window under it), a window to
// paint (parents first). When there is nothing, the screen is handed to the
// backend and the next script command runs; a headless program whose
// script is used up ends with exit code 3.
#include "gdi/display.h"
#include "internal/trace.h"
#include "user/desktop_icons.h"
#include "user/instances.h"
#include "user/script.h"
#include "user/window_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <poll.h>

namespace w16::user {
namespace {

struct Queue {
    std::deque<MSG> posted;
    std::deque<host::HostInput> input;
    bool quit = false;
    int16_t quitCode = 0;
    DWORD time = 0;
    std::map<DWORD, BYTE> characters; // the character of each recent key message, by its time
    KeyState keys;
    bool altAlone = false; // Alt went down and nothing else was pressed since
    HWND altWindow = 0;    // the top-level window that the Alt press went to
    POINT cursor{0, 0};
    std::vector<Tracker*> trackers;
};

Queue& Q() {
    static Queue q;
    return q;
}

MSG Make(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    Queue& q = Q();
    MSG m{};
    m.hwnd = w;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = ++q.time;
    m.pt = q.cursor;
    return m;
}

[[noreturn]] void ScriptUsedUp() {
    std::fprintf(stderr, "w16: the script is used up and the program still waits for input; ending "
                         "with exit code 3\n");
    EndScriptRun(3, "script used up");
}

void UpdateKeys(const host::HostInput& in) {
    Queue& q = Q();
    bool down = in.kind == host::HostInput::Kind::KeyDown;
    if (in.stateOnly) {
        // The key was held or let go while the keyboard was elsewhere: its
        // state changes, and a press of Alt alone is no longer under way.
        if (in.key == VK_MENU)
            q.keys.alt = down;
        else if (in.key == VK_SHIFT)
            q.keys.shift = down;
        else if (in.key == VK_CONTROL)
            q.keys.control = down;
        q.altAlone = false;
        return;
    }
    if (in.key == VK_MENU) {
        q.keys.alt = down;
        if (down) {
            q.altAlone = true;
            q.altWindow = 0; // Route names the window
        }
    } else if (in.key == VK_SHIFT) {
        q.keys.shift = down;
    } else if (in.key == VK_CONTROL) {
        q.keys.control = down;
    } else if (down) {
        q.altAlone = false;
    }
}

// Turns one input into a message for its window; false when it goes nowhere.
bool Route(const host::HostInput& in, MSG& msg) {
    Queue& q = Q();
    using K = host::HostInput::Kind;
    switch (in.kind) {
    case K::KeyDown:
    case K::KeyUp: {
        if (in.stateOnly)
            return false;
        bool down = in.kind == K::KeyDown;
        HWND target = Focus();
        bool sys = q.keys.alt || in.key == VK_MENU || in.key == VK_F10;
        if (target == 0) {
            target = Active();
            sys = true; // without a focus the active window gets system keys
        }
        Window* w = Find(target);
        if (w == nullptr)
            return false;
        // Alt alone opens the menu of the window it was pressed in: a
        // release that reaches another window (a box opened meanwhile,
        // another window activated) opens none.
        if (in.key == VK_MENU) {
            HWND root = Root(*w)->handle;
            if (down)
                q.altWindow = root;
            else if (q.altWindow != root)
                q.altAlone = false;
        }
        LPARAM lParam = 1;
        if (q.keys.alt)
            lParam |= LPARAM(1) << 29;
        if (!down)
            lParam |= LPARAM(3) << 30;
        // Alt+Tab goes to the next window, where USER keeps the desktop.
        if (down && in.key == VK_TAB && q.keys.alt && IconsOnDesktop() &&
            !(Root(*w)->style & WS_DISABLED) && SwitchToNextWindow())
            return false;
        UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        msg = Make(target, message, in.key, lParam);
        if (down && in.character != 0) {
            q.characters[msg.time] = in.character;
            while (q.characters.size() > 64)
                q.characters.erase(q.characters.begin());
        }
        return true;
    }
    case K::MouseMove:
    case K::ButtonDown:
    case K::ButtonUp: {
        q.cursor = POINT{in.x, in.y};
        HWND top = 0;
        HWND target = Capture();
        int hit = HTCLIENT;
        if (target == 0) {
            target = WindowAtPoint(in.x, in.y, &top);
            Window* topWindow = Find(top);
            if (target == 0 && in.kind == K::ButtonDown && in.button != 2)
                if (HWND icon = IconAtPoint(in.x, in.y))
                    PressIcon(icon, in.x, in.y);
            if (target == 0 || topWindow == nullptr)
                return false;
            if (topWindow->style & WS_DISABLED)
                return false; // a window behind a modal box takes no input
            hit = int(int16_t(Send(target, WM_NCHITTEST, 0, MAKELONG(in.x, in.y))));
            if (in.kind != K::ButtonUp)
                Send(target, WM_SETCURSOR, target,
                     MAKELONG(hit, in.kind == K::MouseMove ? WM_MOUSEMOVE : WM_LBUTTONDOWN));
            if (in.kind == K::ButtonDown && top != Active()) {
                Window* tw = Find(top);
                if (tw != nullptr && !(tw->style & WS_POPUP && tw->owner != 0 && tw->cls->system))
                    Activate(top);
            }
        }
        Window* w = Find(target);
        if (w == nullptr)
            return false;
        bool left = in.button != 2;
        UINT message;
        LPARAM lParam;
        WPARAM wParam;
        if (hit == HTCLIENT) {
            POINT o = ClientOrigin(*w);
            lParam = MAKELONG(int16_t(in.x - o.x), int16_t(in.y - o.y));
            wParam = 0;
            message = in.kind == K::MouseMove    ? WM_MOUSEMOVE
                      : in.kind == K::ButtonDown ? (left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN)
                                                 : (left ? WM_LBUTTONUP : WM_RBUTTONUP);
        } else {
            lParam = MAKELONG(in.x, in.y);
            wParam = WPARAM(hit);
            message = in.kind == K::MouseMove    ? WM_NCMOUSEMOVE
                      : in.kind == K::ButtonDown ? (left ? WM_NCLBUTTONDOWN : WM_NCRBUTTONDOWN)
                                                 : (left ? WM_NCLBUTTONUP : WM_NCRBUTTONUP);
        }
        msg = Make(target, message, wParam, lParam);
        return true;
    }
    case K::Wheel: {
        // The wheel scrolls the nearest window under the pointer that has a
        // vertical scroll bar, by its scroll bar's line steps: three lines a
        // notch.
        q.cursor = POINT{in.x, in.y};
        HWND top = 0;
        Window* w = Find(WindowAtPoint(in.x, in.y, &top));
        Window* topWindow = Find(top);
        if (topWindow == nullptr || (topWindow->style & WS_DISABLED))
            return false; // a window behind a modal box takes no input
        while (w != nullptr && !(w->style & WS_VSCROLL))
            w = Parent(*w);
        if (w == nullptr || (w->style & WS_DISABLED) || in.wheel == 0)
            return false;
        const WPARAM step = in.wheel > 0 ? SB_LINEUP : SB_LINEDOWN;
        for (int i = 0; i < 3 * std::abs(in.wheel); ++i)
            Post(w->handle, WM_VSCROLL, step, 0);
        Post(w->handle, WM_VSCROLL, SB_ENDSCROLL, 0);
        return false;
    }
    case K::CloseRequest: {
        Window* w = Find(in.window);
        if (w == nullptr)
            w = Find(Active());
        if (w == nullptr && !TopLevels().empty())
            w = Find(TopLevels().front());
        if (w == nullptr)
            return false;
        w = Root(*w);
        if (w->style & WS_DISABLED)
            return false; // a modal box is open: it answers first
        Post(w->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        return false;
    }
    case K::Minimized:
    case K::Restored:
        if (Window* w = Find(in.window))
            Post(w->handle, WM_SYSCOMMAND, in.kind == K::Minimized ? SC_MINIMIZE : SC_RESTORE, 0);
        return false;
    }
    return false;
}

bool PollHost() {
    if (!gdi::Display::Ready())
        return false;
    bool any = false;
    host::HostInput in;
    while (gdi::Display::Get().Backend().PollInput(in)) {
        QueueInput(in);
        any = true;
    }
    return any;
}

struct Watched {
    int fd = -1;
    std::function<void()> ready;
};

std::vector<Watched>& Watches() {
    static std::vector<Watched> w;
    return w;
}

// Waits up to timeoutMs (negative: no limit) until a watched descriptor can
// be read, or input is descriptor, when it is not -1, can be; calls the
// handler of every watched descriptor that can. True when one was called.
bool PollWatched(int timeoutMs, int input = -1) {
    std::vector<pollfd> p;
    for (const Watched& w : Watches())
        p.push_back(pollfd{w.fd, POLLIN, 0});
    if (input >= 0)
        p.push_back(pollfd{input, POLLIN, 0});
    if (p.empty() && timeoutMs < 0)
        return false;
    int n = ::poll(p.data(), nfds_t(p.size()), timeoutMs);
    bool called = false;
    for (std::size_t i = 0; n > 0 && i < p.size(); ++i) {
        if (p[i].fd == input || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        // A handler may watch or stop watching descriptors: look it up
        // again, and call it only while its descriptor is still watched.
        std::vector<Watched>& all = Watches();
        auto it =
            std::find_if(all.begin(), all.end(), [&](const Watched& w) { return w.fd == p[i].fd; });
        if (it == all.end())
            continue;
        std::function<void()> ready = it->ready;
        ready();
        called = true;
    }
    return called;
}

} // namespace

void WaitForInputOrWatched(int timeoutMs) {
    host::HostBackend& backend = gdi::Display::Get().Backend();
    bool headless = gdi::Display::Get().Headless();
    if (Watches().empty() && !headless) {
        backend.WaitInput(timeoutMs);
        return;
    }
    if (headless) {
        // No input ever comes: only the watched descriptors, or the time.
        PollWatched(timeoutMs);
        return;
    }
    if (backend.WaitInput(0))
        return;
    int input = backend.InputDescriptor();
    // A backend that cannot name a descriptor for its input is looked at
    // again every 10 ms.
    int slice = input >= 0 ? timeoutMs : (timeoutMs < 0 ? 10 : std::min(timeoutMs, 10));
    PollWatched(slice, input);
}

namespace {

enum class Got { Message, Quit, Nothing };

Got Next(MSG& msg, Wait wait) {
    Queue& q = Q();
    while (true) {
        if (!q.posted.empty()) {
            msg = q.posted.front();
            q.posted.pop_front();
            return Got::Message;
        }
        if (q.quit) {
            q.quit = false;
            msg = Make(0, WM_QUIT, WPARAM(q.quitCode), 0);
            return Got::Quit;
        }
        if (!q.input.empty()) {
            host::HostInput in = q.input.front();
            q.input.pop_front();
            if (in.kind == host::HostInput::Kind::KeyDown ||
                in.kind == host::HostInput::Kind::KeyUp)
                UpdateKeys(in);
            if (in.stateOnly)
                continue; // nobody pressed a key: no tracker or window hears of it
            if (!q.trackers.empty()) {
                if (in.kind == host::HostInput::Kind::MouseMove ||
                    in.kind == host::HostInput::Kind::ButtonDown ||
                    in.kind == host::HostInput::Kind::ButtonUp)
                    q.cursor = POINT{in.x, in.y};
                Tracker* t = q.trackers.back();
                t->Input(in);
                if (t->done)
                    return Got::Nothing; // the tracking loop ends here
                continue;
            }
            if (Route(in, msg))
                return Got::Message;
            continue;
        }
        if (PollHost() || (!Watches().empty() && PollWatched(0)))
            continue;
        if (HWND p = NextWindowToPaint()) {
            msg = Make(p, WM_PAINT, 0, 0);
            return Got::Message;
        }
        if (!q.posted.empty() || q.quit)
            continue;
        FlushFrames();
        if (gdi::Display::Ready())
            gdi::Display::Get().Present();
        if (wait == Wait::No)
            return Got::Nothing;
        if (int left = ScriptWaitLeft(); left > 0) {
            // The script's wait: the program runs on meanwhile.
            WaitForInputOrWatched(left);
            continue;
        }
        if (RunNextCommand())
            continue;
        if (gdi::Display::Get().Headless())
            ScriptUsedUp();
        WaitForInputOrWatched(-1);
    }
}

} // namespace

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (w == nullptr || w->proc == nullptr)
        return 0;
    return w->proc(window, message, wParam, lParam);
}

bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Find(window) == nullptr)
        return false;
    Q().posted.push_back(Make(window, message, wParam, lParam));
    return true;
}

void WatchDescriptor(int fd, std::function<void()> ready) {
    std::vector<Watched>& all = Watches();
    auto it = std::find_if(all.begin(), all.end(), [fd](const Watched& w) { return w.fd == fd; });
    if (!ready) {
        if (it != all.end())
            all.erase(it);
    } else if (it != all.end()) {
        it->ready = std::move(ready);
    } else if (fd >= 0) {
        all.push_back(Watched{fd, std::move(ready)});
    }
}

void QueueInput(const host::HostInput& input) {
    Q().input.push_back(input);
}

bool NextMessage(MSG& msg, Wait wait, bool* nothing) {
    Got g = Next(msg, wait);
    if (nothing != nullptr)
        *nothing = g == Got::Nothing;
    return g == Got::Message;
}

bool RunTracker(Tracker& tracker) {
    Queue& q = Q();
    q.trackers.push_back(&tracker);
    bool ok = true;
    while (!tracker.done) {
        MSG msg;
        Got g = Next(msg, Wait::Yes);
        if (g == Got::Quit) {
            q.quit = true;
            q.quitCode = int16_t(msg.wParam);
            ok = false;
            break;
        }
        if (g == Got::Message)
            DispatchMessage(&msg);
    }
    q.trackers.pop_back();
    return ok;
}

BYTE CharacterOf(const MSG& msg) {
    auto it = Q().characters.find(msg.time);
    return it == Q().characters.end() ? 0 : it->second;
}

const KeyState& Keys() {
    return Q().keys;
}

bool AltWasAlone() {
    return Q().altAlone;
}

POINT CursorPosition() {
    return Q().cursor;
}

void PostQuitRequest(int16_t code) {
    Q().quit = true;
    Q().quitCode = code;
}

bool PumpPending() {
    bool any = false;
    while (true) {
        MSG msg;
        Got g = Next(msg, Wait::No);
        if (g == Got::Nothing)
            return any;
        if (g == Got::Quit) {
            PostQuitRequest(int16_t(msg.wParam));
            return any;
        }
        any = true;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

} // namespace w16::user

using namespace w16::user;

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int16_t exitCode) {
    PostQuitRequest(exitCode);
}

BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    if (msg == nullptr)
        return FALSE;
    return NextMessage(*msg, Wait::Yes) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    BYTE c = CharacterOf(*msg);
    if (c == 0)
        return FALSE;
    UINT message = WM_CHAR;
    if (msg->message == WM_SYSKEYDOWN) {
        if ((msg->lParam & (LPARAM(1) << 29)) == 0)
            return FALSE; // a system key without Alt (F10, no focus) types nothing
        message = WM_SYSCHAR;
    }
    MSG m = *msg;
    m.message = message;
    m.wParam = c;
    Q().posted.push_front(m);
    return TRUE;
}

LONG DispatchMessage(const MSG* msg) {
    if (msg == nullptr)
        return 0;
    return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
