#pragma once

#include "platform/imaging/PixelBuffer.h"

#include <string_view>

bool looksLikeBmp(std::string_view bytes);
// Uncompressed and bit-field BMP files of 1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up
// or top-down. Every offset and size is checked against the file before it is used.
Result<PixelBuffer> decodeBmp(std::string_view bytes);
