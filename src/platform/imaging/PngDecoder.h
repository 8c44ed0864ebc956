#pragma once

#include "platform/imaging/PixelBuffer.h"

#include <string>
#include <string_view>

bool looksLikePng(std::string_view bytes);
// Any PNG (palette, grey, 16-bit, interlaced), alpha kept, in stored orientation.
Result<PixelBuffer> decodePng(std::string_view bytes);

struct PngMetadata {
    std::string iccProfile;  // the iCCP chunk inflated; empty when there is none or it is broken
    int orientation = 1;     // of the eXIf chunk (before or after the pixels)
};
PngMetadata readPngMetadata(std::string_view png);
