// The runner's own readings: trace lines as the platform writes them,
// screenshots, and the environment and exit code a run gets.
#include "support/program_run.h"

#include "w16/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using testsupport::ParseTraceLine;
using testsupport::TraceLine;

// Checks the test runner by what it reads back and by what a child process sees. The parsing tests
// hand lines straight to ParseTraceLine, while the trace file and screenshot tests first write a
// small input into a new directory and then read it. The run tests write a shell script, start it
// through Run and judge the RunResult: exit code, deadline flag, standard error and trace. The
// process environment is the one thing a test changes for the whole program, and that test clears
// it again.
TEST(TraceLineParsing, ReadsTextsNumbersBooleansAndArrays) {
    TraceLine t;
    ASSERT_TRUE(ParseTraceLine(R"({"event":"create","class":"Button","id":-3,"visible":true,)"
                               R"("grayed":false,"screen":[1, 2,3,4],"none":[],"gone":null})",
                               t));
    EXPECT_EQ(t.event, "create");
    EXPECT_EQ(t.Text("class"), "Button");
    EXPECT_EQ(t.Num("id"), -3);
    EXPECT_EQ(t.Num("visible"), 1);
    EXPECT_EQ(t.Num("grayed"), 0);
    EXPECT_EQ(t.Array("screen"), (std::vector<long long>{1, 2, 3, 4}));
    EXPECT_TRUE(t.Has("none"));
    EXPECT_TRUE(t.Array("none").empty());
    // A null parses but leaves no entry, so Has is false, whereas the empty array stays as a key
    // without elements.
    EXPECT_FALSE(t.Has("gone"));
    EXPECT_EQ(t.Num("missing", 7), 7);
    EXPECT_EQ(t.Text("id"), "") << "a number is no text";
}

TEST(TraceLineParsing, UndoesTheEscapesOfTexts) {
    TraceLine t;
    ASSERT_TRUE(ParseTraceLine(
        R"({"event":"messagebox","text":"a\"b\\c\nd\re\tf\u0001g\u0151h","plain":"Előző"})", t));
    // The g after \x01 matters to the compiler too: a hex escape takes every hex digit that
    // follows it, and g is the first character that is none.
    EXPECT_EQ(t.Text("text"), "a\"b\\c\nd\re\tf\x01gőh");
    EXPECT_EQ(t.Text("plain"), "Előző");
}

// The field what becomes the test's name, so it must be unique and hold letters and digits only.
struct BrokenLine {
    const char* what;
    const char* line;
};

class TraceLineRejects : public ::testing::TestWithParam<BrokenLine> {};

TEST_P(TraceLineRejects, ALineThatIsNoFlatObject) {
    TraceLine t;
    EXPECT_FALSE(ParseTraceLine(GetParam().line, t)) << GetParam().line;
}

// OutsideTheCodePage is well-formed JSON with four hex digits in its escape, yet the whole line
// must be refused and not come out with a replacement character.
INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLineRejects,
    ::testing::Values(BrokenLine{"Empty", ""}, BrokenLine{"NoObject", "event create"},
                      BrokenLine{"CutShort", R"({"event":"create","id":)"},
                      BrokenLine{"UnclosedText", R"({"event":"crea)"},
                      BrokenLine{"UnclosedArray", R"({"event":"move","screen":[1,2)"},
                      BrokenLine{"TextInArray", R"({"event":"move","screen":[1,"a"]})"},
                      BrokenLine{"ShortEscape", R"({"event":"x","text":"\u01"})"},
                      BrokenLine{"NotHex", R"({"event":"x","text":"\u00zz"})"},
                      BrokenLine{"OutsideTheCodePage", R"({"event":"x","text":"\u4e2d"})"},
                      BrokenLine{"BareWord", R"({"event":"x","on":yes})"}),
    [](const ::testing::TestParamInfo<BrokenLine>& row) { return std::string(row.param.what); });

TEST(TraceFile, KeepsTheLinesThatParseAndFindsEvents) {
    std::string dir = testsupport::NewDirectory("trace");
    ASSERT_FALSE(dir.empty());
    {
        std::FILE* f = std::fopen((dir + "/trace.jsonl").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Four lines, the second of them no JSON: three must be left, in their order.
        std::fputs("{\"event\":\"start\"}\nnot a line\n{\"event\":\"paint\",\"id\":5}\n"
                   "{\"event\":\"paint\",\"id\":6}\n",
                   f);
        std::fclose(f);
    }
    std::vector<TraceLine> trace = testsupport::ReadTrace(dir + "/trace.jsonl");
    ASSERT_EQ(trace.size(), 3u);
    std::vector<TraceLine> paints = testsupport::Events(trace, "paint");
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_EQ(paints[0].Num("id"), 5);
    EXPECT_EQ(paints[1].Num("id"), 6);
    EXPECT_EQ(paints[1].raw, "{\"event\":\"paint\",\"id\":6}");
}

TEST(Screenshot, GivesPixelsAsRgbAndAsColorRef) {
    std::string dir = testsupport::NewDirectory("shot");
    // Six different bytes, so that a swapped channel or pixel shows in the values below.
    const std::uint8_t rgb[] = {0x11, 0x22, 0x33, 0xA0, 0xB0, 0xC0};
    ASSERT_TRUE(w16::WritePng(dir + "/two.png", 2, 1, rgb, sizeof rgb));
    testsupport::Shot shot;
    ASSERT_TRUE(shot.Read(dir + "/two.png"));
    EXPECT_EQ(shot.width, 2);
    EXPECT_EQ(shot.height, 1);
    EXPECT_EQ(shot.Pixel(0, 0), 0x112233u);
    EXPECT_EQ(shot.Pixel(1, 0), 0xA0B0C0u);
    EXPECT_EQ(shot.ColorRef(0, 0), 0x332211ul);
    EXPECT_EQ(shot.ColorRef(1, 0), 0xC0B0A0ul);
    // Reads into a Shot that already holds a picture: the failed read must clear it and not leave
    // the earlier size and pixels.
    EXPECT_FALSE(shot.Read(dir + "/none.png"));
    EXPECT_EQ(shot.width, 0);
    EXPECT_TRUE(shot.rgb.empty());
}

// A shell stands in for the program: what it sees of its environment and
// current directory, and the code it ends with.
TEST(ProgramRun, GivesTheChildItsSettingsScriptAndDirectory) {
    // Set in the parent on purpose: the runner drops inherited W16_ variables by itself, while the
    // second one has no such prefix and goes only because options.env gives it an empty value.
    setenv("W16_FAIL", "GlobalAlloc:1", 1);
    setenv("MIRVALEN_RUNNER_DROPPED", "inherited", 1);
    std::string work = testsupport::NewDirectory("work");
    std::string probe = testsupport::NewDirectory("probe") + "/probe.sh";
    {
        std::FILE* f = std::fopen(probe.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // ${NAME-unset} prints unset only for a variable that does not exist, so a removed
        // variable differs from an empty one.
        std::fputs("#!/bin/sh\n"
                   "echo \"backend=$W16_BACKEND fail=${W16_FAIL-unset}\" >&2\n"
                   "echo \"extra=$EXTRA dropped=${MIRVALEN_RUNNER_DROPPED-unset}\" >&2\n"
                   "echo \"cwd=$(pwd)\" >&2\n"
                   "cat \"$W16_SCRIPT\" >&2\n"
                   "echo '{\"event\":\"exit\",\"code\":9}' > \"$W16_TRACE\"\n"
                   "exit 9\n",
                   f);
        // Closed before the run, since Linux refuses to execute a file that is still open for
        // writing.
        std::fclose(f);
    }
    ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
    testsupport::RunOptions options;
    options.program = probe;
    options.script = {"idle", "shot {dir}/a.png"};
    options.env = {{"EXTRA", "given"}, {"MIRVALEN_RUNNER_DROPPED", ""}};
    options.workDir = work;
    testsupport::RunResult run = testsupport::Run(options);
    // Cleared before the checks, so that an ASSERT that returns early cannot leave them set for
    // later tests.
    unsetenv("W16_FAIL");
    unsetenv("MIRVALEN_RUNNER_DROPPED");

    EXPECT_EQ(run.exitCode, 9);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.workDir, work);
    EXPECT_NE(run.errors.find("backend=headless fail=unset\n"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("extra=given dropped=unset\n"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("cwd=" + work + "\n"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("idle\nshot " + run.dir + "/a.png\n"), std::string::npos)
        << run.errors;
    ASSERT_EQ(run.Events("exit").size(), 1u);
    EXPECT_EQ(run.Events("exit")[0].Num("code"), 9);
}

TEST(ProgramRun, KillsARunAtItsDeadline) {
    std::string probe = testsupport::NewDirectory("probe") + "/sleeper.sh";
    {
        std::FILE* f = std::fopen(probe.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Sleeps far longer than the one second allowed, so only the runner's kill can end it in
        // time.
        std::fputs("#!/bin/sh\nsleep 30\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
    testsupport::RunOptions options;
    options.program = probe;
    options.timeoutSeconds = 1;
    testsupport::RunResult run = testsupport::Run(options);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
}

} // namespace
