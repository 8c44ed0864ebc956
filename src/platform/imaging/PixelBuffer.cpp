/*
 * Holds the size limits for decoded pictures, the allocation of their pixels and the conversion to
 * premultiplied colour. PixelBuffer::create runs checkImageSize itself, so a buffer it returns has
 * at least one pixel.
 */
#include "platform/imaging/PixelBuffer.h"

#include <algorithm>
#include <new>
#include <string>

Status checkImageSize(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return Error { "picture has no pixels" };
    // The sides are tested before the product, which thus cannot overflow. 8192 x 6144 is exactly
    // kMaxImagePixels and passes.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        return Error { "picture too large: " + std::to_string(width) + " x " + std::to_string(height) };
    return {};
}

Status checkDecodeBudget(int64_t width, int64_t height, int64_t bytes)
{
    if (bytes <= kDecodeBudgetBytes)
        return {};
    // The need is rounded up, so one byte over the budget reads as 193 MB against 192.
    return Error { "picture too large: " + std::to_string(width) + " x " + std::to_string(height) + " needs "
        + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB to decode (at most " + std::to_string(kDecodeBudgetBytes >> 20)
        + " MB)" };
}

Result<PixelBuffer> PixelBuffer::create(int width, int height)
{
    if (Status size = checkImageSize(width, height); !size)
        return Error { size.error() };
    PixelBuffer buffer;
    try {
        buffer.m_pixels.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return Error { "out of memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) };
    }
    buffer.m_width = width;
    buffer.m_height = height;
    return buffer;
}

bool PixelBuffer::isOpaque() const
{
    // An empty buffer counts as opaque.
    return std::all_of(m_pixels.begin(), m_pixels.end(), [](uint32_t pixel) { return (pixel >> 24) == 0xFF; });
}

uint32_t premultiply(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue)
{
    if (alpha == 255)
        return 0xFF000000u | (red << 16) | (green << 8) | blue;
    // Adding 127 rounds to the nearest value: channel 200 at alpha 128 gives 25727 / 255 = 100. A
    // channel of at most 255 never ends above alpha, which writeJpegFile relies on when it adds
    // 255 - alpha.
    auto scale = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
    return (alpha << 24) | (scale(red) << 16) | (scale(green) << 8) | scale(blue);
}
