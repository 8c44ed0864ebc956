// The picture decoders (JPEG with its EXIF block, PNG, GIF, BMP) on arbitrary bytes, through
// the imaging service's entry point: opening, thumbnail, bitmap at a size.

#include "platform/imaging/Image.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Result<Image> image = Image::fromBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (!image)
        return 0;
    if (image->width() <= 0 || image->height() <= 0)
        std::abort(); // an opened picture always has a size
    if (Result<PixelBuffer> thumbnail = image->thumbnail(37, 37)) {
        if (thumbnail->width() > 37 || thumbnail->height() > 37)
            std::abort();
    }
    // Whole pictures only while they stay small, so that runs stay fast.
    if (int64_t(image->width()) * image->height() <= 1 << 20)
        (void)image->bitmap(0, 0);
    return 0;
}
