// Picture files: the kinds zelkorin reads and writes, and an image record
// read from a file or from bytes in memory, or written to a file or a stream.
//
// Reading fills an empty record as the demonstration's loader does (the
// same boxes on failure: the load-failure box, the low-memory box), so a
// caller that catches the boxes (w16::SetMessageBoxHandler) says what the
// program would have shown, with the reason beside it.
#pragma once

#include "image/image_record.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The kinds of picture file. Unknown: the bytes or the name say no kind.
enum class PictureKind { Unknown, Pcx, Bmp, Png };

// "PCX", "BMP", "PNG"; "" for Unknown.
const char* PictureKindName(PictureKind kind);
// The extension a file of the kind is given, with its dot (".png" for Unknown).
const char* PictureKindExtension(PictureKind kind);
// The kind that the lower-case name of --format gives ("bmp", "png", ...);
// Unknown for any other word.
PictureKind PictureKindOfWord(const std::string& word);

// The lower-case extension of a name, with its dot; empty when it has none.
std::string PictureExtension(const std::string& name);
// The kind a file's name says, from its extension.
PictureKind PictureKindOfName(const std::string& name);
// The kind a file's first bytes say.
PictureKind PictureKindOfBytes(const unsigned char* head, std::size_t size);

// What reading a file found besides the pixels.
struct PictureRead {
    PictureKind kind = PictureKind::Unknown;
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
// The same for a file's bytes held in memory.
BOOL ReadPictureBytes(HWND owner, const void* bytes, std::size_t size, ImageRecord& image,
                      PictureRead& read);

// Writes the record as a file of the kind (Bmp or Png) to path, whole or not
// at all (w16/atomic_file.h). False with the reason in why.
bool WritePictureFile(const ImageRecord& image, PictureKind kind, const std::string& path,
                      std::string& why);
// Writes the record to an open stream (standard output); the stream is not
// flushed.
bool WritePictureStream(const ImageRecord& image, PictureKind kind, std::FILE* to,
                        std::string& why);
