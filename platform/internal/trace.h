// The W16_TRACE log: one JSON object a line for what the platform shows and
// what the test switches did. Texts arrive as CP1250 and are written as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace w16::trace {

bool Enabled();

// One line of the log, written when the object goes out of scope.
//   trace::Line("messagebox").Num("owner", h).Text("text", t);
class Line {
  public:
    explicit Line(std::string_view event);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    Line& Num(std::string_view key, long long value);
    Line& Text(std::string_view key, std::string_view cp1250); // decoded to UTF-8
    Line& Utf8(std::string_view key, std::string_view utf8);
    Line& Bool(std::string_view key, bool value);
    Line& Rect(std::string_view key, int left, int top, int right, int bottom);

  private:
    void Key(std::string_view key);
    std::string json_;
    bool on_;
};

// Appends s to out as a JSON string literal; bytes that are no UTF-8 are
// written as U+FFFD.
void AppendJsonString(std::string& out, std::string_view utf8);

// Closes the log (at exit, after the exit code was written).
void Flush();

} // namespace w16::trace
