// Files by handle: reading, seeking, what _lopen refuses, and the check of
// the destination range of _lread.
#include "internal/program_files.h"
#include "support/scratch.h"
#include "w16/cp1250.h"
#include "w16/testing.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Byte i of the file holds the low eight bits of i * 7, so a value read back tells its offset
// within a run of 256. The stream closes as the function returns, so the file is complete before a
// test opens it.
std::string MakeFile(const std::string& name, std::size_t size) {
    std::string path = testsupport::ScratchPath(name);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i)
        out.put(char(i * 7));
    return path;
}

TEST(Files, ReadSeekAndClose) {
    std::string path = MakeFile("w16_files_read.bin", 1000);
    HFILE f = _lopen(path.c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_llseek(f, 0, FILE_END), 1000);
    EXPECT_EQ(_llseek(f, 10, FILE_BEGIN), 10);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 2000);
    FARPTR p = GlobalLock(h);
    EXPECT_EQ(_lread(f, p, 2000), 990u); // short at the end of the file
    // Byte 10 of the file is 10 * 7 = 70: the read began where the last seek left the position,
    // and took the remaining 1000 - 10 = 990 bytes.
    EXPECT_EQ(FarBytes(p, 1)[0], BYTE(70));
    EXPECT_EQ(_lread(f, p, 10), 0u);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(_lclose(f), HFILE_ERROR);
    // _lread returns an unsigned count, so the error value has to be cast before the two compare
    // equal.
    EXPECT_EQ(_lread(f, p, 1), UINT(HFILE_ERROR));
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(Files, OnlyRegularFilesOpenForReading) {
    EXPECT_EQ(_lopen("/nonexistent/x.pcx", OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen(std::filesystem::temp_directory_path().c_str(), OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen("/dev/zero", OF_READ), HFILE_ERROR);
    // A regular file that exists, so only the mode can be the reason for the refusal below.
    std::string path = MakeFile("w16_files_mode.bin", 4);
    EXPECT_EQ(_lopen(path.c_str(), 2), HFILE_ERROR); // read-write is not offered
}

TEST(Files, NamesArriveInCp1250) {
    std::string path = MakeFile("w16_árvíztűrő.bin", 3);
    std::string name;
    // The file was created under the UTF-8 bytes of its name, while _lopen is given the CP1250
    // ones; it opens only if they are turned back into UTF-8.
    ASSERT_TRUE(w16::cp1250::FromUtf8(path, name));
    HFILE f = _lopen(name.c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    _lclose(f);
}

TEST(FilesDeathTest, ReadCrossingALimitEndsTheProgram) {
    std::string path = MakeFile("w16_files_cross.bin", 200);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 65536 + 200);
    FARPTR p = GlobalLock(h);
    HFILE f = _lopen(path.c_str(), OF_READ);
    // Offset 65500 leaves 36 bytes in the first 64 KB piece, so 100 bytes cross its limit although
    // block and file are both large enough. The exit happens in a child process, so the handle and
    // the block are still this process's to release.
    EXPECT_EXIT(_lread(f, FARPTR{65500, p.sel}, 100), ::testing::ExitedWithCode(70),
                "_lread into memory of 100 bytes");
    _lclose(f);
    GlobalUnlock(h);
    GlobalFree(h);
}

// The data folder of an installed program: a relative name the current
// directory lacks is found there; the current directory's own file and an
// absolute name are never taken from it; a file found nowhere is named on
// standard error with each path tried.
TEST(Files, RelativeNamesFallBackToTheDataFolder) {
    namespace fs = std::filesystem;
    fs::path root = testsupport::NewDirectory("files-data");
    fs::create_directories(root / "here");
    fs::create_directories(root / "data/sub");
    // The contents differ in length (4, 6 and 5 bytes), so the length alone shows which copy of
    // both.bin was opened.
    std::ofstream(root / "data/only-data.bin") << "data";
    std::ofstream(root / "data/sub/nested.bin") << "nested";
    std::ofstream(root / "data/both.bin") << "data";
    std::ofstream(root / "here/both.bin") << "here!";
    fs::path before = fs::current_path();
    fs::current_path(root / "here");
    w16::files::SearchDataFolder((root / "data").string());

    // Gives the file's length, or -1 if it does not open. The literal is a long because both
    // returns must deduce the same type.
    auto length = [](const std::string& name) {
        HFILE f = _lopen(name.c_str(), OF_READ);
        if (f == HFILE_ERROR)
            return -1L;
        long n = _llseek(f, 0, FILE_END);
        _lclose(f);
        return n;
    };
    EXPECT_EQ(length("only-data.bin"), 4);
    EXPECT_EQ(length("sub/nested.bin"), 6);
    EXPECT_EQ(length("both.bin"), 5) << "the current directory's file comes first";
    ::testing::internal::CaptureStderr();
    // The data folder does hold an only-data.bin, so a fallback by the last part of the name would
    // give 4 here.
    EXPECT_EQ(length((root / "elsewhere/only-data.bin").string()), -1)
        << "an absolute name is not looked for in the data folder";
    EXPECT_EQ(length("missing.bin"), -1);
    std::string errors = ::testing::internal::GetCapturedStderr();

    w16::files::SearchDataFolder("");
    // The current directory belongs to the whole process: it is put back for later tests, and
    // before the folder it points into is removed.
    fs::current_path(before);
    fs::remove_all(root);
    std::string program = w16::files::ProgramName();
    // The whole text is compared: one path tried for the absolute name, two for the relative one,
    // current directory first.
    EXPECT_EQ(errors, program + ": cannot open " + (root / "elsewhere/only-data.bin").string() +
                          ": tried " + (root / "elsewhere/only-data.bin").string() +
                          " (No such file or directory)\n" + program +
                          ": cannot open missing.bin: tried " +
                          (root / "here/missing.bin").string() + " (No such file or directory), " +
                          (root / "data/missing.bin").string() + " (No such file or directory)\n");
}

} // namespace
