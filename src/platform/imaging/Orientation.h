#pragma once

#include "platform/imaging/PixelBuffer.h"

// Turns a picture stored with EXIF orientation 1..8 upright; 5 to 8 swap width and height.
Result<PixelBuffer> applyOrientation(const PixelBuffer& stored, int orientation);

inline bool orientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}
