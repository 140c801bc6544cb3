// The operations that zelkorin applies, by their command-line names.
#pragma once

#include "image/image_record.h"

#include <string>

// Applies one OPERATION argument ("negative", "brightness=27", ...) to the
// record, exactly as the demonstration calls the operation. Returns false
// with a message in `error` when the argument names no operation or its
// values cannot be used; the record is then unchanged.
bool ApplyOperationArgument(HWND owner, const char* argument, ImageRecord& image,
                            std::string& error);

// A warning when the argument would leave this picture as it was (convolve
// or median on an 8-bit colour picture); empty otherwise.
std::string OperationWarning(const char* argument, const ImageRecord& image);

// One line per operation for --help.
const char* OperationUsage();
