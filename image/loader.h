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

// Loads the picture that the record names (or that the user chooses, when
// fileGiven is 0). The record must hold no pixel block and no palette.
// Every failure ends with "Hiba a file betöltésénél!" owned by owner.
BOOL LoadImageFile(HWND owner, ImageRecord& image, BOOL fileGiven);

// "Hiba a file betöltésénél!": a picture could not be loaded.
void LoadFailureBox(HWND owner);

// The readers, called with the file at its start and fileSize set.
BOOL ReadPcx(HWND owner, HFILE file, ImageRecord& image);
BOOL ReadBmp(HWND owner, HFILE file, ImageRecord& image);

// The length of an open file; its position is the same afterwards.
LONG FileLength(HFILE file);

// Reads length bytes into a locked block in chunks of at most 32 KB, so no
// single read crosses a 64 KB piece of the block. 1 when all arrived.
BOOL ReadHuge(READPROC read, HFILE file, FARPTR dest, LONG length);

// Reads up to count bytes into a buffer of the caller's own (a header in a
// local variable); the number of bytes read.
UINT ReadToLocal(HFILE file, void* buffer, UINT count);

// Makes the record's palette from the colour table at offset 40 of the info
// block and decides grayPalette; deeper pictures get no palette.
void ImportPalette(HWND owner, ImageRecord& image, FARPTR info);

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
