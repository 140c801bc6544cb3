// The help file reader: what it makes of a file, the files it refuses with
// the line of the fault, and the platform's own winhelp.hlp.
#include "help/help_file.h"
#include "support/scratch.h"
#include "w16/cp1250.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

using w16::help::HelpFile;
using w16::help::ParseError;
using w16::help::ParseHelp;

std::string Utf8(const std::string& cp1250) {
    return w16::cp1250::ToUtf8(cp1250);
}

TEST(HelpFile, ReadsTopicsParagraphsListsAndLinks) {
    // Lines end in CR LF here and in a bare LF in the later tests, so both endings have to be
    // accepted without a stray CR showing up in a text.
    const char* text = "W16HELP 1\r\n"
                       "title: Próba\r\n"
                       "browse: other start\r\n"
                       "# a comment\r\n"
                       "= start Első téma\r\n"
                       "keywords: kezdet; első lépések ;\r\n"
                       "keywords: indulás\r\n"
                       "Egy bekezdés, amely\r\n"
                       "két sorban áll, és {other|egy kapcsolatot} visz.\r\n"
                       "\r\n"
                       "- első pont\r\n"
                       "  folytatva\r\n"
                       "- {{zárójelek}}\r\n"
                       "Új bekezdés.\r\n"
                       "= other Második\r\n"
                       "Vissza: {start|ide}\r\n";
    HelpFile f;
    ParseError e;
    ASSERT_TRUE(ParseHelp(text, f, e)) << e.line << ": " << e.message;
    EXPECT_EQ(Utf8(f.title), "Próba");
    ASSERT_EQ(f.topics.size(), 2u);
    EXPECT_EQ(f.Contents().id, "start");
    EXPECT_EQ(Utf8(f.Contents().title), "Első téma");
    EXPECT_EQ(f.Contents().line, 5);
    // The browse line stands before the topics it names, so its IDs can only be checked once the
    // topics have been read. The order is the one written there, not the order of the topics.
    EXPECT_EQ(f.browse, (std::vector<std::string>{"other", "start"}));
    // Two keywords lines add up: "kezdet" and "első lépések" from the first, "indulás" from the
    // second. The blank piece after the last semicolon gives no entry, and the blanks around a
    // keyword are dropped.
    ASSERT_EQ(f.Contents().keywords.size(), 3u);
    EXPECT_EQ(Utf8(f.Contents().keywords[1]), "első lépések");
    EXPECT_EQ(Utf8(f.Contents().keywords[2]), "indulás");
    EXPECT_TRUE(f.topics[1].keywords.empty());

    const auto& ps = f.topics[0].paragraphs;
    ASSERT_EQ(ps.size(), 4u);
    // A link splits its paragraph into three spans: the text before it, the link's own text, and
    // the text after it. The blanks next to the braces stay with the plain spans.
    ASSERT_EQ(ps[0].spans.size(), 3u);
    EXPECT_FALSE(ps[0].bullet);
    EXPECT_EQ(Utf8(ps[0].spans[0].text), "Egy bekezdés, amely két sorban áll, és ");
    // An empty target marks plain text; the walk in the last test relies on this to tell links
    // from text.
    EXPECT_EQ(ps[0].spans[0].target, "");
    EXPECT_EQ(Utf8(ps[0].spans[1].text), "egy kapcsolatot");
    EXPECT_EQ(ps[0].spans[1].target, "other");
    EXPECT_EQ(Utf8(ps[0].spans[2].text), " visz.");
    EXPECT_TRUE(ps[1].bullet);
    ASSERT_EQ(ps[1].spans.size(), 1u);
    // An indented line continues the list item, its leading blanks replaced by the single blank
    // that joins the two lines.
    EXPECT_EQ(Utf8(ps[1].spans[0].text), "első pont folytatva");
    EXPECT_TRUE(ps[2].bullet);
    // Doubled braces stand for literal ones, so this is plain text and not a link.
    EXPECT_EQ(Utf8(ps[2].spans[0].text), "{zárójelek}");
    EXPECT_FALSE(ps[3].bullet) << "a line without a blank in front ends the list item";
    EXPECT_EQ(Utf8(ps[3].spans[0].text), "Új bekezdés.");

    // Texts are held in the platform's code page.
    EXPECT_EQ(f.topics[0].title, CP1250("Első téma"));
    ASSERT_NE(f.Find("other"), nullptr);
    EXPECT_EQ(f.Find("missing"), nullptr);
}

// The search list: titles and keywords in alphabetical order without regard
// to case and accents, one entry for a word that several topics give; the
// typed text selects by its beginning, or the entry that would follow it.
TEST(HelpFile, TheSearchListHoldsTitlesAndKeywordsAndSelectsAsYouType) {
    const char* text = "W16HELP 1\n"
                       "= a Őszi képek\n"
                       "keywords: Élek; szűrés\n"
                       "x\n"
                       "= b Zajszűrés\n"
                       "keywords: szűrés; élesítés; Ablak\n"
                       "y\n";
    HelpFile f;
    ParseError e;
    ASSERT_TRUE(ParseHelp(text, f, e)) << e.line << ": " << e.message;
    std::vector<w16::help::KeywordEntry> index = w16::help::KeywordIndex(f);
    std::vector<std::string> words;
    for (const auto& k : index)
        words.push_back(Utf8(k.text));
    // Accents and case are ignored in sorting: "Élek" precedes "élesítés" because k comes before
    // s, and "Őszi képek" sorts under o. "szűrés" is given by both topics but appears once, which
    // leaves six entries.
    EXPECT_EQ(words, (std::vector<std::string>{"Ablak", "Élek", "élesítés", "Őszi képek", "szűrés",
                                               "Zajszűrés"}));
    // The shared entry keeps the IDs of both topics, in the order of the file.
    EXPECT_EQ(index[4].topics, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(index[3].topics, (std::vector<std::string>{"a"}));
    struct Typed {
        const char* utf8;
        int entry;
    };
    // "eles" selects entry 2 by its beginning despite the accents. "p" begins no entry, so it
    // selects "szűrés" (4), the next in order, and "b" likewise gives "Élek" (1). "zz" would
    // follow the whole list and stays on the last entry, 5.
    for (Typed t :
         {Typed{"", 0}, Typed{"e", 1}, Typed{"ÉLEK", 1}, Typed{"eles", 2}, Typed{"osz", 3},
          Typed{"szu", 4}, Typed{"p", 4}, Typed{"zz", 5}, Typed{"b", 1}}) {
        std::string typed;
        // The index holds CP1250 text, so the typed text must be in the same code page before it
        // is matched.
        ASSERT_TRUE(w16::cp1250::FromUtf8(t.utf8, typed));
        EXPECT_EQ(w16::help::MatchKeyword(index, typed), t.entry) << t.utf8;
    }
    // With no entries there is nothing to select, hence -1 and not 0.
    EXPECT_EQ(w16::help::MatchKeyword({}, "a"), -1);
}

// One refused text: the line that must be reported and a piece of the message. Only a piece is
// compared, so the rest of the wording may change freely.
struct BrokenHelp {
    const char* label;
    const char* text;
    int line;
    const char* says;
};

// GoogleTest finds this overload through the argument's type and prints the label for a case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const BrokenHelp& c, std::ostream* os) {
    *os << c.label;
}

const BrokenHelp kBroken[] = {
    {"empty", "", 1, "not a help file"},
    {"another_format", "{\\rtf1 ...}\n", 1, "not a help file"},
    {"no_topic", "W16HELP 1\ntitle: x\n", 2, "no topic"},
    {"unknown_header", "W16HELP 1\nauthor: x\n= a A\n", 2, "unknown header"},
    {"text_before_the_first_topic", "W16HELP 1\nHello\n= a A\n", 2, "before the first topic"},
    {"topic_without_title", "W16HELP 1\n= a\n", 2, "no title"},
    {"topic_id_with_capitals", "W16HELP 1\n= Start S\n", 2, "the ID takes"},
    {"same_id_twice", "W16HELP 1\n= a A\nx\n= a B\n", 4, "a second topic"},
    {"link_to_no_topic", "W16HELP 1\n= a A\nx\n\nsee {b|there}\n", 5, "names no topic"},
    {"link_not_closed", "W16HELP 1\n= a A\nsee {a|there\n", 3, "not closed"},
    {"link_without_text", "W16HELP 1\n= a A\nsee {a}\n", 3, "{ID|text}"},
    {"link_with_blanks_for_text", "W16HELP 1\n= a A\nsee {a| \t}\n", 3, "a topic ID and a text"},
    {"stray_brace", "W16HELP 1\n= a A\nx }\n", 3, "closes no link"},
    {"character_outside_cp1250", "W16HELP 1\n= a A\n\xE6\x97\xA5\n", 3, "CP1250"},
    {"malformed_utf8", "W16HELP 1\n= a A\n\xC3(\n", 3, "CP1250"},
    {"browse_to_no_topic", "W16HELP 1\nbrowse: a b\n= a A\nx\n", 2, "names no topic"},
    {"browse_through_a_topic_twice", "W16HELP 1\nbrowse: a a\n= a A\n", 2, "twice"},
    {"browse_with_a_bad_id", "W16HELP 1\nbrowse: a B\n= a A\n", 2, "topic IDs"},
    {"two_browse_sequences", "W16HELP 1\nbrowse: a\nbrowse: a\n= a A\n", 3, "second browse"},
    {"keywords_without_a_word", "W16HELP 1\n= a A\nkeywords: ; \n", 3, "no keyword"},
};

class BrokenHelpFile : public ::testing::TestWithParam<BrokenHelp> {};

TEST_P(BrokenHelpFile, IsRefusedWithTheLineOfTheFault) {
    const BrokenHelp& c = GetParam();
    HelpFile f;
    ParseError e;
    ASSERT_FALSE(ParseHelp(c.text, f, e));
    EXPECT_EQ(e.line, c.line) << e.message;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    EXPECT_TRUE(f.topics.empty()) << "a refused file gives no topics";
}

// The label becomes part of the test's name, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Reader, BrokenHelpFile, ::testing::ValuesIn(kBroken),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(HelpFile, AMissingFileIsAnErrorOfTheWholeFile) {
    HelpFile f;
    ParseError e;
    EXPECT_FALSE(w16::help::LoadHelpFile("no/such/file.hlp", f, e));
    EXPECT_EQ(e.line, 0);
}

// A help file named by the operator may be anything: a device that never
// ends, a FIFO no one writes, a file far too large. Each is refused at
// once, as an error of the whole file that says why.
TEST(HelpFile, ADeviceAFifoOrAFileOverTheLimitIsRefusedAtOnce) {
    std::string dir = testsupport::NewDirectory("help-refusals");
    // Opening a FIFO for reading normally blocks until a writer comes, so the reader has to find
    // out the kind of file without waiting on it.
    ASSERT_EQ(::mkfifo((dir + "/fifo.hlp").c_str(), 0600), 0);
    {
        // The inner block closes the stream, so the whole file is on disk before it is loaded.
        std::ofstream out(dir + "/large.hlp", std::ios::binary);
        // The start is a valid help file, which leaves the size as the reason to refuse it:
        // 1,048,576 letters plus 31 bytes of other text, just over 1 MB.
        out << "W16HELP 1\n= contents Contents\n" << std::string(1u << 20, 'a') << "\n";
    }
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "is not a regular file"},
        {dir + "/fifo.hlp", "is not a regular file"},
        {dir + "/large.hlp", "is larger than 1 MB, the limit for a help file"},
    };
    for (const auto& [path, says] : cases) {
        HelpFile f;
        ParseError e;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(w16::help::LoadHelpFile(path, f, e)) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
        EXPECT_EQ(e.line, 0) << path;
        EXPECT_NE(e.message.find(says), std::string::npos) << e.message;
        EXPECT_TRUE(f.topics.empty());
    }
    std::filesystem::remove_all(dir);
}

// The platform's help on using help: every topic has text and can be
// reached from the contents through links.
TEST(HelpOnHelp, EveryTopicHasTextAndIsReachedFromTheContents) {
    HelpFile f;
    ParseError e;
    ASSERT_TRUE(w16::help::LoadHelpFile(W16_WINHELP_FILE, f, e)) << e.line << ": " << e.message;
    EXPECT_EQ(Utf8(f.title), "A súgó használata");
    EXPECT_EQ(f.Contents().id, "contents");
    // The contents topic counts as reached from the start, since no link need lead back to it.
    std::set<std::string> reached{f.Contents().id};
    std::vector<const w16::help::Topic*> todo{&f.Contents()};
    // A topic is queued only when its ID is new to the set, so links that form a circle do not
    // keep the walk going. The pointers refer into f.topics, which must not change meanwhile.
    while (!todo.empty()) {
        const w16::help::Topic* t = todo.back();
        todo.pop_back();
        for (const auto& p : t->paragraphs)
            for (const auto& s : p.spans)
                if (!s.target.empty() && reached.insert(s.target).second)
                    todo.push_back(f.Find(s.target));
    }
    for (const auto& t : f.topics) {
        EXPECT_FALSE(t.paragraphs.empty()) << t.id;
        EXPECT_TRUE(reached.count(t.id)) << t.id << " cannot be reached";
    }
    // A lower bound, so that a file cut down to a topic or two does not pass merely because the
    // loop above had little to check.
    EXPECT_GE(f.topics.size(), 5u);
}

} // namespace
