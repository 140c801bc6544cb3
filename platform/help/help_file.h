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
    std::vector<std::string> keywords; // CP1250, as the file gives them
    int line = 0;                      // of the topic's "=" line
};

struct HelpFile {
    std::string title;               // CP1250; empty when the file gives none
    std::vector<Topic> topics;       // the first is the contents topic
    std::vector<std::string> browse; // the browse sequence: topic IDs in order; may be empty

    const Topic* Find(std::string_view id) const;
    const Topic& Contents() const { return topics.front(); }
};

struct ParseError {
    int line = 0; // 0: the file as a whole
    std::string message;
};

// One entry of the search list: a topic's title or keyword, and the topics
// it names, in the file's order.
struct KeywordEntry {
    std::string text; // CP1250
    std::vector<std::string> topics;
};

// The search list: every topic's title and keywords, in alphabetical order
// without regard to case and accents; an entry given by several topics
// appears once and names them all.
std::vector<KeywordEntry> KeywordIndex(const HelpFile& file);

// The entry that typed text selects: the first that starts with it, without
// regard to case and accents; else the first that sorts after it; else the
// last. -1 for an empty list.
int MatchKeyword(const std::vector<KeywordEntry>& index, std::string_view typedCp1250);

// Reads the text of a help file. False on the first fault, described in error.
bool ParseHelp(std::string_view utf8, HelpFile& file, ParseError& error);

// Reads the file at path; a file that cannot be opened is an error of line 0.
bool LoadHelpFile(const std::string& path, HelpFile& file, ParseError& error);

} // namespace w16::help
