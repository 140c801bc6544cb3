// Running copies of the example program that meet in a folder someone else
// prepared: a folder of another user or one open to all is refused, a link
// planted at a copy's file name is replaced and never written through, and
// a copy's file with fields that cannot be read is read line by line
// without harm; copies started at the same moment all start. Each run has a
// base folder of its own (XDG_RUNTIME_DIR).
#include "program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using w16test::RunResult;
using w16test::Started;

const std::string kDesktop = "copies";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A base folder for the runs, and the desktop's folder below it.
struct Base {
    std::string base = testsupport::NewDirectory("copies");
    std::string users = base + "/w16-desktops-" + std::to_string(::geteuid());
    std::string desktop = users + "/" + kDesktop;

    w16test::Settings Settings() const {
        return {{"W16_DESKTOP", kDesktop}, {"XDG_RUNTIME_DIR", base}};
    }
};

Started StartFirstCopy(const Base& b) {
    Started first =
        w16test::StartProgram(EXAMPLE_PROGRAM, {testsupport::kUntilReleased}, b.Settings());
    EXPECT_TRUE(testsupport::WaitForTrace(first, "\"register\"", 20));
    return first;
}

// The first copy's file: the one file named by a process id, once it holds
// its class; "" when none does within the deadline.
std::string CopyFile(const Base& b) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ignored;
        for (const fs::directory_entry& e : fs::directory_iterator(b.desktop, ignored)) {
            std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") == std::string::npos &&
                ReadAll(e.path().string()).find("\nclass ") != std::string::npos)
                return e.path().string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
}

// ------------------------------------------------------------ the folder

struct PlantedFolder {
    const char* label;
    bool otherOwner;   // chown to another user (needs root)
    bool atUsersLevel; // w16-desktops-UID itself, else the desktop's folder
    mode_t mode;       // 0: a symbolic link to a private folder instead
    const char* says;
};
void PrintTo(const PlantedFolder& c, std::ostream* os) {
    *os << c.label;
}

class RefusedFolder : public ::testing::TestWithParam<PlantedFolder> {};

// Made first by someone else, the folder is not used: both copies run as
// if alone, each registering its own class, and say why on standard error.
TEST_P(RefusedFolder, LeavesEachCopyToRunAlone) {
    const PlantedFolder& c = GetParam();
    if (c.otherOwner && ::geteuid() != 0) {
        GTEST_SKIP() << "making a folder of another user needs root";
    }
    Base b;
    std::string planted = c.atUsersLevel ? b.users : b.desktop;
    if (!c.atUsersLevel) {
        ASSERT_EQ(::mkdir(b.users.c_str(), 0700), 0);
    }
    if (c.mode == 0) {
        std::string elsewhere = b.base + "/elsewhere";
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), planted.c_str()), 0);
    } else {
        ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(planted.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0);
        }
    }

    Started first = StartFirstCopy(b);
    RunResult second = w16test::RunProgram(EXAMPLE_PROGRAM, {}, b.Settings());
    testsupport::Release(first);
    RunResult firstRun = w16test::Finish(first);
    for (const RunResult* run : {&firstRun, &second}) {
        auto start = run->Events("start");
        ASSERT_EQ(start.size(), 1u) << run->errors;
        EXPECT_EQ(start[0].Num("previousInstance"), 0);
        EXPECT_EQ(run->Events("register").size(), 1u);
        EXPECT_EQ(w16test::Events(*run, "create", "class", "W16Example").size(), 1u);
        EXPECT_NE(run->errors.find("w16: the folder of running copies " + planted + " " + c.says),
                  std::string::npos)
            << run->errors;
        EXPECT_NE(run->errors.find("runs as if no other copy were running"), std::string::npos);
    }
    std::error_code ignored;
    EXPECT_TRUE(fs::is_empty(c.mode == 0 ? b.base + "/elsewhere" : planted, ignored))
        << "nothing is written into a refused folder";
}

INSTANTIATE_TEST_SUITE_P(
    Copies, RefusedFolder,
    ::testing::Values(PlantedFolder{"users_folder_of_another_owner", true, true, 0700,
                                    "belongs to another user (uid 4242)"},
                      PlantedFolder{"desktop_folder_of_another_owner", true, false, 0700,
                                    "belongs to another user (uid 4242)"},
                      PlantedFolder{"users_folder_open_to_all", false, true, 0777,
                                    "may be entered by other users (mode 0777)"},
                      PlantedFolder{"desktop_folder_readable_by_the_group", false, false, 0750,
                                    "may be entered by other users (mode 0750)"},
                      PlantedFolder{"desktop_folder_is_a_link", false, false, 0,
                                    "is not a folder (a link or a file)"}),
    [](const auto& row) { return std::string(row.param.label); });

// ------------------------------------------------------------ the files

// Links planted at both names a copy writes (its file and the temporary
// one beside it) are replaced, never followed: their targets stay as they
// were, and the copy still meets a second one.
TEST(CopyFiles, ALinkAtACopysFileNameIsReplacedNotWrittenThrough) {
    Base b;
    fs::create_directories(b.desktop);
    fs::permissions(b.users, fs::perms::owner_all);
    fs::permissions(b.desktop, fs::perms::owner_all);
    std::string victim = b.base + "/victim", victimNew = b.base + "/victim.new";
    std::ofstream(victim) << "keep me\n";
    std::ofstream(victimNew) << "keep me too\n";
    // The copy's process id is the shell's, which execs the program.
    std::string wrapper = b.base + "/plant.sh";
    std::ofstream(wrapper) << "#!/bin/sh\n"
                           << "ln -s '" << victim << "' '" << b.desktop << "'/$$\n"
                           << "ln -s '" << victimNew << "' '" << b.desktop << "'/$$.new\n"
                           << "exec '" << EXAMPLE_PROGRAM << "'\n";
    fs::permissions(wrapper, fs::perms::owner_all);

    Started first = w16test::StartProgram(wrapper, {testsupport::kUntilReleased}, b.Settings());
    ASSERT_TRUE(testsupport::WaitForTrace(first, "\"register\"", 20));
    std::string file = CopyFile(b);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_NE(ReadAll(file).find("class "), std::string::npos);
    RunResult second = w16test::RunProgram(EXAMPLE_PROGRAM, {}, b.Settings());
    testsupport::Release(first);
    RunResult firstRun = w16test::Finish(first);

    EXPECT_EQ(ReadAll(victim), "keep me\n");
    EXPECT_EQ(ReadAll(victimNew), "keep me too\n");
    ASSERT_EQ(second.Events("start").size(), 1u) << second.errors;
    EXPECT_EQ(second.Events("start")[0].Num("previousInstance"), 1);
    EXPECT_TRUE(second.Events("register").empty());
    EXPECT_EQ(w16test::Events(second, "create", "class", "W16Example").size(), 1u);
    EXPECT_EQ(firstRun.exitCode, 3) << firstRun.errors;
}

// The first copy's file rewritten with lines no copy writes: fields that are
// no numbers or no hex, numbers out of range, a procedure given as an
// address (the offset 0x41414141 from DefWindowProc that files once held)
// or naming a function that is no window procedure. Each such line is
// skipped; the good class line after them still gives the second copy its
// class, and the file's number its previous instance.
TEST(CopyFiles, LinesThatCannotBeReadAreSkippedAndAddressesNeverCalled) {
    Base b;
    Started first = StartFirstCopy(b);
    std::string file = CopyFile(b);
    ASSERT_FALSE(file.empty());
    std::string text = ReadAll(file);
    std::size_t good = text.find("class ");
    ASSERT_NE(good, std::string::npos) << text;
    std::string goodLine = text.substr(good);
    std::string header = text.substr(0, good);
    const std::string hex = "5731364578616d706c65"; // W16Example
    const std::vector<std::string> hostile = {
        "number 12abc",
        "number 99999999999999999999",
        "number -3",
        "class zz 3 - 0 0 0 - 0 0",
        "class " + hex + " 3 1094795585 0 0 0 - 0 0",
        "class " + hex + " 3 _Z4mainiPPc 0 0 0 - 0 0",
        "class " + hex + " 3 system 0 0 0 - 0 0",
        "class " + hex + " 99999999 - 0 0 0 - 0 0",
        "class " + hex + " 3 - 70000 0 0 - 0 0",
        "class " + hex + " 3 - 0 0 0 - 0",
        "class " + hex + " 3 - 0 0 0 4 0 0",
        "class 00 3 - 0 0 0 - 0 0",
        "class",
        std::string(200, 'x'),
    };
    std::string rewritten = header;
    for (const std::string& line : hostile)
        rewritten += line + "\n";
    rewritten += goodLine;
    {
        std::ofstream out(file + ".tmp", std::ios::binary);
        out << rewritten;
    }
    fs::rename(file + ".tmp", file);

    RunResult second = w16test::RunProgram(EXAMPLE_PROGRAM, {}, b.Settings());
    testsupport::Release(first);
    w16test::Finish(first);
    EXPECT_EQ(second.exitCode, 3) << second.errors;
    ASSERT_EQ(second.Events("start").size(), 1u) << second.errors;
    EXPECT_EQ(second.Events("start")[0].Num("previousInstance"), 1);
    EXPECT_TRUE(second.Events("register").empty());
    EXPECT_EQ(w16test::Events(second, "create", "class", "W16Example").size(), 1u);
    EXPECT_TRUE(second.Events("messagebox").empty());
}

// Without its good class line the first copy gives the second no class:
// the second is not told of a previous instance, registers its own class
// and opens its window; it never calls what the file named.
TEST(CopyFiles, ACopyThatGivesNoClassIsNoPreviousInstance) {
    Base b;
    Started first = StartFirstCopy(b);
    std::string file = CopyFile(b);
    ASSERT_FALSE(file.empty());
    std::string text = ReadAll(file);
    std::size_t good = text.find("class ");
    ASSERT_NE(good, std::string::npos);
    {
        std::ofstream out(file + ".tmp", std::ios::binary);
        out << text.substr(0, good) << "class 5731364578616d706c65 3 1094795585 0 0 0 - 0 0\n";
    }
    fs::rename(file + ".tmp", file);
    RunResult second = w16test::RunProgram(EXAMPLE_PROGRAM, {}, b.Settings());
    testsupport::Release(first);
    w16test::Finish(first);
    EXPECT_EQ(second.exitCode, 3) << "ended by a signal or a box: " << second.errors;
    ASSERT_EQ(second.Events("start").size(), 1u) << second.errors;
    EXPECT_EQ(second.Events("start")[0].Num("previousInstance"), 0);
    EXPECT_EQ(second.Events("register").size(), 1u);
    EXPECT_EQ(w16test::Events(second, "create", "class", "W16Example").size(), 1u);
    EXPECT_TRUE(second.Events("messagebox").empty());
}

// ------------------------------------------------------------ at once

// Copies started at the same moment: whichever of them sees another, each
// has its class (its own or one taken over) and opens its window. A failed
// copy shows a box ("A főablakot nem tudtam létrehozni") or makes no window.
int FailedCopies(const Base& b, int together, int rounds) {
    int failed = 0, met = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Started> copies;
        for (int i = 0; i < together; ++i)
            copies.push_back(w16test::StartProgram(EXAMPLE_PROGRAM, {"idle"}, b.Settings()));
        for (Started& copy : copies) {
            RunResult run = w16test::Finish(copy, 60);
            bool ok = run.exitCode == 3 && run.Events("messagebox").empty() &&
                      w16test::Events(run, "create", "class", "W16Example").size() == 1;
            if (!run.Events("start").empty() && run.Events("start")[0].Num("previousInstance") == 1)
                ++met;
            if (!ok) {
                ++failed;
                ADD_FAILURE() << "a copy of round " << round << " failed: " << run.errors
                              << run.TraceText();
            }
        }
    }
    std::printf("%d rounds of %d copies at once: %d met a previous instance, %d failed\n", rounds,
                together, met, failed);
    return failed;
}

TEST(CopiesAtOnce, PairsStartedTogetherBothOpenTheirWindows) {
    Base b;
    EXPECT_EQ(FailedCopies(b, 2, 25), 0);
}

TEST(CopiesAtOnce, ThirtyStartedTogetherAllOpenTheirWindows) {
    Base b;
    EXPECT_EQ(FailedCopies(b, 30, 3), 0);
}

// A copy that has taken its class over shares it in turn: a third copy
// started after the first has ended still finds it as a previous instance.
TEST(CopiesAtOnce, ATakenOverClassIsSharedOn) {
    Base b;
    Started first = StartFirstCopy(b);
    ASSERT_FALSE(CopyFile(b).empty());
    Started second =
        w16test::StartProgram(EXAMPLE_PROGRAM, {testsupport::kUntilReleased}, b.Settings());
    ASSERT_TRUE(testsupport::WaitForTrace(second, "\"create\"", 20));
    testsupport::Release(first);
    RunResult firstRun = w16test::Finish(first);
    RunResult third = w16test::RunProgram(EXAMPLE_PROGRAM, {}, b.Settings());
    testsupport::Release(second);
    RunResult secondRun = w16test::Finish(second);
    ASSERT_EQ(secondRun.Events("start").size(), 1u) << secondRun.errors;
    EXPECT_EQ(secondRun.Events("start")[0].Num("previousInstance"), 1);
    ASSERT_EQ(third.Events("start").size(), 1u) << third.errors;
    EXPECT_EQ(third.Events("start")[0].Num("previous"),
              secondRun.Events("start")[0].Num("instance"));
    EXPECT_TRUE(third.Events("register").empty());
    EXPECT_EQ(w16test::Events(third, "create", "class", "W16Example").size(), 1u);
}

} // namespace
