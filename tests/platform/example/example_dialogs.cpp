// The example program's dialog commands (see example_dialogs.h).
//
// SHEET shows a signed and an unsigned number (SetDlgItemInt), names the
// last of its two buttons pressed, and ends with the id of the button that
// closed it: OK 1, Mégse (and Esc, and Close) 2. The window's title then
// tells the result: "Adatlap: N".
//
// The open-file choice loads a picture into a record that starts as
// "kezdo.bmp" of kind 2; afterwards the title tells the record:
// "Kép: RESULT TITLE | PATH | KIND".
#include "example_dialogs.h"

#include "image/image_record.h"
#include "image/loader.h"
#include "w16/cp1250.h"

#include <cstdio>
#include <cstring>
#include <string>

#define IDC_SIGNED 110
#define IDC_UNSIGNED 111
#define IDC_LAST 112
#define IDC_FIRST_BUTTON 120
#define IDC_SECOND_BUTTON 121

namespace {

BOOL SheetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemInt(dialog, IDC_SIGNED, UINT(-1234), TRUE);
        SetDlgItemInt(dialog, IDC_UNSIGNED, 65535, FALSE);
        return TRUE;
    case WM_COMMAND:
        switch (wParam) {
        case IDC_FIRST_BUTTON:
            SetDlgItemText(dialog, IDC_LAST, CP1250("Első"));
            return TRUE;
        case IDC_SECOND_BUTTON:
            SetDlgItemText(dialog, IDC_LAST, CP1250("Második"));
            return TRUE;
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, int16_t(wParam));
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

void RunSheet(HWND window, HINSTANCE instance) {
    FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(SheetProc), instance);
    int16_t result = DialogBox(instance, "SHEET", window, proc);
    FreeProcInstance(proc);
    char title[32];
    std::snprintf(title, sizeof title, "Adatlap: %d", result);
    SetWindowText(window, title);
}

void OpenImage(HWND window) {
    ReleaseImages();
    std::strcpy(sourceImage.fileTitle, "kezdo.bmp");
    std::strcpy(sourceImage.filePath, "kezdo.bmp");
    sourceImage.fileKind = FILE_KIND_PCX;
    BOOL loaded = LoadImageFile(window, sourceImage, FALSE);
    std::string title = std::string(CP1250("Kép: ")) + std::to_string(loaded) + " " +
                        sourceImage.fileTitle + " | " + sourceImage.filePath + " | " +
                        std::to_string(sourceImage.fileKind);
    SetWindowText(window, title.c_str());
    ReleaseImages();
}

} // namespace

HMENU DialogPopup(HINSTANCE instance) {
    return GetSubMenu(LoadMenu(instance, "DIALOGMENU"), 0);
}

BOOL DialogCommand(HWND window, HINSTANCE instance, WPARAM command) {
    switch (command) {
    case IDM_SHEET:
        RunSheet(window, instance);
        return TRUE;
    case IDM_OPEN_IMAGE:
        OpenImage(window);
        return TRUE;
    case IDM_HELP_ON_HELP:
        WinHelp(window, "winhelp.hlp", HELP_HELPONHELP, 0);
        return TRUE;
    case IDM_HELP_MISSING:
        WinHelp(window, "nincs.hlp", HELP_INDEX, 0);
        return TRUE;
    case IDM_HELP_QUIT:
        WinHelp(window, "winhelp.hlp", HELP_QUIT, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
