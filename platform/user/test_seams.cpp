// The seams through which tests drive the emulated screen in their own
// process.
#include "gdi/display.h"
#include "user/script.h"
#include "user/window_manager.h"
#include "w16/testing.h"

namespace w16::user {
bool PumpPending();
}

namespace w16 {

bool PlayInput(const std::string& command, std::string* error) {
    user::RegisterSystemClasses();
    bool ok = user::RunCommandLine(command, error);
    PumpMessages();
    return ok;
}

void PumpMessages() {
    gdi::Display::Get();
    user::PumpPending();
}

COLORREF ScreenPixel(int x, int y) {
    return gdi::Display::Get().SeenPixel(x, y);
}

} // namespace w16
