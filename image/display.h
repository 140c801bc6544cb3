// Drawing an image record into a device context.
#pragma once

#include "image/image_record.h"

// Draws the record into the target so that the picture point (sourceX,
// sourceY), counted from its top left corner, lands at (destX, destY).
// Draws nothing for a record without pixels; never changes the record.
void DrawImage(HDC target, int16_t destX, int16_t destY, int16_t sourceX, int16_t sourceY,
               const ImageRecord& image);
