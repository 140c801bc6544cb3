// zelkorin's PNG input: a PNG file read into the same image record that the
// PCX and BMP readers make.
#pragma once

#include "image/image_record.h"

#include <string>
#include <vector>

// Reads the PNG file at path into an empty record: gray and palette
// pictures as 8-bit with their colour table (gray ones get the gray levels
// and so grayPalette), every other one as 24-bit; channels of 16 bits are
// reduced to 8, fewer than 8 bits widened to 8. Alpha and transparency are
// dropped, and `warnings` says so. Returns 0 with the reason in `why` when
// the file cannot be read; a failed allocation shows the low-memory box,
// and every failure ends with the load-failure box, as the readers do.
BOOL ReadPngPicture(HWND owner, const std::string& path, ImageRecord& image, std::string& why,
                    std::vector<std::string>& warnings);
