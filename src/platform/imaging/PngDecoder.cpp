#include "platform/imaging/PngDecoder.h"

#include "platform/imaging/IccProfile.h"
#include "platform/imaging/JpegSegments.h"
#include "platform/imaging/Orientation.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

constexpr std::string_view kSignature { "\x89PNG\r\n\x1a\n", 8 };

struct PngMemory {
    std::string_view bytes;
    size_t at = 0;
};

void readPngMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (memory->bytes.size() - memory->at < length)
        png_error(png, "truncated");
    std::memcpy(data, memory->bytes.data() + memory->at, length);
    memory->at += length;
}

// libpng's own handlers print to standard error; a broken file is told by our result.
void quietPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void quietPngWarning(png_structp, png_const_charp) { }

std::string iccProfileOf(std::string_view png)
{
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietPngError, quietPngWarning);
    if (!reader)
        return {};
    png_infop info = png_create_info_struct(reader);
    PngMemory memory { png };
    std::string profile;
    // libpng reports a broken file by jumping back here; nothing with a destructor is made
    // between here and the jump but `profile`, which is only assigned after it.
    if (info && !setjmp(png_jmpbuf(reader))) {
        png_set_read_fn(reader, &memory, readPngMemory);
        png_read_info(reader, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep data = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(reader, info, &name, &compression, &data, &length) == PNG_INFO_iCCP)
            profile.assign(reinterpret_cast<const char*>(data), length);
    }
    png_destroy_read_struct(&reader, info ? &info : nullptr, nullptr);
    return isWellFormedIccProfile(profile) ? profile : std::string();
}

// The eXIf chunk may follow the pixels, where libpng reads only after decoding them all:
// the chunks are walked instead.
int orientationOf(std::string_view png)
{
    for (size_t at = kSignature.size(); at + 12 <= png.size();) {
        const uint32_t length = readBigEndian32(png, at);
        const std::string_view type = png.substr(at + 4, 4);
        if (length > png.size() - at - 12 || type == "IEND")
            break;
        if (type == "eXIf")
            return exifOrientation(png.substr(at + 8, length));
        at += 12 + size_t(length);
    }
    return 1;
}

} // namespace

bool looksLikePng(std::string_view bytes)
{
    return bytes.starts_with(kSignature);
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

PngMetadata readPngMetadata(std::string_view png)
{
    return { iccProfileOf(png), orientationOf(png) };
}
