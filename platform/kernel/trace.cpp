// The W16_TRACE log.
#include "internal/trace.h"

#include "internal/settings.h"
#include "w16/cp1250.h"

#include <cstdio>

namespace w16::trace {
namespace {

// Writes trace events as JSON objects, one to a line, to the file named by the tracePath setting.
// A Line opens its object in the constructor, its setters append members and return the Line so
// that calls chain, and the destructor closes the object and writes it out. LogFile opens the file
// on first use and keeps that result, null included, for the rest of the run, so a later change of
// the path has no effect. With no file, a Line builds and writes nothing.
std::FILE* LogFile() {
    static std::FILE* file = [] {
        const std::string& path = GetSettings().tracePath;
        if (path.empty())
            return static_cast<std::FILE*>(nullptr);
        // Mode "a" adds to what earlier runs wrote; "e" is glibc's close-on-exec flag.
        std::FILE* f = std::fopen(path.c_str(), "ae"); // not passed on to the help viewer
        if (f == nullptr)
            std::fprintf(stderr, "w16: cannot open the trace file %s\n", path.c_str());
        return f;
    }();
    return file;
}

} // namespace

bool Enabled() {
    return LogFile() != nullptr;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of s (shortest
// form, no surrogate, at most U+10FFFF); 0 when it is not one.
std::size_t SequenceLength(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(0);
    // A lead byte of 0x80 to 0xBF is a continuation byte, and 0xC0 or 0xC1 could only begin an
    // overlong form, so these get 0. s must not be empty, since byte 0 is read unchecked.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // This has to come before the loop, which reads up to length bytes: a text cut off after E2 82
    // stops here.
    if (length == 0 || length > s.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // The second byte's range rules out overlong forms, surrogates and
    // values past U+10FFFF.
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) ||
        (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
        return 0;
    return length;
}

} // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t at = 0;
    while (at < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[at]);
        if (c >= 0x80) {
            // Bytes that are no UTF-8 (a name from outside) become U+FFFD,
            // so the line stays one a JSON reader takes.
            std::size_t length = SequenceLength(utf8.substr(at));
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                // Skipping a single byte lets reading pick up again at the next good character: C3
                // 41 becomes U+FFFD followed by A.
                ++at;
            } else {
                out += utf8.substr(at, length);
                at += length;
            }
            continue;
        }
        ++at;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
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
    // The event is the first member, which is why Key can put a comma before each later one
    // without a check.
    json_ = "{\"event\":";
    AppendJsonString(json_, event);
}

Line::~Line() {
    if (!on_)
        return;
    json_ += "}\n";
    // Not null here, since on_ was set from the same lasting result. The flush hands the line to
    // the system at once, so it survives a later crash of the program.
    std::FILE* f = LogFile();
    std::fwrite(json_.data(), 1, json_.size(), f);
    std::fflush(f);
}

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
        json_ += '[' + std::to_string(left) + ',' + std::to_string(top) + ',' +
                 std::to_string(right) + ',' + std::to_string(bottom) + ']';
    }
    return *this;
}

void Flush() {
    if (std::FILE* f = LogFile())
        std::fflush(f);
}

} // namespace w16::trace
