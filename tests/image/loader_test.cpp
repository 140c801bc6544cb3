// The load driver, FileLength, ReadHuge and the file choice.
#include "image_test_support.h"

#include <cstring>

namespace imagetest {
namespace {

// Checks image loading at three depths: FileLength and ReadHuge are called directly, Load runs a
// whole load on a file written for the test, and the dialog functions are fed prepared answers. A
// choice travels from the dialog structure through StoreChosenFile into a record, and
// LoadImageFile then works from that record. Much of this runs on shared globals such as
// sourceImage, fileFilter, fileBuffer and fileTitleBuffer, so the order of setup and call matters.
// Odd values such as -7 in a field show afterwards whether the loader wrote to it.
class Loader : public ImageTest {};

TEST_F(Loader, FileLengthGivesTheLengthAndKeepsThePosition) {
    HFILE f = _lopen(WriteFile("len.bin", std::string(1000, 'x')).c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(FileLength(f), 1000);
    // Seeking by 0 from the current position moves nothing and returns the position. The later
    // check at 321 is needed too, since a FileLength that simply rewound the file would pass this
    // one.
    EXPECT_EQ(_llseek(f, 0, FILE_CURRENT), 0);
    _llseek(f, 321, FILE_BEGIN);
    EXPECT_EQ(FileLength(f), 1000);
    EXPECT_EQ(_llseek(f, 0, FILE_CURRENT), 321);
    _lclose(f);
}

// A read routine that records each call and reads through _lread.
struct ReadCall {
    DWORD sel;
    WORD off;
    UINT count;
};
// The read routines are plain functions without state of their own, so they log here. The list
// outlives a test; clear it before calling ReadHuge.
std::vector<ReadCall> readCalls;
UINT RecordingRead(HFILE file, FARPTR buffer, UINT count) {
    readCalls.push_back({buffer.sel, buffer.off, count});
    return _lread(file, buffer, count);
}

// fileBytes is what lies on disk and length is what ReadHuge is asked for; they differ to provoke
// a short read or an empty request. chunks lists the counts passed to the read routine, not the
// bytes it delivered.
struct HugeCase {
    const char* name;
    std::size_t fileBytes;
    LONG length;
    BOOL result;
    std::vector<UINT> chunks;
    friend void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }
};
class ReadHugeOf : public Loader, public ::testing::WithParamInterface<HugeCase> {};

TEST_P(ReadHugeOf, ReadsInChunksThatNeverCrossAPiece) {
    const HugeCase& c = GetParam();
    std::string bytes;
    // i * 13 alone repeats after 256 bytes, so both 64K pieces would look alike. Adding i / 65536
    // shifts the second piece by one: byte 0 is 0 but byte 65536 is 1, and data read into the
    // wrong piece shows up.
    for (std::size_t i = 0; i < c.fileBytes; ++i)
        bytes += char(i * 13 + i / 65536);
    HFILE f = _lopen(WriteFile("huge.bin", bytes).c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    // Lengths 0 and -5 still need a block to point to; -5 converted to DWORD would ask for almost
    // 4 GB.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, c.length > 0 ? DWORD(c.length) : 1);
    FARPTR p = GlobalLock(h);
    readCalls.clear();

    EXPECT_EQ(ReadHuge(RecordingRead, f, p, c.length), c.result);

    std::vector<UINT> counts;
    for (std::size_t i = 0; i < readCalls.size(); ++i) {
        counts.push_back(readCalls[i].count);
        // Chunk i must start at i * 32768, and the selector grows by 8 for each 64K. Chunk 1 goes
        // to offset 32768 under p.sel, chunk 2 (at = 65536) to offset 0 under p.sel + 8. This
        // counts on p starting at offset 0.
        DWORD at = DWORD(i) * 32768;
        EXPECT_EQ(readCalls[i].sel, DWORD(p.sel + (at >> 16) * 8));
        EXPECT_EQ(readCalls[i].off, WORD(at & 0xFFFF));
    }
    EXPECT_EQ(counts, c.chunks);
    if (c.result && c.length > 0) {
        // 65535 and 65536 lie on the two sides of the selector change. Positions past the end are
        // skipped: a length of 32768 compares bytes 0 and 32767, a length of 65636 compares all
        // four.
        for (DWORD at : {DWORD(0), DWORD(65535), DWORD(65536), DWORD(c.length - 1)}) {
            if (at < DWORD(c.length)) {
                EXPECT_EQ(GetPixelByte(p, at), BYTE(bytes[at])) << at;
            }
        }
    }
    _lclose(f);
    GlobalUnlock(h);
    GlobalFree(h);
}

// In the short-read case the second call gets 40000 - 32768 = 7232 bytes, so ReadHuge must return
// FALSE without a third call. Zero and negative lengths count as success and make no call.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReadHugeOf,
    ::testing::Values(
        HugeCase{"TwoChunksAndARest", 2 * 32768 + 100, 2 * 32768 + 100, TRUE, {32768, 32768, 100}},
        HugeCase{"OneWholeChunk", 32768, 32768, TRUE, {32768}},
        HugeCase{"Nothing", 10, 0, TRUE, {}},
        HugeCase{"NegativeLengthReadsNothing", 10, -5, TRUE, {}},
        HugeCase{"StopsAtTheFirstShortRead", 40000, 100000, FALSE, {32768, 32768}}),
    NameOf());

UINT FailingRead(HFILE, FARPTR, UINT count) {
    readCalls.push_back({0, 0, count});
    // HFILE_ERROR is -1, which turns into the largest UINT. A check that looked just for fewer
    // bytes than asked would take it for a full read.
    return UINT(HFILE_ERROR);
}

TEST_F(Loader, ReadHugeFailsOnAnErrorResultOfTheReadRoutine) {
    FARPTR p = AllocLocked(GMEM_FIXED, 100);
    readCalls.clear();
    // FailingRead uses neither the handle nor the buffer, so 5 need not be an open file. One
    // recorded call shows that ReadHuge gives up without a retry.
    EXPECT_FALSE(ReadHuge(FailingRead, 5, p, 100));
    EXPECT_EQ(readCalls.size(), 1u);
    FreeLocked(p);
}

TEST_F(Loader, MissingFileShowsOnlyTheLoadFailureAndLeavesTheRecord) {
    BoxRecorder boxes;
    EXPECT_FALSE(Load(TestPath("no-such-file.pcx"), FILE_KIND_PCX));
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    EXPECT_EQ(boxes.requests[0].caption, kCaption);
    EXPECT_EQ(boxes.requests[0].type, UINT(MB_ICONEXCLAMATION | MB_OK));
    EXPECT_EQ(boxes.requests[0].owner, kOwner);
    // The old values are still there, so the driver must open the file before it stores the size
    // or clears modified.
    EXPECT_EQ(sourceImage.fileSize, -7);
    EXPECT_EQ(sourceImage.modified, 1);
}

TEST_F(Loader, KindNeitherBmpNorPcxFailsAfterTheFileWasOpenedAndClosed) {
    std::string file = Pcx(2, 2, 3, 2, LiteralData(2, 6));
    std::string path = WriteFile("kind.pcx", file);
    for (BYTE kind : {BYTE(0), BYTE(3)}) {
        BoxRecorder boxes;
        EXPECT_FALSE(Load(path, kind));
        EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
        // Unlike with a missing file, the size is stored and modified is cleared by now, while
        // width still holds -7: the kind is turned down before any dimensions are stored.
        EXPECT_EQ(sourceImage.fileSize, LONG(file.size()));
        EXPECT_EQ(sourceImage.modified, 0);
        EXPECT_EQ(sourceImage.width, -7);
    }
    // The file was closed: all handles can still be had.
    for (int i = 0; i < 80; ++i) {
        HFILE f = _lopen(path.c_str(), OF_READ);
        ASSERT_NE(f, HFILE_ERROR) << i;
        _lclose(f);
    }
}

TEST_F(Loader, EveryLoadClosesItsFile) {
    std::string good = WriteFile("closes.pcx", Pcx(2, 2, 3, 2, LiteralData(2, 6)));
    std::string bad = WriteFile("closes-bad.pcx", Pcx(2, 2, 4, 2, LiteralData(2, 6)));
    BoxRecorder boxes;
    // A handle kept by either load would add up over the 70 rounds. A lack of handles would show
    // in the good load, since the bad one fails anyway.
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(Load(good, FILE_KIND_PCX)) << i;
        ASSERT_FALSE(Load(bad, FILE_KIND_PCX)) << i;
    }
}

TEST_F(Loader, PathFillingItsFieldWithoutANulIsNotOpened) {
    BoxRecorder boxes;
    ReleaseImages();
    // The field has no terminator, so opening it as a string would run on into whatever follows it
    // in the record. The last argument 1 makes LoadImageFile use the record's path without asking
    // the dialog.
    std::memset(sourceImage.filePath, 'a', IMAGE_PATH_CHARS);
    sourceImage.fileKind = FILE_KIND_PCX;
    sourceImage.fileSize = -7;
    EXPECT_FALSE(LoadImageFile(kOwner, sourceImage, 1));
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    EXPECT_EQ(sourceImage.fileSize, -7);
}

TEST_F(Loader, HourglassWhileLoadingAndTheArrowOnEveryWayOut) {
    std::string good = WriteFile("cursor.pcx", Pcx(2, 2, 3, 2, LiteralData(2, 6)));
    BoxRecorder boxes;
    // The result of Load is left unchecked because one path succeeds and the other fails; both
    // must give the same pair, hourglass first and arrow last.
    for (const std::string& path : {good, TestPath("missing.pcx")}) {
        w16::ClearRecordedUserCalls();
        w16::RecordUserCalls(true);
        Load(path, FILE_KIND_PCX);
        w16::RecordUserCalls(false);
        const auto& calls = w16::RecordedUserCalls();
        ASSERT_EQ(calls.size(), 2u) << path;
        EXPECT_EQ(calls[0].kind, w16::UserCall::SetCursor);
        EXPECT_TRUE(calls[0].wait);
        EXPECT_EQ(calls[1].kind, w16::UserCall::SetCursor);
        EXPECT_FALSE(calls[1].wait);
    }
}

// The open-file dialog answered by the test: the record is filled as the
// dialog fills it when `title` is chosen with filter `filterIndex`, or the
// dialog is cancelled when title is null.
class DialogAnswer {
  public:
    DialogAnswer(const char* title, DWORD filterIndex) {
        // The handler keeps the pointer, not the text, so title must outlive this object; the
        // callers pass string literals.
        w16::SetOpenFileHandler([title, filterIndex](OPENFILENAME& ofn) -> BOOL {
            if (title == nullptr)
                return FALSE;
            std::snprintf(ofn.lpstrFile, ofn.nMaxFile, "%s", title);
            std::snprintf(ofn.lpstrFileTitle, ofn.nMaxFileTitle, "%s", title);
            ofn.nFilterIndex = filterIndex;
            return TRUE;
        });
    }
    ~DialogAnswer() { w16::SetOpenFileHandler({}); }
    // The destructor clears the shared handler, so a copy going out of scope would disarm the
    // answer while the first object was still in use.
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
};

TEST_F(Loader, WithoutAFileTheCancelledChoiceReturnsAtOnceWithoutMessageOrCursor) {
    BoxRecorder boxes;
    DialogAnswer cancel(nullptr, 0);
    std::strcpy(sourceImage.fileTitle, "ures.pcx");
    std::strcpy(sourceImage.filePath, "ures.pcx");
    sourceImage.fileKind = FILE_KIND_PCX;
    sourceImage.fileSize = -7;
    w16::ClearRecordedUserCalls();
    w16::RecordUserCalls(true);
    EXPECT_FALSE(LoadImageFile(kOwner, sourceImage, 0));
    w16::RecordUserCalls(false);
    EXPECT_TRUE(boxes.texts.empty());
    // No cursor call at all means that the dialog is asked before the hourglass is set.
    EXPECT_TRUE(w16::RecordedUserCalls().empty());
    EXPECT_STREQ(sourceImage.fileTitle, "ures.pcx");
    EXPECT_STREQ(sourceImage.filePath, "ures.pcx");
    EXPECT_EQ(sourceImage.fileKind, FILE_KIND_PCX);
    EXPECT_EQ(sourceImage.fileSize, -7);
}

class FileChoice : public ImageTest {};

TEST_F(FileChoice, FilterBecomesDescriptionAndPatternPairsEndingInTwoNuls) {
    ImageRecord r{};
    std::strcpy(r.fileTitle, "halasz.pcx");
    DialogAnswer cancel(nullptr, 0);
    ChooseImageFile(kOwner, r, 0);
    std::vector<std::string> parts;
    const char* p = fileFilter;
    // Each step skips one string and its NUL; an empty string ends the list.
    while (*p != '\0') {
        parts.emplace_back(p);
        p += std::strlen(p) + 1;
    }
    EXPECT_EQ(parts, (std::vector<std::string>{"Windows Bitmap  (*.bmp)", "*.bmp",
                                               "PC Paitbrush  (*.pcx)", "*.pcx"}));
    // The four strings take 24 + 6 + 22 + 6 = 58 bytes with their NULs, so the closing NUL is at
    // index 58.
    EXPECT_EQ(p, fileFilter + 58); // the final empty string
    EXPECT_STREQ(fileBuffer, "halasz.pcx");
}

TEST_F(FileChoice, OpenFileNameIsFilledForTheDialog) {
    std::strcpy(fileFilter, "A|*.a|");
    OPENFILENAME ofn;
    // Filling the structure with 0x5A first makes a field that PrepareOpenFileName forgets differ
    // from the zeros and nulls expected below.
    std::memset(&ofn, 0x5A, sizeof ofn);
    PrepareOpenFileName(0x0099, &ofn, "kep.bmp", WORD(OFN_READONLY));
    EXPECT_EQ(ofn.lStructSize, 72u);
    EXPECT_EQ(ofn.hwndOwner, 0x0099);
    EXPECT_EQ(ofn.hInstance, 0);
    EXPECT_EQ(ofn.lpstrFilter, fileFilter);
    // Each bar becomes a NUL in place, and the string's own NUL then serves as the second one at
    // the end. The explicit length 7 is needed because a plain string comparison would stop after
    // the A.
    EXPECT_EQ(std::string(fileFilter, 7), std::string("A\0*.a\0\0", 7));
    EXPECT_EQ(ofn.lpstrCustomFilter, nullptr);
    EXPECT_EQ(ofn.nMaxCustFilter, 0u);
    EXPECT_EQ(ofn.nFilterIndex, 0u);
    EXPECT_EQ(ofn.lpstrFile, fileBuffer);
    EXPECT_STREQ(fileBuffer, "kep.bmp");
    EXPECT_EQ(ofn.nMaxFile, 256u);
    EXPECT_EQ(ofn.lpstrFileTitle, fileTitleBuffer);
    EXPECT_EQ(ofn.nMaxFileTitle, 256u);
    EXPECT_EQ(ofn.lpstrInitialDir, nullptr);
    EXPECT_EQ(ofn.lpstrTitle, nullptr);
    EXPECT_EQ(ofn.Flags, DWORD(OFN_READONLY | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));
    EXPECT_EQ(ofn.nFileOffset, 0);
    EXPECT_EQ(ofn.nFileExtension, 0);
    EXPECT_EQ(ofn.lpstrDefExt, nullptr);
    EXPECT_EQ(ofn.lCustData, 0);
    EXPECT_EQ(ofn.lpfnHook, nullptr);
    EXPECT_EQ(ofn.lpTemplateName, nullptr);
}

TEST_F(FileChoice, ACancelledChoiceKeepsTheRecord) {
    ImageRecord r{};
    std::strcpy(r.fileTitle, "a.pcx");
    std::strcpy(r.filePath, "c:\\a.pcx");
    r.fileKind = FILE_KIND_PCX;
    ImageRecord before = r;
    BoxRecorder boxes;
    DialogAnswer cancel(nullptr, 0);
    EXPECT_FALSE(ChooseImageFile(kOwner, r, 0));
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(FileChoice, APcxFileChosenWithTheBitmapFilterIsReadAsABitmapAndFails) {
    BoxRecorder boxes;
    DialogAnswer choose("ures.pcx", 1);
    EXPECT_FALSE(LoadImageFile(kOwner, sourceImage, 0));
    // The choice is stored before the load is tried, so a failed load leaves the new title and
    // kind in the record.
    EXPECT_STREQ(sourceImage.fileTitle, "ures.pcx");
    EXPECT_EQ(sourceImage.fileKind, FILE_KIND_BMP);
    EXPECT_EQ(boxes.texts, (Boxes{CP1250("Hiba a file betöltésénél!")}));
}

// What the dialog answered: title, path, filter in use, and the record after.
struct ChosenCase {
    const char* name;
    std::string title, path;
    DWORD filterIndex;
    BOOL stored;
    BYTE kind;
    friend void PrintTo(const ChosenCase& c, std::ostream* os) { *os << c.name; }
};
class StoreChosen : public FileChoice, public ::testing::WithParamInterface<ChosenCase> {};

TEST_P(StoreChosen, TakesTheNamesAndTheKindOfTheFilter) {
    const ChosenCase& c = GetParam();
    OPENFILENAME ofn;
    std::strcpy(fileFilter, "");
    PrepareOpenFileName(kOwner, &ofn, "", 0);
    // The buffers are filled after PrepareOpenFileName, which writes its own name argument into
    // fileBuffer and would overwrite the path.
    std::snprintf(fileTitleBuffer, sizeof fileTitleBuffer, "%s", c.title.c_str());
    std::snprintf(fileBuffer, sizeof fileBuffer, "%s", c.path.c_str());
    ofn.nFilterIndex = c.filterIndex;
    ImageRecord r{};
    std::strcpy(r.fileTitle, "old.pcx");
    std::strcpy(r.filePath, "old.pcx");
    // 7 stands for a kind set earlier; it must survive an unknown filter index and a refused name.
    r.fileKind = 7;
    BoxRecorder boxes;

    EXPECT_EQ(StoreChosenFile(kOwner, r, ofn), c.stored);

    EXPECT_EQ(r.fileKind, c.kind);
    if (c.stored) {
        EXPECT_EQ(r.fileTitle, c.title);
        EXPECT_EQ(r.filePath, c.path);
        EXPECT_TRUE(boxes.texts.empty());
    } else {
        EXPECT_STREQ(r.fileTitle, "old.pcx");
        EXPECT_STREQ(r.filePath, "old.pcx");
        EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
    }
}

// The limits are tested on both sides: a title of 8 + 4 = 12 characters is stored and one of 13
// refused, a path of 122 + 6 = 128 is stored and one of 129 refused. A refusal leaves the kind at
// 7 although filter 2 would give PCX, so no part of the choice is taken.
INSTANTIATE_TEST_SUITE_P(
    Answers, StoreChosen,
    ::testing::Values(
        ChosenCase{"BitmapFilterGivesBmp", "kep.bmp", "c:\\kepek\\kep.bmp", 1, TRUE, FILE_KIND_BMP},
        ChosenCase{"PcxFilterGivesPcx", "kep.pcx", "c:\\kep.pcx", 2, TRUE, FILE_KIND_PCX},
        ChosenCase{"KindFollowsTheFilterNotTheExtension", "kep.pcx", "c:\\kep.pcx", 1, TRUE,
                   FILE_KIND_BMP},
        ChosenCase{"OtherFilterKeepsTheKind", "kep.pcx", "c:\\kep.pcx", 3, TRUE, 7},
        ChosenCase{"TitleOfTwelveCharacters", "abcdefgh.pcx", "c:\\abcdefgh.pcx", 2, TRUE,
                   FILE_KIND_PCX},
        ChosenCase{"PathOf128Characters", "a.pcx", std::string(122, 'p') + "\\a.pcx", 2, TRUE,
                   FILE_KIND_PCX},
        ChosenCase{"TitleOfThirteenCharactersRefused", "abcdefghi.pcx", "c:\\abcdefghi.pcx", 2,
                   FALSE, 7},
        ChosenCase{"PathOf129CharactersRefused", "a.pcx", std::string(123, 'p') + "\\a.pcx", 2,
                   FALSE, 7}),
    NameOf());

TEST_F(FileChoice, ChoosingAPcxFileWithTheBitmapFilterFailsInTheBmpReader) {
    // The kind that the bitmap filter gives, on a PCX file.
    std::string path = WriteFile("chosen.pcx", Pcx(2, 2, 3, 2, LiteralData(2, 6)));
    OPENFILENAME ofn;
    PrepareOpenFileName(kOwner, &ofn, "", 0);
    std::snprintf(fileTitleBuffer, sizeof fileTitleBuffer, "chosen.pcx");
    std::snprintf(fileBuffer, sizeof fileBuffer, "%s", path.c_str());
    ofn.nFilterIndex = 1;
    ReleaseImages();
    ASSERT_TRUE(StoreChosenFile(kOwner, sourceImage, ofn));
    // The recorder starts after the choice is stored, so the one message it expects belongs to the
    // load.
    BoxRecorder boxes;
    EXPECT_FALSE(LoadImageFile(kOwner, sourceImage, 1));
    EXPECT_EQ(boxes.texts, Boxes{kLoadFailure});
}

} // namespace
} // namespace imagetest
