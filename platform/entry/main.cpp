// The platform's entry: starts the program's WinMain as Windows 3.1 did,
// with its instance handle, the previous instance's handle when another
// copy runs on the same desktop, the command line and SW_SHOWNORMAL; ends
// with WinMain's result as the exit code (1, with a message, when the
// platform itself runs out of memory). Its files are looked for in its
// current directory, then in its installed data folder.
#include "internal/faults.h"
#include "internal/program_files.h"
#include "internal/trace.h"
#include "user/instances.h"
#include "w16/w16.h"

#include <cstdio>
#include <new>
#include <string>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    int code = 0;
    try {
        w16::files::SearchDataFolder(w16::files::FindDataFolder());
        w16::user::InstanceInfo info = w16::user::StartInstance();
        w16::trace::Line("start")
            .Num("instance", info.instance)
            .Num("previous", info.previous)
            .Bool("previousInstance", info.previous != 0)
            .Utf8("desktop", info.desktop)
            .Num("show", SW_SHOWNORMAL);
        code = WinMain(info.instance, info.previous, commandLine.data(), SW_SHOWNORMAL);
    } catch (const std::bad_alloc&) {
        // The program's own memory (global blocks) fails as the program
        // expects; this is memory the platform itself needs (its screen,
        // its tables) when the process may have no more, as under a
        // limit on its address space.
        std::fprintf(stderr, "w16: out of memory for the platform itself; ending with exit "
                             "code 1\n");
        w16::trace::Line("outofmemory");
        code = 1;
    }
    w16::user::EndInstance();
    {
        // What the program left behind, for the tests that look for leaks.
        w16::trace::Line line("exit");
        line.Num("code", code);
        w16::AddCounts(line);
    }
    w16::trace::Flush();
    std::fflush(stdout);
#ifdef __EMSCRIPTEN__
    // In a web page main has long since handed back to the page (it waited
    // for input there); its return would end nothing.
    emscripten_force_exit(code);
#endif
    return code;
}
