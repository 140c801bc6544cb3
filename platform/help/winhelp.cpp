// WinHelp: starts the platform's help viewer as a process of its own.
//
// The viewer (w16help) lies in libexec/mirvalen/ beside the program's bin/
// folder, in the build tree as in an installation; W16_HELP_VIEWER names
// another. It is told the program's folder and, in an installation, the
// program's data folder, where it looks for the help file after the
// current directory. It is started detached (through an intermediate child that ends
// at once), so it outlives the program and never stays behind as a zombie.
// It gets the program's environment without W16_SCRIPT and W16_TRACE; the
// program's W16_HELP_SCRIPT and W16_HELP_TRACE become its own.
#include "internal/program_files.h"
#include "internal/trace.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace w16 {
namespace {

bool IsProgram(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string FindViewer(const std::string& programFolder) {
    if (const char* v = std::getenv("W16_HELP_VIEWER"); v != nullptr && *v != '\0')
        return IsProgram(v) ? v : "";
    for (const std::string& candidate :
         {programFolder + "/../libexec/mirvalen/w16help", programFolder + "/w16help"})
        if (IsProgram(candidate))
            return candidate;
    return "";
}

// The viewer's environment: the program's, with the help settings in
// place of the program's own script and trace.
std::vector<std::string> ViewerEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("W16_SCRIPT=", 0) == 0 || entry.rfind("W16_TRACE=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    if (const char* s = std::getenv("W16_HELP_SCRIPT"))
        env.push_back(std::string("W16_SCRIPT=") + s);
    if (const char* t = std::getenv("W16_HELP_TRACE"))
        env.push_back(std::string("W16_TRACE=") + t);
    return env;
}

// Starts the program detached; its process id, or -1.
long StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // The intermediate child reports the viewer's id (or -1) through a pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    std::fflush(nullptr);
    pid_t middle = ::fork();
    if (middle < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (middle == 0) {
        ::close(fds[0]);
        ::setsid();
        pid_t viewer = ::fork();
        if (viewer == 0) {
            ::close(fds[1]);
            int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) {
                ::dup2(null, 0);
                ::close(null);
            }
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        long id = viewer;
        ssize_t written = ::write(fds[1], &id, sizeof id);
        (void)written;
        ::_exit(0);
    }
    ::close(fds[1]);
    long id = -1;
    if (::read(fds[0], &id, sizeof id) != ssize_t(sizeof id))
        id = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(middle, &status, 0);
    return id;
}

} // namespace
} // namespace w16

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data) {
    if (command == HELP_QUIT)
        return TRUE; // the viewer runs on its own and ends when its user closes it
    if (command != HELP_INDEX && command != HELP_HELPONHELP) {
        w16::trace::Line("winhelp")
            .Num("window", window)
            .Num("command", command)
            .Num("data", long(data))
            .Bool("started", false);
        return FALSE;
    }
    std::string folder = w16::files::ProgramFolder();
    std::string viewer = w16::FindViewer(folder);
    std::string file = helpFile != nullptr ? w16::cp1250::ToUtf8(helpFile) : "";
    long id = -1;
    if (viewer.empty()) {
        std::fprintf(stderr, "w16: the help viewer w16help is not installed beside the program\n");
    } else {
        std::vector<std::string> args{file, "--from", folder};
        if (std::string installed = w16::files::FindDataFolder(); !installed.empty())
            args.insert(args.end(), {"--from", installed});
        if (command == HELP_HELPONHELP)
            args.push_back("--help-on-help");
        id = w16::StartDetached(viewer, args, w16::ViewerEnvironment());
    }
    w16::trace::Line("winhelp")
        .Num("window", window)
        .Text("file", helpFile != nullptr ? helpFile : "")
        .Num("command", command)
        .Utf8("viewer", viewer)
        .Bool("started", id > 0)
        .Num("pid", id);
    return id > 0 ? TRUE : FALSE;
}
