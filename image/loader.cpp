// The load driver and the two file helpers that both readers use.
#include "image/loader.h"

#include "w16/cp1250.h"

#include <cstring>

// The largest read that ReadHuge makes: every chunk but the last begins at a
// multiple of it, so none crosses a 64 KB piece of the destination.
#define READ_CHUNK_BYTES 32768

void LoadFailureBox(HWND owner) {
    MessageBox(owner, CP1250("Hiba a file betöltésénél!"), CP1250("Figyelem!"),
               MB_ICONEXCLAMATION | MB_OK);
}

BOOL LoadImageFile(HWND owner, ImageRecord& image, BOOL fileGiven, LoadReason* reason) {
    LoadReason why{};
    LoadReason& out = reason != nullptr ? *reason : why;
    out = LoadReason{};
    if (!fileGiven && !ChooseImageFile(owner, image, 0)) {
        out.cause = LOAD_CANCELLED;
        return FALSE;
    }

    SetCursor(LoadCursor(0, IDC_WAIT));

    BOOL result = FALSE;
    out.cause = LOAD_CANNOT_OPEN;
    // A path that fills its field without a NUL names no file this record
    // can hold; it is not opened, so nothing reads past the field.
    HFILE file = HFILE_ERROR;
    if (std::memchr(image.filePath, '\0', IMAGE_PATH_CHARS) != nullptr)
        file = _lopen(image.filePath, OF_READ);
    if (file != HFILE_ERROR) {
        image.fileSize = FileLength(file);
        image.modified = 0;
        if (image.fileKind == FILE_KIND_BMP) {
            result = ReadBmp(owner, file, image, &out);
        } else if (image.fileKind == FILE_KIND_PCX) {
            result = ReadPcx(owner, file, image, &out);
        } else {
            out.cause = LOAD_NO_READER;
            out.value = image.fileKind;
        }
        _lclose(file);
    }

    if (!result)
        LoadFailureBox(owner);

    SetCursor(LoadCursor(0, IDC_ARROW));
    return result;
}

LONG FileLength(HFILE file) {
    LONG position = _llseek(file, 0, FILE_CURRENT);
    LONG length = _llseek(file, 0, FILE_END);
    _llseek(file, position, FILE_BEGIN);
    return length;
}

BOOL ReadHuge(READPROC read, HFILE file, FARPTR dest, LONG length) {
    LONG arrived = 0;
    return ReadHugeCounted(read, file, dest, length, arrived);
}

BOOL ReadHugeCounted(READPROC read, HFILE file, FARPTR dest, LONG length, LONG& arrived) {
    arrived = 0;
    while (arrived < length) {
        LONG chunk = length - arrived < READ_CHUNK_BYTES ? length - arrived : READ_CHUNK_BYTES;
        UINT got = read(file, HugeAddress(dest, DWORD(arrived)), UINT(chunk));
        if (got != UINT(chunk)) {
            // An error result of the read routine brings nothing.
            if (got != UINT(HFILE_ERROR) && got < UINT(chunk))
                arrived += LONG(got);
            return FALSE;
        }
        arrived += chunk;
    }
    return TRUE;
}

UINT ReadToLocal(HFILE file, void* buffer, UINT count) {
    FARPTR local = MapLocalBuffer(buffer, WORD(count));
    if (IsNullFar(local))
        return 0;
    UINT got = _lread(file, local, count);
    UnmapLocalBuffer(local);
    return got;
}
