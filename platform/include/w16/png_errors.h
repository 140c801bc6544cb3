// libpng's errors for every PNG reader and writer of the platform and its
// tools: libpng reports an error by calling back and never returning, so
// the callback keeps the message and jumps back to the caller's setjmp
// (png_jmpbuf); warnings are not reported.
#pragma once

#include <png.h>

namespace w16 {

// The error pointer given to png_create_read_struct or
// png_create_write_struct, with PngKeepError and PngIgnoreWarning.
struct PngFailure {
    char message[200] = "";
};

extern "C" void PngKeepError(png_structp png, png_const_charp message);
extern "C" void PngIgnoreWarning(png_structp png, png_const_charp message);

// png_create_read_struct and png_create_write_struct with those callbacks.
png_structp CreatePngReader(PngFailure& failure);
png_structp CreatePngWriter(PngFailure& failure);

} // namespace w16
