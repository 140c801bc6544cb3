// The example program's dialog commands, from its own resource script: a
// dialog from a template, the open-file choice through LoadImageFile
// without a file, and the help engine.
#pragma once

#include "w16/w16.h"

#define IDM_SHEET 301
#define IDM_OPEN_IMAGE 302
#define IDM_HELP_ON_HELP 303
#define IDM_HELP_MISSING 304
#define IDM_HELP_QUIT 305

// The popup of the dialog commands, from the menu resource DIALOGMENU.
HMENU DialogPopup(HINSTANCE instance);

// Runs a dialog command; FALSE when the command is none of them.
BOOL DialogCommand(HWND window, HINSTANCE instance, WPARAM command);
