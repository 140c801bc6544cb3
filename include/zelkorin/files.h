/// @file
/// Picture files: reading and writing every kind the zelkorin command does.
#pragma once

#include "zelkorin/export.h"
#include "zelkorin/image.h"
#include "zelkorin/result.h"

#include <span>
#include <string>
#include <vector>

namespace zelkorin {

/// Reads a picture file, its kind found from its first bytes, exactly as the
/// zelkorin command reads it. A file that cannot be read is a read_failed
/// error with the cause the command prints. What was read but could not be
/// kept (a PNG file's alpha, its 16-bit channels) is said in warnings, when
/// it is given, as the command warns of it.
ZELKORIN_API Result<Image> read(const std::string& path,
                                std::vector<std::string>* warnings = nullptr);

/// Writes a picture file, its kind from the name's extension (.bmp, .png, or
/// any other kind the zelkorin command writes). The file is written whole or
/// not at all: it appears under its name only once every byte is written.
ZELKORIN_API Result<void> write(const std::string& path, const ImageView& image);

/// Reads input, applies the OPERATION arguments in order and writes output,
/// as the command `zelkorin INPUT OUTPUT OPERATION...` does, with the same
/// bytes and the same causes for its failures.
ZELKORIN_API Result<void> process_file(const std::string& input, const std::string& output,
                                       std::span<const std::string> operations);

} // namespace zelkorin
