// Our own PCX writer: version 5, run-length encoded, 8 bits in each plane,
// one plane of indices with a 256-colour palette, or three planes of red,
// green and blue. The picture maker writes the pictures with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcx {

// rgb: height rows of width pixels (red, green, blue), top row first.
std::string EncodeRgb(int width, int height, const std::vector<uint8_t>& rgb);

// indices: height rows of width palette indices, top row first; palette:
// 256 entries of red, green, blue.
std::string EncodeIndexed(int width, int height, const std::vector<uint8_t>& indices,
                          const std::vector<uint8_t>& palette);

// Writes the file whole or not at all (w16/atomic_file.h). False on failure.
bool WriteFile(const std::string& path, const std::string& bytes);

} // namespace pcx
