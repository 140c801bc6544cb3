// Mirroring about either middle line, and turns by 90, 180 and 270 degrees.
//
// Pixels keep their values; a 24-bit pixel moves as a unit of three bytes.
// Mirrors and half turns exchange bytes in place; quarter turns build the
// turned rows in a new block.
#pragma once

#include "image/image_record.h"

#define MIRROR_HORIZONTAL_LINE 0 // upside down
#define MIRROR_VERTICAL_LINE 1   // left and right exchanged

#define TURN_HALF 2             // 180 degrees in place
#define TURN_CLOCKWISE 3        // 90 degrees clockwise as displayed
#define TURN_HALF_AGAIN 4       // 180 degrees in place, as 2
#define TURN_COUNTERCLOCKWISE 5 // 90 degrees counter-clockwise

// Any other axis moves nothing.
void Mirror(HWND window, int16_t axis, ImageRecord& image);

// Any other type moves nothing.
void QuarterTurn(HWND window, int16_t type, ImageRecord& image);
