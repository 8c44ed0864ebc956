#pragma once

// A decoded picture: 32-bit premultiplied ARGB (0xAARRGGBB in a native-endian uint32, the
// layout of a Cairo ARGB32 surface), rows packed without padding. This is what the device
// contexts blit, honouring the alpha channel.

#include "platform/base/Result.h"

#include <cstdint>
#include <vector>

// What decoding one picture may hold at once (the decoder's own buffers and the pixels it
// gives); each decoder checks its need against it before it allocates anything for the
// picture. A picture of its own size as 32-bit pixels is the largest a decoder may give.
constexpr int64_t kDecodeBudgetBytes = int64_t(192) << 20;
constexpr int kMaxImageSide = 32768;
constexpr int64_t kMaxImagePixels = kDecodeBudgetBytes / 4;

class PixelBuffer {
public:
    PixelBuffer() = default;

    // Zeroed (fully transparent) pixels; an error beyond the size limits or when memory runs out.
    static Result<PixelBuffer> create(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_pixels.empty(); }
    uint32_t* row(int y) { return m_pixels.data() + size_t(y) * m_width; }
    const uint32_t* row(int y) const { return m_pixels.data() + size_t(y) * m_width; }
    uint32_t* data() { return m_pixels.data(); }
    const uint32_t* data() const { return m_pixels.data(); }
    uint32_t at(int x, int y) const { return row(y)[x]; }

    bool isOpaque() const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;
};

// Checks a picture size from a file header before anything is allocated for it.
Status checkImageSize(int64_t width, int64_t height);
// Checks what a decoder needs for a picture of width x height against the decode budget.
Status checkDecodeBudget(int64_t width, int64_t height, int64_t bytes);

// Straight (non-premultiplied) channels to a premultiplied pixel.
uint32_t premultiply(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue);
