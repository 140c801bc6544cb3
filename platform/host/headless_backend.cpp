// The headless backend: shows nothing and has no input of its own.
//
// Handles: a fixed 1024 x 768, 24-bit host display at scale 1 (the emulated
// screen is W16_SCREEN / W16_COLOR_BITS when given). Input comes only from
// W16_SCRIPT, which USER plays above this interface; screenshots are taken
// by USER from the same frame that a real backend would show.
#include "host/host.h"

namespace w16::host {
namespace {

class HeadlessBackend final : public HostBackend {
  public:
    DisplayInfo Display() override { return DisplayInfo{1024, 768, 24}; }
    int Scale() override { return 1; }
    std::string DesktopName() override { return std::string(); }
    void DisplayChanged(int, int, int) override {}
    void Present(const Frame&, const RECT&) override {}
    void SyncWindows(const std::vector<HostWindowState>&) override {}
    bool PollInput(HostInput&) override { return false; }
    bool WaitInput(int) override { return false; }
    void SetCursor(Cursor) override {}
    void CaptureMouse(bool) override {}
};

} // namespace

std::unique_ptr<HostBackend> CreateHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

} // namespace w16::host
