#pragma once

#include "platform/imaging/PixelBuffer.h"

#include <string>
#include <string_view>

bool looksLikeWebp(std::string_view bytes);
// The picture (an animation's first frame on its canvas), alpha kept, in stored orientation.
Result<PixelBuffer> decodeWebp(std::string_view bytes);

struct WebpMetadata {
    std::string iccProfile;  // the ICCP chunk when it is well formed
    int orientation = 1;     // of the EXIF chunk
};
WebpMetadata readWebpMetadata(std::string_view webp);
