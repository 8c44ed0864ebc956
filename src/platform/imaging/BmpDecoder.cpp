/*
 * Turns the bytes of a BMP file into premultiplied pixels, top row first. readLayout reads the
 * headers once into a Layout: size, depth, channel masks and where the palette lies. decodeBmp
 * then checks that the whole pixel array is present, builds the palette and converts row by row.
 * ByteReader's accessors do no bounds checks of their own, so a has() call must cover each range
 * before it is read.
 */
#include "platform/imaging/BmpDecoder.h"

#include <bit>
#include <optional>
#include <vector>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : m_bytes(bytes) {}
    // Subtracts instead of adding at and count, so that a huge offset taken from the file cannot
    // wrap around and pass.
    bool has(size_t at, size_t count) const { return at <= m_bytes.size() && count <= m_bytes.size() - at; }
    uint32_t u8(size_t at) const { return uint8_t(m_bytes[at]); }
    uint32_t u16(size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    uint32_t u32(size_t at) const { return u16(at) | (u16(at + 2) << 16); }
    const uint8_t* data(size_t at) const { return reinterpret_cast<const uint8_t*>(m_bytes.data()) + at; }

private:
    std::string_view m_bytes;
};

// One channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0;

    // The mask 0x7C00 gives shift 10 and maximum 31, so a field of 31 becomes 255 and one of 16
    // becomes 16 * 255 / 31 = 131. A zero mask leaves the maximum at 0, and value() then returns 0
    // instead of dividing by it.
    static Channel of(uint32_t mask)
    {
        if (!mask)
            return {};
        const int shift = std::countr_zero(mask);
        return { mask, shift, mask >> shift };
    }
    uint32_t value(uint32_t pixel) const { return maximum ? ((pixel & mask) >> shift) * 255 / maximum : 0; }
};

struct Layout {
    // Signed 64 bits hold both the unsigned 16-bit sides of the short header and the signed 32-bit
    // ones of the longer headers, and let the most negative height be negated without overflow.
    int64_t width = 0;
    int64_t height = 0;  // positive: bottom-up rows
    int bitsPerPixel = 0;
    uint32_t compression = kCompressionNone;
    size_t headerSize = 0;
    size_t paletteEntries = 0;
    // Blue, green, red and an unused byte; the 12-byte header has entries without the last one.
    size_t paletteEntrySize = 4;
    size_t paletteAt = 0;
    Channel red, green, blue, alpha;
};

Result<Layout> readLayout(const ByteReader& in)
{
    // The 4 bytes after the file header hold the size of the next header, which decides how the
    // rest is read. This check also covers the pixel offset at byte 10 that decodeBmp reads later.
    if (!in.has(0, kFileHeaderSize + 4))
        return Error { "BMP header cut short" };
    Layout layout;
    layout.headerSize = in.u32(kFileHeaderSize);
    const size_t info = kFileHeaderSize;
    // The short header has no compression or colour count field, so the defaults stay: no
    // compression, and a palette count of 0, which means a full palette further down.
    if (layout.headerSize == 12) {
        if (!in.has(info, 12))
            return Error { "BMP header cut short" };
        layout.width = in.u16(info + 4);
        layout.height = in.u16(info + 6);
        layout.bitsPerPixel = int(in.u16(info + 10));
        layout.paletteEntrySize = 3;
    } else if (layout.headerSize >= 40 && layout.headerSize <= 124) {
        // At least 40 bytes are known to be there after this, enough for the fixed fields read
        // below.
        if (!in.has(info, layout.headerSize))
            return Error { "BMP header cut short" };
        layout.width = int32_t(in.u32(info + 4));
        layout.height = int32_t(in.u32(info + 8));
        layout.bitsPerPixel = int(in.u16(info + 14));
        layout.compression = in.u32(info + 16);
        layout.paletteEntries = in.u32(info + 32);
    } else {
        return Error { "unknown BMP header" };
    }
    size_t afterHeader = info + layout.headerSize;
    if (layout.compression == kCompressionBitFields) {
        if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32)
            return Error { "BMP bit fields need 16 or 32 bits per pixel" };
        // Version 1 headers keep the three masks after themselves, later ones inside.
        const size_t masks = layout.headerSize == 40 ? afterHeader : info + 40;
        if (!in.has(masks, 12))
            return Error { "BMP bit fields cut short" };
        layout.red = Channel::of(in.u32(masks));
        layout.green = Channel::of(in.u32(masks + 4));
        layout.blue = Channel::of(in.u32(masks + 8));
        // Only headers of 56 bytes or more reach as far as an alpha mask; otherwise alpha keeps
        // its zero mask and the picture is opaque.
        if (layout.headerSize >= 56)
            layout.alpha = Channel::of(in.u32(info + 52));
        if (layout.headerSize == 40)
            afterHeader += 12;
    } else if (layout.compression == kCompressionNone) {
        // Without masks in the file, 16 bits mean five per channel with the top bit unused, and
        // the top byte of 32 bits is ignored.
        if (layout.bitsPerPixel == 16) {
            layout.red = Channel::of(0x7C00);
            layout.green = Channel::of(0x03E0);
            layout.blue = Channel::of(0x001F);
        } else if (layout.bitsPerPixel == 32) {
            layout.red = Channel::of(0x00FF0000);
            layout.green = Channel::of(0x0000FF00);
            layout.blue = Channel::of(0x000000FF);
        }
    } else {
        return Error { "compressed BMP files are not supported" };
    }
    switch (layout.bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        const size_t most = size_t(1) << layout.bitsPerPixel;
        // Zero stands for a full palette, 16 entries at 4 bits per pixel. A larger count is cut to
        // what an index can reach, which also bounds the palette allocated from it.
        if (layout.paletteEntries == 0 || layout.paletteEntries > most)
            layout.paletteEntries = most;
        layout.paletteAt = afterHeader;
        if (!in.has(layout.paletteAt, layout.paletteEntries * layout.paletteEntrySize))
            return Error { "BMP palette cut short" };
        break;
    }
    case 16:
    case 24:
    case 32: layout.paletteEntries = 0; break; // a colour count here is only a hint
    default: return Error { "unsupported BMP depth: " + std::to_string(layout.bitsPerPixel) };
    }
    return layout;
}

} // namespace

bool looksLikeBmp(std::string_view bytes)
{
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// The "BM" signature is not tested here; looksLikeBmp does that for the caller.
Result<PixelBuffer> decodeBmp(std::string_view bytes)
{
    const ByteReader in(bytes);
    Result<Layout> read = readLayout(in);
    if (!read)
        return Error { read.error() };
    const Layout& layout = *read;
    const bool topDown = layout.height < 0;
    const int64_t height = topDown ? -layout.height : layout.height;
    if (Status size = checkImageSize(layout.width, height); !size)
        return Error { size.error() };
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes for 15 bytes of pixels.
    const size_t stride = ((size_t(layout.width) * layout.bitsPerPixel + 31) / 32) * 4;
    const size_t pixelsAt = in.u32(10);
    // The whole pixel array must be in the file before anything is allocated for it.
    if (!in.has(pixelsAt, stride * size_t(height)))
        return Error { "BMP pixels cut short" };
    Result<PixelBuffer> decoded = PixelBuffer::create(int(layout.width), int(height));
    if (!decoded)
        return decoded;
    PixelBuffer& pixels = *decoded;

    // Empty for 16, 24 and 32 bits, where readLayout set the count to 0.
    std::vector<uint32_t> palette(layout.paletteEntries);
    for (size_t i = 0; i < palette.size(); ++i) {
        const size_t at = layout.paletteAt + i * layout.paletteEntrySize;
        palette[i] = premultiply(255, in.u8(at + 2), in.u8(at + 1), in.u8(at));
    }
    // In a bottom-up file of 10 rows, output row 0 is stored row 9.
    auto rowAt = [&](int y) { return in.data(pixelsAt + stride * size_t(topDown ? y : pixels.height() - 1 - y)); };
    // Joins the little-endian bytes of a 16-bit or 32-bit pixel. The top byte is widened to
    // unsigned before its shift, as it could otherwise land in the sign bit of an int.
    auto fieldValue = [&](const uint8_t* source, int x) {
        return layout.bitsPerPixel == 16 ? uint32_t(source[2 * x] | (source[2 * x + 1] << 8))
                                         : uint32_t(source[4 * x] | (source[4 * x + 1] << 8) | (source[4 * x + 2] << 16)
                                             | (uint32_t(source[4 * x + 3]) << 24));
    };
    // Writers that declare an alpha mask but leave it zero everywhere mean an opaque picture.
    bool useAlpha = false;
    // An alpha mask is only ever set for bit-field files, which have 16 or 32 bits per pixel, so
    // fieldValue fits. The scan stops at the first pixel whose alpha is not zero.
    if (layout.alpha.mask) {
        for (int y = 0; y < pixels.height() && !useAlpha; ++y)
            for (int x = 0; x < pixels.width() && !useAlpha; ++x)
                useAlpha = layout.alpha.value(fieldValue(rowAt(y), x)) != 0;
    }
    for (int y = 0; y < pixels.height(); ++y) {
        const uint8_t* source = rowAt(y);
        uint32_t* out = pixels.row(y);
        for (int x = 0; x < pixels.width(); ++x) {
            switch (layout.bitsPerPixel) {
            case 1:
            case 4:
            case 8: {
                const int bits = layout.bitsPerPixel;
                const int perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 3 is in
                // byte 1 with a shift of 8 - 4 * 2 = 0, the low half; x = 2 has a shift of 4, the
                // high half.
                const uint32_t index = (source[x / perByte] >> (8 - bits * (x % perByte + 1))) & ((1u << bits) - 1);
                // Indices past a short palette read as black.
                out[x] = index < palette.size() ? palette[index] : 0xFF000000u;
                break;
            }
            case 24: out[x] = premultiply(255, source[3 * x + 2], source[3 * x + 1], source[3 * x]); break;
            // Only 16 and 32 bits get here; readLayout refused other depths.
            default: {
                const uint32_t value = fieldValue(source, x);
                const uint32_t alpha = useAlpha ? layout.alpha.value(value) : 255;
                out[x] = premultiply(alpha, layout.red.value(value), layout.green.value(value), layout.blue.value(value));
            }
            }
        }
    }
    return decoded;
}
