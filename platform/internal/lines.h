// Text read line by line: the one way the platform splits the files it
// reads (scripts, help files, the running copies' files) into lines.
#pragma once

#include <string_view>

namespace w16 {

// Calls each(line, number) for every line of text, numbered from 1: the
// bytes before each '\n' (a '\r' before it stays for the caller to take),
// and the bytes after the last one, if any. Stops at the first line for
// which each returns false, and returns false then.
template <class Each> bool ForEachLine(std::string_view text, Each each) {
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        if (!each(text.substr(at, end - at), ++number))
            return false;
        at = end + 1;
    }
    return true;
}

} // namespace w16
