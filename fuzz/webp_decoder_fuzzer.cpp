// The WebP reader on arbitrary bytes: the first frame on its canvas and the metadata chunks.

#include "platform/imaging/WebpDecoder.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const WebpMetadata metadata = readWebpMetadata(bytes);
    if (metadata.orientation < 1 || metadata.orientation > 8)
        std::abort();
    if (Result<PixelBuffer> pixels = decodeWebp(bytes); pixels && pixels->empty())
        std::abort(); // a decoded picture has pixels
    return 0;
}
