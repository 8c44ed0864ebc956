/*
 * Recognises a picture by its contents and gives its pixels at the sizes asked for. Opening fills
 * either m_encoded (JPEG and HEIF) or m_pixels (the other formats), and bitmap and covering test
 * m_pixels.empty() to learn which of the two they work from. Callers speak in upright sizes; these
 * are swapped to stored sides before a decode, and the pixels are turned last. thumbnail only
 * works out a size and hands it to bitmap.
 */
#include "platform/imaging/Image.h"

#include "platform/base/Files.h"
#include "platform/imaging/BmpDecoder.h"
#include "platform/imaging/GifDecoder.h"
#include "platform/imaging/HeifDecoder.h"
#include "platform/imaging/IccProfile.h"
#include "platform/imaging/JpegCodec.h"
#include "platform/imaging/Orientation.h"
#include "platform/imaging/PngDecoder.h"
#include "platform/imaging/Resampler.h"
#include "platform/imaging/WebpDecoder.h"

#include <algorithm>
#include <cmath>

namespace {

// No phone picture comes near this; anything larger is refused before it is read.
constexpr uint64_t kMaxPictureFileBytes = 256 * 1024 * 1024;
// Enough for the headers of nearly every picture (a JPEG's EXIF and its thumbnail included).
constexpr uint64_t kPictureHeadBytes = 256 * 1024;

constexpr const char* kNotAPicture = "not a picture (JPEG, HEIC, AVIF, PNG, WebP, GIF or BMP)";

// fromBytes branches on these same tests, so a format added here needs its branch there too, or it
// ends in the kNotAPicture error.
bool looksLikePicture(std::string_view bytes)
{
    return looksLikeJpeg(bytes) || looksLikeHeif(bytes) || looksLikePng(bytes) || looksLikeWebp(bytes) || looksLikeGif(bytes)
        || looksLikeBmp(bytes);
}

} // namespace

Result<Image> Image::fromFile(const std::filesystem::path& path)
{
    Result<OpenedFile> file = openRegularFile(path, kMaxPictureFileBytes);
    if (!file)
        return Error { file.error() };
    // The head first: a file that is no picture, or a JPEG too large to decode, is refused
    // before its body is read.
    std::string bytes;
    // Room for the whole file at once, so that appending the rest need not move the head.
    bytes.reserve(size_t(file->size));
    if (Status head = appendOpenedFile(*file, path, kPictureHeadBytes, bytes); !head)
        return Error { head.error() };
    if (!looksLikePicture(bytes))
        return Error { path.string() + ": " + kNotAPicture };
    // Other formats pass with an empty Status. So does a JPEG whose frame header lies beyond the
    // head; readJpegHeader applies the same size rule to it in fromBytes.
    if (Status head = looksLikeJpeg(bytes) ? checkJpegHead(bytes) : Status {}; !head)
        return Error { path.string() + ": " + head.error() };
    // The limit is what the head has left of the total, so both reads together stay within
    // kMaxPictureFileBytes.
    if (Status rest = appendOpenedFile(*file, path, kMaxPictureFileBytes - bytes.size(), bytes); !rest)
        return Error { rest.error() };
    Result<Image> image = fromBytes(std::move(bytes));
    if (!image)
        return Error { path.string() + ": " + image.error() };
    return image;
}

Result<Image> Image::fromBytes(std::string bytes)
{
    Image image;
    if (looksLikeJpeg(bytes)) {
        Result<JpegHeader> header = readJpegHeader(bytes);
        if (!header)
            return Error { header.error() };
        image.m_format = ImageFormat::Jpeg;
        image.m_orientation = header->orientation;
        image.m_iccProfile = jpegIccProfile(bytes);
        // The header gives stored sides: 4000 x 3000 with orientation 6 is reported as 3000 x
        // 4000.
        const bool swap = orientationSwapsSides(header->orientation);
        image.m_width = swap ? header->height : header->width;
        image.m_height = swap ? header->width : header->height;
        image.m_encoded = std::move(bytes);
        return image;
    }
    if (looksLikeHeif(bytes)) {
        Result<HeifHeader> header = readHeifHeader(bytes);
        if (!header)
            return Error { header.error() };
        // m_orientation stays 1 here, so bitmap and covering neither swap the sides nor turn what
        // decodeHeif gives.
        image.m_format = ImageFormat::Heif;
        image.m_width = header->width;
        image.m_height = header->height;
        image.m_iccProfile = std::move(header->iccProfile);
        image.m_encoded = std::move(bytes);
        return image;
    }
    // Starts as an error, so bytes that match none of the branches below fall through to the check
    // after them.
    Result<PixelBuffer> pixels = Error { kNotAPicture };
    if (looksLikePng(bytes)) {
        image.m_format = ImageFormat::Png;
        pixels = decodePng(bytes);
        PngMetadata metadata = readPngMetadata(bytes);
        image.m_iccProfile = std::move(metadata.iccProfile);
        image.m_orientation = metadata.orientation;
    } else if (looksLikeWebp(bytes)) {
        image.m_format = ImageFormat::Webp;
        pixels = decodeWebp(bytes);
        WebpMetadata metadata = readWebpMetadata(bytes);
        image.m_iccProfile = std::move(metadata.iccProfile);
        image.m_orientation = metadata.orientation;
    } else if (looksLikeGif(bytes)) {
        image.m_format = ImageFormat::Gif;
        pixels = decodeGif(bytes);
    } else if (looksLikeBmp(bytes)) {
        image.m_format = ImageFormat::Bmp;
        pixels = decodeBmp(bytes);
    }
    if (!pixels)
        return Error { pixels.error() };
    image.m_pixels = std::move(pixels.value());
    const bool swap = orientationSwapsSides(image.m_orientation);
    image.m_width = swap ? image.m_pixels.height() : image.m_pixels.width();
    image.m_height = swap ? image.m_pixels.width() : image.m_pixels.height();
    return image;
}

// Anything but HEIF goes to the JPEG decoder, so callers come here only while m_pixels is empty.
// For a stored 4000 x 3000 JPEG and a request of 900 x 700, decodeJpeg picks 1/4 (1000 x 750),
// since 1/8 (500 x 375) would not cover it.
Result<PixelBuffer> Image::decodeCovering(int storedWidth, int storedHeight) const
{
    if (m_format == ImageFormat::Heif)
        return decodeHeif(m_encoded, storedWidth, storedHeight);
    return decodeJpeg(m_encoded, storedWidth, storedHeight);
}

Result<PixelBuffer> Image::bitmap(int width, int height) const
{
    // Only both zeros mean the picture's own size; a single zero is refused by checkImageSize
    // below.
    if (width == 0 && height == 0) {
        width = m_width;
        height = m_height;
    }
    // The picture's own size can fail here too: a sequential JPEG of 12000 x 9000 opens because
    // its 1/8 size fits, but its 108,000,000 pixels exceed kMaxImagePixels. Smaller sizes of it
    // still work.
    if (Status size = checkImageSize(width, height); !size)
        return Error { size.error() };
    // Scaled and resampled in stored orientation, then turned: the turn works on the small picture.
    const bool swap = orientationSwapsSides(m_orientation);
    const int storedWidth = swap ? height : width;
    const int storedHeight = swap ? width : height;
    // For pixels decoded at opening this is an empty placeholder that passes the error check;
    // source then refers to m_pixels instead.
    Result<PixelBuffer> decoded = m_pixels.empty() ? decodeCovering(storedWidth, storedHeight) : Result<PixelBuffer>(PixelBuffer {});
    if (!decoded)
        return decoded;
    const PixelBuffer& source = m_pixels.empty() ? *decoded : m_pixels;
    // A fresh decode of the right size is moved out, and source, which refers into it, is not read
    // afterwards. m_pixels is copied, because the Image keeps it for later calls.
    Result<PixelBuffer> sized = source.width() == storedWidth && source.height() == storedHeight
        ? (m_pixels.empty() ? std::move(decoded) : Result<PixelBuffer>(m_pixels))
        : resample(source, storedWidth, storedHeight);
    if (!sized || m_orientation == 1)
        return sized;
    return applyOrientation(*sized, m_orientation);
}

Result<PixelBuffer> Image::covering(int width, int height) const
{
    // The requested size plays no part here: the whole picture is returned, as a copy or turned.
    if (!m_pixels.empty())
        return m_orientation == 1 ? Result<PixelBuffer>(m_pixels) : applyOrientation(m_pixels, m_orientation);
    const bool swap = orientationSwapsSides(m_orientation);
    Result<PixelBuffer> decoded = decodeCovering(swap ? height : width, swap ? width : height);
    if (!decoded || m_orientation == 1)
        return decoded;
    return applyOrientation(*decoded, m_orientation);
}

Result<PixelBuffer> Image::thumbnail(int maxWidth, int maxHeight) const
{
    if (maxWidth <= 0 || maxHeight <= 0)
        return Error { "empty thumbnail size" };
    if (m_width <= maxWidth && m_height <= maxHeight)
        return bitmap(0, 0);
    // The smaller ratio makes both sides fit: 4000 x 3000 into 200 x 200 gives 0.05 and 0.067, so
    // 0.05 is used and the result is 200 x 150.
    const double scale = std::min(double(maxWidth) / m_width, double(maxHeight) / m_height);
    // A very long picture can round to nothing: 10000 x 10 into 100 x 100 has a height of 0.1,
    // which becomes 0. The clamp lifts it to 1, as bitmap refuses a single zero side.
    const int width = std::clamp(int(std::lround(m_width * scale)), 1, maxWidth);
    const int height = std::clamp(int(std::lround(m_height * scale)), 1, maxHeight);
    return bitmap(width, height);
}

Status Image::writeUprightJpegCopy(const std::filesystem::path& path) const
{
    if (m_format != ImageFormat::Jpeg)
        return Error { "not a JPEG picture" };
    // The leading :: reaches the function of JpegCodec.h; without it the name would find this
    // member, which takes only a path.
    return ::writeUprightJpegCopy(m_encoded, m_orientation, path);
}
