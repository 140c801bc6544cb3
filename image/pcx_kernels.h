// The PCX reader's kernels: the bulk of a line's decoding and the weaving
// of its three planes into pixels, a vector at a time where the processor
// has vectors.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes tokens from in into out while both hold at least a vector of
// bytes: a byte below 0xC0 stands for itself, a count byte 0xC0 + n stands
// for n copies (one for n = 0) of the byte after it. Stops where in has
// fewer than a vector of bytes left, where out has fewer than a vector of
// room, or before a run longer than the room left. Returns the bytes of in
// used, whole tokens only; produced is set to the bytes written to out.
size_t DecodePcxTokens(const uint8_t* in, size_t available, uint8_t* out, size_t room,
                       size_t& produced);

// to[3 i], to[3 i + 1], to[3 i + 2] = first[i], second[i], third[i] for i
// from 0 to n - 1.
void WeavePlanes(const uint8_t* first, const uint8_t* second, const uint8_t* third, uint8_t* to,
                 size_t n);
