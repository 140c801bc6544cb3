// Cursors and icons.
//
// The predefined cursors are shown by the host with its own shapes
// (IDC_WAIT as its wait cursor); no cursor is drawn into the screen. Icons
// are either the platform's own (drawn by us) or a program's icon resource,
// decoded once when it is loaded.
#pragma once

#include "gdi/dc.h"
#include "host/host.h"
#include "w16/w16.h"

#include <memory>

namespace w16::user {

// Shows a cursor on the host without recording it as a call of the program.
void ShowCursorShape(HCURSOR cursor);

// Draws an icon with its top left at (x, y); false for an unknown handle.
bool DrawIconAt(gdi::DeviceContext& dc, int x, int y, HICON icon);

// An icon as the host shows it (the same object for the same icon); null
// for an unknown handle.
std::shared_ptr<const host::HostIcon> HostIconOf(HICON icon);

} // namespace w16::user
