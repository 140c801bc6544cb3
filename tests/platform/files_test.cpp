// Files by handle: reading, seeking, what _lopen refuses, and the check of
// the destination range of _lread.
#include "w16/cp1250.h"
#include "w16/testing.h"
#include "w16/w16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string MakeFile(const std::string& name, std::size_t size) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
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
    EXPECT_EQ(_lread(f, p, 2000), 990u);  // short at the end of the file
    EXPECT_EQ(FarBytes(p, 1)[0], BYTE(70));
    EXPECT_EQ(_lread(f, p, 10), 0u);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(_lclose(f), HFILE_ERROR);
    EXPECT_EQ(_lread(f, p, 1), UINT(HFILE_ERROR));
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(Files, OnlyRegularFilesOpenForReading) {
    EXPECT_EQ(_lopen("/nonexistent/x.pcx", OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen(std::filesystem::temp_directory_path().c_str(), OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen("/dev/zero", OF_READ), HFILE_ERROR);
    std::string path = MakeFile("w16_files_mode.bin", 4);
    EXPECT_EQ(_lopen(path.c_str(), 2), HFILE_ERROR);  // read-write is not offered
}

TEST(Files, NamesArriveInCp1250) {
    std::string path = MakeFile("w16_árvíztűrő.bin", 3);
    std::string name;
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
    EXPECT_EXIT(_lread(f, FARPTR{65500, p.sel}, 100), ::testing::ExitedWithCode(70),
                "_lread into memory of 100 bytes");
    _lclose(f);
    GlobalUnlock(h);
    GlobalFree(h);
}

} // namespace
