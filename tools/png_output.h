// zelkorin's PNG output: the rows filtered and deflated in bands over the
// cores, joined into one zlib stream, with the picture's metadata.
#pragma once

#include "tools/picture_files.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// A picture to be written as a PNG: gray levels, palette indices or red,
// green, blue, 8 bits each. row(y, out) fills row y (0 the top one); it is
// called from several threads at once, for different rows.
struct PngOutput {
    enum class Colours { Gray, Palette, Rgb };
    int width = 0, height = 0;
    Colours colours = Colours::Rgb;
    const uint8_t* palette = nullptr; // Palette: red, green, blue of each entry
    int paletteEntries = 0;           // 1 to 256
    std::function<void(int y, uint8_t* out)> row;
};

// The deflate level when none is asked for.
constexpr int kDefaultPngLevel = 6;

// Writes the picture as a PNG to the stream at the deflate level (0 to 9;
// -1: the default), with the metadata when it is given. False with the
// reason in why.
bool WriteBandedPng(std::FILE* to, const PngOutput& picture, int level,
                    const PictureMetadata* metadata, std::string& why);
