// Picture files: the kinds zelkorin reads and writes, and an image record
// read from a file, or written to a file or a stream.
//
// Reading fills an empty record as the demonstration's loader does (the
// same boxes on failure: the load-failure box, the low-memory box), so a
// caller that catches the boxes (w16::SetMessageBoxHandler) says what the
// program would have shown, with the reason beside it.
#pragma once

#include "image/image_record.h"
#include "w16/testing.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// The kinds of picture file. Unknown: the bytes or the name say no kind.
enum class PictureKind { Unknown, Pcx, Bmp, Png, Jpeg, Tiff, Webp, Gif };

// Whether files of the kind can be written (every kind but GIF).
bool PictureKindWritten(PictureKind kind);
// The kind written for an input of the kind when none is asked for (many
// inputs into one folder): its own, but PNG for PCX inputs and for the
// kinds that are read and not written.
PictureKind PictureKindWrittenFor(PictureKind input);

// "PCX", "BMP", "PNG", "JPEG", ...; "" for Unknown.
const char* PictureKindName(PictureKind kind);
// The extension a file of the kind is given, with its dot (".png" for Unknown).
const char* PictureKindExtension(PictureKind kind);
// The kind that the lower-case name of --format gives ("bmp", "jpg", ...);
// Unknown for any other word.
PictureKind PictureKindOfWord(const std::string& word);

// Why a file of no known kind is not read.
std::string UnknownKindReason();

// The lower-case extension of a name, with its dot; empty when it has none.
std::string PictureExtension(const std::string& name);
// The kind a file's name says, from its extension.
PictureKind PictureKindOfName(const std::string& name);
// The kind a file's first bytes say.
PictureKind PictureKindOfBytes(const unsigned char* head, std::size_t size);

// What a file says about its picture besides the pixels.
struct PictureMetadata {
    // Dots per inch across and down; 0 when the file gives none.
    double xResolution = 0, yResolution = 0;
    std::string icc;  // the ICC colour profile, as the file holds it
    std::string exif; // the EXIF block from its TIFF header on
    // Texts by keyword (PNG text chunks; a JPEG's comment as "Comment").
    std::vector<std::pair<std::string, std::string>> texts;

    bool Empty() const {
        return xResolution <= 0 && yResolution <= 0 && icc.empty() && exif.empty() && texts.empty();
    }
};

// The EXIF orientation (1 to 8; 1: as stored), 1 when there is none.
int ExifOrientation(const std::string& exif);
// The EXIF block with its orientation set to 1, when it has one.
void ClearExifOrientation(std::string& exif);

// What reading a file found besides the pixels.
struct PictureRead {
    PictureKind kind = PictureKind::Unknown;
    // "the program's": the demonstration's own reader; else the library's.
    std::string reader;
    // The demonstration's reader refused the file and a library then read
    // it: the boxes shown during the read stand for nothing.
    bool boxesWithdrawn = false;
    PictureMetadata metadata;
    // Why the file was not read, as its reader found it: the check that
    // failed and what the file holds there.
    std::string why;
    // What was read but could not be kept (alpha, 16-bit channels).
    std::vector<std::string> warnings;
};

// Reads the file at path, of the kind its first bytes say (or `kind` when it
// is given), into an empty record. PCX and BMP files are read by the
// demonstration's own readers. Returns 0 after the load-failure box when the
// file cannot be read, with what is known of the reason in read.why.
BOOL ReadPictureFile(HWND owner, const std::string& path, ImageRecord& image, PictureRead& read,
                     PictureKind kind = PictureKind::Unknown);

// How a file is written.
struct PictureWriteSettings {
    int quality = 0;       // JPEG and lossy WebP, 1 to 100; 0: 92 for JPEG, 75 for WebP
    bool lossless = false; // WebP
    int pngLevel = -1;     // deflate level 0 to 9 of PNG files; -1: the default, 6
    // Carried into the file where its kind can hold it; null: none.
    const PictureMetadata* metadata = nullptr;
};

// Writes the record as a file of the kind to path, whole or not at all
// (w16/atomic_file.h). False with the reason in why.
bool WritePictureFile(const ImageRecord& image, PictureKind kind, const std::string& path,
                      std::string& why, const PictureWriteSettings& settings = {});
// Writes the record to an open stream (standard output); the stream is not
// flushed.
bool WritePictureStream(const ImageRecord& image, PictureKind kind, std::FILE* to, std::string& why,
                        const PictureWriteSettings& settings = {});

// What to do when a picture does not fit in the emulated global memory: the
// cause said beside the low-memory box.
std::string PictureMemoryCause();

// A message box of the program, caught instead of shown.
struct CaughtBox {
    enum class What { LowMemory, LoadFailure, Other } what;
    std::string line; // the box as the console shows it: caption and text
};
CaughtBox CatchBox(const w16::MessageBoxRequest& request);
// What the box says in English, on one line: the low-memory box as "not
// enough memory" with what to do, the load-failure box as "cannot be loaded"
// with the cause, any other quoted as shown, with the cause.
std::string CaughtBoxMessage(const CaughtBox& box, const std::string& cause);
