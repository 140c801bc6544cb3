// The menu commands other than Previous and Next: leaving, the two help
// commands, and the system information and About boxes.
#include "shell/shell.h"

// The same confirmation as the close box follows.
LRESULT ExitCommand(void) {
    SendMessage(mainWindow, WM_CLOSE, 0, 0);
    return 0;
}

// The help engine reports a missing file itself; its window outlives the
// command and the program never tells it to quit.
LRESULT HelpCommand(void) {
    WinHelp(mainWindow, "mirvalen.hlp", HELP_INDEX, 0);
    return 0;
}

LRESULT HelpOnHelpCommand(void) {
    WinHelp(mainWindow, "winhelp.hlp", HELP_HELPONHELP, 0);
    return 0;
}

LRESULT SysInfoCommand(void) {
    RunDialog(mainWindow, "SYSINFO", SysInfoDialogProc);
    return 0;
}

LRESULT AboutCommand(void) {
    RunDialog(mainWindow, "DEMOABOUT", AboutDialogProc);
    return 0;
}

// Runs the dialog modally; a dialog that cannot be created changes nothing
// and its result is not used.
void RunDialog(HWND owner, LPCSTR templateName, DLGPROC dialogProc) {
    FARPROC instance = MakeProcInstance(reinterpret_cast<FARPROC>(dialogProc), programInstance);
    DialogBox(programInstance, templateName, owner, instance);
    FreeProcInstance(instance);
}

namespace {

// The processor from bits 2 and 3 of the system flags; neither bit or both
// bits name no known processor.
LPCSTR ProcessorName(DWORD flags) {
    switch (flags & (WF_CPU386 | WF_CPU486)) {
    case WF_CPU386:
        return "80386";
    case WF_CPU486:
        return "80486";
    default:
        return "Ismeretlen";
    }
}

// OK, Esc and the close command all end the box the same way.
BOOL EndOnOkOrCancel(HWND dialog, WPARAM wParam) {
    if (wParam != IDOK && wParam != IDCANCEL)
        return FALSE;
    EndDialog(dialog, 0);
    return TRUE;
}

} // namespace

BOOL SysInfoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        SetDlgItemText(dialog, IDC_SYSINFO_CPU, ProcessorName(winFlags));
        // The screen is measured now; the colour bits are those of start-up.
        HDC dc = GetDC(dialog);
        SetDlgItemInt(dialog, IDC_SYSINFO_WIDTH, UINT(GetDeviceCaps(dc, HORZRES)), TRUE);
        SetDlgItemInt(dialog, IDC_SYSINFO_HEIGHT, UINT(GetDeviceCaps(dc, VERTRES)), TRUE);
        ReleaseDC(dialog, dc);
        SetDlgItemInt(dialog, IDC_SYSINFO_BITS, UINT(colourBits), TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wParam);
    default:
        return FALSE;
    }
}

BOOL AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wParam);
    default:
        return FALSE;
    }
}
