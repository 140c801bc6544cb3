// Running the real mirvalen headless, with a script and a trace, and reading
// what it showed: the trace lines, screenshots and the exit code.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace shelltest {

// One line of the W16_TRACE log: a flat JSON object of texts, numbers,
// booleans and arrays of numbers.
struct TraceLine {
    std::string event;
    std::map<std::string, std::string> texts;
    std::map<std::string, long long> numbers;
    std::map<std::string, std::vector<long long>> arrays;
    std::string raw;

    bool Has(const std::string& key) const;
    // The text of key, or "" when the line has none.
    std::string Text(const std::string& key) const;
    // The number of key (booleans count as 0 and 1), or fallback.
    long long Num(const std::string& key, long long fallback = -999999) const;
    std::vector<long long> Array(const std::string& key) const;
};

// Parses one line; false when it is not a flat JSON object.
bool ParseTraceLine(const std::string& line, TraceLine& out);

struct RunOptions {
    // W16_* settings (and any other variable) for this run; W16_SCRIPT and
    // W16_TRACE are set by the runner, W16_BACKEND too (headless) unless
    // given here.
    std::map<std::string, std::string> env;
    // The program to run; empty: the demonstration.
    std::string program;
    // The script, one command a line; "{dir}" in a line becomes the run's
    // own directory (for shots).
    std::vector<std::string> script;
    // The current directory of the program; empty: a fresh copy of
    // pictures/ inside the run's directory.
    std::string workDir;
    int timeoutSeconds = 100; // under the test's own TIMEOUT of 120
};

struct RunResult {
    int exitCode = -1; // -1: killed or did not end
    bool timedOut = false;
    std::string dir;     // the run's own directory (script, trace, shots)
    std::string workDir; // where the program ran
    std::string errors;  // standard error
    std::vector<TraceLine> trace;

    // The lines of one event, in order.
    std::vector<TraceLine> Events(const std::string& event) const;
    std::string TraceText() const;
};

// A started run, for tests that run two copies side by side.
struct Started {
    int pid = -1;
    RunResult result;
};

// A fresh directory under the test's temporary area.
std::string NewDirectory(const std::string& stem);
// Copies every file of the source's pictures/ into dir.
void CopyPictures(const std::string& dir);
std::string PicturesDir();
std::string MirvalenPath();
std::string ZelkorinPath();

RunResult RunMirvalen(const RunOptions& options);
Started StartMirvalen(const RunOptions& options);
// Waits for the run to end (or kills it after its timeout) and reads its trace.
void Finish(Started& run, int timeoutSeconds = 100);
// Waits until the running program's trace holds the text; false at the
// deadline or when the program has ended.
bool WaitForTrace(const Started& run, const std::string& text, int timeoutSeconds = 30);

// Runs a command line (argv) to its end; its exit code, or -1.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               int timeoutSeconds = 60);

// A screenshot, top-down RGB.
struct Shot {
    int width = 0;
    int height = 0;
    std::string rgb;

    bool Read(const std::string& path);
    // Red, green and blue of pixel (x, y) as 0xRRGGBB.
    unsigned Pixel(int x, int y) const;
};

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
