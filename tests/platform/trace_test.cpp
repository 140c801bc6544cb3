// The trace's texts are JSON strings of UTF-8 whatever they are given: a
// name from outside that is no UTF-8 (a help request's file, a path) keeps
// its well-formed parts and has every other byte replaced by U+FFFD.
#include "internal/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Escaped {
    const char* label;
    std::string in;
    std::string out; // the literal, without its quotes
};

void PrintTo(const Escaped& c, std::ostream* os) {
    *os << c.label;
}

class TraceText : public ::testing::TestWithParam<Escaped> {};

TEST_P(TraceText, IsWellFormedUtf8) {
    std::string literal;
    w16::trace::AppendJsonString(literal, GetParam().in);
    EXPECT_EQ(literal, "\"" + GetParam().out + "\"");
}

const std::string kBad = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Texts, TraceText,
    ::testing::Values(
        Escaped{"plain_and_escapes", "a\"b\\c\n\t\x01", "a\\\"b\\\\c\\n\\t\\u0001"},
        Escaped{"two_three_and_four_bytes", "\xC5\x91\xE2\x82\xAC\xF0\x9F\x98\x80",
                "\xC5\x91\xE2\x82\xAC\xF0\x9F\x98\x80"},
        Escaped{"bytes_that_start_nothing", "\xFF\xFEwin.hlp", kBad + kBad + "win.hlp"},
        Escaped{"a_lone_continuation", "a\x80z", "a" + kBad + "z"},
        Escaped{"cut_at_the_end", "ab\xE2\x82", "ab" + kBad + kBad},
        Escaped{"overlong_slash", "\xC0\xAF", kBad + kBad},
        Escaped{"overlong_three_bytes", "\xE0\x80\xAF", kBad + kBad + kBad},
        Escaped{"a_surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
        Escaped{"past_the_last_code_point", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
        Escaped{"nul", std::string("a\0b", 3), "a\\u0000b"}),
    [](const auto& row) { return std::string(row.param.label); });

} // namespace
