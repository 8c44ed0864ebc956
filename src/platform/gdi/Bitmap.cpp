/*
 * Owns one Cairo image surface per picture and moves pixels between it and PNG data, raw arrays
 * and single-pixel calls. Each new surface goes to the private constructor, which takes over its
 * reference; the destructor gives that up, and a move leaves a null pointer behind. Pixels are
 * stored premultiplied, so pixel() and setPixel() convert to and from plain colours. Code that
 * touches the bytes directly flushes the surface first and marks it dirty after writing, so that
 * Cairo's own drawing and the memory agree.
 */
#include "platform/gdi/Bitmap.h"

#include "platform/base/Files.h"

#include <cairo.h>
#include <cstring>
#include <utility>

namespace {

// A read position over borrowed bytes; offset never passes bytes.size(), which keeps the
// subtraction in readPng from wrapping.
struct PngReader {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
};

// Cairo calls this for successive pieces of the PNG. A request for more than is left fails as a
// whole, so cut-off data ends as a decoding error.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length)
{
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->bytes.size() - reader->offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo gives every PNG an alpha surface or none; either way it is ours after a check.
Result<Bitmap> checkedSurface(cairo_surface_t* surface, auto wrap)
{
    // Cairo reports failure through an error surface, not null. That surface must be destroyed
    // too, and its status read before then.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string message = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return Error { "cannot decode PNG: " + message };
    }
    // wrap is a lambda from a Bitmap member, because the constructor is private.
    return wrap(surface);
}

} // namespace

Bitmap Bitmap::create(int width, int height, PixelFormat format)
{
    cairo_format_t cairoFormat = format == PixelFormat::Alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    // Negative sizes become 0. Such a picture still has a surface, so isEmpty() is false for it.
    cairo_surface_t* surface = cairo_image_surface_create(cairoFormat, std::max(width, 0), std::max(height, 0));
    if (format == PixelFormat::Opaque) {
        // RGB24 leaves the unused byte undefined; keep it 0xFF so pixels compare simply.
        cairo_surface_flush(surface);
        auto* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(data + y * stride)[x] = 0xFF000000;
        cairo_surface_mark_dirty(surface);
    }
    return Bitmap(surface);
}

Bitmap Bitmap::fromPixels(int width, int height, std::span<const uint32_t> pixels, PixelFormat format)
{
    // Too few pixels give an empty picture; multiplying as size_t keeps large sizes from
    // overflowing int.
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height))
        return {};
    Bitmap bitmap = create(width, height, format);
    cairo_surface_flush(bitmap.m_surface);
    auto* data = cairo_image_surface_get_data(bitmap.m_surface);
    int stride = cairo_image_surface_get_stride(bitmap.m_surface);
    uint32_t fill = format == PixelFormat::Opaque ? 0xFF000000 : 0;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x)
            row[x] = pixels[size_t(y) * width + x] | fill;
    }
    cairo_surface_mark_dirty(bitmap.m_surface);
    return bitmap;
}

Result<Bitmap> Bitmap::fromPng(std::span<const uint8_t> bytes)
{
    // The reader can live on the stack because Cairo decodes the whole stream before it returns.
    PngReader reader { bytes };
    return checkedSurface(cairo_image_surface_create_from_png_stream(readPng, &reader), [](cairo_surface_t* s) { return Bitmap(s); });
}

Result<Bitmap> Bitmap::fromPngFile(const std::filesystem::path& path)
{
    return checkedSurface(cairo_image_surface_create_from_png(path.c_str()), [](cairo_surface_t* s) { return Bitmap(s); });
}

Bitmap::~Bitmap()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

Bitmap::Bitmap(Bitmap&& other) noexcept : m_surface(std::exchange(other.m_surface, nullptr)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    // Moving onto itself would destroy the surface and then put the dangling pointer back.
    if (this != &other) {
        if (m_surface)
            cairo_surface_destroy(m_surface);
        m_surface = std::exchange(other.m_surface, nullptr);
    }
    return *this;
}

Bitmap Bitmap::copy() const
{
    if (!m_surface)
        return {};
    Bitmap out = create(width(), height(), format());
    cairo_t* cr = cairo_create(out.m_surface);
    // SOURCE copies the alpha as it stands instead of blending.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, m_surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

int Bitmap::width() const
{
    return m_surface ? cairo_image_surface_get_width(m_surface) : 0;
}

int Bitmap::height() const
{
    return m_surface ? cairo_image_surface_get_height(m_surface) : 0;
}

PixelFormat Bitmap::format() const
{
    return m_surface && cairo_image_surface_get_format(m_surface) == CAIRO_FORMAT_ARGB32 ? PixelFormat::Alpha : PixelFormat::Opaque;
}

uint32_t Bitmap::pixel(int x, int y) const
{
    if (!m_surface || x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    cairo_surface_flush(m_surface);
    auto* row = cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
    uint32_t value = reinterpret_cast<const uint32_t*>(row)[x];
    if (format() == PixelFormat::Opaque)
        return value | 0xFF000000;
    uint32_t alpha = value >> 24;
    // Dividing by alpha below needs it to be above 0.
    if (alpha == 0)
        return 0;
    // Rounds to nearest and caps at 255: with alpha 128, a stored 64 gives (64 * 255 + 64) / 128 =
    // 128.
    auto unpremultiply = [&](int shift) { return std::min(255u, (((value >> shift) & 0xFF) * 255 + alpha / 2) / alpha) << shift; };
    return (alpha << 24) | unpremultiply(16) | unpremultiply(8) | unpremultiply(0);
}

void Bitmap::setPixel(int x, int y, uint32_t argb)
{
    if (!m_surface || x < 0 || y < 0 || x >= width() || y >= height())
        return;
    cairo_surface_flush(m_surface);
    // Opaque pictures ignore the alpha in argb. At alpha 128, a channel of 128 is stored as (128 *
    // 128 + 127) / 255 = 64, which pixel() turns back into 128.
    uint32_t alpha = format() == PixelFormat::Opaque ? 0xFF : argb >> 24;
    auto premultiply = [&](int shift) { return ((((argb >> shift) & 0xFF) * alpha + 127) / 255) << shift; };
    auto* row = cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
    reinterpret_cast<uint32_t*>(row)[x] = (alpha << 24) | premultiply(16) | premultiply(8) | premultiply(0);
    cairo_surface_mark_dirty(m_surface);
}

Status Bitmap::writePng(const std::filesystem::path& path) const
{
    if (!m_surface)
        return Error { "empty picture" };
    // Encoding goes to memory first, so a failure in Cairo returns before the file is touched.
    std::string bytes;
    auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_status_t status = cairo_surface_write_to_png_stream(m_surface, append, &bytes);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error { std::string("cannot encode PNG: ") + cairo_status_to_string(status) };
    return writeFileAtomically(path, bytes);
}
