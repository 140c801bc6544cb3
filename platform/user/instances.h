// Running copies of a program on one desktop.
//
// A desktop is the screen that copies of a program share: the X display for
// SDL, or for headless runs only the desktop that W16_DESKTOP names. Each
// running copy leaves a small file in a private folder of the user for that
// desktop naming its program file, its instance handle and the window
// classes it registered, from the moment it creates its first top-level
// window. A copy that starts finds the live copies of the same program
// there: the latest one that gives it a class is its previous instance,
// and their classes count as registered (their window procedures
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

// Finds the running copies on this copy's desktop and takes over their
// classes. Called once by the platform's entry; others see this copy from
// PublishInstance on.
InstanceInfo StartInstance();
void EndInstance();
// Makes this copy visible to copies that start later: called as it creates
// its first top-level window, when the classes it shares are registered.
void PublishInstance();
void RecordRegisteredClass(const WindowClass& cls);

// A file of the desktop's folder that goes when this copy ends, however it
// ends through the platform (the end of a script among the ways), until
// KeepWhenEnding takes it back.
void RemoveWhenEnding(const std::string& name);
void KeepWhenEnding(const std::string& name);

// The desktop's folder of running copies, open, for other meetings of the
// platform's programs on this desktop (the help viewer's); -1 when copies
// cannot see each other. Owned here; valid after StartInstance.
int DesktopFolder();

} // namespace w16::user
