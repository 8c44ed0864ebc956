#pragma once

// An off-screen picture on a Cairo image surface. Opaque bitmaps (the handset's bitmaps,
// the screen, buffers) have no alpha; PNG pictures keep theirs. Move-only: copy() makes
// a second picture.

#include "platform/base/Result.h"
#include "platform/win/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <span>

typedef struct _cairo_surface cairo_surface_t;

// 0xRRGGBB, as colours are written everywhere.
using Colour = uint32_t;
inline constexpr Colour kMagenta = 0xFF00FF;

enum class PixelFormat { Opaque, Alpha };

class Bitmap {
public:
    Bitmap() = default;
    // A picture of the size, opaque black or fully transparent.
    static Bitmap create(int width, int height, PixelFormat format = PixelFormat::Opaque);
    // Rows of `width` native-endian 0xAARRGGBB pixels, premultiplied (for Opaque the alpha
    // byte is ignored): the layout decoders give.
    static Bitmap fromPixels(int width, int height, std::span<const uint32_t> pixels, PixelFormat format);
    static Result<Bitmap> fromPng(std::span<const uint8_t> bytes);
    static Result<Bitmap> fromPngFile(const std::filesystem::path& path);
    ~Bitmap();
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    Bitmap copy() const;
    bool isEmpty() const { return !m_surface; }
    int width() const;
    int height() const;
    Size size() const { return { width(), height() }; }
    PixelFormat format() const;
    cairo_surface_t* surface() const { return m_surface; }

    // 0xAARRGGBB with the alpha taken out (opaque pictures give alpha 0xFF); 0 outside.
    uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t argb);
    Status writePng(const std::filesystem::path& path) const;

private:
    explicit Bitmap(cairo_surface_t* surface) : m_surface(surface) {}
    cairo_surface_t* m_surface = nullptr;
};
