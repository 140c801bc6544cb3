// The picture modules: the readers and writers of JPEG, TIFF, WebP and GIF
// files (jpeg_files.cpp, tiff_files.cpp, webp_files.cpp, gif_files.cpp),
// each kind as a library of its own, zelkorin-KIND.so, which zelkorin opens
// the first time it reads or writes a file of that kind: a run loads the
// libraries of the kinds it reads and writes (libjpeg; libtiff and its
// compressions; libwebp; giflib) and no other. They lie in the package's
// program folder, PREFIX/libexec/PACKAGE/, and in the build tree in the
// same place relative to the programs' folder.
#pragma once

#include "tools/picture_codecs.h"

#include <cstddef>

// The one name each module exports: a function that gives its table.
#define PICTURE_MODULE_ENTRY "zelkorin_picture_module"

// What the program and a module pass each other, in sizes: a module of
// another build, whose records differ, is refused rather than called.
constexpr std::size_t PictureModuleLayout() {
    return sizeof(PlainPicture) + 1000 * sizeof(PictureRead) +
           1000000 * sizeof(PictureWriteSettings) + 1000000000 * sizeof(PictureMetadata);
}

struct PictureModule {
    const char* version; // the project's version the module was built from
    std::size_t layout;  // PictureModuleLayout() where it was built
    const char* kind;    // "JPEG", "TIFF", "WebP", "GIF"
    decltype(&DecodeJpeg) decode;
    decltype(&EncodeJpeg) encode; // null for a kind that is read, not written
};
