// Loading pictures into an image record: the load driver, the PCX and BMP
// readers, the palette import, the two file helpers and the file choice.
#pragma once

#include "image/image_record.h"

// The shape of a device-independent bitmap's info block as the readers hand
// it to ImportPalette: a 40-byte header, then 256 RGBQUAD entries.
#define INFO_HEADER_BYTES 40
#define INFO_BLOCK_BYTES (INFO_HEADER_BYTES + 256 * 4)

// A LOGPALETTE of 256 entries.
#define LOGPALETTE_BYTES (4 + 256 * 4)

// The read routine that ReadHuge calls; _lread itself.
typedef UINT (*READPROC)(HFILE file, FARPTR buffer, UINT count);

// The largest width and height a record holds: its fields are signed 16-bit.
#define LARGEST_SIDE 32767

// Why a load failed: the first check the file did not pass.
enum LoadCause {
    LOAD_DONE,             // loaded
    LOAD_CANCELLED,        // the user chose no file
    LOAD_CANNOT_OPEN,      // the file cannot be opened
    LOAD_NO_READER,        // fileKind names no reader (value: the kind)
    LOAD_LOW_MEMORY,       // an allocation or a lock failed; the low-memory box was shown
    LOAD_TRUNCATED,        // the file ends before `part`: bytes is what it holds
    LOAD_SIGNATURE,        // not the kind's signature (value: the first byte)
    LOAD_VERSION,          // a PCX version other than 5 (value)
    LOAD_ENCODING,         // a PCX encoding other than run-length (value)
    LOAD_DEPTH,            // bits per pixel not read (value)
    LOAD_PLANES,           // a PCX plane count other than 1 or 3 (value)
    LOAD_INFO_HEADER,      // a BMP info header of another size (value: its size)
    LOAD_COMPRESSION,      // a compressed BMP (value: biCompression)
    LOAD_TOP_DOWN,         // a BMP of negative height (height)
    LOAD_NO_PIXELS,        // width or height below 1 (width, height)
    LOAD_TOO_LARGE,        // width or height above LARGEST_SIDE (width, height)
    LOAD_SHORT_LINES,      // PCX bytes per line (value) fewer than the width
    LOAD_NO_PALETTE,       // a PCX trailing palette without its marker (value: the byte there)
    LOAD_TOO_MANY_COLOURS, // a BMP colour table of more than 256 entries (value)
};

// Where a file ends too soon.
enum LoadPart {
    LOAD_PART_HEADER,  // its header
    LOAD_PART_PALETTE, // a PCX file's trailing palette
    LOAD_PART_PIXELS,  // the last line of the picture
};

// A failed load as its reader found it, with what the file holds there: the
// field's value, the size the header gives, or how many bytes there were.
struct LoadReason {
    LoadCause cause;
    LoadPart part;
    int64_t value;
    int64_t width, height;
    int64_t bytes;
};

// Loads the picture that the record names (or that the user chooses, when
// fileGiven is 0). The record must hold no pixel block and no palette.
// Every failure ends with "Hiba a file betöltésénél!" owned by owner; when
// reason is given it says why.
BOOL LoadImageFile(HWND owner, ImageRecord& image, BOOL fileGiven, LoadReason* reason = nullptr);

// "Hiba a file betöltésénél!": a picture could not be loaded.
void LoadFailureBox(HWND owner);

// The readers, called with the file at its start and fileSize set. Each
// frees what it took on every way out; when reason is given it says why a
// failed read failed.
BOOL ReadPcx(HWND owner, HFILE file, ImageRecord& image, LoadReason* reason = nullptr);
BOOL ReadBmp(HWND owner, HFILE file, ImageRecord& image, LoadReason* reason = nullptr);

// The length of an open file; its position is the same afterwards.
LONG FileLength(HFILE file);

// Reads length bytes into a locked block in chunks of at most 32 KB, so no
// single read crosses a 64 KB piece of the block. 1 when all arrived.
BOOL ReadHuge(READPROC read, HFILE file, FARPTR dest, LONG length);

// ReadHuge that also says how many bytes arrived before the first short
// read (all of them on success).
BOOL ReadHugeCounted(READPROC read, HFILE file, FARPTR dest, LONG length, LONG& arrived);

// Reads up to count bytes into a buffer of the caller's own (a header in a
// local variable); the number of bytes read.
UINT ReadToLocal(HFILE file, void* buffer, UINT count);

// Makes the record's palette from the colour table at offset 40 of the info
// block and decides grayPalette; deeper pictures get no palette.
void ImportPalette(HWND owner, ImageRecord& image, FARPTR info);

// ImportPalette from `entries` colours given as red, green, blue bytes (the
// other entries of the 256 black), through a colour table in the shape of a
// bitmap's info block. The record's bitsPerPixel must be 8. 0 after the
// low-memory box when the colour table cannot be had.
BOOL ImportRgbPalette(HWND owner, ImageRecord& image, const BYTE* rgb, DWORD entries);

// The open-file choice: its buffers live for the whole run.
#define CHOOSE_BUFFER_CHARS 256
extern char fileFilter[CHOOSE_BUFFER_CHARS];
extern char fileBuffer[CHOOSE_BUFFER_CHARS];
extern char fileTitleBuffer[CHOOSE_BUFFER_CHARS];
extern OPENFILENAME openFileName;

// Lets the user pick a BMP or PCX file; 1 when a file was chosen and its
// title, path and kind were stored in the record.
BOOL ChooseImageFile(HWND owner, ImageRecord& image, WORD flags);

// Prepares the filter buffer, the file buffer and ofn for one call of
// GetOpenFileName; the dialog proposes initialName.
void PrepareOpenFileName(HWND owner, OPENFILENAME* ofn, LPCSTR initialName, WORD flags);

// Takes the dialog's answer into the record: the title, the full path and
// the kind of the filter in use. A title or path longer than the record
// holds is refused with the load-failure box and leaves the record as it
// was; 1 when stored.
BOOL StoreChosenFile(HWND owner, ImageRecord& image, const OPENFILENAME& ofn);
