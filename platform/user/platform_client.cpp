// The platform's own programs' and dialogs' way into USER and GDI (see
// internal/platform_client.h).
#include "internal/platform_client.h"

#include "gdi/dc.h"
#include "gdi/display.h"
#include "gdi/font.h"
#include "user/dialog.h"
#include "user/draw.h"
#include "user/instances.h"
#include "user/window_manager.h"

namespace w16::client {

// Passes calls from the platform's own programs on to USER and GDI, mostly one to one, with
// windows named by handle and drawing done through Canvas. Functions that look a window up do
// nothing, or return null, zero or false, when the handle is unknown. Data a program attaches to a
// window is wrapped in Held, so that it lives in the window's control state. The assertion stops
// the build if the client's text measures and the system font drift apart.
static_assert(kLineHeight == gdi::kSystemFont.height && kAscent == gdi::kSystemFont.ascent);

namespace {

gdi::Rect ToRect(const RECT& r) {
    return gdi::Rect{r.left, r.top, r.right, r.bottom};
}

// The cast holds only for a pointer that came from gdi::FindDC, as the one in Canvas does.
gdi::DeviceContext& Dc(void* dc) {
    return *static_cast<gdi::DeviceContext*>(dc);
}

// Holds a control's data where USER keeps a control's state.
struct Held : user::ControlState {
    std::unique_ptr<ControlData> data;
};

} // namespace

int TextWidth(std::string_view cp1250) {
    return gdi::TextWidth(cp1250);
}

int CharWidth(unsigned char c) {
    return gdi::CharWidth(c);
}

COLORREF SystemColour(int index) {
    return user::Sys(index);
}

// For an unknown DC the pointer is null and the drawing methods do nothing. It is looked up once,
// so the canvas must not be used after the DC is released.
Canvas::Canvas(HDC dc) : dc_(gdi::FindDC(dc)) {}

void Canvas::Fill(const RECT& r, COLORREF colour) {
    if (dc_ != nullptr)
        Dc(dc_).Fill(ToRect(r), colour);
}

void Canvas::HLine(int x0, int x1, int y, COLORREF colour) {
    if (dc_ != nullptr)
        Dc(dc_).HLine(x0, x1, y, colour);
}

void Canvas::VLine(int x, int y0, int y1, COLORREF colour) {
    if (dc_ != nullptr)
        Dc(dc_).VLine(x, y0, y1, colour);
}

void Canvas::Text(int x, int y, std::string_view cp1250, COLORREF colour) {
    if (dc_ != nullptr)
        gdi::DrawText(Dc(dc_), x, y, cp1250, colour);
}

void Canvas::FocusRectangle(const RECT& r, COLORREF colour) {
    if (dc_ != nullptr)
        user::FocusRectangle(Dc(dc_), ToRect(r), colour);
}

void SetVerticalScroll(HWND window, int minimum, int maximum, int position) {
    if (user::Window* w = user::Find(window)) {
        w->vscroll.min = minimum;
        w->vscroll.max = maximum;
        w->vscroll.pos = position;
        // The scroll bar is part of the frame, so only the frame is marked; it is drawn with the
        // next frame painting.
        user::InvalidateFrame(*w);
    }
}

bool IsMinimized(HWND window) {
    user::Window* w = user::Find(window);
    return w != nullptr && user::IsMinimized(*w);
}

void Activate(HWND window) {
    user::Activate(window);
}

void BringToFront(HWND window) {
    gdi::Display::Get().Backend().BringToFront(window);
}

bool ShiftDown() {
    return user::Keys().shift;
}

// Points at the window's own string, so it must not be kept beyond the window's life. Changing the
// text through it repaints nothing.
std::string* TextOf(HWND window) {
    user::Window* w = user::Find(window);
    return w != nullptr ? &w->text : nullptr;
}

WORD ControlId(HWND window) {
    user::Window* w = user::Find(window);
    return w != nullptr ? WORD(w->id) : 0;
}

// Replaces whatever control state the window had. If the window does not exist, data is destroyed
// on return.
void SetControlData(HWND window, std::unique_ptr<ControlData> data) {
    if (user::Window* w = user::Find(window)) {
        auto held = std::make_unique<Held>();
        held->data = std::move(data);
        w->control = std::move(held);
    }
}

ControlData* ControlDataOf(HWND window) {
    user::Window* w = user::Find(window);
    // The cast gives null when the window's control state is of another kind than Held, so foreign
    // state is never taken for client data.
    Held* held = w != nullptr ? dynamic_cast<Held*>(w->control.get()) : nullptr;
    return held != nullptr ? held->data.get() : nullptr;
}

void RegisterPlatformClass(const char* name, WNDPROC proc, HBRUSH background) {
    user::RegisterSystemClasses();
    // The first registration of a name stands; a repeated call changes nothing. The system classes
    // are registered before this so that their names count as taken.
    if (user::FindClass(name) != nullptr)
        return;
    user::WindowClass cls;
    cls.name = name;
    cls.proc = proc;
    cls.background = background;
    cls.system = true;
    user::AddClass(cls);
}

int16_t RunDialogTemplate(const res::Dialog& dialog, HWND owner, DLGPROC proc, HINSTANCE instance) {
    return user::RunDialogTemplate(dialog, owner, proc, instance);
}

void WatchDescriptor(int fd, std::function<void()> ready) {
    user::WatchDescriptor(fd, std::move(ready));
}

void StartInstance() {
    user::StartInstance();
}

void EndInstance() {
    user::EndInstance();
}

int DesktopFolder() {
    return user::DesktopFolder();
}

void RemoveWhenEnding(const std::string& name) {
    user::RemoveWhenEnding(name);
}

void KeepWhenEnding(const std::string& name) {
    user::KeepWhenEnding(name);
}

} // namespace w16::client
