// The trace line of one WinHelp call, written the same way by every build
// of WinHelp: the fields a call has, in one order.
#pragma once

#include "internal/trace.h"
#include "w16/w16.h"

#include <optional>
#include <string>

namespace w16::help {

struct WinHelpCall {
    HWND window = 0;
    LPCSTR file = nullptr; // the help file as the program named it
    bool named = true;     // false: a command WinHelp does not take, whose line names no file
    UINT command = 0;
    std::optional<long> data = std::nullopt;          // a command it does not take: its data
    std::optional<std::string> viewer = std::nullopt; // the viewer program tried (UTF-8)
    bool started = false;
    std::optional<bool> reused = std::nullopt;       // handed to a viewer already running
    std::optional<long long> pid = std::nullopt;     // the viewer started, or -1
    std::optional<std::string> fault = std::nullopt; // why it did not start, "" when it did
};

inline void TraceWinHelp(const WinHelpCall& call) {
    trace::Line line("winhelp");
    line.Num("window", call.window);
    if (call.named)
        line.Text("file", call.file != nullptr ? call.file : "");
    line.Num("command", call.command);
    if (call.data)
        line.Num("data", *call.data);
    if (call.viewer)
        line.Utf8("viewer", *call.viewer);
    line.Bool("started", call.started);
    if (call.reused)
        line.Bool("reused", *call.reused);
    if (call.pid)
        line.Num("pid", *call.pid);
    if (call.fault)
        line.Utf8("fault", *call.fault);
}

} // namespace w16::help
