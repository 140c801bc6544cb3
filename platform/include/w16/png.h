// Writing PNG files: screenshots of the emulated screen and the pictures
// that zelkorin writes "as a person would see them".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace w16 {

// rgb: height rows of width pixels, 3 bytes each (red, green, blue), rows
// top-down and `stride` bytes apart. Writes to a temporary name beside path
// and renames it, so a failed write leaves no file. False on any failure.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb, std::size_t stride);

// Reads a PNG into top-down RGB rows (stride width * 3); false on failure.
bool ReadPng(const std::string& path, int& width, int& height, std::string& rgb);

} // namespace w16
