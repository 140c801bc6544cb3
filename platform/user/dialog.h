// The dialog manager's entry for the platform's own dialogs (the open-file
// dialog): a modal dialog from a template that is not among the program's
// resources, run as DialogBox runs the program's.
#pragma once

#include "w16/resources.h"
#include "w16/w16.h"

namespace w16::user {

// Runs the dialog modally and returns its EndDialog result, or -1 when it
// could not be made. The failure switch does not count these.
int16_t RunDialogTemplate(const res::Dialog& dialogTemplate, HWND owner, DLGPROC proc,
                          HINSTANCE instance);

} // namespace w16::user
