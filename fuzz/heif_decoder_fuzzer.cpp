// The HEIF and AVIF reader on arbitrary bytes: the header (size, budget, colour profile) and
// the decode with its block average, through the HEIF library as the programs open it.

#include "platform/imaging/HeifDecoder.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<HeifHeader> header = readHeifHeader(bytes);
    if (!header)
        return 0;
    if (header->width <= 0 || header->height <= 0)
        std::abort(); // a header that passed has a size
    // Whole pictures only while they stay small, so that runs stay fast.
    if (int64_t(header->width) * header->height <= int64_t(1) << 22) {
        if (Result<PixelBuffer> shrunk = decodeHeif(bytes, 8, 8); shrunk && (shrunk->width() < 1 || shrunk->height() < 1))
            std::abort();
    }
    return 0;
}
