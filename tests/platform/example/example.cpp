// A small program on w16, written the way the demonstration is: a main
// window with a menu bar, push buttons, a read-only text box, static
// texts, message boxes, and two panes that show an 8-bit picture, one with
// its own palette realized and one through the default palette. The
// whole-program tests drive it through W16_SCRIPT and read W16_TRACE.
//
// Commands: 101 previous page, 102 next page (grayed at the ends), 110
// exit (asks first), 111 exit with code 5; 201 about box, 202 a grayed
// item, 203 a question, 204 a stop box. Buttons: 501 counts its clicks
// into the counter text (504), 502 shows an exclamation box. 301 to 304,
// from the example's resource script: a dialog, the open-file choice and
// help (example_dialogs.cpp).
#include "example_dialogs.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

// Menu items and controls share one number space, because OnCommand tells them apart by wParam
// alone. A new id must differ from all of these and from the dialog commands 301 to 304.
#define IDM_PREVIOUS 101
#define IDM_NEXT 102
#define IDM_EXIT 110
#define IDM_EXITCODE 111
#define IDM_ABOUT 201
#define IDM_GRAYED 202
#define IDM_QUESTION 203
#define IDM_STOP 204

#define IDC_COUNT_BUTTON 501
#define IDC_BOX_BUTTON 502
#define IDC_TEXT 503
#define IDC_COUNTER 504
#define IDC_PAGE 505
#define IDC_RIGHT 506
#define IDC_OWN_PANE 507
#define IDC_DEFAULT_PANE 508

// Over 64 KB of pixels, so the rows cross from one selector to the next.
#define PICTURE_WIDTH 300
// 300 x 240 is 72,000 bytes. The 64 KB border falls inside row 218, at x = 136, since 218 * 300 +
// 136 = 65,536.
#define PICTURE_HEIGHT 240
// Below 256, so the palette's entry count fits in its low byte and every pixel value has an entry.
#define PICTURE_COLOURS 200

namespace {

// Window procedures get no pointer to program data, so the state is kept here. WinMain sets
// instance before it creates the window, because MakeMenu and OnCreate use it.
HINSTANCE instance;
HWND mainWindow;
HWND countButton;
HWND boxButton;
HWND textBox;
HWND counterText;
HWND pageText;
HWND ownPane;
HWND defaultPane;
HMENU mainMenu;
int clicks;
// Stays from 1 to 3: OnCommand stops at both ends, and UpdatePage relies on a single digit.
int page = 1;
// The picture is made once before the window exists and then reused by each paint.
HGLOBAL pictureBits;
HGLOBAL pictureInfo;
HPALETTE picturePalette;

const char* const kLongText =
    CP1250("Ez a szövegdoboz csak olvasható. A sorai a doboz szélességénél törnek, "
           "a hosszú szöveg görgethető a gördítősávval vagy a billentyűzettel.\r\n"
           "\r\n"
           "Második bekezdés: a Fel és a Le nyíl egy sort, a Page Up és a Page Down "
           "egy oldalt görget, ha a dobozé a fókusz.\r\n"
           "Harmadik bekezdés, hogy legyen mit görgetni: egy, kettő, három, négy, öt, "
           "hat, hét, nyolc, kilenc, tíz, tizenegy, tizenkettő, tizenhárom.\r\n"
           "Negyedik bekezdés.\r\nÖtödik bekezdés.\r\nHatodik bekezdés.\r\nHetedik bekezdés.\r\n"
           "Utolsó sor.");

// The far pointer to a byte of a block over 64 KB: each 64 KB piece has its
// own selector, 8 after the one before.
FARPTR HugeAddress(FARPTR base, DWORD offset) {
    // The base offset is added before the split, so that a carry moves on to the next selector.
    // With a base offset of 0, offset 65,536 gives offset 0 in the selector 8 higher.
    DWORD linear = base.off + offset;
    return FARPTR{WORD(linear & 0xFFFF), WORD(base.sel + (linear >> 16) * 8)};
}

// The colour of palette entry i: a ramp that no static colour matches.
void EntryColour(int i, BYTE* red, BYTE* green, BYTE* blue) {
    *red = BYTE(20 + i);
    *green = BYTE(200 - i / 2);
    *blue = BYTE((i * 37) % 200 + 30);
}

// An 8-bit picture: stripes of the palette's colours, bottom-up rows, and a
// palette of PICTURE_COLOURS entries marked PC_NOCOLLAPSE.
WORD MakePicture(void) {
    // DIB rows fill a multiple of 4 bytes; 300 already is one, so x and y address the pixels
    // without padding.
    DWORD rowBytes = (PICTURE_WIDTH + 3) & ~3u;
    pictureBits = GlobalAlloc(GMEM_MOVEABLE, rowBytes * PICTURE_HEIGHT);
    pictureInfo = GlobalAlloc(GMEM_MOVEABLE, 40 + 256 * 4);
    HGLOBAL logical = GlobalAlloc(GMEM_MOVEABLE, 4 + 4 * PICTURE_COLOURS);
    if (pictureBits == 0 || pictureInfo == 0 || logical == 0)
        return 0;
    FARPTR bits = GlobalLock(pictureBits);
    // Stripes are 4 pixels wide, and each band of 40 rows shifts them by 50 entries. At x = 299, y
    // = 239 this is 74 + 5 * 50 = 324, which wraps to entry 124. Each byte gets its own address,
    // so no access runs over the end of a selector.
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PICTURE_WIDTH; ++x)
            *FarBytes(HugeAddress(bits, DWORD(y) * rowBytes + DWORD(x)), 1) =
                BYTE((x / 4 + y / 40 * 50) % PICTURE_COLOURS);
    GlobalUnlock(pictureBits);

    BYTE* info = FarBytes(GlobalLock(pictureInfo), 40 + 256 * 4);
    BYTE* pal = FarBytes(GlobalLock(logical), 4 + 4 * PICTURE_COLOURS);
    // The fields not set below must be zero: no compression, and a colour count of 0, which for 8
    // bits means a full table of 256.
    for (int i = 0; i < 40; ++i)
        info[i] = 0;
    info[0] = 40;                                                        // biSize
    // Stored low byte first: 300 is 0x012C, so 0x2C and then 0x01. The upper two bytes of the
    // field stay zero.
    info[4] = BYTE(PICTURE_WIDTH), info[5] = BYTE(PICTURE_WIDTH >> 8);   // biWidth
    // A positive height marks the rows as bottom-up, so row 0 of the loop above is the lowest on
    // the screen.
    info[8] = BYTE(PICTURE_HEIGHT), info[9] = BYTE(PICTURE_HEIGHT >> 8); // biHeight
    info[12] = 1;                                                        // biPlanes
    info[14] = 8;                                                        // biBitCount
    pal[0] = 0x00, pal[1] = 0x03;                                        // palVersion 0x300
    pal[2] = BYTE(PICTURE_COLOURS), pal[3] = 0;                          // palNumEntries
    // The colour table needs all 256 entries, so those from 200 on repeat the first ones; no pixel
    // uses them. The logical palette stops at PICTURE_COLOURS.
    for (int i = 0; i < 256; ++i) {
        BYTE red, green, blue;
        EntryColour(i % PICTURE_COLOURS, &red, &green, &blue);
        // The two tables order their bytes differently: blue, green, red in the DIB, but red,
        // green, blue in the palette.
        info[40 + 4 * i] = blue;
        info[41 + 4 * i] = green;
        info[42 + 4 * i] = red;
        info[43 + 4 * i] = 0;
        if (i < PICTURE_COLOURS) {
            pal[4 + 4 * i] = red;
            pal[5 + 4 * i] = green;
            pal[6 + 4 * i] = blue;
            // Asks for a free system palette slot of its own instead of being merged with an equal
            // colour already there.
            pal[7 + 4 * i] = PC_NOCOLLAPSE;
        }
    }
    GlobalUnlock(pictureInfo);
    picturePalette = CreatePalette(GlobalLock(logical));
    GlobalUnlock(logical);
    GlobalFree(logical);
    return picturePalette != 0;
}

// Draws the picture into a pane's paint context; with ownPalette its
// palette is realized first, otherwise the pane's default palette matches
// its colours.
void DrawPicture(HDC target, WORD ownPalette) {
    HDC memory = CreateCompatibleDC(target);
    if (memory == 0)
        return;
    HPALETTE kept = 0;
    if (ownPalette) {
        // Must come before CreateDIBitmap, which converts the picture's colours through the
        // palette selected in the target at that time. The former palette is kept to be put back
        // at the end.
        kept = SelectPalette(target, picturePalette, FALSE);
        RealizePalette(target);
    }
    FARPTR info = GlobalLock(pictureInfo);
    FARPTR bits = GlobalLock(pictureBits);
    // The info block serves twice, as the header of the new bitmap and as the description of the
    // bits. Both blocks stay locked until the call has read them.
    HBITMAP bitmap = CreateDIBitmap(target, info, CBM_INIT, bits, info, DIB_RGB_COLORS);
    GlobalUnlock(pictureBits);
    GlobalUnlock(pictureInfo);
    if (bitmap != 0) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(target, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, memory, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while it is selected in a context, so the old one goes back
        // first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    if (ownPalette)
        SelectPalette(target, kept, FALSE);
    DeleteDC(memory);
}

// The popups become part of the bar, and the bar part of the window it is given to, so none of
// them is destroyed separately. Both page items start enabled; UpdatePage grays the right one once
// the window exists.
HMENU MakeMenu(void) {
    HMENU bar = CreateMenu();
    HMENU first = CreatePopupMenu();
    HMENU second = CreatePopupMenu();
    AppendMenu(first, MF_ENABLED, IDM_PREVIOUS, CP1250("&Előző"));
    AppendMenu(first, MF_ENABLED, IDM_NEXT, CP1250("&Következő"));
    AppendMenu(first, MF_SEPARATOR, 0, 0);
    AppendMenu(first, MF_ENABLED, IDM_EXIT, CP1250("&Kilépés"));
    AppendMenu(first, MF_ENABLED, IDM_EXITCODE, CP1250("Kilépés &hibakóddal"));
    AppendMenu(second, MF_ENABLED, IDM_ABOUT, CP1250("&Névjegy..."));
    AppendMenu(second, MF_GRAYED, IDM_GRAYED, CP1250("&Szürke"));
    AppendMenu(second, MF_ENABLED, IDM_QUESTION, CP1250("&Kérdés..."));
    AppendMenu(second, MF_ENABLED, IDM_STOP, CP1250("&Hiba..."));
    AppendMenu(bar, MF_POPUP, first, CP1250("&Művelet"));
    AppendMenu(bar, MF_POPUP, second, CP1250("&Súgó"));
    AppendMenu(bar, MF_POPUP, DialogPopup(instance), CP1250("&Párbeszéd"));
    return bar;
}

struct ControlEntry {
    // Where OnCreate stores the new window, or 0 for a control that is not addressed again.
    HWND* handle;
    LPCSTR className;
    int16_t id;
    LPCSTR text;
    DWORD style;
    int16_t x, y, width, height;
};

// Positions are relative to the main window's client area. The panes, 290 x 190, are smaller than
// the picture, so only its upper left part shows.
const ControlEntry controlTable[] = {
    {&textBox, "Edit", IDC_TEXT, "",
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 20, 20, 290, 136},
    {&countButton, "Button", IDC_COUNT_BUTTON, CP1250("&Számláló"),
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 20, 175, 135, 35},
    {&boxButton, "Button", IDC_BOX_BUTTON, CP1250("Üzenet"),
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 175, 175, 135, 35},
    {&counterText, "Static", IDC_COUNTER, CP1250("Kattintások:\t0"),
     WS_CHILD | WS_VISIBLE | SS_LEFT, 20, 230, 290, 40},
    {&pageText, "Static", IDC_PAGE, CP1250("Oldal: 1"), WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 290,
     290, 40},
    {0, "Static", IDC_RIGHT, CP1250("Jobbra igazított szöveg,\r\nkét sorban"),
     WS_CHILD | WS_VISIBLE | SS_RIGHT, 20, 350, 290, 60},
    {&ownPane, "Static", IDC_OWN_PANE, CP1250("\r\nSaját paletta"),
     WS_CHILD | WS_VISIBLE | SS_CENTER, 330, 20, 290, 190},
    {&defaultPane, "Static", IDC_DEFAULT_PANE, CP1250("\r\nAlapértelmezett paletta"),
     WS_CHILD | WS_VISIBLE | SS_CENTER, 330, 230, 290, 190},
};

// Needs pageText and mainMenu, so OnCreate calls it after setting both. The grayed ends match the
// limits in OnCommand.
void UpdatePage(void) {
    char text[32] = "Oldal: ";
    // "Oldal: " takes indices 0 to 6, so the digit goes to 7 and the end to 8.
    text[7] = char('0' + page);
    text[8] = '\0';
    SetWindowText(pageText, text);
    EnableMenuItem(mainMenu, IDM_PREVIOUS, MF_BYCOMMAND | (page == 1 ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(mainMenu, IDM_NEXT, MF_BYCOMMAND | (page == 3 ? MF_GRAYED : MF_ENABLED));
}

LRESULT OnCreate(HWND window) {
    mainWindow = window;
    for (const ControlEntry& c : controlTable) {
        // For a child window the menu argument carries the control's id, which comes back as
        // wParam in WM_COMMAND.
        HWND h = CreateWindow(c.className, c.text, c.style, c.x, c.y, c.width, c.height, window,
                              HMENU(c.id), instance, 0);
        // Returning -1 from WM_CREATE makes CreateWindow fail, and WinMain then reports that there
        // is no main window.
        if (h == 0)
            return -1;
        if (c.handle != 0)
            *c.handle = h;
    }
    SetWindowText(textBox, kLongText);
    SendMessage(textBox, EM_SETREADONLY, 1, 0);
    mainMenu = GetMenu(window);
    UpdatePage();
    return 0;
}

// The main window paints its panes too, each in a begin and end pair of its own. The empty first
// pair marks the main window itself as painted; without it WM_PAINT would keep coming.
LRESULT OnPaint(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    HDC dc = BeginPaint(ownPane, &paint);
    DrawPicture(dc, 1);
    EndPaint(ownPane, &paint);
    dc = BeginPaint(defaultPane, &paint);
    DrawPicture(dc, 0);
    EndPaint(defaultPane, &paint);
    return 0;
}

// Builds the label and the number by hand in one buffer. The label is 13 bytes in the code page,
// which leaves 26 for digits before the final zero.
void CountClick(void) {
    char text[40];
    const char* label = CP1250("Kattintások:\t");
    int n = 0;
    while (label[n] != '\0') {
        text[n] = label[n];
        ++n;
    }
    int value = ++clicks;
    char digits[8];
    int d = 0;
    // Digits come out lowest first and are then copied backwards: 12 is stored as '2', '1' and
    // written as "12".
    do {
        digits[d++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (d > 0)
        text[n++] = digits[--d];
    text[n] = '\0';
    SetWindowText(counterText, text);
}

LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    case IDM_PREVIOUS:
        // The limit is kept here as well as by the grayed item, so page stays in range however the
        // command arrives.
        if (page > 1)
            --page;
        UpdatePage();
        return 0;
    case IDM_NEXT:
        if (page < 3)
            ++page;
        UpdatePage();
        return 0;
    case IDM_EXIT:
        // Goes through WM_CLOSE so that this item asks the same question as closing the window
        // from its frame.
        SendMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case IDM_EXITCODE:
        // Ends the message loop without WM_CLOSE, so nothing is asked; the 5 travels in WM_QUIT to
        // WinMain's return value.
        PostQuitMessage(5);
        return 0;
    case IDM_ABOUT:
        MessageBox(window, CP1250("Példaprogram a w16 ablakkezelőjéhez."), CP1250("Névjegy"),
                   MB_OK | MB_ICONINFORMATION);
        return 0;
    case IDM_GRAYED:
        MessageBox(window, CP1250("Ez nem jelenhet meg."), CP1250("Hiba"), MB_OK);
        return 0;
    case IDM_QUESTION:
        MessageBox(window, CP1250("Tetszik a program?"), CP1250("Kérdés"),
                   MB_YESNO | MB_ICONQUESTION);
        return 0;
    case IDM_STOP:
        MessageBox(window, CP1250("Ez egy hibaüzenet.\n\rA második sora\r\nés a harmadik."),
                   CP1250("Hiba!"), MB_OK | MB_ICONSTOP);
        return 0;
    case IDC_COUNT_BUTTON:
        CountClick();
        return 0;
    case IDC_BOX_BUTTON:
        MessageBox(
            window,
            CP1250("Ez egy hosszú figyelmeztetés, amelynek a sorai a képernyő szélességének öt "
                   "nyolcadánál törnek, hogy az ablak ne legyen túl széles. A gombja az OK."),
            CP1250("Figyelem!"), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    default:
        // A nonzero result means the dialogs handled the command; everything else gets the default
        // treatment.
        if (DialogCommand(window, instance, wParam))
            return 0;
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Only No keeps the window. Otherwise the default handling destroys it, WM_DESTROY posts the quit
// message, and the loop in WinMain ends with code 0.
LRESULT OnClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (MessageBox(window, CP1250("Biztosan ki akar lépni?"), CP1250("Figyelmeztetés"),
                   MB_ICONQUESTION | MB_YESNO) == IDNO)
        return 0;
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

// Outside the anonymous namespace: a second copy on the same desktop finds
// the window procedure of the class the first registered by its name.
LRESULT ExampleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_PAINT:
        return OnPaint(window);
    case WM_COMMAND:
        return OnCommand(window, message, wParam, lParam);
    case WM_CLOSE:
        return OnClose(window, message, wParam, lParam);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

int WinMain(HINSTANCE hInstance, HINSTANCE previous, LPSTR, int16_t showCommand) {
    instance = hInstance;
    // Has to come first, since UpdateWindow below already paints the picture. Failure ends the
    // program with code 1 before any window appears.
    if (!MakePicture())
        return 1;
    // A nonzero previous instance means that the class is already registered, so a later copy uses
    // it as it stands.
    if (previous == 0) {
        WNDCLASS wc;
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ExampleWindowProc;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = hInstance;
        wc.hIcon = LoadIcon(0, IDI_APPLICATION);
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        // Colour numbers start at 0, so one is added to tell a system colour from no brush.
        wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
        wc.lpszMenuName = 0;
        wc.lpszClassName = "W16Example";
        if (RegisterClass(&wc) == 0) {
            MessageBox(GetFocus(), CP1250("Az ablakosztályt nem tudtam regisztrálni"),
                       CP1250("Hiba!"), MB_OK);
            return 0;
        }
    }
    HDC screen = GetDC(0);
    // Centres the 640 x 480 window: on a screen of 800 x 600 it starts at 80, 60.
    int16_t x = int16_t((GetDeviceCaps(screen, HORZRES) - 640) / 2);
    int16_t y = int16_t((GetDeviceCaps(screen, VERTRES) - 480) / 2);
    ReleaseDC(0, screen);
    HWND window =
        CreateWindow("W16Example",           // class
                     CP1250("Példaprogram"), // title
                     WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x,
                     y,          // position
                     640, 480,   // size
                     0,          // no parent
                     MakeMenu(), // menu
                     hInstance, 0);
    if (window == 0) {
        MessageBox(GetFocus(), CP1250("A főablakot nem tudtam létrehozni"), CP1250("Hiba!"), MB_OK);
        return 0;
    }
    ShowWindow(window, showCommand);
    // Paints at once instead of waiting until the loop finds no other messages.
    UpdateWindow(window);
    MSG msg;
    // GetMessage returns 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage: 0 after
    // closing, 5 from the error-code item.
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return msg.wParam;
}
