// Program entry and the main window: start-up, the class, the message loop,
// the window procedure with one routine per message, and the paint handler.
#include "image/display.h"
#include "shell/shell.h"
#include "w16/cp1250.h"

HINSTANCE programInstance;
HWND prevButton;
HWND nextButton;
HWND pageTextBox;
HWND sourcePane;
HWND firstPane;
HWND secondPane;
HMENU mainMenu;
DWORD winFlags;
int16_t colourBits;
WORD grayDisplay;
int16_t windowWidth;
int16_t windowHeight;
int16_t screenWidth;
int16_t screenHeight;
int16_t windowX;
int16_t windowY;

#define MAIN_CLASS_STYLE (CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNCLIENT)
#define MAIN_WINDOW_STYLE                                                                          \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN)
#define BUTTON_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)
#define TEXT_BOX_STYLE (WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY)
#define PANE_STYLE (WS_CHILD | WS_VISIBLE | SS_CENTER)

namespace {

// The six child controls in the order of creation. The two buttons start at
// a provisional rectangle; every paint moves them under the text box.
struct ControlEntry {
    HWND* handle;
    LPCSTR className;
    int16_t id;
    LPCSTR text;
    DWORD style;
    int16_t x, y, width, height;
};

const ControlEntry controlTable[] = {
    {&prevButton, "Button", IDC_PREVBUTTON, CP1250("Előző"), BUTTON_STYLE, 100, 100, 100, 100},
    {&nextButton, "Button", IDC_NEXTBUTTON, CP1250("Következő"), BUTTON_STYLE, 100, 100, 100, 100},
    {&pageTextBox, "Edit", IDC_PAGETEXT, "", TEXT_BOX_STYLE, 20, 20, 290, 136},
    {&sourcePane, "Static", IDC_SOURCEPANE, CP1250("\r\nEredeti kép helye"), PANE_STYLE, 330, 20,
     290, 190},
    {&firstPane, "Static", IDC_FIRSTPANE, CP1250("\r\nElső feldolgozott kép helye"), PANE_STYLE, 20,
     230, 290, 190},
    {&secondPane, "Static", IDC_SECONDPANE, CP1250("\r\nMásodik feldolgozott kép helye"),
     PANE_STYLE, 330, 230, 290, 190},
};

// The panes in painting order, each with its record; the offset into the
// picture is paneOffsets at the same index.
struct PaneEntry {
    HWND* pane;
    ImageRecord* record;
};

const PaneEntry paneTable[PANE_COUNT] = {
    {&sourcePane, &sourceImage},
    {&firstPane, &firstResult},
    {&secondPane, &secondResult},
};

// Ends the start-up of the window: the destroy handler posts the quit
// request, so the loop ends as soon as it starts.
LRESULT RefuseToRun(HWND window, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBox(window, text, caption, type);
    SendMessage(window, WM_DESTROY, 0, 0);
    return 0;
}

// Creates the controls of controlTable; 0 when one of them cannot be made.
WORD CreateControls(HWND window) {
    for (const ControlEntry& c : controlTable) {
        *c.handle = CreateWindow(c.className, // class
                                 c.text,      // text
                                 c.style,     // style
                                 c.x, c.y,    // position in the client area
                                 c.width,     // width
                                 c.height,    // height
                                 window,      // parent
                                 HMENU(c.id), // control id
                                 programInstance, nullptr);
        if (*c.handle == 0)
            return 0;
    }
    return 1;
}

LRESULT OnCreate(HWND window) {
    mainWindow = window;
    winFlags = GetWinFlags();
    if ((winFlags & WF_ENHANCED) == 0)
        return RefuseToRun(window, CP1250("Ez a program csak enhanced módban futtatható!"),
                           CP1250("Figyelem!"), MB_ICONSTOP);

    HDC dc = GetDC(window);
    colourBits = int16_t(GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL));
    ReleaseDC(window, dc);
    if (colourBits < 8)
        return RefuseToRun(window,
                           CP1250("A program futásához minimum 256 szinű megjelenítés szükséges! "
                                  "\n\r( Ajánlott a 65.000 szín használata. )"),
                           CP1250("Figyelem!"), MB_ICONSTOP);
    if (colourBits == 8) {
        MessageBox(window,
                   CP1250("256 színű megjelenítő esetén a képek szűrkeskálásan jelenek meg.\n\r"
                          "Ha színes megjelenítést szeretne kapcsolja át a Windows megjelenítését "
                          "hicolor vagy truecolor üzemmódba."),
                   CP1250("Figyelem!"), MB_ICONEXCLAMATION);
        grayDisplay = 1;
    } else {
        grayDisplay = 0;
    }

    // A window without all of its controls cannot show a page: say so and
    // end the way the refusals do, without loading a picture.
    if (!CreateControls(window))
        return RefuseToRun(window, CP1250("Az ablak elemeit nem tudtam létrehozni"),
                           CP1250("Hiba!"), MB_OK);

    SendMessage(pageTextBox, EM_SETREADONLY, 1, 0);
    mainMenu = GetMenu(window);
    EnableMenuItem(mainMenu, IDM_PREVIOUS, MF_BYCOMMAND | MF_GRAYED);
    EnableWindow(prevButton, FALSE);
    UpdateNavigation();
    ShowPage();
    return 0;
}

LRESULT OnPaint(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);

    // Controls that were never created (a refused start) are skipped.
    if (prevButton != 0)
        MoveWindow(prevButton, 20, 175, 135, 35, TRUE);
    if (nextButton != 0)
        MoveWindow(nextButton, 175, 175, 135, 35, TRUE);

    for (int i = 0; i < PANE_COUNT; ++i) {
        HWND pane = *paneTable[i].pane;
        if (pane == 0)
            continue;
        // A pane without a picture (its page's file could not be loaded) is
        // left to paint itself: the static control clears it and shows its
        // label. Painting it here would draw nothing and validate it, so it
        // would keep the previous page's picture and whatever covered it.
        if (paneTable[i].record->bits == 0)
            continue;
        HDC dc = BeginPaint(pane, &paint);
        DrawImage(dc, 0, 0, paneOffsets[i].x, paneOffsets[i].y, *paneTable[i].record);
        EndPaint(pane, &paint);
    }
    return 0;
}

// Commands by wParam alone; lParam is never looked at.
LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    case IDM_PREVIOUS:
        return PreviousPage();
    case IDM_NEXT:
        return NextPage();
    case IDM_EXIT:
        return ExitCommand();
    case IDM_HELP:
        return HelpCommand();
    case IDM_HELPONHELP:
        return HelpOnHelpCommand();
    case IDM_SYSINFO:
        return SysInfoCommand();
    case IDM_ABOUT:
        return AboutCommand();
    case IDC_PREVBUTTON:
        SendMessage(mainWindow, WM_COMMAND, IDM_PREVIOUS, 0);
        return 0;
    case IDC_NEXTBUTTON:
        SendMessage(mainWindow, WM_COMMAND, IDM_NEXT, 0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT OnClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    int16_t answer = MessageBox(window, CP1250("Biztosan ki akar lépni?"), CP1250("Figyelmeztetés"),
                                MB_ICONQUESTION | MB_YESNO);
    if (answer == IDNO)
        return 0;
    ReleaseImages();
    return DefWindowProc(window, message, wParam, lParam);
}

// The only place where the quit request is made.
LRESULT OnDestroy(void) {
    PostQuitMessage(0);
    return 0;
}

} // namespace

ATOM RegisterMainClass(WNDPROC windowProc, LPCSTR className, LPCSTR menuName, LPCSTR iconName,
                       int16_t windowExtra) {
    WNDCLASS wc;
    wc.style = MAIN_CLASS_STYLE;
    wc.lpfnWndProc = windowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = windowExtra;
    wc.hInstance = programInstance;
    wc.hIcon = LoadIcon(programInstance, iconName);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
    wc.lpszMenuName = menuName;
    wc.lpszClassName = className;
    return RegisterClass(&wc);
}

int RunMessageLoop(void) {
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return msg.wParam;
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
        return OnDestroy();
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int16_t showCommand) {
    programInstance = instance;
    windowWidth = 640;
    windowHeight = 480;

    HDC screen = GetDC(0);
    screenWidth = int16_t(GetDeviceCaps(screen, HORZRES));
    screenHeight = int16_t(GetDeviceCaps(screen, VERTRES));
    ReleaseDC(0, screen);
    windowX = int16_t((screenWidth - windowWidth) / 2);
    windowY = int16_t((screenHeight - windowHeight) / 2);

    ReleaseImages();

    // A running copy has registered the class already.
    if (previous == 0 &&
        RegisterMainClass(MainWindowProc, "Mirvalen", "DEMOMENU", "ICON_1", 0) == 0) {
        MessageBox(GetFocus(), CP1250("Az ablakosztályt nem tudtam regisztrálni"), CP1250("Hiba!"),
                   MB_OK);
        return 0;
    }

    HWND window = CreateWindow("Mirvalen",                             // class
                               CP1250("A Zelkorint bemutató program"), // title
                               MAIN_WINDOW_STYLE,                      // style
                               windowX, windowY,                       // position
                               windowWidth,                            // width
                               windowHeight,                           // height
                               0,                                      // no parent
                               0,                                      // the class menu
                               instance, nullptr);
    // Without its window the program has nothing to wait for: entering the
    // loop would wait for ever.
    if (window == 0) {
        MessageBox(GetFocus(), CP1250("A főablakot nem tudtam létrehozni"), CP1250("Hiba!"), MB_OK);
        return 0;
    }

    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return RunMessageLoop();
}
