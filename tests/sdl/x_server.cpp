// Xvfb started, waited for and stopped by the test itself.
#include "x_server.h"

#include "w16/png.h"

#include <X11/Xlib.h>
#include <fcntl.h>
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
#define W16_SDL_TEST_OUTPUT "/tmp/w16-sdl-tests"
#endif

namespace w16::test {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The pid an X server wrote into its lock file, -1 when there is none yet.
long LockOwner(int display) {
    std::ifstream lock("/tmp/.X" + std::to_string(display) + "-lock");
    long pid = -1;
    if (lock >> pid)
        return pid;
    return -1;
}

} // namespace

bool ReadPicture(const std::string& pngPath, Picture& picture) {
    std::string rgb;
    if (!w16::ReadPng(pngPath, picture.width, picture.height, rgb))
        return false;
    picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        auto b = [&](std::size_t k) {
            return uint32_t(static_cast<unsigned char>(rgb[3 * i + k]));
        };
        picture.pixels[i] = (b(0) << 16) | (b(1) << 8) | b(2);
    }
    return true;
}

std::string TempPath(const std::string& leaf) {
    std::filesystem::create_directories(W16_SDL_TEST_OUTPUT);
    return std::string(W16_SDL_TEST_OUTPUT) + "/" + leaf;
}

XServer::XServer(std::vector<std::string> extraArguments) : extra_(std::move(extraArguments)) {}

XServer::~XServer() {
    Stop();
}

bool XServer::Start() {
    // Tests run side by side: each tries numbers from its own starting
    // point and keeps the first server that is provably its own (the lock
    // file names its pid).
    const int base = 100 + int(::getpid() % 400) * 2;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int number = base + attempt;
        if (Exists("/tmp/.X" + std::to_string(number) + "-lock") ||
            Exists("/tmp/.X11-unix/X" + std::to_string(number)))
            continue;
        std::string name = ":" + std::to_string(number);
        std::string log = TempPath("xvfb-" + std::to_string(number) + ".log");
        std::vector<std::string> args = {"Xvfb",        name,        "-screen", "0",
                                         "1024x768x24", "-nolisten", "tcp"};
        args.insert(args.end(), extra_.begin(), extra_.end());

        pid_t pid = ::fork();
        if (pid < 0) {
            error_ = "fork failed";
            return false;
        }
        if (pid == 0) {
            // The server ends with the test, even with a test that crashed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("Xvfb", argv.data());
            ::_exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            if (LockOwner(number) == long(pid)) {
                // Held open until Stop: the server resets whenever its last
                // client leaves, and refuses connections while it does.
                if (::Display* d = XOpenDisplay(name.c_str())) {
                    keeper_ = d;
                    pid_ = pid;
                    name_ = name;
                    log_ = log;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            error_ = "Xvfb " + name + " did not come up (see " + log + ")";
            return false;
        }
    }
    error_ = "no free X display number found";
    return false;
}

void XServer::Stop() {
    if (keeper_) {
        XCloseDisplay(static_cast<::Display*>(keeper_));
        keeper_ = nullptr;
    }
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool XServer::Xdotool(const std::string& arguments) const {
    return Run("xdotool " + arguments) == 0;
}

bool XServer::Screenshot(const std::string& pngPath, Picture& picture) const {
    if (Run("import -window root PNG24:" + pngPath) != 0)
        return false;
    return ReadPicture(pngPath, picture);
}

} // namespace w16::test
