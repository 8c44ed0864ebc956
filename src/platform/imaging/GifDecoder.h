#pragma once

#include "platform/imaging/PixelBuffer.h"

#include <string_view>

bool looksLikeGif(std::string_view bytes);
// The first picture of the file on its logical screen; its transparent colour stays transparent.
Result<PixelBuffer> decodeGif(std::string_view bytes);
