// The picture module: the readers and writers of JPEG, TIFF, WebP and GIF
// files (picture_codecs.cpp) as a library of their own, which zelkorin
// opens the first time it reads or writes a file of one of these kinds, so
// that every other run loads none of their libraries (libjpeg, libtiff and
// its compressions, libwebp, giflib). It lies in the package's program
// folder, PREFIX/libexec/PACKAGE/, and in the build tree in the same place
// relative to the programs' folder.
#pragma once

#include "tools/picture_codecs.h"

#include <cstddef>

// The module's file name and the one name it exports: a function that
// gives its table.
#define PICTURE_MODULE_FILE "zelkorin-pictures.so"
#define PICTURE_MODULE_ENTRY "zelkorin_picture_module"

// What the program and the module pass each other, in sizes: a module of
// another build, whose records differ, is refused rather than called.
constexpr std::size_t PictureModuleLayout() {
    return sizeof(PlainPicture) + 1000 * sizeof(PictureRead) +
           1000000 * sizeof(PictureWriteSettings) + 1000000000 * sizeof(PictureMetadata);
}

struct PictureModule {
    const char* version; // the project's version the module was built from
    std::size_t layout;  // PictureModuleLayout() where it was built
    decltype(&DecodeJpeg) decodeJpeg;
    decltype(&DecodeTiff) decodeTiff;
    decltype(&DecodeWebp) decodeWebp;
    decltype(&DecodeGif) decodeGif;
    decltype(&EncodeJpeg) encodeJpeg;
    decltype(&EncodeTiff) encodeTiff;
    decltype(&EncodeWebp) encodeWebp;
};
