// zelkorin's PNG input: a PNG file read into the same image record that the
// PCX and BMP readers make.
#pragma once

#include "image/image_record.h"
#include "tools/picture_files.h"

#include <string>
#include <vector>

// Reads the PNG file at path into an empty record: gray and palette
// pictures as 8-bit with their colour table (gray ones get the gray levels
// and so grayPalette), every other one as 24-bit; channels of 16 bits are
// reduced to 8, fewer than 8 bits widened to 8. Alpha and transparency are
// dropped, and `warnings` says so. Returns 0 with the reason in `why` when
// the file cannot be read; a failed allocation shows the low-memory box,
// and every failure ends with the load-failure box, as the readers do.
// With metadata, the resolution, profile, EXIF block and texts are kept there.
BOOL ReadPngPicture(HWND owner, const std::string& path, ImageRecord& image, std::string& why,
                    std::vector<std::string>& warnings, PictureMetadata* metadata = nullptr);

// Makes the record's palette for an 8-bit picture from `entries` colours
// (red, green, blue each), the rest black, or from the 256 gray levels when
// gray is set. False after the low-memory box when it cannot be made.
BOOL MakeRecordPalette(HWND owner, ImageRecord& image, const uint8_t* rgb, int entries, bool gray);
