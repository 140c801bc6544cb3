// Reading the help file format: line by line, the first fault ends the read.
#include "help/help_file.h"

#include "internal/operator_file.h"
#include "w16/cp1250.h"

#include <fstream>
#include <iterator>
#include <set>

namespace w16::help {
namespace {

// Turns UTF-8 help text into a HelpFile with CP1250 strings, checking it on the way. LoadHelpFile
// fetches the text and hands it to ParseHelp, which runs a fresh Reader over it. The Reader sorts
// each line into comment, blank, topic start, header or body text, and body text goes on to be
// split into plain and link spans. It keeps the open paragraph, the IDs seen and the links met
// from line to line, so one Reader serves one read. A false return passes straight up through the
// callers, with the line and message already set.
constexpr std::string_view kMagic = "W16HELP 1";

// Capitals are refused in topic IDs and link targets alike, so IDs can be compared byte for byte.
bool IsIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A link met in the text, kept with its line so that a missing target can be reported where the
// link stands.
struct Link {
    std::string target;
    int line;
};

class Reader {
  public:
    Reader(HelpFile& file, ParseError& error) : file_(file), error_(error) {}

    bool Read(std::string_view text) {
        if (text.empty())
            return Fail(1, "not a help file (it is empty)");
        std::size_t pos = 0;
        int line = 0;
        bool first = true;
        while (pos < text.size()) {
            // A last line without '\n' is still read: end becomes the text's size, pos passes it
            // and the loop ends. A final '\n' adds no empty line to the count.
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view l = text.substr(pos, end - pos);
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            ++line;
            pos = end + 1;
            if (first) {
                // A UTF-8 byte order mark is dropped on the first line only; the rest must equal
                // the magic exactly, so even a trailing blank fails.
                if (l.size() >= 3 && l.substr(0, 3) == "\xEF\xBB\xBF")
                    l.remove_prefix(3);
                if (l != kMagic)
                    return Fail(line, "not a help file (the first line must be \"W16HELP 1\")");
                first = false;
                continue;
            }
            if (!Line(l, line))
                return false;
        }
        // HelpFile::Contents() takes the front of topics, so a file that was read must hold at
        // least one.
        if (file_.topics.empty())
            return Fail(line, "the file holds no topic");
        // Links are checked only now because a link may name a topic that comes later in the file.
        for (const Link& link : links_)
            if (file_.Find(link.target) == nullptr)
                return Fail(link.line, "the link names no topic of the file: " + link.target);
        return true;
    }

  private:
    bool Fail(int line, const std::string& message) {
        error_.line = line;
        error_.message = message;
        return false;
    }

    bool ToCp1250(std::string_view utf8, std::string& out, int line) {
        if (!cp1250::FromUtf8(utf8, out))
            return Fail(line, "the text holds a character that CP1250 cannot hold, or is no UTF-8");
        return true;
    }

    bool Line(std::string_view l, int line) {
        // Comments go before the blank-line test and leave paragraph_ alone, so a '#' line inside
        // a paragraph does not split it.
        if (!l.empty() && l[0] == '#')
            return true;
        if (l.find_first_not_of(" \t") == std::string_view::npos) {
            paragraph_ = nullptr;
            return true;
        }
        if (l[0] == '=')
            return TopicLine(l, line);
        // Header lines count only before the first topic; after it, "title: x" is ordinary text.
        if (file_.topics.empty()) {
            std::size_t colon = l.find(':');
            if (colon == std::string_view::npos)
                return Fail(line,
                            "text before the first topic (a topic starts with \"= ID Title\")");
            std::string_view key = l.substr(0, colon);
            std::string_view value = l.substr(colon + 1);
            while (!value.empty() && value[0] == ' ')
                value.remove_prefix(1);
            if (key != "title")
                return Fail(line, "unknown header \"" + std::string(key) + "\"");
            return ToCp1250(value, file_.title, line);
        }
        Topic& topic = file_.topics.back();
        bool bullet = l.size() >= 2 && l[0] == '-' && l[1] == ' ';
        // A plain paragraph goes on over any line that is no bullet; a list item goes on only over
        // indented lines. After "- one", the line "  two" gives the item "one two", while "two"
        // starts a plain paragraph. An indented "- " is no bullet, since the dash must be in the
        // first column.
        bool continues = paragraph_ != nullptr && !bullet &&
                         (!paragraph_->bullet || l[0] == ' ' || l[0] == '\t');
        if (bullet)
            l.remove_prefix(2);
        while (!l.empty() && (l[0] == ' ' || l[0] == '\t'))
            l.remove_prefix(1);
        if (!continues) {
            topic.paragraphs.push_back(Paragraph{bullet, {}});
            // Taken again after each push_back, which may move the paragraphs and leave the old
            // pointer dangling.
            paragraph_ = &topic.paragraphs.back();
        } else {
            // The line break inside a paragraph becomes one blank, as the indentation has been
            // stripped.
            Append(*paragraph_, " ", "");
        }
        return Spans(l, line, *paragraph_);
    }

    bool TopicLine(std::string_view l, int line) {
        l.remove_prefix(1);
        while (!l.empty() && l[0] == ' ')
            l.remove_prefix(1);
        std::size_t n = 0;
        while (n < l.size() && IsIdChar(l[n]))
            ++n;
        // An ID that ends the line passes here, so that the missing title gets its own message
        // below.
        if (n == 0 || (n < l.size() && l[n] != ' '))
            return Fail(line, "a topic starts with \"= ID Title\"; the ID takes a-z, 0-9, - and _");
        Topic topic;
        topic.id = std::string(l.substr(0, n));
        topic.line = line;
        std::string_view title = l.substr(n);
        while (!title.empty() && title[0] == ' ')
            title.remove_prefix(1);
        while (!title.empty() && (title.back() == ' ' || title.back() == '\t'))
            title.remove_suffix(1);
        if (title.empty())
            return Fail(line, "the topic " + topic.id + " has no title");
        if (!ids_.insert(topic.id).second)
            return Fail(line, "a second topic with the ID " + topic.id);
        if (!ToCp1250(title, topic.title, line))
            return false;
        file_.topics.push_back(std::move(topic));
        // The next text must open a paragraph in the new topic; the old pointer may also dangle
        // once topics has grown.
        paragraph_ = nullptr;
        return true;
    }

    // Joins plain text to a plain span before it, so wrapped lines make one span. Links are not
    // merged, so two side by side stay two. The text must already be in CP1250.
    static void Append(Paragraph& p, std::string_view cp1250, const std::string& target) {
        if (target.empty() && !p.spans.empty() && p.spans.back().target.empty())
            p.spans.back().text += cp1250;
        else
            p.spans.push_back(Span{std::string(cp1250), target});
    }

    // Splits one line into spans, gathering plain UTF-8 bytes until a link or the line's end.
    // Looking at single bytes is sound because braces are ASCII and do not occur inside a
    // multi-byte UTF-8 character.
    bool Spans(std::string_view l, int line, Paragraph& p) {
        std::string plain;
        auto flush = [&]() -> bool {
            if (plain.empty())
                return true;
            std::string text;
            if (!ToCp1250(plain, text, line))
                return false;
            Append(p, text, "");
            plain.clear();
            return true;
        };
        for (std::size_t i = 0; i < l.size(); ++i) {
            char c = l[i];
            // Doubled braces are tested first, so "{{" gives a literal '{' and does not open a
            // link.
            if ((c == '{' || c == '}') && i + 1 < l.size() && l[i + 1] == c) {
                plain += c;
                ++i;
                continue;
            }
            if (c == '}')
                return Fail(line, "a '}' that closes no link (write \"}}\" for the brace itself)");
            if (c != '{') {
                plain += c;
                continue;
            }
            std::size_t close = l.find('}', i);
            std::size_t bar = l.find('|', i);
            if (close == std::string_view::npos)
                return Fail(line, "a link that is not closed on its line");
            // A bar beyond the closing brace belongs to later text, not to this link.
            if (bar == std::string_view::npos || bar > close)
                return Fail(line, "a link is written {ID|text}");
            // In "{setup|Setup}" with i = 0, bar is 6 and close is 12: the target is the 5
            // characters from 1, the text the 5 from 7.
            std::string target(l.substr(i + 1, bar - i - 1));
            std::string_view shown = l.substr(bar + 1, close - bar - 1);
            if (target.empty() || shown.empty())
                return Fail(line, "a link needs both a topic ID and a text");
            for (char t : target)
                if (!IsIdChar(t))
                    return Fail(line, "a link's topic ID takes a-z, 0-9, - and _");
            // The plain text before the link must go out first, or the spans would be out of
            // order.
            if (!flush())
                return false;
            std::string text;
            if (!ToCp1250(shown, text, line))
                return false;
            Append(p, text, target);
            links_.push_back(Link{target, line});
            // The loop's ++i then steps past the closing brace.
            i = close;
        }
        return flush();
    }

    HelpFile& file_;
    ParseError& error_;
    // The paragraph that the next line may continue, inside the last topic; null after a blank
    // line or a topic line.
    Paragraph* paragraph_ = nullptr;
    std::set<std::string> ids_;
    std::vector<Link> links_;
};

} // namespace

// The pointer leads into topics and holds only while that vector is not changed or destroyed.
const Topic* HelpFile::Find(std::string_view id) const {
    for (const Topic& t : topics)
        if (t.id == id)
            return &t;
    return nullptr;
}

bool ParseHelp(std::string_view utf8, HelpFile& file, ParseError& error) {
    file = HelpFile{};
    Reader reader(file, error);
    if (reader.Read(utf8))
        return true;
    // Drops the topics read before the fault, so a caller sees an empty file, not half of one.
    file = HelpFile{};
    return false;
}

bool LoadHelpFile(const std::string& path, HelpFile& file, ParseError& error) {
    // A help file of the platform is some kilobytes; this leaves a hundred
    // times that and refuses a wrong file (a device, a picture) at once.
    static constexpr FileLimit kHelpLimit{1u << 20, "a help file"};
    std::string text, why;
    if (!ReadOperatorFile(path, kHelpLimit, text, why)) {
        file = HelpFile{};
        error = ParseError{0, "the file " + why};
        return false;
    }
    return ParseHelp(text, file, error);
}

} // namespace w16::help
