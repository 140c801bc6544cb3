// The open-file dialog's decisions without its window: filters, patterns,
// the listing of a folder, typed names and the answer in OPENFILENAME.
#include "commdlg/open_file_state.h"
#include "support/scratch.h"
#include "w16/cp1250.h"
#include "w16/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using w16::commdlg::OpenFileState;
using Outcome = OpenFileState::Outcome;

// The program's filter text with every '|' made a NUL.
const char kFilter[] = "Windows Bitmap  (*.bmp)\0*.bmp\0PC Paitbrush  (*.pcx)\0*.pcx\0";

// The literal ends in one written NUL and the compiler adds another, so an empty text follows
// "*.pcx" and stops the reader after two pairs.
TEST(OpenFileFilters, ReadsEveryPairUpToTheEmptyText) {
    auto f = w16::commdlg::ReadFilters(kFilter);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].description, "Windows Bitmap  (*.bmp)");
    EXPECT_EQ(f[0].patterns, "*.bmp");
    EXPECT_EQ(f[1].description, "PC Paitbrush  (*.pcx)");
    EXPECT_EQ(f[1].patterns, "*.pcx");
    // A description without its pattern ends the list.
    EXPECT_EQ(w16::commdlg::ReadFilters("All\0*.*\0Broken\0\0").size(), 1u);
    EXPECT_TRUE(w16::commdlg::ReadFilters(nullptr).empty());
}

// Both texts are UTF-8 here; the test converts them before matching, so a row may only use
// characters that CP1250 has.
struct MatchCase {
    const char* name; // UTF-8
    const char* patterns;
    bool matches;
};

// GoogleTest finds this by argument lookup and prints "name ~ patterns" for a failing row instead
// of its raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name << " ~ " << c.patterns;
}

// A pattern must use up the whole name: "x.pcxx" fails "*.pcx", and "pcx" fails for want of the
// dot. "*.*" is the exception, as it also takes "noext". For "*abd" on "abcabd" the star first
// tries "ab", fails at "c" and has to try again further on. Semicolons part the patterns, blanks
// around them do not count, and an empty pattern text matches nothing.
const MatchCase kMatches[] = {
    {"REPULO.PCX", "*.pcx", true},
    {"repulo.pcx", "*.PCX", true},
    {"alma.pcx", "*.bmp", false},
    {"a.b.pcx", "*.pcx", true},
    {"pcx", "*.pcx", false},
    {"x.pcxx", "*.pcx", false},
    {"noext", "*.*", true},
    {"kép.bmp", "K?P.BMP", true},
    {"ÁRVÍZTŰRŐ.PCX", "árvíztűrő.pcx", true},
    {"Őz.bmp", "őz.*", true},
    {"Ľ.bmp", "ľ.bmp", true},
    {"x.bmp", "*.dib;*.bmp", true},
    {"x.bmp", "*.dib; *.bmp ", true},
    {"abcabd", "*abd", true},
    {"abc", "a*c*", true},
    {"abc", "", false},
};

class PatternMatch : public ::testing::TestWithParam<MatchCase> {};

// The matcher works on code page bytes. In CP1250 "é" is one byte, so a single "?" covers it; in
// UTF-8 it would be two and the "K?P.BMP" row would fail.
TEST_P(PatternMatch, IgnoresCaseOfEveryLetterOfTheCodePage) {
    std::string name, patterns;
    ASSERT_TRUE(w16::cp1250::FromUtf8(GetParam().name, name));
    ASSERT_TRUE(w16::cp1250::FromUtf8(GetParam().patterns, patterns));
    EXPECT_EQ(w16::commdlg::MatchesPatterns(name, patterns), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(OpenFile, PatternMatch, ::testing::ValuesIn(kMatches));

// A folder of pictures and some files that must not be listed.
class OpenFileFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::NewDirectory("open-file");
        ASSERT_FALSE(root_.empty());
        // The names mix cases and hold one dot file, one name of another type and one name that
        // CP1250 cannot write; the last also exists as a folder below.
        for (const char* f : {"Repulo.PCX", "alma.pcx", "kep.bmp", "KEP2.BMP", "notes.txt",
                              ".hidden.pcx", "\xE6\x97\xA5\xE6\x9C\xAC.pcx", "Árvíz.pcx"})
            Touch(root_ + "/" + f);
        ::mkdir((root_ + "/sub").c_str(), 0755);
        ::mkdir((root_ + "/Ősz").c_str(), 0755);
        ::mkdir((root_ + "/\xE6\x97\xA5").c_str(), 0755);
        // Has to follow the mkdir of "sub", since an ofstream creates no folders.
        Touch(root_ + "/sub/inner.bmp");
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // The temporary stream closes at the end of the statement, so the file is on disk when this
    // returns.
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }

    // Brings listings back to UTF-8 so that they compare with the plain literals of the tests.
    static std::vector<std::string> Utf8(const std::vector<std::string>& cp1250) {
        std::vector<std::string> out;
        for (const auto& s : cp1250)
            out.push_back(w16::cp1250::ToUtf8(s));
        return out;
    }

    // The record points into the fixture's own members, so it must not outlive the fixture, and
    // all records of one test share file_ and title_. filterIndex counts from 1, with 0 for no
    // choice.
    OPENFILENAME Record(DWORD filterIndex) {
        OPENFILENAME ofn{};
        ofn.lStructSize = OPENFILENAME_SIZE;
        ofn.lpstrFilter = kFilter;
        ofn.nFilterIndex = filterIndex;
        ofn.lpstrFile = file_;
        ofn.nMaxFile = sizeof file_;
        ofn.lpstrFileTitle = title_;
        ofn.nMaxFileTitle = sizeof title_;
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        // The record's texts are CP1250. Each call assigns dir_ anew, and the pointer taken next
        // is good only until dir_ changes again.
        w16::cp1250::FromUtf8(root_, dir_);
        ofn.lpstrInitialDir = dir_.c_str();
        return ofn;
    }

    std::string root_;
    std::string dir_;
    char file_[256] = "";
    char title_[256] = "";
};

TEST_F(OpenFileFolder, ListsMatchingFilesAndFoldersThatTheCodePageCanName) {
    auto l = w16::commdlg::ListFolder(root_, "*.pcx");
    // The order ignores case: by plain bytes "Repulo" (0x52) would come before "alma" (0x61). "Á"
    // is 0xC1 in CP1250 and so sorts last.
    EXPECT_EQ(Utf8(l.files), (std::vector<std::string>{"alma.pcx", "Repulo.PCX", "Árvíz.pcx"}));
    // Folders are listed whatever the pattern is, with ".." first.
    EXPECT_EQ(Utf8(l.directories), (std::vector<std::string>{"..", "sub", "Ősz"}));
    l = w16::commdlg::ListFolder(root_, "*.bmp");
    EXPECT_EQ(Utf8(l.files), (std::vector<std::string>{"kep.bmp", "KEP2.BMP"}));
}

TEST_F(OpenFileFolder, StartsWithTheFirstFilterWhenTheIndexIsZero) {
    OpenFileState s(Record(0));
    EXPECT_EQ(s.FilterIndex(), 0);
    EXPECT_EQ(Utf8(s.Entries().files), (std::vector<std::string>{"kep.bmp", "KEP2.BMP"}));
    // The record counts filters from 1 and FilterIndex() from 0, so 2 becomes 1. An index past the
    // two filters, such as 9, falls back to the first, as 0 does.
    OpenFileState second(Record(2));
    EXPECT_EQ(second.FilterIndex(), 1);
    OpenFileState beyond(Record(9));
    EXPECT_EQ(beyond.FilterIndex(), 0);
}

TEST_F(OpenFileFolder, AChosenFileFillsPathTitleOffsetsAndFilterIndex) {
    OPENFILENAME ofn = Record(0);
    OpenFileState s(ofn);
    // A PCX file typed while the bitmap filter is in use.
    ASSERT_EQ(s.Submit("alma.pcx"), Outcome::Chosen);
    ASSERT_TRUE(s.WriteAnswer(ofn));
    std::string path = root_ + "/alma.pcx";
    EXPECT_EQ(std::string(file_), path);
    EXPECT_STREQ(title_, "alma.pcx");
    // "alma.pcx" has 8 characters, so the name starts 8 before the end of the path and the
    // extension, without its dot, 3 before.
    EXPECT_EQ(ofn.nFileOffset, path.size() - 8);
    EXPECT_EQ(ofn.nFileExtension, path.size() - 3);
    // A typed name need not match the filter in use, and choosing it leaves that filter selected:
    // 0 inside, 1 in the record.
    EXPECT_EQ(ofn.nFilterIndex, 1u);

    s.SelectFilter(1);
    // Blanks around a typed name are dropped before the file is looked up.
    ASSERT_EQ(s.Submit(CP1250("  Árvíz.pcx ")), Outcome::Chosen);
    ASSERT_TRUE(s.WriteAnswer(ofn));
    EXPECT_STREQ(title_, CP1250("Árvíz.pcx"));
    EXPECT_EQ(ofn.nFilterIndex, 2u);
}

// The steps build on each other: each Submit or EnterFolder starts from the folder that the one
// before left.
TEST_F(OpenFileFolder, TypedNamesMoveFoldersChangePatternsOrAreMissing) {
    OpenFileState s(Record(1));
    EXPECT_EQ(s.Submit(""), Outcome::Nothing);
    EXPECT_EQ(s.Submit("nincs.pcx"), Outcome::Missing);
    EXPECT_EQ(s.Submit("sub/nincs.bmp"), Outcome::Missing);
    EXPECT_EQ(s.Submit("*.TXT"), Outcome::NewPatterns);
    EXPECT_EQ(Utf8(s.Entries().files), (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(s.Submit("sub"), Outcome::FolderChanged);
    EXPECT_EQ(s.FolderUtf8(), root_ + "/sub");
    EXPECT_EQ(Utf8(s.Entries().directories), (std::vector<std::string>{".."}));
    ASSERT_TRUE(s.EnterFolder(".."));
    EXPECT_EQ(s.FolderUtf8(), root_);
    EXPECT_FALSE(s.EnterFolder("nincs"));
    // This resolves from root_, so the failed EnterFolder before it must have left the folder
    // alone. The answer's path comes out without the "sub/.." detour.
    EXPECT_EQ(s.Submit("sub/../sub/inner.bmp"), Outcome::Chosen);
    EXPECT_EQ(w16::cp1250::ToUtf8(s.PathText()), root_ + "/sub/inner.bmp");
}

TEST_F(OpenFileFolder, AnAnswerTooLongForItsBufferIsNotWritten) {
    OPENFILENAME ofn = Record(0);
    OpenFileState s(ofn);
    ASSERT_EQ(s.Submit("KEP2.BMP"), Outcome::Chosen);
    // Five bytes take the NUL along, so title_ is a whole text that shows whether it was touched.
    std::memcpy(title_, "keep", 5);
    ofn.nMaxFileTitle = 8; // "KEP2.BMP" needs 9 with its NUL
    EXPECT_FALSE(s.WriteAnswer(ofn));
    EXPECT_STREQ(title_, "keep");
    // file_ had room enough, yet stays empty: both lengths are checked before either buffer is
    // written.
    EXPECT_STREQ(file_, "");
    ofn.nMaxFileTitle = 9;
    // The path is root_, a slash and 8 characters, so root_.size() + 9, and its NUL makes 10.
    ofn.nMaxFile = DWORD(root_.size() + 9); // one short of the path and its NUL
    EXPECT_FALSE(s.WriteAnswer(ofn));
    ofn.nMaxFile = DWORD(root_.size() + 10);
    EXPECT_TRUE(s.WriteAnswer(ofn));
    EXPECT_STREQ(title_, "KEP2.BMP");
}

} // namespace

namespace {

// The record is taken only with the size it has on the platform we stand in
// for; anything else is refused before any dialog (or test answer) is asked.
TEST(GetOpenFileName, TakesTheRecordOnlyWithItsSizeOf72) {
    char file[256] = "";
    int asked = 0;
    // The handler holds a reference to the local count, so it must be taken out again before the
    // test returns.
    w16::SetOpenFileHandler([&asked](OPENFILENAME&) -> BOOL {
        ++asked;
        return TRUE;
    });
    // 68 and 76 lie one 4-byte field either side of 72. The count of 1 below also needs
    // sizeof(OPENFILENAME) on the host to differ from OPENFILENAME_SIZE; were they equal, the
    // handler would be asked twice.
    for (DWORD size :
         {DWORD(0), DWORD(68), DWORD(76), DWORD(sizeof(OPENFILENAME)), DWORD(OPENFILENAME_SIZE)}) {
        OPENFILENAME ofn{};
        ofn.lStructSize = size;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        EXPECT_EQ(GetOpenFileName(&ofn), size == OPENFILENAME_SIZE ? TRUE : FALSE) << size;
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(GetOpenFileName(nullptr), FALSE);
    w16::SetOpenFileHandler({});
}

} // namespace
