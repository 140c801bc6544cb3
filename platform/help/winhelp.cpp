// WinHelp: starts the platform's help viewer as a process of its own, or
// hands the request to the desktop's running viewer (viewer_meeting.h),
// which shows the topic in its window and comes to the front; HELP_QUIT
// closes that viewer.
//
// The viewer (w16help) lies in libexec/PACKAGE/ beside the program's bin/
// folder, in the build tree as in an installation; PACKAGE is
// files::PackageName(), the name the data folder PREFIX/share/PACKAGE/
// bears too. W16_HELP_VIEWER names another. It is told the program's
// folder and, in an installation, the program's data folder, where it
// looks for the help file after the current directory. It is started
// detached (through an intermediate child that ends at once), so it
// outlives the program and never stays behind as a zombie.
// A close-on-exec pipe tells whether execve succeeded: a viewer that cannot
// be started is reported to the user in a message box naming it and why
// (for a script, the interpreter it names and that is missing), and
// WinHelp returns FALSE; so is a running viewer that does not take the
// request within the hand-over's deadline.
//
// The viewer gets descriptors 0 to 2 only (the platform opens its own files
// close-on-exec; the rest are marked so before execve) and the program's
// environment without the program's own W16_SCRIPT, W16_TRACE and W16_FAIL:
// W16_HELP_SCRIPT, W16_HELP_TRACE and W16_HELP_FAIL become its own, and no
// other W16_HELP_ setting reaches it.
#include "help/viewer_meeting.h"
#include "help/winhelp_trace.h"
#include "internal/program_files.h"
#include "internal/trace.h"
#include "w16/cp1250.h"
#include "w16/w16.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace w16 {
namespace {

// 0 when path is a program that can be run, else the reason as an errno.
int ProgramFault(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EACCES;
    return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

struct ViewerChoice {
    std::string path; // the viewer tried (the installed one's place when none is)
    int fault = 0;    // 0: it can be started, else the errno why not
};

ViewerChoice FindViewer(const std::string& programFolder) {
    if (const char* v = std::getenv("W16_HELP_VIEWER"); v != nullptr && *v != '\0')
        return ViewerChoice{v, ProgramFault(v)};
    const std::string candidates[] = {programFolder + "/../libexec/" + files::PackageName() +
                                          "/w16help",
                                      programFolder + "/w16help"};
    for (const std::string& candidate : candidates)
        if (ProgramFault(candidate) == 0)
            return ViewerChoice{candidate, 0};
    return ViewerChoice{candidates[0], ProgramFault(candidates[0])};
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The viewer's environment: the program's, with the help settings in
// place of the program's own script, trace and failure switch.
std::vector<std::string> ViewerEnvironment() {
    static const char* const kRenamed[] = {"SCRIPT", "TRACE", "FAIL"};
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        if (StartsWith(entry, "W16_SCRIPT=") || StartsWith(entry, "W16_TRACE=") ||
            StartsWith(entry, "W16_FAIL=") || StartsWith(entry, "W16_HELP_"))
            continue;
        env.push_back(entry);
    }
    for (const char* name : kRenamed)
        if (const char* v = std::getenv((std::string("W16_HELP_") + name).c_str()))
            env.push_back(std::string("W16_") + name + "=" + v);
    return env;
}

struct Started {
    long pid = -1;
    int fault = 0; // the errno of a failed fork or execve
};

// Every descriptor from 3 up is closed when the viewer's program starts.
void CloseOnExecFromThree() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    long last = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (last > 0 ? last : 1024); ++fd) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads exactly size bytes; false at the end of the pipe before them.
bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Starts the program detached and says whether execve succeeded.
Started StartDetached(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // The intermediate child reports the viewer's id and the outcome of its
    // execve through this pipe; the viewer's own end closes when execve
    // succeeds, and carries the errno when it fails.
    Started result;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.fault = errno;
        return result;
    }
    std::fflush(nullptr);
    pid_t middle = ::fork();
    if (middle < 0) {
        result.fault = errno;
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        Started out;
        int exec[2];
        if (::pipe2(exec, O_CLOEXEC) != 0) {
            out.fault = errno;
            WriteAll(report[1], &out, sizeof out);
            ::_exit(0);
        }
        pid_t viewer = ::fork();
        if (viewer == 0) {
            ::close(exec[0]);
            int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, 0);
                ::close(null);
            }
            CloseOnExecFromThree();
            ::execve(program.c_str(), argv.data(), envp.data());
            int fault = errno;
            WriteAll(exec[1], &fault, sizeof fault);
            ::_exit(127);
        }
        ::close(exec[1]);
        if (viewer < 0) {
            out.fault = errno;
        } else {
            int fault = 0;
            if (ReadAll(exec[0], &fault, sizeof fault))
                out.fault = fault != 0 ? fault : ENOEXEC;
            else
                out.pid = viewer;
        }
        ::close(exec[0]);
        WriteAll(report[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(report[1]);
    if (!ReadAll(report[0], &result, sizeof result))
        result = Started{-1, ECHILD};
    ::close(report[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

// The interpreter a script's first line names ("#!/bin/sh -e" gives
// "/bin/sh"); "" when the file is no script.
std::string Interpreter(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return "";
    char head[256];
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n < 3 || head[0] != '#' || head[1] != '!')
        return "";
    std::string line(head + 2, std::size_t(n - 2));
    line = line.substr(0, line.find('\n'));
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

// Why a viewer could not be started, in the user's language.
std::string Reason(int fault, const std::string& path) {
    switch (fault) {
    case ENOENT:
        // The file is there, but what it names to run it is not.
        if (std::string interpreter = Interpreter(path); !interpreter.empty())
            return "A program értelmezője nem található: " + interpreter;
        return "A program nem található.";
    case ETIMEDOUT:
        return "A futó súgó nem válaszol.";
    case EACCES:
    case EPERM:
        return "A program nem futtatható (nincs rá jogosultság).";
    case EISDIR:
        return "Ez egy mappa, nem program.";
    case ENOEXEC:
        return "A fájl nem futtatható program.";
    case ENOMEM:
    case EAGAIN:
        return "Nincs elég erőforrás az indításához.";
    default:
        return std::string("Hiba: ") + std::strerror(fault);
    }
}

void TraceReused(HWND window, LPCSTR helpFile, UINT command, bool reused) {
    help::TraceWinHelp({.window = window, .file = helpFile, .command = command, .reused = reused});
}

void ReportNotStarted(HWND window, const ViewerChoice& viewer, int fault) {
    std::string utf8 =
        "A súgó nem indítható el:\n" + viewer.path + "\n" + Reason(fault, viewer.path);
    std::string text;
    if (!cp1250::FromUtf8(utf8, text))
        text = "A sugo nem indithato el.";
    MessageBox(window, text.c_str(), CP1250("Súgó"), MB_OK | MB_ICONSTOP);
}

} // namespace
} // namespace w16

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data) {
    std::string file = helpFile != nullptr ? w16::cp1250::ToUtf8(helpFile) : "";
    std::string folder = w16::files::ProgramFolder();
    std::vector<char> cwd(4096);
    w16::help::Request request{command == HELP_QUIT         ? "quit"
                               : command == HELP_HELPONHELP ? "helponhelp"
                                                            : "index",
                               file, folder, w16::files::FindDataFolder(),
                               ::getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : ""};
    if (command == HELP_QUIT) {
        bool told = w16::help::SendToRunningViewer(request) == w16::help::Handed::Taken;
        w16::TraceReused(window, helpFile, command, told);
        return TRUE;
    }
    if (command != HELP_INDEX && command != HELP_HELPONHELP) {
        w16::help::TraceWinHelp(
            {.window = window, .named = false, .command = command, .data = long(data)});
        return FALSE;
    }
    w16::help::Handed handed = w16::help::SendToRunningViewer(request);
    if (handed == w16::help::Handed::Taken) {
        w16::TraceReused(window, helpFile, command, true);
        return TRUE;
    }
    w16::ViewerChoice viewer = w16::FindViewer(folder);
    w16::Started started;
    // A viewer runs but did not take the request in time: a second one
    // would wait for it just the same.
    started.fault = handed == w16::help::Handed::NotAnswering ? ETIMEDOUT : viewer.fault;
    if (started.fault == 0) {
        std::vector<std::string> args{file, "--from", folder};
        if (!request.data.empty())
            args.insert(args.end(), {"--from", request.data});
        if (command == HELP_HELPONHELP)
            args.push_back("--help-on-help");
        started = w16::StartDetached(viewer.path, args, w16::ViewerEnvironment());
    }
    bool ok = started.pid > 0 && started.fault == 0;
    w16::help::TraceWinHelp({.window = window,
                             .file = helpFile,
                             .command = command,
                             .viewer = viewer.path,
                             .started = ok,
                             .reused = false,
                             .pid = ok ? started.pid : -1,
                             .fault = ok ? "" : std::strerror(started.fault)});
    if (!ok)
        w16::ReportNotStarted(window, viewer, started.fault);
    return ok ? TRUE : FALSE;
}
