#include "engine/PictureCopy.h"

#include "platform/imaging/Image.h"
#include "platform/imaging/JpegCodec.h"

#include <iterator>

int presetLongerSide(uint32_t preset)
{
    static constexpr int kLongerSides[] = { 320, 480, 550, 640, 800 };
    return preset < std::size(kLongerSides) ? kLongerSides[preset] : 0;
}

std::pair<int, int> pictureCopySize(int width, int height, int longerSide)
{
    if (longerSide == 0)
        return { width, height };
    if (width > height)
        return { longerSide, int(double(height) / double(width) * longerSide) };
    // Square pictures come here too. 600 x 800 with a longer side of 480 gives 0.75 * 480, so 360
    // x 480.
    return { int(double(width) / double(height) * longerSide), longerSide };
}

Status writePictureCopy(const Image& picture, int longerSide, const std::filesystem::path& copyPath)
{
    // At the picture's own size a JPEG is rewritten losslessly: no generation loss, and no
    // full decode and encode. Its data is checked all the same: a damaged or cut scan fails
    // a decode at the smallest scale, which reads every block.
    if (longerSide == 0 && picture.format() == ImageFormat::Jpeg) {
        if (Result<PixelBuffer> decoded = picture.covering(1, 1); !decoded)
            return Error { decoded.error() };
        if (picture.writeUprightJpegCopy(copyPath))
            return {};
    }
    const auto [width, height] = pictureCopySize(picture.width(), picture.height(), longerSide);
    Result<PixelBuffer> pixels = picture.bitmap(width, height);
    if (!pixels)
        return Error { pixels.error() };
    return writeJpegFile(*pixels, copyPath, picture.iccProfile());
}
