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
    // The thumbnail resamples what was decoded (a JPEG at 1/8 of its size): a few bytes may
    // declare 64 megapixels, whose resampling is slow but not a fault. Kept to 4 megapixels.
    const int64_t pixels = int64_t(image->width()) * image->height();
    const int64_t decoded = image->format() == ImageFormat::Jpeg ? pixels / 64 : pixels;
    if (decoded <= int64_t(1) << 22) {
        if (Result<PixelBuffer> thumbnail = image->thumbnail(37, 37)) {
            if (thumbnail->width() > 37 || thumbnail->height() > 37)
                std::abort();
        }
    }
    // Whole pictures only while they stay small, so that runs stay fast.
    if (pixels <= 1 << 20)
        (void)image->bitmap(0, 0); // only that it survives the input
    return 0;
}
