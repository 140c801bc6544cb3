// Reading the help file format: line by line, the first fault ends the read.
#include "help/help_file.h"

#include "internal/lines.h"
#include "internal/operator_file.h"
#include "w16/cp1250.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace w16::help {
namespace {

// Turns the text of a help file into topics, paragraphs and spans, and builds and searches the
// viewer's keyword list from them. ParseHelp hands a Reader the caller's HelpFile; the Reader
// sends each line to the topic, header, keyword or text handling, which fills that object directly
// and converts its texts from UTF-8 to CP1250 on the way. Links and browse IDs can name topics
// further down, so they are collected first and checked after the last line. KeywordIndex and
// MatchKeyword share one folded order, and the second relies on the sorting done by the first.
constexpr std::string_view kMagic = "W16HELP 1";

bool IsIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Keeps the line of a link, so that a target found missing only after the whole text is read can
// still be reported where it stands.
struct Link {
    std::string target;
    int line;
};

// Good for one Read: the paragraph, ID, link and browse state is not reset between texts. It
// writes into the caller's objects, so a failed read leaves a partly filled file, which ParseHelp
// clears.
class Reader {
  public:
    Reader(HelpFile& file, ParseError& error) : file_(file), error_(error) {}

    bool Read(std::string_view text) {
        if (text.empty())
            return Fail(1, "not a help file (it is empty)");
        bool first = true;
        // Kept outside the lambda because the "no topic" fault below is reported at the last line
        // reached.
        int line = 0; // the last line read
        if (!ForEachLine(text, [&](std::string_view l, int number) {
                line = number;
                // Comes before the comparison with kMagic, which is exact: with CRLF line ends the
                // first line would otherwise never match.
                if (!l.empty() && l.back() == '\r')
                    l.remove_suffix(1);
                if (first) {
                    // A UTF-8 byte order mark is accepted only at the very start of the text.
                    if (l.size() >= 3 && l.substr(0, 3) == "\xEF\xBB\xBF")
                        l.remove_prefix(3);
                    if (l != kMagic)
                        return Fail(line, "not a help file (the first line must be \"W16HELP 1\")");
                    first = false;
                    return true;
                }
                return Line(l, line);
            }))
            return false;
        if (file_.topics.empty())
            return Fail(line, "the file holds no topic");
        // Runs after all lines are read because a link may point to a later topic.
        for (const Link& link : links_)
            if (file_.Find(link.target) == nullptr)
                return Fail(link.line, "the link names no topic of the file: " + link.target);
        std::set<std::string> inSequence;
        for (const std::string& id : file_.browse) {
            if (file_.Find(id) == nullptr)
                return Fail(browseLine_, "the browse sequence names no topic of the file: " + id);
            // Each topic may stand only once in the sequence, so its neighbours before and after
            // are unambiguous.
            if (!inSequence.insert(id).second)
                return Fail(browseLine_, "the browse sequence names a topic twice: " + id);
        }
        return true;
    }

  private:
    // Its result is always false, so a caller can record the fault and stop with a single return.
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
        // Returns without touching paragraph_, so a comment line between two lines of a paragraph
        // does not split it.
        if (!l.empty() && l[0] == '#')
            return true;
        if (l.find_first_not_of(" \t") == std::string_view::npos) {
            // A blank line ends the paragraph; the next text line then starts a new one.
            paragraph_ = nullptr;
            return true;
        }
        if (l[0] == '=')
            return TopicLine(l, line);
        // Until the first topic line, each line must be a "key: value" header; afterwards the same
        // words would be ordinary text.
        if (file_.topics.empty()) {
            std::size_t colon = l.find(':');
            if (colon == std::string_view::npos)
                return Fail(line,
                            "text before the first topic (a topic starts with \"= ID Title\")");
            std::string_view key = l.substr(0, colon);
            std::string_view value = l.substr(colon + 1);
            while (!value.empty() && value[0] == ' ')
                value.remove_prefix(1);
            if (key == "browse")
                return Browse(value, line);
            if (key != "title")
                return Fail(line, "unknown header \"" + std::string(key) + "\"");
            return ToCp1250(value, file_.title, line);
        }
        Topic& topic = file_.topics.back();
        // Keywords are recognised only until the topic has its first paragraph. Blank lines may
        // come before them and several such lines add up; later in the topic "keywords:" is plain
        // text.
        if (topic.paragraphs.empty() && l.substr(0, 9) == "keywords:")
            return Keywords(l.substr(9), line, topic);
        bool bullet = l.size() >= 2 && l[0] == '-' && l[1] == ' ';
        // A plain paragraph goes on with any line that is no bullet, a list item only with an
        // indented one. After "- one", the line "  two" gives the item "one two", while "two"
        // without the indent starts a new paragraph.
        bool continues = paragraph_ != nullptr && !bullet &&
                         (!paragraph_->bullet || l[0] == ' ' || l[0] == '\t');
        if (bullet)
            l.remove_prefix(2);
        while (!l.empty() && (l[0] == ' ' || l[0] == '\t'))
            l.remove_prefix(1);
        if (!continues) {
            topic.paragraphs.push_back(Paragraph{bullet, {}});
            // Taken afresh after each push_back, which may move the paragraphs in memory and leave
            // an older pointer dangling.
            paragraph_ = &topic.paragraphs.back();
        } else {
            // The line break becomes a blank. After a link it starts a plain span of its own, so
            // the blank is not part of the link.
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
        // The ID must be followed by a blank or the end of the line: "= a.b Title" stops at the
        // dot and is refused instead of being read as the ID "a".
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
        // Find returns the first match, so a second topic with the same ID could never be reached
        // by a link.
        if (!ids_.insert(topic.id).second)
            return Fail(line, "a second topic with the ID " + topic.id);
        if (!ToCp1250(title, topic.title, line))
            return false;
        file_.topics.push_back(std::move(topic));
        // The push_back may have moved the topics, and text after this line belongs to the new
        // one.
        paragraph_ = nullptr;
        return true;
    }

    // "browse: ID ID ...": the topics that << and >> step through, in order.
    bool Browse(std::string_view value, int line) {
        // 0 means that no browse line has been seen.
        if (browseLine_ != 0)
            return Fail(line, "a second browse sequence");
        browseLine_ = line;
        std::size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && value[i] == ' ')
                ++i;
            std::size_t n = i;
            while (n < value.size() && value[n] != ' ')
                ++n;
            // Only blanks were left at the end of the value.
            if (n == i)
                break;
            for (std::size_t k = i; k < n; ++k)
                if (!IsIdChar(value[k]))
                    return Fail(line, "the browse sequence lists topic IDs (a-z, 0-9, - and _)");
            // Only the spelling is checked here; no topic has been read yet, so Read checks later
            // that the IDs exist.
            file_.browse.emplace_back(value.substr(i, n - i));
            i = n;
        }
        if (file_.browse.empty())
            return Fail(line, "the browse sequence names no topic");
        return true;
    }

    // "keywords: one; two" right after a topic's line: the words the search
    // lists for the topic besides its title.
    bool Keywords(std::string_view value, int line, Topic& topic) {
        // An earlier keywords line may already have filled the list, so this line is judged by
        // what it adds.
        std::size_t before = topic.keywords.size();
        while (!value.empty()) {
            std::size_t semicolon = value.find(';');
            std::string_view word = value.substr(0, semicolon);
            // Without a further semicolon the rest becomes empty, which ends the loop after this
            // word.
            value = semicolon == std::string_view::npos ? std::string_view()
                                                        : value.substr(semicolon + 1);
            while (!word.empty() && (word[0] == ' ' || word[0] == '\t'))
                word.remove_prefix(1);
            while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
                word.remove_suffix(1);
            // Empty entries are skipped: "one; ;two" gives two keywords, while a line of
            // semicolons alone fails below.
            if (word.empty())
                continue;
            std::string text;
            if (!ToCp1250(word, text, line))
                return false;
            topic.keywords.push_back(std::move(text));
        }
        if (topic.keywords.size() == before)
            return Fail(line, "a keywords line names no keyword");
        return true;
    }

    // Plain text joins a plain span before it, so neighbouring plain spans do not arise. A link
    // always gets its own span, even next to another link with the same target.
    static void Append(Paragraph& p, std::string_view cp1250, const std::string& target) {
        if (target.empty() && !p.spans.empty() && p.spans.back().target.empty())
            p.spans.back().text += cp1250;
        else
            p.spans.push_back(Span{std::string(cp1250), target});
    }

    // Splits one line into plain text and links. Scanning by bytes cannot cut a character in two,
    // since in UTF-8 the bytes of '{', '|' and '}' do not occur inside longer characters.
    bool Spans(std::string_view l, int line, Paragraph& p) {
        std::string plain;
        // Plain text is gathered in UTF-8 and converted as a whole, when a link or the end of the
        // line is reached.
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
            // Tested before the single braces: "{{a|b}}" is the plain text "{a|b}" and no link.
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
            // A bar behind the closing brace belongs to later text: in "{ab} x|y" the brace closes
            // at 3 and the bar is at 6.
            if (bar == std::string_view::npos || bar > close)
                return Fail(line, "a link is written {ID|text}");
            // For "{ab|Go}" with i = 0, bar is 3 and close is 6, giving the target "ab" and the
            // text "Go". A further bar stays in the text, and doubled braces have no special
            // meaning inside a link.
            std::string target(l.substr(i + 1, bar - i - 1));
            std::string_view shown = l.substr(bar + 1, close - bar - 1);
            // A text of blanks alone shows nothing to click (nor to mark
            // with Tab): it is no text.
            if (target.empty() || shown.find_first_not_of(" \t") == std::string_view::npos)
                return Fail(line, "a link needs both a topic ID and a text");
            for (char t : target)
                if (!IsIdChar(t))
                    return Fail(line, "a link's topic ID takes a-z, 0-9, - and _");
            // The text before the link must be appended first, or the spans would change their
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
    // Points into the paragraphs of the last topic, or is null when the next text line must start
    // a new paragraph.
    Paragraph* paragraph_ = nullptr;
    std::set<std::string> ids_;
    std::vector<Link> links_;
    int browseLine_ = 0;
};

// A CP1250 letter in lower case without its accent, for the search list's
// order and matching.
char Fold(char c) {
    // Bytes from 0x80 up may be negative as char, which would upset the comparisons and the
    // lookup.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
        return char(u + 32);
    if (u < 0x80)
        return c;
    // Built once, on the first call that needs it. In each group the first character is the base
    // letter and the bytes after it are mapped to it.
    static const std::map<unsigned char, char> kBase = [] {
        std::map<unsigned char, char> m;
        const char* const groups[] = {"a\xC1\xC2\xC3\xC4\xA5\xE1\xE2\xE3\xE4\xB9",
                                      "c\xC6\xC7\xC8\xE6\xE7\xE8",
                                      "d\xCF\xD0\xEF\xF0",
                                      "e\xC9\xCA\xCB\xCC\xE9\xEA\xEB\xEC",
                                      "i\xCD\xCE\xED\xEE",
                                      "l\xC5\xA3\xBC\xE5\xB3\xBE",
                                      "n\xD1\xD2\xF1\xF2",
                                      "o\xD3\xD4\xD5\xD6\xF3\xF4\xF5\xF6",
                                      "r\xC0\xD8\xE0\xF8",
                                      "s\x8A\x8C\xAA\xDF\x9A\x9C\xBA",
                                      "t\x8D\xDE\x9D\xFE",
                                      "u\xD9\xDA\xDB\xDC\xF9\xFA\xFB\xFC",
                                      "y\xDD\xFD",
                                      "z\x8E\x8F\xAF\x9E\x9F\xBF"};
        for (const char* g : groups)
            for (const char* p = g + 1; *p != '\0'; ++p)
                m[static_cast<unsigned char>(*p)] = g[0];
        return m;
    }();
    auto it = kBase.find(u);
    // Bytes outside the groups stay as they are.
    return it != kBase.end() ? it->second : c;
}

std::string Folded(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Fold);
    return out;
}

} // namespace

std::vector<KeywordEntry> KeywordIndex(const HelpFile& file) {
    std::vector<KeywordEntry> index;
    // Maps an exact text to its position in index. Texts that differ only in case or accents
    // remain separate entries. The positions hold only until the sort below.
    std::map<std::string, std::size_t> at;
    auto add = [&](const std::string& text, const std::string& id) {
        // emplace leaves an existing entry alone; for a new text, index.size() is the position the
        // push_back then fills.
        auto [it, fresh] = at.emplace(text, index.size());
        if (fresh)
            index.push_back(KeywordEntry{text, {}});
        std::vector<std::string>& topics = index[it->second].topics;
        // A topic whose keyword repeats its own title is listed only once.
        if (std::find(topics.begin(), topics.end(), id) == topics.end())
            topics.push_back(id);
    };
    for (const Topic& t : file.topics) {
        add(t.title, t.id);
        for (const std::string& k : t.keywords)
            add(k, t.id);
    }
    std::stable_sort(index.begin(), index.end(), [](const KeywordEntry& a, const KeywordEntry& b) {
        std::string fa = Folded(a.text), fb = Folded(b.text);
        // Texts that fold alike are ordered by their exact bytes, so "Ab" comes before "ab".
        return fa != fb ? fa < fb : a.text < b.text;
    });
    return index;
}

int MatchKeyword(const std::vector<KeywordEntry>& index, std::string_view typedCp1250) {
    if (index.empty())
        return -1;
    std::string typed = Folded(typedCp1250);
    // rfind from position 0 tests only the start of the text. Empty typed text matches the first
    // entry.
    for (std::size_t i = 0; i < index.size(); ++i)
        if (Folded(index[i].text).rfind(typed, 0) == 0)
            return int(i);
    // Needs the order made by KeywordIndex. With "edit", "file", "print" and "save", typing "Fi"
    // gives 1 above, "g" gives 2 here, and "z" falls through to the last, 3.
    for (std::size_t i = 0; i < index.size(); ++i)
        if (Folded(index[i].text) > typed)
            return int(i);
    return int(index.size()) - 1;
}

// The pointer leads into topics and is valid only while that vector is unchanged.
const Topic* HelpFile::Find(std::string_view id) const {
    for (const Topic& t : topics)
        if (t.id == id)
            return &t;
    return nullptr;
}

bool ParseHelp(std::string_view utf8, HelpFile& file, ParseError& error) {
    // Cleared before and again after a fault, so the caller gets either a whole file or an empty
    // one. Success means at least one topic, which Contents() needs.
    file = HelpFile{};
    Reader reader(file, error);
    if (reader.Read(utf8))
        return true;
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
