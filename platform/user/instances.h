// Running copies of a program on one desktop.
//
// A desktop is the screen that copies of a program share: the X display for
// SDL, or for headless runs only the desktop that W16_DESKTOP names. Each
// running copy leaves a small file in a private folder of the user for that
// desktop naming its program file, its instance handle and the window
// classes it registered. A copy that starts finds the live copies of the
// same program there: the latest one's instance handle is its previous
// instance, and their classes count as registered (their window procedures
// are named by symbol and found again in the same program file, so a
// procedure to be shared needs external linkage). The file goes when the
// copy ends. A folder that is not private (another user's, open to others,
// a link) is refused with a message on standard error, and the copy runs as
// if no other were running.
#pragma once

#include "user/window_manager.h"

namespace w16::user {

struct InstanceInfo {
    HINSTANCE instance = 0;
    HINSTANCE previous = 0;
    std::string desktop; // "" when copies cannot see each other
};

// Registers this copy on its desktop and takes over the classes of the
// running copies. Called once by the platform's entry.
InstanceInfo StartInstance();
void EndInstance();
void RecordRegisteredClass(const WindowClass& cls);

// The desktop's folder of running copies, open, for other meetings of the
// platform's programs on this desktop (the help viewer's); -1 when copies
// cannot see each other. Owned here; valid after StartInstance.
int DesktopFolder();

} // namespace w16::user
