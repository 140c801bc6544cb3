// The message box on the screen.
//
// A modal frame with a caption and a system menu (Move, Close), the icon of
// its style drawn by us at the left, the text beside it ("\n\r", "\r\n",
// "\n" and "\r" break a line; long lines wrap at spaces so that the box is
// at most five eighths of the screen wide, and the box grows in height),
// and a row of push buttons under them, centred: "OK", "&Igen", "&Nem" and
// the others in Hungarian. It is centred over its owner's window
// (over the screen without an owner) and kept on the screen. Its owner
// takes no input while it is open. Enter presses the button with the focus
// (the default button at first), a button's mnemonic with or without Alt
// presses it, Tab, Shift+Tab and the arrows move between the buttons, Esc
// and Close answer as the Cancel button would (OK for a box with only OK;
// a Yes/No box cannot be closed that way).
#include "gdi/display.h"
#include "gdi/font.h"
#include "user/controls.h"
#include "user/draw.h"
#include "user/menus.h"
#include "user/metrics.h"
#include "user/seams.h"
#include "user/window_manager.h"
#include "w16/cp1250.h"

#include <algorithm>

namespace w16::user {
namespace {

constexpr int kMargin = 16;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 16;

struct BoxButton {
    int16_t id;
    const char* text;
};

struct BoxState : ControlState {
    SystemIcon icon = SystemIcon::None;
    std::vector<std::string> lines;
    Rect text; // client coordinates
    std::vector<HWND> buttons;
    std::vector<BoxButton> kinds;
    int16_t cancel = 0; // the answer of Esc and Close; 0: none
    int16_t answer = 0;
    bool done = false;
};

std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        return {{IDOK, "OK"}, {IDCANCEL, CP1250("Mégse")}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, CP1250("&Megszakítás")},
                {IDRETRY, CP1250("Ú&jra")},
                {IDIGNORE, CP1250("&Kihagyás")}};
    case MB_YESNOCANCEL:
        return {{IDYES, CP1250("&Igen")}, {IDNO, CP1250("&Nem")}, {IDCANCEL, CP1250("Mégse")}};
    case MB_YESNO:
        return {{IDYES, CP1250("&Igen")}, {IDNO, CP1250("&Nem")}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, CP1250("Ú&jra")}, {IDCANCEL, CP1250("Mégse")}};
    default:
        return {{IDOK, "OK"}};
    }
}

int16_t CancelOf(UINT type) {
    switch (type & 0x0F) {
    case MB_OK:
        return IDOK;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    default:
        return 0;
    }
}

SystemIcon IconOf(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONSTOP:
        return SystemIcon::Stop;
    case MB_ICONQUESTION:
        return SystemIcon::Question;
    case MB_ICONEXCLAMATION:
        return SystemIcon::Exclamation;
    case MB_ICONINFORMATION:
        return SystemIcon::Information;
    default:
        return SystemIcon::None;
    }
}

BoxState* StateOf(HWND box) {
    Window* w = Find(box);
    return w != nullptr ? static_cast<BoxState*>(w->control.get()) : nullptr;
}

void Answer(HWND box, int16_t id) {
    if (BoxState* st = StateOf(box); st != nullptr && !st->done) {
        st->answer = id;
        st->done = true;
    }
}

void Paint(Window& w, gdi::DeviceContext& dc) {
    auto* st = static_cast<BoxState*>(w.control.get());
    if (st == nullptr)
        return;
    if (st->icon != SystemIcon::None)
        DrawSystemIcon(dc, kMargin, kMargin, st->icon);
    int y = st->text.top;
    for (const std::string& line : st->lines) {
        DrawLine(dc, st->text.left, y, line, Sys(COLOR_WINDOWTEXT));
        y += gdi::kSystemFont.height;
    }
}

LRESULT BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintControl(window, Paint);
        return 0;
    case WM_COMMAND:
        if (HIWORD(lParam) == BN_CLICKED)
            Answer(window, int16_t(wParam));
        return 0;
    case WM_CLOSE:
        if (BoxState* st = StateOf(window); st != nullptr && st->cancel != 0)
            Answer(window, st->cancel);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Moves the focus and the default look to button k.
void FocusButton(BoxState& st, int k) {
    int n = int(st.buttons.size());
    k = ((k % n) + n) % n;
    for (int i = 0; i < n; ++i)
        Send(st.buttons[std::size_t(i)], BM_SETSTYLE, i == k ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
             MAKELONG(TRUE, 0));
    SetFocusTo(st.buttons[std::size_t(k)]);
}

int FocusedButton(const BoxState& st) {
    for (std::size_t i = 0; i < st.buttons.size(); ++i)
        if (st.buttons[i] == Focus())
            return int(i);
    return -1;
}

// The keyboard of the box; true when the message was used.
bool BoxKey(HWND box, const MSG& m) {
    BoxState* st = StateOf(box);
    Window* target = Find(m.hwnd);
    if (st == nullptr || target == nullptr || Root(*target)->handle != box)
        return false;
    if (m.message == WM_KEYDOWN) {
        int k = FocusedButton(*st);
        switch (m.wParam) {
        case VK_RETURN: {
            int pressed = k >= 0 ? k : 0;
            for (std::size_t i = 0; k < 0 && i < st->buttons.size(); ++i)
                if (Find(st->buttons[i]) &&
                    (Find(st->buttons[i])->style & 0x0F) == BS_DEFPUSHBUTTON)
                    pressed = int(i);
            Answer(box, st->kinds[std::size_t(pressed)].id);
            return true;
        }
        case VK_ESCAPE:
            if (st->cancel != 0)
                Answer(box, st->cancel);
            return true;
        case VK_TAB:
            FocusButton(*st, k + (Keys().shift ? -1 : 1));
            return true;
        case VK_LEFT:
        case VK_UP:
            FocusButton(*st, k - 1);
            return true;
        case VK_RIGHT:
        case VK_DOWN:
            FocusButton(*st, k + 1);
            return true;
        default:
            return false;
        }
    }
    if (m.message == WM_CHAR || (m.message == WM_SYSCHAR && m.wParam != ' ')) {
        unsigned char key = UpperCp1250(BYTE(m.wParam));
        for (std::size_t i = 0; i < st->kinds.size(); ++i)
            if (MnemonicOf(st->kinds[i].text) == key) {
                Answer(box, st->kinds[i].id);
                return true;
            }
        return m.message == WM_CHAR;
    }
    return false;
}

} // namespace

void RegisterMessageBoxClass() {
    WindowClass c;
    c.name = "MessageBox";
    c.proc = BoxProc;
    c.cursor = LoadCursor(0, IDC_ARROW);
    c.background = HBRUSH(COLOR_WINDOW + 1);
    c.system = true;
    AddClass(c);
}

int16_t ShowMessageBox(HWND ownerWindow, LPCSTR text, LPCSTR caption, UINT type) {
    RegisterSystemClasses();
    gdi::Display& display = gdi::Display::Get();
    Window* ownerW = Find(ownerWindow);
    HWND owner = ownerW != nullptr ? Root(*ownerW)->handle : 0;

    auto st = std::make_unique<BoxState>();
    st->icon = IconOf(type);
    st->kinds = ButtonsOf(type);
    st->cancel = CancelOf(type);
    int textLeft = st->icon != SystemIcon::None ? 2 * kMargin + metrics::kIconSize : kMargin;
    // The whole box, frame and icon included, is at most five eighths of
    // the screen wide: the text wraps at what is left of that.
    int maxText =
        std::max(200, display.Width() * 5 / 8 - textLeft - kMargin - 2 * metrics::kModalFrame);
    st->lines = WrapText(text != nullptr ? text : "", maxText, false);
    int textWidth = 0;
    for (const std::string& l : st->lines)
        textWidth = std::max(textWidth, LineWidth(l));
    int textHeight = int(st->lines.size()) * gdi::kSystemFont.height;
    int textTop = kMargin;
    int top = kMargin;
    if (st->icon != SystemIcon::None && textHeight < metrics::kIconSize)
        textTop = kMargin + (metrics::kIconSize - textHeight) / 2;
    int contentBottom =
        std::max(textTop + textHeight, st->icon != SystemIcon::None ? top + metrics::kIconSize : 0);
    st->text = Rect::Sized(textLeft, textTop, textWidth, textHeight);

    std::vector<int> widths;
    int rowWidth = 0;
    for (const BoxButton& b : st->kinds) {
        int width = std::max(MnemonicTextWidth(b.text) + 3 * gdi::kSystemFont.averageWidth,
                             9 * gdi::kSystemFont.averageWidth);
        widths.push_back(width);
        rowWidth += width;
    }
    rowWidth += kButtonGap * int(st->kinds.size() - 1);
    std::string title = caption != nullptr ? caption : CP1250("Hiba");
    int clientWidth = std::max({textLeft + textWidth + kMargin, rowWidth + 2 * kMargin,
                                gdi::TextWidth(title) + 2 * metrics::kCaptionBox + 2 * kMargin});
    int buttonsTop = contentBottom + kMargin;
    int clientHeight = buttonsTop + kButtonHeight + kMargin;
    int outerWidth = clientWidth + 2 * metrics::kModalFrame;
    int outerHeight = clientHeight + 2 * metrics::kModalFrame + metrics::kCaption;
    // The text block is centred when the buttons make the box wider.
    if (st->icon == SystemIcon::None)
        st->text = st->text.Offset((clientWidth - 2 * kMargin - textWidth) / 2, 0);

    Rect over = ownerW != nullptr ? WindowScreenRect(*Find(owner))
                                  : Rect{0, 0, display.Width(), display.Height()};
    int x = over.left + (over.Width() - outerWidth) / 2;
    int y = over.top + (over.Height() - outerHeight) / 2;
    x = std::max(0, std::min(x, display.Width() - outerWidth));
    y = std::max(0, std::min(y, display.Height() - outerHeight));

    CreateParams p;
    p.className = "MessageBox";
    p.text = title;
    p.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    p.modalFrame = true;
    p.x = x;
    p.y = y;
    p.width = outerWidth;
    p.height = outerHeight;
    p.parent = owner;
    HWND box = CreateWindowInternal(p);
    Window* bw = Find(box);
    if (bw == nullptr)
        return 0;
    bw->control = std::move(st);
    BoxState* state = StateOf(box);
    if (state->cancel == 0)
        EnableMenuItem(SystemMenuOf(*bw), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

    int def = (type & 0x0F00) == MB_DEFBUTTON2 ? 1 : (type & 0x0F00) == MB_DEFBUTTON3 ? 2 : 0;
    def = std::min(def, int(state->kinds.size()) - 1);
    int bx = (clientWidth - rowWidth) / 2;
    for (std::size_t i = 0; i < state->kinds.size(); ++i) {
        CreateParams b;
        b.className = "Button";
        b.text = state->kinds[i].text;
        b.style =
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | (int(i) == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        b.x = bx;
        b.y = buttonsTop;
        b.width = widths[i];
        b.height = kButtonHeight;
        b.parent = box;
        b.menu = HMENU(state->kinds[i].id);
        state->buttons.push_back(CreateWindowInternal(b));
        bx += widths[i] + kButtonGap;
    }

    bool ownerWasEnabled = false;
    if (Window* o = Find(owner)) {
        ownerWasEnabled = !(o->style & WS_DISABLED);
        o->style |= WS_DISABLED; // modal: the owner takes no input meanwhile
    }
    ShowWindow(box, SW_SHOWNORMAL);
    if (BoxState* s = StateOf(box))
        FocusButton(*s, def);

    bool quit = false;
    int16_t quitCode = 0;
    while (BoxState* s = StateOf(box)) {
        if (s->done)
            break;
        MSG m;
        if (!NextMessage(m, Wait::Yes)) {
            quit = true;
            quitCode = int16_t(m.wParam);
            break;
        }
        if (BoxKey(box, m))
            continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    int16_t answer = 0;
    if (BoxState* s = StateOf(box))
        answer = s->answer;
    if (Window* o = Find(owner); o != nullptr && ownerWasEnabled)
        o->style &= ~DWORD(WS_DISABLED);
    DestroyWindow(box);
    if (quit)
        PostQuitMessage(quitCode);
    return answer;
}

} // namespace w16::user
