// Tonal operations: negative, gray levels, brightness and contrast.
//
// An 8-bit picture whose grayPalette flag is clear holds palette indices:
// Negative, Brightness and Contrast change its 256 palette entries and leave
// its pixel bytes alone. A 24-bit picture, or an 8-bit one with grayPalette
// set, is changed byte by byte. Grayscale makes every picture an 8-bit gray
// one whose pixel value is its gray level.
#pragma once

#include "image/image_record.h"

// Every tone t becomes 255 - t.
void Negative(HWND window, ImageRecord& image);

// Every pixel becomes the plain average of its red, green and blue; a 24-bit
// picture becomes an 8-bit one with the gray ramp as its palette.
void Grayscale(HWND window, ImageRecord& image);

// Every tone t becomes t + amount, clamped to 0..255.
void Brightness(HWND window, int16_t amount, ImageRecord& image);

// Steepens (0 < amount < 128) or flattens (amount < 0) the tones around 128;
// above 128 the tones are inverted as well.
void Contrast(HWND window, int16_t amount, ImageRecord& image);
