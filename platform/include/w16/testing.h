// testing.h — the platform's seams for tests and for the command-line tools.
//
// Not part of what the program sees of the platform: tests, tools/ and the
// platform itself include this. It holds the failure switch, the counts that
// prove nothing leaks, and the console mode in which message boxes become
// lines on standard error.
#pragma once

#include "w16/w16.h"

#include <functional>
#include <string>
#include <vector>

namespace w16 {

// Calls that the failure switch can make fail. Only calls made by the
// program count; the platform's own internal work does not.
enum class FailCall {
    GlobalAlloc,
    GlobalLock,
    CreatePalette,
    RegisterClass,
    CreateWindow,
    CreateCompatibleDC,
    CreateDIBitmap,
    DialogBox,
    Count
};

const char* FailCallName(FailCall call);

// Makes the n-th call (counted from 1, from now on) of the kind fail; 0 turns
// the switch off for that kind. The environment variable W16_FAIL sets the
// same at start-up, e.g. W16_FAIL=GlobalAlloc:3,GlobalLock:1.
void FailNth(FailCall call, unsigned n);
// Turns every switch off and restarts every count.
void ResetFailures();
// How many calls of the kind were made since the last reset.
unsigned CallCount(FailCall call);
// How many calls the switch has failed since the last reset.
unsigned InjectedFailureCount();

// Live objects, so tests can prove that nothing leaks and nothing stays locked.
unsigned LiveBlockCount();
unsigned LockedBlockCount();
unsigned LiveGdiObjectCount();
// Bytes of global memory in use, and the limit (W16_MEMORY).
uint64_t GlobalBytesInUse();
uint64_t GlobalBytesLimit();
void SetGlobalMemoryLimit(uint64_t bytes);
// Whether the last GlobalAlloc that failed was refused by the host (its
// memory, or a limit of the address space), not by the limit above.
bool GlobalHostRefused();
// The most that all blocks together can be: every selector of the
// descriptor table but the null one, 64 KB each.
uint64_t GlobalBytesAddressable();
// For a command-line tool, whose pictures are as large as the user's: the
// descriptor table grows from 8192 to kDescriptorCapacity entries, so that
// selectors pass 16 bits, and the limit becomes all that the table
// addresses or the machine's memory, whichever is less, or W16_MEMORY when
// it gives less still; beyond what the host then gives, an allocation fails
// as any shortage does.
void SizeGlobalMemoryForTool();

// Message boxes before a screen exists (and in the command-line tools).
struct MessageBoxRequest {
    HWND owner;
    std::string text;    // CP1250, as the program passed it
    std::string caption; // CP1250
    UINT type;
};
// Console mode: no window and no display. Each message box is written as one
// line on standard error (UTF-8, line breaks as blanks) and answered OK (Yes
// for a question); InvalidateRect and SetCursor do nothing.
void EnterConsoleMode();
bool InConsoleMode();
// The line that console mode writes for a box: "CAPTION: TEXT" in UTF-8.
std::string ConsoleLine(const MessageBoxRequest& request);
// A handler that answers message boxes in place of the screen; tests use it.
// In console mode it also takes the place of the line on standard error.
// Passing an empty function restores the default answer.
void SetMessageBoxHandler(std::function<int16_t(const MessageBoxRequest&)> handler);
// A handler that answers GetOpenFileName in place of the dialog; tests use
// it. It gets the record as the program filled it, writes the answer into
// it as the dialog would and returns TRUE, or returns FALSE for a cancelled
// dialog. Passing an empty function restores the dialog. Without a handler,
// console mode has no dialog: GetOpenFileName returns FALSE at once.
void SetOpenFileHandler(std::function<BOOL(OPENFILENAME&)> handler);
// Message boxes shown since start-up (or since the last reset of the count).
unsigned MessageBoxCount();
void ResetMessageBoxCount();

// The USER calls that operations make to show progress: the cursor they set
// and the repaints they ask for, recorded in order while recording is on.
struct UserCall {
    enum Kind { SetCursor, InvalidateRect } kind;
    HWND window;    // InvalidateRect: the window
    bool erase;     // InvalidateRect: the erase flag
    bool wholeArea; // InvalidateRect: no rectangle given
    bool wait;      // SetCursor: the hourglass (else the arrow or another cursor)
};
void RecordUserCalls(bool on);
const std::vector<UserCall>& RecordedUserCalls();
void ClearRecordedUserCalls();

// The emulated screen in a test's own process: the same input a W16_SCRIPT
// line gives ("key alt+m", "click 10 20", "display 800x600 8", "shot a.png"),
// then every message, paint and input that is pending, without waiting.
bool PlayInput(const std::string& command, std::string* error = nullptr);
void PumpMessages();
// A screen pixel as a person sees it (at 8 bits through the system palette).
COLORREF ScreenPixel(int x, int y);
bool SaveScreenshot(const std::string& path);

} // namespace w16
