// What KERNEL tells of the emulated machine, and procedure instances.
#include "internal/settings.h"
#include "w16/w16.h"

DWORD GetWinFlags(void) {
    const w16::Settings& s = w16::GetSettings();
    if (s.winFlagsGiven)
        return s.winFlags;
    DWORD flags = WF_PMODE;
    switch (s.cpu) {
    case w16::Cpu::i286:
        flags |= WF_CPU286;
        break;
    case w16::Cpu::i386:
        flags |= WF_CPU386;
        break;
    case w16::Cpu::i486:
        flags |= WF_CPU486;
        break;
    }
    flags |= s.mode == w16::Mode::Enhanced ? WF_ENHANCED : WF_STANDARD;
    return flags;
}

// In protected mode a procedure instance is the procedure itself; the pair
// of calls stays so the program reads as it was written.
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) {
    return proc;
}
void FreeProcInstance(FARPROC) {}
