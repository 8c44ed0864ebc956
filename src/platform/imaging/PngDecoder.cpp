/*
 * Decodes PNG data through libpng's simplified API into a premultiplied buffer. The header is read
 * first, so the size is checked before pixels are allocated; libpng then writes straight-alpha
 * pixels into the buffer, and these are premultiplied in place.
 */
#include "platform/imaging/PngDecoder.h"

#include <png.h>

#include <cstring>

bool looksLikePng(std::string_view bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

Result<PixelBuffer> decodePng(std::string_view bytes)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return Error { std::string("unreadable PNG: ") + image.message };
    Status size = checkImageSize(image.width, image.height);
    Result<PixelBuffer> pixels = size ? PixelBuffer::create(int(image.width), int(image.height)) : Error { size.error() };
    if (!pixels) {
        // finish_read is not reached on this path, so what begin_read allocated must be released
        // here.
        png_image_free(&image);
        return pixels;
    }
    // Little-endian BGRA bytes are the 0xAARRGGBB words of the buffer, straight alpha.
    // finish_read releases the image on success and on failure.
    image.format = PNG_FORMAT_BGRA;
    // No background or colour map is passed, since the output keeps its alpha and is not a
    // palette; the positive stride puts the top row first.
    if (!png_image_finish_read(&image, nullptr, pixels->data(), png_int_32(image.width * 4), nullptr))
        return Error { std::string("cannot decode the PNG picture: ") + image.message };
    for (int y = 0; y < pixels->height(); ++y) {
        uint32_t* row = pixels->row(y);
        for (int x = 0; x < pixels->width(); ++x) {
            const uint32_t pixel = row[x];
            row[x] = premultiply(pixel >> 24, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    }
    return pixels;
}
