// Laying a help topic out: word wrap at the width, list items behind their
// bullet, links that wrap keep one box per line, and hits find them.
#include "help/topic_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace w16::help;

// Every character 10 pixels wide; lines 20 pixels apart.
int Fixed(std::string_view s) {
    return int(s.size()) * 10;
}

Topic MakeTopic(std::vector<Paragraph> paragraphs) {
    Topic t;
    t.id = "t";
    t.title = "Title";
    t.paragraphs = std::move(paragraphs);
    return t;
}

std::vector<std::string> Lines(const TopicLayout& l) {
    std::vector<std::string> out;
    int y = -1;
    for (const Run& r : l.runs) {
        if (r.y != y)
            out.push_back("");
        y = r.y;
        out.back() += r.text;
    }
    return out;
}

TEST(TopicLayout, WrapsWordsAtTheWidthWithoutTrailingBlanks) {
    Topic t = MakeTopic({Paragraph{false, {Span{"aaa bbb ccc dddd e", ""}}}});
    TopicLayout l = LayOut(t, 80, 20, Fixed); // 8 characters a line
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"Title", "aaa bbb", "ccc dddd", "e"}));
    // Title line, half a line of space, three lines.
    EXPECT_EQ(l.height, 20 + 10 + 3 * 20);
    EXPECT_TRUE(l.runs[0].title);
    EXPECT_EQ(l.runs[1].y, 30);
}

TEST(TopicLayout, BreaksAWordWiderThanTheLine) {
    Topic t = MakeTopic({Paragraph{false, {Span{"abcdefghijkl xy", ""}}}});
    TopicLayout l = LayOut(t, 50, 20, Fixed);
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"Title", "abcde", "fghij", "kl xy"}));
}

TEST(TopicLayout, IndentsListItemsBehindTheirBullet) {
    Topic t = MakeTopic({Paragraph{true, {Span{"one two three", ""}}}});
    TopicLayout l = LayOut(t, 100, 20, Fixed);
    // Bullet at one blank in, text at bullet + two blanks; wrapped lines
    // keep the indent.
    ASSERT_GE(l.runs.size(), 4u);
    EXPECT_EQ(l.runs[1].text, "\x95");
    EXPECT_EQ(l.runs[1].x, 10);
    EXPECT_EQ(l.runs[2].x, 30);
    EXPECT_EQ(l.runs[2].text, "one two");
    EXPECT_EQ(l.runs[3].x, 30);
    EXPECT_EQ(l.runs[3].text, "three");
}

TEST(TopicLayout, ALinkThatWrapsHasABoxOnEachLineAndIsHitThere) {
    Topic t = MakeTopic(
        {Paragraph{false, {Span{"see ", ""}, Span{"the other topic", "other"}, Span{".", ""}}}});
    TopicLayout l = LayOut(t, 100, 20, Fixed); // 10 characters a line
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"Title", "see the", "other", "topic."}));
    ASSERT_EQ(l.links.size(), 1u);
    EXPECT_EQ(l.links[0].target, "other");
    ASSERT_EQ(l.links[0].boxes.size(), 3u);
    const Box& first = l.links[0].boxes[0];
    EXPECT_EQ(first.left, 40);
    EXPECT_EQ(first.right, 70);
    EXPECT_EQ(first.top, 30);
    EXPECT_EQ(l.links[0].boxes[2].right, 50) << "the full stop is no part of the link";
    EXPECT_EQ(LinkAt(l, 45, 35), 0);
    EXPECT_EQ(LinkAt(l, 20, 35), -1) << "plain text before the link";
    EXPECT_EQ(LinkAt(l, 5, 55), 0);
    EXPECT_EQ(LinkAt(l, 55, 75), -1) << "the full stop after it";
}

// A line breaks only at blanks: what stands next to a link without a blank
// between (a full stop, a comma, brackets) goes to the link's line.
struct NoBreakCase {
    const char* name;
    std::vector<Span> spans;
    int width;
    std::vector<std::string> lines;
    int linkWidth; // of the link's boxes together: the punctuation is no part of it
};

class LinkPunctuation : public ::testing::TestWithParam<NoBreakCase> {};

TEST_P(LinkPunctuation, StaysOnTheLinksLine) {
    const NoBreakCase& c = GetParam();
    TopicLayout l = LayOut(MakeTopic({Paragraph{false, c.spans}}), c.width, 20, Fixed);
    std::vector<std::string> expected{"Title"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Lines(l), expected);
    ASSERT_EQ(l.links.size(), 1u);
    int width = 0;
    for (const Box& b : l.links[0].boxes)
        width += b.right - b.left;
    EXPECT_EQ(width, c.linkWidth);
}

const NoBreakCase kNoBreak[] = {
    // "ab cdef" would fit in 7 characters, "ab cdef," does not.
    {"full_stop_after_a_link",
     {Span{"ab ", ""}, Span{"cdef", "x"}, Span{". gh", ""}},
     70,
     {"ab", "cdef.", "gh"},
     40},
    {"comma_after_a_wrapped_link",
     {Span{"ab ", ""}, Span{"cd ef", "x"}, Span{", gh", ""}},
     60,
     {"ab cd", "ef, gh"},
     40},
    {"brackets_around_a_link",
     {Span{"abcd (", ""}, Span{"efg", "x"}, Span{")", ""}},
     90,
     {"abcd", "(efg)"},
     30},
};

INSTANTIATE_TEST_SUITE_P(Wrap, LinkPunctuation, ::testing::ValuesIn(kNoBreak),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TopicLayout, GivesTheTopOfEveryLine) {
    Topic t = MakeTopic(
        {Paragraph{false, {Span{"aaa bbb ccc", ""}}}, Paragraph{true, {Span{"ddd", ""}}}});
    TopicLayout l = LayOut(t, 80, 20, Fixed);
    // The title, two lines after half a line of space, one more after
    // another half line.
    EXPECT_EQ(l.lines, (std::vector<int>{0, 30, 50, 80}));
    EXPECT_EQ(l.height, 100);
}

} // namespace
