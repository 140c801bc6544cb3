// w16.h — the public face of our stand-in for Windows 3.1.
//
// The program (shell/, image/, ops/) includes this header and nothing else of
// the platform. It declares the types, constants and calls of KERNEL, USER,
// GDI, COMMDLG and the help engine that the program uses, spelled as the
// platform spells them. Values of constants are those of the platform we
// stand in for; the declarations are our own.
//
// Two deliberate differences from the real thing:
// - Far pointers are a value type, FARPTR (selector:offset). The program never
//   dereferences one itself: it resolves it through FarBytes(), which checks
//   the access against the selector's limit and ends the program on a stray
//   access. Host strings (texts, file names) stay ordinary C strings.
// - Handles are 16-bit numbers, as they were.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- basic types

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t UINT;
typedef int16_t BOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;

typedef WORD HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HINSTANCE;
typedef HANDLE HWND;
typedef HANDLE HMENU;
typedef HANDLE HDC;
typedef HANDLE HGDIOBJ;
typedef HANDLE HPALETTE;
typedef HANDLE HBITMAP;
typedef HANDLE HBRUSH;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef WORD ATOM;
typedef int16_t HFILE;

typedef WORD WPARAM;
typedef LONG LPARAM;
typedef LONG LRESULT;

#define FALSE 0
#define TRUE 1

#define LOWORD(l) ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define LOBYTE(w) ((BYTE)((w)&0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))

typedef DWORD COLORREF;
#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// A far pointer: a selector and a 16-bit offset into its segment. The
// selector is a 16-bit value as the platform has it, wider only where a
// command-line tool has grown the descriptor table past its 8192 entries
// (SizeGlobalMemoryForTool in w16/testing.h).
struct FARPTR {
    WORD off;
    DWORD sel;
};

inline bool IsNullFar(FARPTR p) {
    return p.sel == 0 && p.off == 0;
}
inline constexpr FARPTR NULLFAR = {0, 0};

// ---------------------------------------------------------- far-pointer check
//
// Every selector resolves through one flat descriptor table. A descriptor
// holds the host address of its 64 KB piece and the piece's limit (the number
// of bytes it may address). Resolving a far pointer for len bytes checks that
// the whole range lies inside the piece; anything else is a fault that ends
// the program with a report.

namespace w16 {
// The descriptors of a program: 8192, as on the platform.
inline constexpr unsigned kDescriptorCount = 8192;
// What a command-line tool grows the table to, so that its pictures may
// take several gigabytes: 16 GB in pieces of 64 KB.
inline constexpr unsigned kDescriptorCapacity = 262144;
// Room after the last selector for the pieces of a huge block's 32-bit
// offset: a piece found by adding (offset >> 16) to a selector's index lies
// within the table whatever the offset, and beyond the last selector it is
// never in use, so such an access faults.
inline constexpr unsigned kDescriptorMargin = 65536;
// Kept as parallel arrays, so that a check reads the limit and the base
// straight by index. An entry not in use has base null, limit 0 and reach 0.
// A program's table lies in static storage; a tool's grown one is taken
// when it grows, so that a program's address space holds no more.
struct DescriptorTable {
    BYTE** base;  // host address of offset 0; count + kDescriptorMargin entries
    DWORD* limit; // bytes addressable through the selector, 0..65536; as many
    // Bytes from offset 0 of the piece to the end of its block. A block's
    // pieces lie one after another in host memory, so a huge offset below
    // the reach names a byte of the block at base + offset. Eight bytes
    // wide like the bases, so that one scaled index finds both.
    uint64_t* reach; // count entries
    WORD* block;     // the owning block's handle shifted right by 3; count entries
    DWORD count;     // selectors in the table
    DWORD entries;   // of base and limit: count + kDescriptorMargin
};
namespace kernel {
// KERNEL's own table, written by its global memory alone.
extern DescriptorTable descriptors;
} // namespace kernel
// What the checks of far and huge pointers read of the table, by value:
// nothing outside KERNEL writes an entry.
inline BYTE* DescriptorBase(DWORD i) {
    return kernel::descriptors.base[i];
}
inline DWORD DescriptorLimit(DWORD i) {
    return kernel::descriptors.limit[i];
}
inline uint64_t DescriptorReach(DWORD i) {
    return kernel::descriptors.reach[i];
}
inline DWORD DescriptorCount() {
    return kernel::descriptors.count;
}
inline DWORD DescriptorEntries() {
    return kernel::descriptors.entries;
}

enum class FarAccess { Read, Write, ReadWrite, FileRead };
[[noreturn]] void FarFault(FarAccess what, FARPTR p, DWORD len);
} // namespace w16

// The host address of len bytes at p, after the check.
inline BYTE* FarBytes(FARPTR p, DWORD len, w16::FarAccess what = w16::FarAccess::ReadWrite) {
    const DWORD i = p.sel >> 3;
    // A selector not in use has the limit 0: the limit test catches it for
    // every len >= 1.
    if (i >= w16::DescriptorEntries() || (DWORD)p.off + len > w16::DescriptorLimit(i) ||
        (len == 0 && w16::DescriptorBase(i) == nullptr)) [[unlikely]]
        w16::FarFault(what, p, len);
    return w16::DescriptorBase(i) + p.off;
}

// The number of bytes addressable from p to the end of its piece, or 0 when
// the selector is not in use. Used by code that forms addresses itself and
// wants to work on a whole piece at once.
inline DWORD FarSpan(FARPTR p) {
    const DWORD i = p.sel >> 3;
    if (i >= w16::DescriptorEntries() || w16::DescriptorBase(i) == nullptr ||
        p.off >= w16::DescriptorLimit(i))
        return 0;
    return w16::DescriptorLimit(i) - p.off;
}

// ------------------------------------------------------------------ KERNEL

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
FARPTR GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);
HGLOBAL GlobalHandle(DWORD selector);
DWORD GlobalSize(HGLOBAL mem);

// The far pointer of a buffer in the program's own data (a local or a static
// variable), as the real machine formed one from its data or stack segment:
// the program reads small headers into locals this way. The pointer has its
// own selector whose limit is `bytes`; it is no global block (GlobalHandle
// gives 0 for it) and stays valid until UnmapLocalBuffer. Null when bytes is
// 0 or no selector is free.
FARPTR MapLocalBuffer(void* buffer, WORD bytes);
void UnmapLocalBuffer(FARPTR pointer);

#define OF_READ 0x0000
#define HFILE_ERROR ((HFILE)-1)
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

HFILE _lopen(LPCSTR path, int mode);
UINT _lread(HFILE file, FARPTR buffer, UINT count);
LONG _llseek(HFILE file, LONG offset, int origin);
HFILE _lclose(HFILE file);

#define WF_PMODE 0x0001
#define WF_CPU286 0x0002
#define WF_CPU386 0x0004
#define WF_CPU486 0x0008
#define WF_STANDARD 0x0010
#define WF_ENHANCED 0x0020

DWORD GetWinFlags(void);

typedef void (*FARPROC)(void);
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(FARPROC proc);

// ------------------------------------------------------------------ GDI

struct RECT {
    int16_t left, top, right, bottom;
};
struct POINT {
    int16_t x, y;
};

#pragma pack(push, 1)
struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

#define BI_RGB 0L
#define CBM_INIT 0x04L
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020L

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define RC_BITBLT 0x0001
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define DEFAULT_PALETTE 15

// A palette is created from a LOGPALETTE in global memory.
HPALETTE CreatePalette(FARPTR logPalette);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, FARPTR entries);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int object);

int GetDeviceCaps(HDC dc, int index);
// The smallest rectangle around the DC's clipping region, in its logical
// coordinates; returns the kind of region (0 when the DC is not known).
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
int GetClipBox(HDC dc, RECT* rect);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
HBITMAP CreateDIBitmap(HDC dc, FARPTR header, DWORD init, FARPTR bits, FARPTR info, UINT usage);
BOOL BitBlt(HDC dest, int16_t x, int16_t y, int16_t width, int16_t height, HDC source,
            int16_t xSource, int16_t ySource, DWORD rop);

// ------------------------------------------------------------------ USER

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int16_t cbClsExtra;
    int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

// Class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_BYTEALIGNCLIENT 0x1000

// Window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L

#define CW_USEDEFAULT ((int16_t)0x8000)

// Control styles
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define ES_LEFT 0x00000000L
#define ES_MULTILINE 0x00000004L
#define ES_AUTOVSCROLL 0x00000040L
#define ES_READONLY 0x00000800L
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_NCHITTEST 0x0084
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCPAINT 0x0085
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_CTLCOLOR 0x0019
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_USER 0x0400

#define EM_SETREADONLY (WM_USER + 31)
#define EM_LINESCROLL (WM_USER + 6)
#define EM_GETLINECOUNT (WM_USER + 10)
#define EM_GETFIRSTVISIBLELINE (WM_USER + 30)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
#define BN_CLICKED 0

// WM_SETTEXT: SetWindowText stores the text before it sends the message,
// which only tells the window to show it (lParam carries no text here).

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_NCHITTEST
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTBORDER 18

// WM_GETDLGCODE
#define DLGC_WANTARROWS 0x0001
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_BUTTON 0x2000

// WM_CTLCOLOR: HIWORD(lParam)
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// Scroll bars
#define SB_HORZ 0
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

#define MK_LBUTTON 0x0001

#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define SC_SIZE 0xF000
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_TASKLIST 0xF130

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// Menus
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_SEPARATOR 0x0800
#define MF_POPUP 0x0010

// Message boxes
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNO 0x0004
#define MB_ICONSTOP 0x0010
#define MB_ICONHAND MB_ICONSTOP
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONINFORMATION 0x0040
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_RETRYCANCEL 0x0005
#define MB_APPLMODAL 0x0000

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5

// System colours
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20

// Resources are named by texts or by numbers. A number is marked as one:
// MAKEINTRESOURCE(n) points at byte n of a block the platform keeps for that
// alone, so that a text is never taken for a number, wherever it lies in
// memory (a 32-bit host may keep static data at addresses below 0x10000).
namespace w16 {
extern char resourceNumbers[0x10000];
inline LPCSTR ResourceNumberName(WORD number) {
    return resourceNumbers + number;
}
inline bool IsResourceNumber(LPCSTR name) {
    // Unsigned: an address below the block wraps to a large difference.
    return reinterpret_cast<uintptr_t>(name) - reinterpret_cast<uintptr_t>(resourceNumbers) <
           0x10000;
}
// The number a name made by MAKEINTRESOURCE stands for.
inline WORD ResourceNumber(LPCSTR name) {
    return WORD(reinterpret_cast<uintptr_t>(name) - reinterpret_cast<uintptr_t>(resourceNumbers));
}
} // namespace w16
#define MAKEINTRESOURCE(i) (w16::ResourceNumberName(WORD(i)))
#define IS_INTRESOURCE(name) (w16::IsResourceNumber(name))
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)

// Virtual keys
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_F4 0x73
#define VK_F10 0x79

ATOM RegisterClass(const WNDCLASS* wndClass);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int16_t exitCode);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessage(const MSG* msg);

BOOL ShowWindow(HWND window, int16_t showCommand);
void UpdateWindow(HWND window);
void MoveWindow(HWND window, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint);
void SetWindowText(HWND window, LPCSTR text);
int16_t GetWindowText(HWND window, LPSTR buffer, int16_t size);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
HWND GetActiveWindow(void);
void ClientToScreen(HWND window, POINT* point);
HWND SetCapture(HWND window);
void ReleaseCapture(void);
HWND GetCapture(void);
void SetScrollRange(HWND window, int16_t bar, int16_t minimum, int16_t maximum, BOOL redraw);
int16_t SetScrollPos(HWND window, int16_t bar, int16_t position, BOOL redraw);
int16_t GetScrollPos(HWND window, int16_t bar);
void GetScrollRange(HWND window, int16_t bar, int16_t* minimum, int16_t* maximum);
HWND GetFocus(void);
HWND SetFocus(HWND window);
HWND GetParent(HWND window);
void GetClientRect(HWND window, RECT* rect);
void GetWindowRect(HWND window, RECT* rect);

HDC GetDC(HWND window);
int16_t ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void ValidateRect(HWND window, const RECT* rect);
DWORD GetSysColor(int16_t index);
HBRUSH GetSysColorBrush(int16_t index);

HMENU GetMenu(HWND window);
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
HMENU CreateMenu(void);
HMENU CreatePopupMenu(void);
BOOL AppendMenu(HMENU menu, UINT flags, UINT idOrPopup, LPCSTR text);
BOOL DestroyMenu(HMENU menu);
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetSubMenu(HMENU menu, int16_t position);
HMENU GetSystemMenu(HWND window, BOOL revert);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
void DrawMenuBar(HWND window);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DrawIcon(HDC dc, int16_t x, int16_t y, HICON icon);

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, FARPROC dialogProc);
void EndDialog(HWND dialog, int16_t result);
HWND GetDlgItem(HWND dialog, int16_t id);
void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text);
void SetDlgItemInt(HWND dialog, int16_t id, UINT value, BOOL isSigned);

// ------------------------------------------------------------ help engine

#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data);

// ------------------------------------------------------------------ COMMDLG

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    UINT nFileOffset;
    UINT nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    FARPROC lpfnHook;
    LPCSTR lpTemplateName;
};

// The size of the record on the platform we stand in for; GetOpenFileName
// accepts this value in lStructSize.
#define OPENFILENAME_SIZE 72

#define OFN_READONLY 0x00000001L
#define OFN_HIDEREADONLY 0x00000004L
#define OFN_PATHMUSTEXIST 0x00000800L
#define OFN_FILEMUSTEXIST 0x00001000L

BOOL GetOpenFileName(OPENFILENAME* ofn);

// ------------------------------------------------------------ program entry

// The program defines WinMain; the platform's main() starts it.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int16_t showCommand);
