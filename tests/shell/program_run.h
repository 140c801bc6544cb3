// Running the real mirvalen headless, with a script and a trace, and reading
// what it showed: the trace lines, screenshots and the exit code.
#pragma once

#include "support/program_run.h"

#include <map>
#include <string>
#include <vector>

namespace shelltest {

using testsupport::Finish;
using testsupport::NewDirectory;
using testsupport::ParseTraceLine;
using testsupport::ReadTrace;
using testsupport::RunCommand;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Shot;
using testsupport::Started;
using testsupport::TraceLine;
using testsupport::WaitForTrace;

// Copies every file of the source's pictures/ into dir.
void CopyPictures(const std::string& dir);
std::string PicturesDir();
std::string MirvalenPath();
std::string ZelkorinPath();

// A run of the demonstration: an empty program in the options is the
// demonstration, an empty workDir a fresh copy of pictures/ inside the
// run's directory.
RunResult RunMirvalen(const RunOptions& options);
Started StartMirvalen(const RunOptions& options);

// ------------------------------------------------------ what the trace shows

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The handle of the first top-level window of the class, or 0.
long long WindowOfClass(const RunResult& run, const std::string& className);
// The last screen rectangle (from "create" and "move" lines) of the child
// of parent with the id; false when it never appeared.
bool ChildScreenRect(const RunResult& run, long long parent, int id, ScreenRect& rect);
// The main window's client area origin on the screen, from its source
// pane (created at client (330, 20)).
bool ClientOrigin(const RunResult& run, int& x, int& y);

// The enabled state of the two buttons and two page commands, as the
// trace leaves them at each "shot" line.
struct NavigationState {
    bool previousButton = true, nextButton = true;
    bool previousItem = true, nextItem = true;
};
std::vector<NavigationState> NavigationAtShots(const RunResult& run);

// The texts put into the page text box (control 503), in order.
std::vector<std::string> PageTextsShown(const RunResult& run);

// The message boxes, in order.
std::vector<TraceLine> MessageBoxes(const RunResult& run);

// Compares the pixels of a pane on the screen with a picture drawn from
// the picture point (offsetX, offsetY) at the pane's top left. Only pane
// pixels that fall on the picture are compared; `compared` says how many.
// Returns the number that differ (by more than `tolerance` in a channel)
// and describes the first one in `first`.
long ComparePane(const Shot& screen, const ScreenRect& pane, const Shot& picture, int offsetX,
                 int offsetY, long& compared, std::string& first, int tolerance = 0);

std::string Click(int x, int y);

// ------------------------------------------------------- the demonstration

// Answers the close question with Yes (its default button).
extern const std::vector<std::string> kCloseYes;
std::vector<std::string> WithClose(std::vector<std::string> script);

// Where the program puts things on the default 1024 x 768 screen: a first
// run finds the client area, and the controls follow from their fixed
// places in it.
struct Layout {
    int originX = 0, originY = 0;
    int PreviousX() const { return originX + 20 + 67; }
    int NextX() const { return originX + 175 + 67; }
    int ButtonY() const { return originY + 175 + 17; }
    // The two popups of the menu bar and their items.
    int ActionMenuX() const { return originX + 30; }
    int HelpMenuX() const { return originX + 95; }
    int MenuY() const { return originY - 10; }
    int ItemX() const { return originX + 40; }
};
const Layout& DefaultLayout();

// A picture file of pictures/ through zelkorin with the operations, as the
// PNG it writes into dir; empty (and a test failure) when zelkorin fails.
Shot ZelkorinPicture(const std::string& dir, const std::string& file,
                     const std::vector<std::string>& operations, const std::string& name);

} // namespace shelltest
