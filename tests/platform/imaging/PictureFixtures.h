#pragma once

// Small pictures written by the tests themselves, in every format the imaging service reads.

#include <gif_lib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

// Straight ARGB pixels, 0xAARRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    // Row by row from the top without padding: pixel (x, y) is at y * width + x, so the vector
    // must hold width * height values.
    std::vector<uint32_t> argb;

    static Picture filled(int width, int height, const std::function<uint32_t(int x, int y)>& colour)
    {
        // Widening to size_t first keeps the product from overflowing int.
        Picture picture { width, height, std::vector<uint32_t>(size_t(width) * height) };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.argb[size_t(y) * width + x] = colour(x, y);
        return picture;
    }
};

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                   kBlack = 0xFF000000;

// Quadrants red, green (top right), blue (bottom left) and white.
inline Picture quadrants(int width, int height)
{
    return Picture::filled(width, height, [=](int x, int y) {
        // With an odd size the right and bottom parts get the extra pixel: a width of 5 splits
        // into 2 and 3.
        const bool right = x >= width / 2, bottom = y >= height / 2;
        return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
    });
}

// EXIF block ("Exif\0\0" and the TIFF data) with an orientation and a camera maker text.
inline std::string exifBlock(int orientation, const std::string& maker)
{
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // The entry must join the directory before it is initialized, because libexif takes the byte
    // order from the parent data.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    // The directory holds its own reference, so only the local one is dropped here.
    exif_entry_unref(entry);
    ExifEntry* make = exif_entry_new();
    make->tag = EXIF_TAG_MAKE;
    make->format = EXIF_FORMAT_ASCII;
    // ASCII values count their closing zero byte, so "Maker" has 6 components.
    make->components = maker.size() + 1;
    make->size = unsigned(maker.size() + 1);
    // The entry takes over this memory and libexif later releases it with free, so it must come
    // from malloc.
    make->data = static_cast<unsigned char*>(std::malloc(make->size));
    std::memcpy(make->data, maker.c_str(), make->size);
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], make);
    exif_entry_unref(make);
    unsigned char* data = nullptr;
    unsigned size = 0;
    exif_data_save_data(exif, &data, &size);
    std::string block(reinterpret_cast<char*>(data), size);
    std::free(data);
    exif_data_unref(exif);
    return block;
}

// A JPEG of an opaque picture; with an EXIF block when orientation is not 0.
// The picture as JPEG, full colour; `flags` as turbojpeg takes them (TJFLAG_PROGRESSIVE, ...).
inline std::string encodeJpeg(const Picture& picture, int quality, int flags)
{
    tjhandle encoder = tjInitCompress();
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, reinterpret_cast<const unsigned char*>(picture.argb.data()), picture.width,
        picture.width * 4, picture.height, TJPF_BGRX, &encoded, &size, TJSAMP_444, quality, flags);
    std::string bytes(reinterpret_cast<char*>(encoded), size);
    tjFree(encoded);
    tjDestroy(encoder);
    return bytes;
}

inline std::string progressiveJpeg(const Picture& picture, int quality = 90)
{
    return encodeJpeg(picture, quality, TJFLAG_PROGRESSIVE);
}

inline std::string jpeg(const Picture& picture, int orientation = 0, const std::string& maker = "", int quality = 95)
{
    std::string bytes = encodeJpeg(picture, quality, 0);
    if (orientation != 0) {
        const std::string exif = exifBlock(orientation, maker);
        const size_t length = exif.size() + 2;
        std::string segment = "\xFF\xE1";
        segment += char(length >> 8);
        segment += char(length & 0xFF);
        bytes.insert(2, segment + exif);
    }
    return bytes;
}

inline std::string png(const Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only reports the size needed; the second call writes into a
    // string of that size. A row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, picture.argb.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.argb.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// A GIF of up to 256 colours taken from the picture; fully transparent pixels use a
// transparent palette entry.
inline std::string gif(const Picture& picture, bool interlaced = false)
{
    std::vector<uint32_t> palette;
    std::vector<GifByteType> indices;
    int transparent = -1;
    for (uint32_t pixel : picture.argb) {
        // All invisible pixels share key 0, whatever colour they carry. Opaque black is 0xFF000000
        // and so keeps an entry of its own.
        const uint32_t key = (pixel >> 24) == 0 ? 0 : pixel;
        size_t index = 0;
        while (index < palette.size() && palette[index] != key)
            ++index;
        if (index == palette.size())
            palette.push_back(key);
        if (key == 0)
            transparent = int(index);
        indices.push_back(GifByteType(index));
    }
    // The table always has 256 entries, since giflib accepts only powers of two; unused ones stay
    // black. Alpha is dropped here, so a half-transparent pixel turns opaque.
    std::vector<GifColorType> colours(256);
    for (size_t i = 0; i < palette.size(); ++i)
        colours[i] = { GifByteType(palette[i] >> 16), GifByteType(palette[i] >> 8), GifByteType(palette[i]) };
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    std::string bytes;
    int error = 0;
    GifFileType* file = EGifOpen(&bytes,
        [](GifFileType* gif, const GifByteType* data, int count) {
            static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(count));
            return count;
        },
        &error);
    EGifPutScreenDesc(file, picture.width, picture.height, 8, 0, map);
    // The control block applies to the image that follows, so it has to be written before the
    // image descriptor.
    if (transparent >= 0) {
        GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, transparent };
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    }
    EGifPutImageDesc(file, 0, 0, picture.width, picture.height, interlaced, nullptr);
    // Interlaced rows are stored in four passes, and giflib expects the caller to supply that
    // order. Eight rows go out as 0, then 4, then 2 and 6, then 1, 3, 5 and 7.
    const int starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? starts[pass] : 0; y < picture.height; y += interlaced ? steps[pass] : 1)
            EGifPutLine(file, &indices[size_t(y) * picture.width], picture.width);
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return bytes;
}

// Overwrites existing bytes, lowest first: 54 in four bytes becomes 0x36, 0, 0, 0. The string must
// already reach that far.
inline void putLittleEndian(std::string& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = char((value >> (8 * i)) & 0xFF);
}

// A 24-bit BMP with a version 1 info header; negative height writes it top-down.
inline std::string bmp24(const Picture& picture, bool topDown = false)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and occupy 16.
    const size_t stride = (size_t(picture.width) * 3 + 3) & ~size_t(3);
    // The headers take 14 + 40 = 54 bytes. Fields not set below stay zero, which for the
    // compression field means uncompressed.
    std::string bytes(54 + stride * picture.height, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLittleEndian(bytes, 2, uint32_t(bytes.size()), 4);
    putLittleEndian(bytes, 10, 54, 4);
    putLittleEndian(bytes, 14, 40, 4);
    putLittleEndian(bytes, 18, uint32_t(picture.width), 4);
    putLittleEndian(bytes, 22, uint32_t(topDown ? -picture.height : picture.height), 4);
    putLittleEndian(bytes, 26, 1, 2);
    putLittleEndian(bytes, 28, 24, 2);
    for (int y = 0; y < picture.height; ++y) {
        // The usual order is bottom-up: with 8 rows, picture row 0 is stored as row 7.
        const size_t row = 54 + stride * size_t(topDown ? y : picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t pixel = picture.argb[size_t(y) * picture.width + x];
            bytes[row + 3 * x] = char(pixel & 0xFF);
            bytes[row + 3 * x + 1] = char((pixel >> 8) & 0xFF);
            bytes[row + 3 * x + 2] = char((pixel >> 16) & 0xFF);
        }
    }
    return bytes;
}

} // namespace fixtures
