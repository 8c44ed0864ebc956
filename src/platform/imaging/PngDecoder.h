#pragma once

#include "platform/imaging/PixelBuffer.h"

#include <string_view>

bool looksLikePng(std::string_view bytes);
// Any PNG (palette, grey, 16-bit, interlaced), alpha kept.
Result<PixelBuffer> decodePng(std::string_view bytes);
