// The dialog manager: modal dialogs from dialog templates.
//
// DialogBox finds the template among the program's resources, makes the
// dialog window and its controls with positions converted from dialog
// units, sends WM_INITDIALOG, disables the owner and runs its own message
// loop until EndDialog. The loop gives the dialog its keyboard: Tab and
// Shift+Tab between the tab stops, Enter presses the focused push button or
// else the default one, Esc sends IDCANCEL; the system menu's Close arrives
// as WM_CLOSE and is sent on as IDCANCEL as well.
//
// Dialog units: a horizontal unit is a quarter of the system font's average
// character width, a vertical one an eighth of its height. The template
// places the dialog's client area at (x, y) from the owner's client origin
// and gives the client area's size; the frame and caption lie around it.
// There is one font, the system font: a template's FONT statement changes
// nothing.
//
// Mnemonics: Alt and a control's underlined letter press a push button or
// move the focus past a text to the control after it; a plain letter does
// the same while a push button has the focus.
//
// Not done: moving the default-button look along with the focus, and group
// navigation with the arrow keys.
#include "user/dialog.h"
#include "gdi/font.h"
#include "internal/faults.h"
#include "internal/trace.h"
#include "user/draw.h"
#include "user/window_manager.h"
#include "w16/resources.h"

#include <cstdio>
#include <map>
#include <string>

namespace w16::user {
namespace {

constexpr char kDialogClass[] = "W16Dialog";
constexpr WORD kNoNotification = 0; // BN_CLICKED

struct DialogRecord {
    HWND window = 0;
    DLGPROC proc = nullptr;
    std::vector<HWND> controls; // in template order, which is the tab order
    bool ended = false;
    int16_t result = 0;
};

std::map<HWND, DialogRecord*>& Dialogs() {
    static std::map<HWND, DialogRecord*> dialogs;
    return dialogs;
}

DialogRecord* RecordOf(HWND window) {
    auto it = Dialogs().find(window);
    return it == Dialogs().end() ? nullptr : it->second;
}

// Rounded to the nearest pixel, halves away from zero.
int Scale(int units, int base, int divisor) {
    int n = units * base;
    return n >= 0 ? (n + divisor / 2) / divisor : -((-n + divisor / 2) / divisor);
}
int ToPixelsX(int units) {
    return Scale(units, gdi::kSystemFont.averageWidth, 4);
}
int ToPixelsY(int units) {
    return Scale(units, gdi::kSystemFont.height, 8);
}

bool IsPushButton(const Window& w) {
    if (w.cls == nullptr || (w.cls->name != "Button" && w.cls->name != "BUTTON"))
        return false;
    DWORD kind = w.style & 0x0F;
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// The control's own state only: before the dialog is shown none of its
// controls is on the screen.
bool IsTabStop(const Window& w) {
    return (w.style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE) &&
           !w.destroying;
}

// The child of the dialog that holds window (the window itself or an ancestor).
HWND ControlHolding(HWND dialog, HWND window) {
    for (Window* w = Find(window); w != nullptr; w = Parent(*w))
        if (w->parent == dialog)
            return w->handle;
    return 0;
}

// The dialog's controls in template order (the tab order), whatever order
// the window list keeps them in.
const std::vector<HWND>& ControlsOf(HWND dialog) {
    static const std::vector<HWND> none;
    DialogRecord* r = RecordOf(dialog);
    return r != nullptr ? r->controls : none;
}

HWND FirstTabStop(HWND dialog) {
    for (HWND c : ControlsOf(dialog))
        if (Window* w = Find(c); w != nullptr && IsTabStop(*w))
            return c;
    return 0;
}

// The next (or previous) tab stop after the control that has the focus,
// going round.
HWND NextTabStop(HWND dialog, HWND from, bool backwards) {
    const std::vector<HWND>& list = ControlsOf(dialog);
    std::size_t n = list.size();
    if (n == 0)
        return 0;
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] == from)
            start = i;
    for (std::size_t step = 1; step <= n; ++step) {
        std::size_t i = start == n ? (backwards ? n - step : step - 1)
                                   : (backwards ? (start + n - step) % n : (start + step) % n);
        if (Window* w = Find(list[i]); w != nullptr && IsTabStop(*w))
            return list[i];
    }
    return 0;
}

HWND DefaultButton(HWND dialog) {
    for (HWND c : ControlsOf(dialog))
        if (Window* w = Find(c);
            w != nullptr && IsPushButton(*w) && (w->style & 0x0F) == BS_DEFPUSHBUTTON)
            return c;
    return 0;
}

void Press(HWND dialog, WORD id, HWND control) {
    Send(dialog, WM_COMMAND, id, MAKELONG(control, kNoNotification));
}

// A control's mnemonic: a push button is pressed, a text moves the focus to
// the next tab stop after it. True when one of the controls has it.
bool Mnemonic(HWND dialog, unsigned char key) {
    const std::vector<HWND>& list = ControlsOf(dialog);
    for (std::size_t i = 0; i < list.size(); ++i) {
        Window* w = Find(list[i]);
        if (w == nullptr || (w->style & WS_DISABLED) != 0 || MnemonicOf(w->text) != key)
            continue;
        if (IsPushButton(*w)) {
            SetFocusTo(list[i]);
            Press(dialog, w->id, list[i]);
            return true;
        }
        if (w->cls != nullptr && (w->cls->name == "Static" || w->cls->name == "STATIC")) {
            for (std::size_t k = i + 1; k < list.size(); ++k)
                if (Window* next = Find(list[k]); next != nullptr && IsTabStop(*next)) {
                    SetFocusTo(list[k]);
                    return true;
                }
        }
    }
    return false;
}

// The dialog's own keys; true when the message was one of them.
bool DialogKey(HWND dialog, const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return false;
    Window* d = Find(dialog);
    if (d == nullptr || (msg.hwnd != dialog && ControlHolding(dialog, msg.hwnd) == 0))
        return false;
    HWND focused = ControlHolding(dialog, Focus());
    // Mnemonics: with Alt always; a plain letter only while a push button
    // has the focus, so text typed into a field stays text.
    Window* f = Find(focused);
    if (msg.message == WM_SYSKEYDOWN || (f != nullptr && IsPushButton(*f))) {
        BYTE c = CharacterOf(msg);
        if (c > ' ' && Mnemonic(dialog, UpperCp1250(c)))
            return true;
    }
    if (msg.message != WM_KEYDOWN)
        return false;
    switch (msg.wParam) {
    case VK_TAB: {
        HWND next = NextTabStop(dialog, focused, Keys().shift);
        if (next != 0)
            SetFocusTo(next);
        return true;
    }
    case VK_RETURN: {
        HWND button = f != nullptr && IsPushButton(*f) ? focused : DefaultButton(dialog);
        Window* b = Find(button);
        if (b == nullptr) {
            Press(dialog, IDOK, 0);
        } else if ((b->style & WS_DISABLED) == 0) {
            Press(dialog, b->id, button);
        }
        return true;
    }
    case VK_ESCAPE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        Press(dialog, IDCANCEL, cancel);
        return true;
    }
    default:
        return false;
    }
}

LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogRecord* r = RecordOf(window);
    if (r != nullptr && r->proc != nullptr) {
        BOOL handled = r->proc(window, message, wParam, lParam);
        if (message == WM_INITDIALOG)
            return handled;
        if (handled)
            return 0;
    }
    if (message == WM_CLOSE) {
        // The system menu's Close and Alt+F4: the same as Esc.
        Press(window, IDCANCEL, GetDlgItem(window, IDCANCEL));
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void RegisterDialogClass() {
    if (FindClass(kDialogClass) != nullptr)
        return;
    WindowClass cls;
    cls.name = kDialogClass;
    cls.proc = DialogWindowProc;
    cls.background = HBRUSH(COLOR_WINDOW + 1);
    cls.system = true;
    AddClass(cls);
}

int16_t Refuse(LPCSTR name, const char* why) {
    trace::Line("dialog").Text("template", IS_INTRESOURCE(name) ? "" : name).Utf8("failed", why);
    return -1;
}

} // namespace

int16_t RunDialogTemplate(const res::Dialog& dialogTemplate, HWND owner, DLGPROC dialogProc,
                          HINSTANCE instance) {
    const res::Dialog* t = &dialogTemplate;
    LPCSTR templateName = t->name.text;
    RegisterSystemClasses();
    RegisterDialogClass();

    Window* ownerWindow = Find(owner);
    if (ownerWindow != nullptr)
        ownerWindow = Root(*ownerWindow);
    POINT origin = ownerWindow != nullptr ? ClientOrigin(*ownerWindow) : POINT{0, 0};

    CreateParams p;
    p.className = kDialogClass;
    p.text = t->caption != nullptr ? t->caption : "";
    p.style = t->style & ~WS_VISIBLE;
    p.modalFrame = (t->style & DS_MODALFRAME) != 0;
    p.parent = ownerWindow != nullptr ? ownerWindow->handle : 0;
    p.instance = instance;
    // The client area at the template's place; the frame around it.
    Window probe;
    probe.style = p.style;
    probe.modalFrame = p.modalFrame;
    probe.rect = Rect{0, 0, 10000, 10000};
    Insets in = FrameInsets(probe);
    p.x = origin.x + ToPixelsX(t->x) - in.left;
    p.y = origin.y + ToPixelsY(t->y) - in.top;
    p.width = ToPixelsX(t->cx) + in.left + in.right;
    p.height = ToPixelsY(t->cy) + in.top + in.bottom;
    HWND dialog = CreateWindowInternal(p);
    if (dialog == 0)
        return Refuse(templateName, "the dialog window could not be made");

    trace::Line("dialog")
        .Text("template", t->name.text != nullptr ? t->name.text : "")
        .Num("window", dialog)
        .Num("baseX", gdi::kSystemFont.averageWidth)
        .Num("baseY", gdi::kSystemFont.height)
        .Num("x", t->x)
        .Num("y", t->y)
        .Num("cx", t->cx)
        .Num("cy", t->cy);

    DialogRecord record;
    record.window = dialog;
    for (WORD i = 0; i < t->count; ++i) {
        const w16::res::DialogControl& c = t->controls[i];
        CreateParams cp;
        cp.className = c.className;
        cp.text = c.text;
        cp.style = c.style | WS_CHILD;
        cp.x = ToPixelsX(c.x);
        cp.y = ToPixelsY(c.y);
        cp.width = ToPixelsX(c.cx);
        cp.height = ToPixelsY(c.cy);
        cp.parent = dialog;
        cp.menu = HMENU(WORD(c.id));
        cp.instance = instance;
        HWND control = CreateWindowInternal(cp);
        if (control == 0) {
            DestroyWindow(dialog);
            return Refuse(templateName, "a control could not be made");
        }
        record.controls.push_back(control);
    }

    record.proc = dialogProc;
    Dialogs()[dialog] = &record;

    HWND first = FirstTabStop(dialog);
    if (Send(dialog, WM_INITDIALOG, first, 0) != 0 && first != 0 && !record.ended)
        SetFocusTo(first);

    HWND ownerHandle = ownerWindow != nullptr ? ownerWindow->handle : 0;
    bool ownerWasEnabled = ownerHandle != 0 && IsWindowEnabled(ownerHandle);
    if (ownerWasEnabled)
        EnableWindow(ownerHandle, FALSE);
    if (!record.ended) {
        ShowWindow(dialog, SW_SHOW);
        if (Focus() == 0 || ControlHolding(dialog, Focus()) == 0)
            SetFocusTo(first != 0 ? first : dialog);
    }

    bool quit = false;
    MSG msg;
    while (!record.ended && Find(dialog) != nullptr) {
        if (!GetMessage(&msg, 0, 0, 0)) {
            quit = true;
            break;
        }
        if (DialogKey(dialog, msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }

    // The owner takes input again before the dialog goes, so the focus
    // returns to it.
    if (ownerWasEnabled && Find(ownerHandle) != nullptr)
        EnableWindow(ownerHandle, TRUE);
    Dialogs().erase(dialog);
    if (Find(dialog) != nullptr)
        DestroyWindow(dialog);
    if (Window* o = Find(ownerHandle))
        SetFocusTo(o->lastFocus != 0 && Find(o->lastFocus) != nullptr ? o->lastFocus : ownerHandle);
    if (quit)
        PostQuitMessage(int16_t(msg.wParam));
    trace::Line("enddialog").Num("window", dialog).Num("result", record.result);
    return record.result;
}

} // namespace w16::user

using namespace w16::user;

int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, FARPROC dialogProc) {
    if (w16::ShouldFail(w16::FailCall::DialogBox))
        return Refuse(templateName, "the failure switch");
    const w16::res::Dialog* t = w16::res::FindDialog(templateName);
    if (t == nullptr)
        return Refuse(templateName, "no such dialog template");
    return RunDialogTemplate(*t, owner, reinterpret_cast<DLGPROC>(dialogProc), instance);
}

void EndDialog(HWND dialog, int16_t result) {
    DialogRecord* r = RecordOf(dialog);
    if (r == nullptr)
        return;
    r->ended = true;
    r->result = result;
}

HWND GetDlgItem(HWND dialog, int16_t id) {
    Window* d = Find(dialog);
    if (d == nullptr)
        return 0;
    for (HWND c : d->children)
        if (Window* w = Find(c); w != nullptr && w->id == WORD(id))
            return c;
    return 0;
}

void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    if (item != 0)
        SetWindowText(item, text);
}

void SetDlgItemInt(HWND dialog, int16_t id, UINT value, BOOL isSigned) {
    char text[8];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", int(int16_t(value)));
    else
        std::snprintf(text, sizeof text, "%u", unsigned(value));
    SetDlgItemText(dialog, id, text);
}
