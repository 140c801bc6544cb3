// The open-file choice: a BMP or PCX file picked through the platform's
// open-file dialog, its name and kind stored in the record.
#include "image/loader.h"

#include "w16/cp1250.h"

#include <cstring>

// Fills a global dialog structure, runs the dialog and copies its answer into the caller's record.
// The order is fixed: ChooseImageFile writes the filter text, PrepareOpenFileName splits it and
// points the structure at these buffers, and StoreChosenFile reads them back once the dialog
// succeeds. The buffers are shared by every call, so a new choice overwrites the last and two must
// not overlap.
char fileFilter[CHOOSE_BUFFER_CHARS];
char fileBuffer[CHOOSE_BUFFER_CHARS];
char fileTitleBuffer[CHOOSE_BUFFER_CHARS];
OPENFILENAME openFileName;

// Description and pattern pairs, each '|' standing for the NUL the dialog
// expects; filter 1 is the bitmap pair, filter 2 the PCX pair.
#define FILE_FILTER_TEXT CP1250("Windows Bitmap  (*.bmp)|*.bmp|PC Paitbrush  (*.pcx)|*.pcx|")

// Cuts what does not fit and ends dest with a NUL: with destChars 8, a source of 10 characters
// keeps 7. destChars must be at least 1, or the subtraction wraps.
static void CopyBounded(char* dest, std::size_t destChars, const char* source,
                        std::size_t sourceChars) {
    std::size_t length = strnlen(source, sourceChars);
    if (length > destChars - 1)
        length = destChars - 1;
    std::memcpy(dest, source, length);
    dest[length] = '\0';
}

void PrepareOpenFileName(HWND owner, OPENFILENAME* ofn, LPCSTR initialName, WORD flags) {
    // Measured before the loop, since the first bar replaced would end the string. The text's
    // closing bar becomes a NUL beside the terminator, giving the double NUL that ends the list.
    std::size_t filterLength = strnlen(fileFilter, CHOOSE_BUFFER_CHARS);
    for (std::size_t i = 0; i < filterLength; ++i)
        if (fileFilter[i] == '|')
            fileFilter[i] = '\0';

    CopyBounded(fileBuffer, CHOOSE_BUFFER_CHARS, initialName, CHOOSE_BUFFER_CHARS);

    std::memset(ofn, 0, sizeof *ofn);
    ofn->lStructSize = OPENFILENAME_SIZE;
    ofn->hwndOwner = owner;
    ofn->hInstance = 0;
    ofn->lpstrFilter = fileFilter;
    ofn->lpstrCustomFilter = nullptr;
    ofn->nMaxCustFilter = 0;
    ofn->nFilterIndex = 0;
    ofn->lpstrFile = fileBuffer;
    ofn->nMaxFile = CHOOSE_BUFFER_CHARS;
    ofn->lpstrFileTitle = fileTitleBuffer;
    ofn->nMaxFileTitle = CHOOSE_BUFFER_CHARS;
    ofn->lpstrInitialDir = nullptr;
    ofn->lpstrTitle = nullptr;
    ofn->Flags = DWORD(flags) | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    ofn->nFileOffset = 0;
    ofn->nFileExtension = 0;
    ofn->lpstrDefExt = nullptr;
    ofn->lCustData = 0;
    ofn->lpfnHook = nullptr;
    ofn->lpTemplateName = nullptr;
}

BOOL StoreChosenFile(HWND owner, ImageRecord& image, const OPENFILENAME& ofn) {
    std::size_t titleLength = strnlen(ofn.lpstrFileTitle, ofn.nMaxFileTitle);
    std::size_t pathLength = strnlen(ofn.lpstrFile, ofn.nMaxFile);
    // A length equal to its buffer size means no NUL was found. Both names are checked before
    // either is copied, so a refusal leaves the record unchanged.
    if (titleLength >= ofn.nMaxFileTitle || titleLength > IMAGE_TITLE_CHARS - 1 ||
        pathLength >= ofn.nMaxFile || pathLength > IMAGE_PATH_CHARS - 1) {
        LoadFailureBox(owner);
        return FALSE;
    }
    std::memcpy(image.fileTitle, ofn.lpstrFileTitle, titleLength + 1);
    std::memcpy(image.filePath, ofn.lpstrFile, pathLength + 1);
    // Any other index keeps the kind the record already had.
    if (ofn.nFilterIndex == 1)
        image.fileKind = FILE_KIND_BMP;
    else if (ofn.nFilterIndex == 2)
        image.fileKind = FILE_KIND_PCX;
    return TRUE;
}

BOOL ChooseImageFile(HWND owner, ImageRecord& image, WORD flags) {
    std::memcpy(fileFilter, FILE_FILTER_TEXT, std::strlen(FILE_FILTER_TEXT) + 1);

    char initialName[IMAGE_TITLE_CHARS];
    // PrepareOpenFileName scans for a NUL by the dialog buffer's size, not the title's, so it gets
    // a copy that is surely terminated.
    CopyBounded(initialName, IMAGE_TITLE_CHARS, image.fileTitle, IMAGE_TITLE_CHARS);
    PrepareOpenFileName(owner, &openFileName, initialName,
                        WORD(flags | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));

    // A cancelled (or failed) dialog leaves the record as it was.
    if (!GetOpenFileName(&openFileName))
        return FALSE;
    return StoreChosenFile(owner, image, openFileName);
}
