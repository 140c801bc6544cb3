// Running the real mirvalen headless for the whole-program tests.
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace shelltest {

std::string PicturesDir() {
    return MIRVALEN_SOURCE_DIR "/pictures";
}
// MIRVALEN_TEST_PROGRAM runs the tests against another build of the
// program, an installed one for example.
std::string MirvalenPath() {
    // A variable that is set but empty counts as unset, so the built-in program path still
    // applies.
    const char* other = std::getenv("MIRVALEN_TEST_PROGRAM");
    return other != nullptr && *other != '\0' ? other : MIRVALEN_PROGRAM;
}
std::string ZelkorinPath() {
    return MIRVALEN_ZELKORIN;
}

// Copies only the regular files directly in pictures/; subdirectories are not entered. The target
// directory must already exist, and a file of the same name in it is overwritten.
void CopyPictures(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(PicturesDir()))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

// Works on a copy of the options, so the caller's defaults stay empty. Every run gets its own
// directory, even when the caller supplies workDir; only an empty workDir is filled with fresh
// pictures, so a caller's changed or removed picture files are left as they are.
Started StartMirvalen(const RunOptions& options) {
    RunOptions demonstration = options;
    if (demonstration.program.empty())
        demonstration.program = MirvalenPath();
    std::string dir = NewDirectory("run");
    if (demonstration.workDir.empty()) {
        demonstration.workDir = dir + "/pictures";
        fs::create_directory(demonstration.workDir);
        CopyPictures(demonstration.workDir);
    }
    return testsupport::StartIn(dir, demonstration);
}

RunResult RunMirvalen(const RunOptions& options) {
    Started run = StartMirvalen(options);
    Finish(run, options.timeoutSeconds);
    return run.result;
}

// A parent of 0 marks a top-level window. The first match wins, so a later window of the same
// class is not considered.
long long WindowOfClass(const RunResult& run, const std::string& className) {
    for (const TraceLine& t : run.trace)
        if (t.event == "create" && t.Text("class") == className && t.Num("parent") == 0)
            return t.Num("window");
    return 0;
}

bool ChildScreenRect(const RunResult& run, long long parent, int id, ScreenRect& rect) {
    bool found = false;
    // The loop runs to the end of the trace on purpose: a later "move" replaces the rectangle from
    // "create". Lines without exactly four screen numbers are passed over, and rect is untouched
    // when nothing matches.
    for (const TraceLine& t : run.trace) {
        if ((t.event == "create" || t.event == "move") && t.Num("parent") == parent &&
            t.Num("id") == id) {
            std::vector<long long> r = t.Array("screen");
            if (r.size() == 4) {
                rect = ScreenRect{int(r[0]), int(r[1]), int(r[2]), int(r[3])};
                found = true;
            }
        }
    }
    return found;
}

bool ClientOrigin(const RunResult& run, int& x, int& y) {
    ScreenRect pane;
    if (!ChildScreenRect(run, WindowOfClass(run, "Mirvalen"), 504, pane))
        return false;
    // Undoes the pane's fixed place in the client area: a pane at screen (430, 120) gives the
    // origin (100, 100).
    x = pane.left - 330;
    y = pane.top - 20;
    return true;
}

std::vector<NavigationState> NavigationAtShots(const RunResult& run) {
    std::vector<NavigationState> states;
    // Both directions count as enabled until the trace says otherwise, and the state carries over
    // from shot to shot. Each "shot" line stores a copy, so only changes traced before it are in
    // its entry.
    NavigationState now;
    for (const TraceLine& t : run.trace) {
        if (t.event == "enable" && t.Num("id") == 501)
            now.previousButton = t.Num("enabled") != 0;
        else if (t.event == "enable" && t.Num("id") == 502)
            now.nextButton = t.Num("enabled") != 0;
        else if (t.event == "menuitem" && t.Num("item") == 101 && t.Num("byPosition") == 0)
            now.previousItem = t.Num("grayed") == 0;
        else if (t.event == "menuitem" && t.Num("item") == 102 && t.Num("byPosition") == 0)
            now.nextItem = t.Num("grayed") == 0;
        else if (t.event == "shot")
            states.push_back(now);
    }
    return states;
}

// A text put in again is listed again, so the length of the result counts page displays, not
// different pages.
std::vector<std::string> PageTextsShown(const RunResult& run) {
    std::vector<std::string> texts;
    for (const TraceLine& t : run.trace)
        if (t.event == "settext" && t.Num("id") == 503)
            texts.push_back(t.Text("text"));
    return texts;
}

std::vector<TraceLine> MessageBoxes(const RunResult& run) {
    return run.Events("messagebox");
}

long ComparePane(const Shot& screen, const ScreenRect& pane, const Shot& picture, int offsetX,
                 int offsetY, long& compared, std::string& first, int tolerance) {
    long differ = 0;
    // Callers need to check compared as well as the result: a pane that lies wholly off the
    // picture or the screen yields 0 differences from 0 compared pixels.
    compared = 0;
    first.clear();
    for (int y = 0; y < pane.Height(); ++y) {
        for (int x = 0; x < pane.Width(); ++x) {
            // With offset (10, 5), pane pixel (0, 0) is held against picture pixel (10, 5). A
            // negative offset leaves a strip at the pane's left or top uncompared.
            int px = x + offsetX, py = y + offsetY;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height)
                continue;
            int sx = pane.left + x, sy = pane.top + y;
            if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height)
                continue;
            ++compared;
            unsigned want = picture.Pixel(px, py), got = screen.Pixel(sx, sy);
            int most = 0;
            // Takes the largest difference among the three low bytes and ignores the top byte. For
            // 102030 against 102233 the differences are 3, 2 and 0, so the pixel passes with
            // tolerance 3 and differs with tolerance 2.
            for (int shift = 0; shift < 24; shift += 8)
                most = std::max(most,
                                std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)));
            // The increment runs only for a pixel over the tolerance, and its old value is 0 only
            // once, so just the first such pixel is described.
            if (most > tolerance && differ++ == 0) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "pane pixel (%d, %d) = picture (%d, %d): screen %06X, picture %06X",
                              x, y, px, py, got, want);
                first = buf;
            }
        }
    }
    return differ;
}

std::string Click(int x, int y) {
    return "click " + std::to_string(x) + " " + std::to_string(y);
}

const std::vector<std::string> kCloseYes = {"key alt+f4", "idle", "key enter"};

std::vector<std::string> WithClose(std::vector<std::string> script) {
    script.insert(script.end(), kCloseYes.begin(), kCloseYes.end());
    return script;
}

const Layout& DefaultLayout() {
    // The probe run happens once per test process, at the first call. Being local, it also waits
    // until kCloseYes has been built. If it finds no pane, the failure goes to the test that
    // called first, and the origin stays (0, 0) for later callers without another try.
    static Layout layout = [] {
        RunOptions probe;
        probe.script = WithClose({"idle"});
        RunResult run = RunMirvalen(probe);
        Layout l;
        if (!ClientOrigin(run, l.originX, l.originY))
            ADD_FAILURE() << "the main window's panes are not in the trace";
        return l;
    }();
    return layout;
}

Shot ZelkorinPicture(const std::string& dir, const std::string& file,
                     const std::vector<std::string>& operations, const std::string& name) {
    std::string out = dir + "/" + name + ".png";
    // The input comes from the source's pictures/, not from a run's workDir, so files altered
    // there don't affect the expected picture. Calls that share dir need different names to keep
    // both PNGs.
    std::vector<std::string> argv = {ZelkorinPath(), PicturesDir() + "/" + file, out};
    argv.insert(argv.end(), operations.begin(), operations.end());
    std::string output;
    Shot shot;
    // The PNG is read only after a zero exit code. The failure is not fatal: the caller still gets
    // a Shot and goes on.
    if (RunCommand(argv, &output) != 0 || !shot.Read(out))
        ADD_FAILURE() << "zelkorin failed for " << file << ": " << output;
    return shot;
}

} // namespace shelltest
