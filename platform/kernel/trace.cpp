// The W16_TRACE log.
#include "internal/trace.h"

#include "internal/settings.h"
#include "w16/cp1250.h"

#include <cstdio>

namespace w16::trace {
namespace {

// Appends events to the trace file, one JSON object to a line. A Line opens its object in the
// constructor, the field methods add to it and return the Line so that calls chain, and the
// destructor closes the object and writes it. Without a trace file the field methods do nothing.
// The file is opened on first use, and a failed open is reported once and not tried again.
std::FILE* LogFile() {
    static std::FILE* file = [] {
        const std::string& path = GetSettings().tracePath;
        if (path.empty())
            return static_cast<std::FILE*>(nullptr);
        std::FILE* f = std::fopen(path.c_str(), "ae"); // not passed on to the help viewer
        if (f == nullptr)
            std::fprintf(stderr, "w16: cannot open the trace file %s\n", path.c_str());
        return f;
    }();
    return file;
}

} // namespace

bool Enabled() { return LogFile() != nullptr; }

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    // The byte must be unsigned: as a negative char, a byte from 0x80 up would pass the test for
    // control characters. Such bytes are copied unchanged, so the caller must supply valid UTF-8.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

Line::Line(std::string_view event) : on_(Enabled()) {
    if (!on_)
        return;
    json_ = "{\"event\":";
    AppendJsonString(json_, event);
}

Line::~Line() {
    if (!on_)
        return;
    json_ += "}\n";
    std::FILE* f = LogFile();
    std::fwrite(json_.data(), 1, json_.size(), f);
    // Flushed line by line because FarFault ends with _Exit, which need not write out what stdio
    // still buffers.
    std::fflush(f);
}

// The comma needs no test for a first field, since the constructor has already written "event".
void Line::Key(std::string_view key) {
    json_ += ',';
    AppendJsonString(json_, key);
    json_ += ':';
}

Line& Line::Num(std::string_view key, long long value) {
    if (on_) {
        Key(key);
        json_ += std::to_string(value);
    }
    return *this;
}

// For the program's own CP1250 strings; text that is already UTF-8 goes through Utf8, or it would
// be converted twice.
Line& Line::Text(std::string_view key, std::string_view cp1250) {
    if (on_) {
        Key(key);
        AppendJsonString(json_, cp1250::ToUtf8(cp1250));
    }
    return *this;
}

Line& Line::Utf8(std::string_view key, std::string_view utf8) {
    if (on_) {
        Key(key);
        AppendJsonString(json_, utf8);
    }
    return *this;
}

Line& Line::Bool(std::string_view key, bool value) {
    if (on_) {
        Key(key);
        json_ += value ? "true" : "false";
    }
    return *this;
}

Line& Line::Rect(std::string_view key, int left, int top, int right, int bottom) {
    if (on_) {
        Key(key);
        json_ += '[' + std::to_string(left) + ',' + std::to_string(top) + ',' + std::to_string(right) +
                 ',' + std::to_string(bottom) + ']';
    }
    return *this;
}

void Flush() {
    if (std::FILE* f = LogFile())
        std::fflush(f);
}

} // namespace w16::trace
