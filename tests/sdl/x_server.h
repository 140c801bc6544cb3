// x_server.h — an X server of the test's own (Xvfb, no window manager) and
// the outside tools that act on it: xdotool for input, ImageMagick's import
// for screenshots taken from the server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace w16::test {

// An RGB picture as 0x00RRGGBB per pixel, rows top-down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

class XServer {
  public:
    // extraArguments go after the fixed screen set-up (for example "-dpi 200").
    explicit XServer(std::vector<std::string> extraArguments = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb -screen 0 1024x768x24 -nolisten tcp on a display number
    // it chooses itself (-displayfd) and waits until it accepts clients.
    // False (with the reason in Error()) when none could be started.
    bool Start();
    void Stop();

    const std::string& Name() const { return name_; } // ":N"
    const std::string& Error() const { return error_; }

    // Runs a shell command with DISPLAY set to this server; its exit status.
    int Run(const std::string& command) const;
    // "xdotool ARGS"; true when it succeeded.
    bool Xdotool(const std::string& arguments) const;
    // The whole screen as the X server holds it (import -window root).
    bool Screenshot(const std::string& pngPath, Picture& picture) const;

  private:
    void Forget();

    std::vector<std::string> extra_;
    std::string name_;
    std::string error_;
    std::string log_;
    pid_t pid_ = -1;
    void* keeper_ = nullptr; // Display*: the connection that keeps the server from resetting
};

// A file name under the test's own temporary folder (made on first use).
std::string TempPath(const std::string& leaf);

} // namespace w16::test
