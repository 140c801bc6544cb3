// PNG files: screenshots of the emulated screen and the pictures that
// zelkorin writes "as a person would see them".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace w16 {

// How a PNG holds its pixels: one gray byte, one palette index, three
// bytes of red, green and blue, or those and an alpha byte (0: transparent)
// a pixel; 8 bits each.
enum class PngColours { Gray, Palette, Rgb, Rgba };

// A picture given a row at a time, so that writing it costs one row of
// memory. row(y, out) fills row y (0 the top one) with the pixels'
// bytes; false stops the writing as a failure.
struct PngRows {
    int width = 0, height = 0;
    PngColours colours = PngColours::Rgb;
    const uint8_t* palette = nullptr; // Palette: red, green, blue of each entry
    int paletteEntries = 0;           // 1 to 256
    std::function<bool(int y, uint8_t* out)> row;
};

// Writes the picture as a PNG to path, whole or not at all (w16/atomic_file.h).
// False with the reason on any failure.
bool WritePng(const std::string& path, const PngRows& picture, std::string& why);
// Writes the picture to an open stream (standard output).
bool WritePng(std::FILE* to, const PngRows& picture, std::string& why);

// rgb: height rows of width pixels, 3 bytes each (red, green, blue), rows
// top-down and `stride` bytes apart. Written whole or not at all. False on
// any failure.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              std::size_t stride);

// Reads a PNG into top-down RGB rows (stride width * 3); false on failure.
bool ReadPng(const std::string& path, int& width, int& height, std::string& rgb);

} // namespace w16
