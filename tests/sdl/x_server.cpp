// Xvfb started, waited for and stopped by the test itself.
#include "x_server.h"

#include "support/program_run.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef W16_SDL_TEST_OUTPUT
// An override must expand to a quoted string, because TempPath builds a std::string from it.
#define W16_SDL_TEST_OUTPUT "/tmp/w16-sdl-tests"
#endif

namespace w16::test {

std::string TempPath(const std::string& leaf) {
    // Runs on each call: an existing folder is no error, while one that cannot be made throws.
    std::filesystem::create_directories(W16_SDL_TEST_OUTPUT);
    return std::string(W16_SDL_TEST_OUTPUT) + "/" + leaf;
}

XServer::XServer(std::vector<std::string> extraArguments) : extra_(std::move(extraArguments)) {}

XServer::~XServer() {
    Stop();
}

bool XServer::Start() {
    // The server picks a display number no other server holds, whoever
    // started it, and writes it to the pipe once it accepts clients.
    static int started = 0;
    // Process id and counter keep logs apart between parallel test programs and between servers of
    // one program: the third Start in process 4711 logs to xvfb-4711-3.log.
    std::string log =
        TempPath("xvfb-" + std::to_string(::getpid()) + "-" + std::to_string(++started) + ".log");
    int ready[2];
    if (::pipe(ready) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // The child inherits the pipe's write end across exec, so its descriptor number is still valid
    // when Xvfb reads it here.
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                     "-screen",   "0",          "1024x768x24",
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extra_.begin(), extra_.end());

    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The server ends with the test, even with a test that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(ready[0]);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // These pointers reach into the strings of args, which must stay unchanged until exec;
        // execvp needs the closing null.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        // Waits in 100 ms slices so that the deadline is checked again even when the server stays
        // silent.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        // The parent has closed its own write end, so a child that exits early gives end of file
        // here instead of using up the 15 seconds.
        char c = 0;
        if (::read(ready[0], &c, 1) != 1)
            break; // the server went without naming its display
        // Only the newline proves the number complete: "99" and a newline give ":99", while a
        // cut-off "9" is never used.
        if (c == '\n')
            ended = true;
        else
            number += c;
    }
    ::close(ready[0]);
    std::string name = ":" + number;
    // Held open until Stop: the server resets whenever its last client
    // leaves, and refuses connections while it does.
    ::Display* d = ended && !number.empty() ? XOpenDisplay(name.c_str()) : nullptr;
    // Timeout, early exit and refused connection all end here. The child is reaped, and its log
    // stays for the message to point to.
    if (d == nullptr) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        error_ = "Xvfb did not come up (see " + log + ")";
        return false;
    }
    keeper_ = d;
    pid_ = pid;
    name_ = name;
    log_ = log;
    return true;
}

void XServer::Stop() {
    // Closed before the signal, since Xlib's default handler exits the whole program when a
    // connection breaks.
    if (keeper_) {
        XCloseDisplay(static_cast<::Display*>(keeper_));
        keeper_ = nullptr;
    }
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // Up to 250 waits of 20 ms give the server about 5 seconds to end by itself.
    for (int i = 0; i < 250; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            Forget();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Forget is not called on this path, so the log of a server that had to be killed remains.
    pid_ = -1;
}

void XServer::Forget() {
    // A server that came up and went down as asked leaves no log behind.
    if (!log_.empty())
        std::remove(log_.c_str());
    log_.clear();
}

int XServer::Run(const std::string& command) const {
    std::string line = "DISPLAY=" + name_ + " " + command;
    int status = std::system(line.c_str());
    // A shell ended by a signal, or one that could not be started, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool XServer::Xdotool(const std::string& arguments) const {
    return Run("xdotool " + arguments) == 0;
}

bool XServer::Screenshot(const std::string& pngPath, Picture& picture) const {
    if (Run("import -window root PNG24:" + pngPath) != 0)
        return false;
    const testsupport::Shot shot = testsupport::ReadPicture(pngPath);
    picture.width = shot.width;
    picture.height = shot.height;
    // Rows lie one after another, as Picture::At expects: with width 1024, pixel (2, 1) is at
    // index 1026.
    picture.pixels.resize(std::size_t(shot.width) * std::size_t(shot.height));
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            picture.pixels[std::size_t(y) * std::size_t(shot.width) + std::size_t(x)] =
                shot.Pixel(x, y);
    return shot.width > 0;
}

} // namespace w16::test
