// The test seams of USER as the rest of USER reaches them: the recorder of
// the program's SetCursor and InvalidateRect calls, console mode, and the
// real message box behind MessageBox.
#pragma once

#include "w16/testing.h"
#include "w16/w16.h"

namespace w16 {

void RecordInvalidate(HWND window, const RECT* rect, BOOL erase);
void RecordSetCursor(bool wait);

namespace user {
// Shows a message box on the screen and returns the answer.
int16_t ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
} // namespace user

} // namespace w16
