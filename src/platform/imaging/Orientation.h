#pragma once

#include "platform/imaging/PixelBuffer.h"

#include <string_view>

// The orientation 1..8 of an EXIF block: TIFF data, with or without the "Exif\0\0" of a JPEG
// segment before it; 1 when it is absent or unreadable.
int exifOrientation(std::string_view exif);

// Turns a picture stored with EXIF orientation 1..8 upright; 5 to 8 swap width and height.
Result<PixelBuffer> applyOrientation(const PixelBuffer& stored, int orientation);

inline bool orientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}
