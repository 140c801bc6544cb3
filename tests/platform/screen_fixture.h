// The emulated screen for tests that run USER and GDI in their own process:
// always headless (a test never opens a host window, whatever DISPLAY
// says), at a display size and depth the test names. Windows a test makes
// are destroyed when it ends.
#pragma once

#include "internal/settings.h"
#include "user/script.h"
#include "w16/testing.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace w16test {

inline void UseHeadlessScreen(int width, int height, int bits) {
    w16::Settings& s = w16::MutableSettings();
    s.backend = w16::Backend::Headless;
    s.backendGiven = true;
    s.scriptPath.clear();
    s.tracePath.clear();
    std::string error;
    ASSERT_TRUE(w16::PlayInput("display " + std::to_string(width) + "x" + std::to_string(height) +
                                   " " + std::to_string(bits),
                               &error))
        << error;
}

// Plays script commands ("key alt+m", "click 10 20"): their input is
// queued at once, then everything it sets off runs. A sequence must leave
// no menu or box open, since nothing else would ever answer it.
inline void Play(const std::vector<std::string>& commands) {
    for (const std::string& c : commands) {
        std::string error;
        ASSERT_TRUE(w16::user::RunCommandLine(c, &error)) << c << ": " << error;
    }
    w16::PumpMessages();
}

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { UseHeadlessScreen(640, 480, 24); }
    void TearDown() override {
        for (HWND w : windows_)
            if (IsWindow(w))
                DestroyWindow(w);
        w16::PumpMessages();
    }
    // Remembers a window to destroy at the end of the test.
    HWND Keep(HWND w) {
        windows_.push_back(w);
        return w;
    }

  private:
    std::vector<HWND> windows_;
};

} // namespace w16test
