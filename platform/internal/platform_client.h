// What the platform's own programs and dialogs built on USER and GDI (the
// help engine, the common dialogs) may use beyond the calls a program
// makes (w16/w16.h). They go through this and nothing else of USER's and
// GDI's insides, so a change there either keeps these calls or fails to
// compile here.
#pragma once

#include "w16/w16.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace w16::res {
struct Dialog;
}

namespace w16::client {

// ---------------------------------------------------------- the System font

inline constexpr int kLineHeight = 16; // one line of text, ascent and descent
inline constexpr int kAscent = 13;     // rows above the baseline
int TextWidth(std::string_view cp1250);
int CharWidth(unsigned char c);

// A colour of the scheme (COLOR_WINDOW and the rest).
COLORREF SystemColour(int index);

// ------------------------------------------------------------------ painting

// Drawing on a device context of BeginPaint or GetDC, in its logical
// coordinates. A handle that is no device context draws nothing.
class Canvas {
  public:
    explicit Canvas(HDC dc);
    bool Ok() const { return dc_ != nullptr; }
    void Fill(const RECT& r, COLORREF colour);
    void HLine(int x0, int x1, int y, COLORREF colour); // [x0, x1)
    void VLine(int x, int y0, int y1, COLORREF colour); // [y0, y1)
    void Text(int x, int y, std::string_view cp1250, COLORREF colour);
    void FocusRectangle(const RECT& r, COLORREF colour); // dotted, as around a focused item

  private:
    void* dc_; // the platform's device context
};

// ------------------------------------------------------------------- windows

// The vertical scroll bar's range and position; the frame is drawn again.
void SetVerticalScroll(HWND window, int minimum, int maximum, int position);
bool IsMinimized(HWND window);
// The window becomes the active one (its caption drawn so).
void Activate(HWND window);
// Above every other program's windows, with the keyboard: asked for by a
// person through another program.
void BringToFront(HWND window);
bool ShiftDown();
// The window's text as USER keeps it (CP1250), for a control that edits
// its own text in place; nullptr for no window.
std::string* TextOf(HWND window);
WORD ControlId(HWND window);

// A control's own state, kept with its window and gone with it.
struct ControlData {
    virtual ~ControlData() = default;
};
void SetControlData(HWND window, std::unique_ptr<ControlData> data);
ControlData* ControlDataOf(HWND window);
// Registers a class of the platform's own (not offered to programs) once.
void RegisterPlatformClass(const char* name, WNDPROC proc, HBRUSH background);

// Runs a dialog made from a template in memory modally: its EndDialog
// result, or -1 when it could not be made.
int16_t RunDialogTemplate(const res::Dialog& dialog, HWND owner, DLGPROC proc, HINSTANCE instance);

// ---------------------------------------------------------- the message loop

// Descriptors the message loop waits on beside the host's input; ready is
// called when fd can be read; an empty ready stops watching it.
void WatchDescriptor(int fd, std::function<void()> ready);

// ----------------------------------------------------------- running copies

// For a program of the platform's own that has its own main: registers it
// on its desktop as the platform's entry does, and ends that.
void StartInstance();
void EndInstance();
// The desktop's private folder of running copies, open; -1 when copies on
// it cannot see each other.
int DesktopFolder();
// A file of that folder removed when this program ends, however the
// platform ends it, until KeepWhenEnding.
void RemoveWhenEnding(const std::string& name);
void KeepWhenEnding(const std::string& name);

} // namespace w16::client
