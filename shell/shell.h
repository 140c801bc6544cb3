// The demonstration shell: the main window, its controls and menu, the page
// sequence, the page recipes and the two dialogs.
//
// Everything here runs on the one thread of the message loop. The globals
// live for the whole run; the three image records and mainWindow are
// declared with the image record (image/image_record.h).
#pragma once

#include "image/image_record.h"
#include "w16/w16.h"

// Menu commands of DEMOMENU, numbered by popup.
#define IDM_PREVIOUS 101
#define IDM_NEXT 102
#define IDM_EXIT 110
#define IDM_HELP 201
#define IDM_HELPONHELP 202
#define IDM_SYSINFO 203
#define IDM_ABOUT 210

// Child controls of the main window.
#define IDC_PREVBUTTON 501
#define IDC_NEXTBUTTON 502
#define IDC_PAGETEXT 503
#define IDC_SOURCEPANE 504
#define IDC_FIRSTPANE 505
#define IDC_SECONDPANE 506

// Controls of the SYSINFO dialog that the code fills in.
#define IDC_SYSINFO_CPU 101
#define IDC_SYSINFO_WIDTH 102
#define IDC_SYSINFO_HEIGHT 103
#define IDC_SYSINFO_BITS 104

#define PAGE_COUNT 9
#define PAGE_FILE_CHARS 128 // one slot of pageFiles, NUL included

// Panes, in painting order and as paneOffsets counts them.
#define PANE_SOURCE 0
#define PANE_FIRST 1
#define PANE_SECOND 2
#define PANE_COUNT 3

// ------------------------------------------------------------ main window

extern HINSTANCE programInstance;
extern HWND prevButton;
extern HWND nextButton;
extern HWND pageTextBox;
extern HWND sourcePane;
extern HWND firstPane;
extern HWND secondPane;
extern HMENU mainMenu;
extern DWORD winFlags;     // GetWinFlags at window creation
extern int16_t colourBits; // planes x bits per pixel at window creation
extern WORD grayDisplay;   // 1: exactly 8 colour bits, pictures are loaded gray
extern int16_t windowWidth;
extern int16_t windowHeight;
extern int16_t screenWidth;
extern int16_t screenHeight;
extern int16_t windowX;
extern int16_t windowY;

ATOM RegisterMainClass(WNDPROC windowProc, LPCSTR className, LPCSTR menuName, LPCSTR iconName,
                       int16_t windowExtra);
int RunMessageLoop(void);
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ------------------------------------------------------- pages and navigation

extern int16_t currentPage;           // 1..PAGE_COUNT
extern POINT paneOffsets[PANE_COUNT]; // picture point drawn at each pane's top left
extern const char pageFiles[PAGE_COUNT][PAGE_FILE_CHARS]; // page n in slot n - 1
extern const char* const pageTexts[PAGE_COUNT];           // CP1250, lines split by "\r\n"

void ShowPage(void);
WORD LoadPagePicture(LPCSTR fileName);
void UpdateNavigation(void);
LRESULT PreviousPage(void);
LRESULT NextPage(void);

// ------------------------------------------------------------------ recipes

void ApplyRecipe(int16_t page);

// ------------------------------------------------------- menu and dialogs

LRESULT ExitCommand(void);
LRESULT HelpCommand(void);
LRESULT HelpOnHelpCommand(void);
LRESULT SysInfoCommand(void);
LRESULT AboutCommand(void);
void RunDialog(HWND owner, LPCSTR templateName, DLGPROC dialogProc);
BOOL SysInfoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
