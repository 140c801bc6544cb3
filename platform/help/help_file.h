// A help file in the viewer's text format (platform/help/README.md), read
// into topics of paragraphs of spans; a span is plain text or a link.
// Texts are held in CP1250, as the platform shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace w16::help {

struct Span {
    std::string text;   // CP1250
    std::string target; // topic ID; empty for plain text
};

struct Paragraph {
    bool bullet = false; // an item of a list
    std::vector<Span> spans;
};

struct Topic {
    std::string id;
    std::string title; // CP1250
    std::vector<Paragraph> paragraphs;
    int line = 0; // of the topic's "=" line
};

struct HelpFile {
    std::string title;         // CP1250; empty when the file gives none
    std::vector<Topic> topics; // the first is the contents topic

    const Topic* Find(std::string_view id) const;
    const Topic& Contents() const { return topics.front(); }
};

struct ParseError {
    int line = 0; // 0: the file as a whole
    std::string message;
};

// Reads the text of a help file. False on the first fault, described in error.
bool ParseHelp(std::string_view utf8, HelpFile& file, ParseError& error);

// Reads the file at path; a file that cannot be opened is an error of line 0.
bool LoadHelpFile(const std::string& path, HelpFile& file, ParseError& error);

} // namespace w16::help
