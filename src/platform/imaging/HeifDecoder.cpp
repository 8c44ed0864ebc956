/*
 * Recognises HEIF and AVIF files by their brands and turns them into premultiplied pixels, leaving
 * the decoding itself to a library opened on first use. A decode starts by reading the header, so
 * a library that did not open, a refused size or a picture over the budget ends it before pixels
 * are made. What the library returns, which may be a thumbnail, is then averaged down in square
 * blocks. An error at any of these steps goes back to the caller.
 */
#include "platform/imaging/HeifDecoder.h"

#include "platform/imaging/JpegSegments.h"
#include "platform/shell/OwnLibrary.h"

#include <algorithm>

namespace {

// Opened at the first HEIF picture.
const Result<const HeifLibraryEntry*>& heifLibrary()
{
    // The static keeps a failure as well as a success, so a library that did not open is not tried
    // again for later pictures.
    static const Result<const HeifLibraryEntry*> loaded = openOwnLibrary<HeifLibraryEntry>(
        "PICTAPOST_HEIF_LIBRARY", PICTAPOST_HEIF_LIBRARY_PATH, kHeifLibrarySymbol, kHeifLibraryVersion, "HEIF and AVIF pictures cannot be read: the HEIF library");
    return loaded;
}

// A whole block of `factor` x `factor` pixels (fewer at the right and bottom edges) as one
// premultiplied pixel.
uint32_t averageOfBlock(const HeifPicture& picture, int left, int top, int factor)
{
    if (factor == 1) {
        const uint8_t* pixel = picture.row(top) + size_t(left) * picture.channels();
        return premultiply(picture.channels() == 4 ? pixel[3] : 255, pixel[0], pixel[1], pixel[2]);
    }
    const int right = std::min(left + factor, picture.width()), bottom = std::min(top + factor, picture.height());
    const int channels = picture.channels();
    // Colours are summed weighted by alpha, so the colour stored in transparent pixels does not
    // bleed into the average. One opaque red pixel among three transparent ones gives alpha (255 +
    // 2) / 4 = 64 and red (65025 + 510) / 1020 = 64.
    uint64_t alpha = 0, red = 0, green = 0, blue = 0;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* pixel = picture.row(y) + size_t(left) * channels;
        for (int x = left; x < right; ++x, pixel += channels) {
            const uint32_t a = channels == 4 ? pixel[3] : 255;
            alpha += a;
            red += pixel[0] * a;
            green += pixel[1] * a;
            blue += pixel[2] * a;
        }
    }
    const uint64_t count = uint64_t(right - left) * uint64_t(bottom - top);
    const uint64_t scale = 255 * count;
    return uint32_t(((alpha + count / 2) / count) << 24) | uint32_t(((red + scale / 2) / scale) << 16)
        | uint32_t(((green + scale / 2) / scale) << 8) | uint32_t((blue + scale / 2) / scale);
}

// The largest of 8, 4, 2 and 1 that shrinks width x height to no less than minWidth x minHeight.
int shrinkFactor(int width, int height, int minWidth, int minHeight)
{
    // For 4000 x 3000 and a minimum of 500 x 400, 8 fails with 375 rows and 4 is taken with 1000 x
    // 750. Factor 1 is returned untested, even when the picture is smaller than the minimum.
    int factor = 8;
    while (factor > 1 && (width / factor < minWidth || height / factor < minHeight))
        factor /= 2;
    return factor;
}

} // namespace

bool looksLikeHeif(std::string_view bytes)
{
    if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp")
        return false;
    // The clamp keeps an overstated box size from leading past the data. A box of 24 bytes has
    // brands at 8, 16 and 20.
    const size_t boxSize = std::min<size_t>(readBigEndian32(bytes, 0), bytes.size());
    // The major brand, its version, then the compatible brands.
    for (size_t at = 8; at + 4 <= boxSize; at += at == 8 ? 8 : 4) {
        const std::string_view brand = bytes.substr(at, 4);
        for (std::string_view still : { "mif1", "heic", "heix", "heim", "heis", "avif" })
            if (brand == still)
                return true;
    }
    return false;
}

Result<HeifHeader> readHeifHeader(std::string_view bytes)
{
    const Result<const HeifLibraryEntry*>& library = heifLibrary();
    if (!library)
        return Error { library.error() };
    Result<HeifHeader> header = library.value()->readHeader(bytes);
    if (!header)
        return header;
    if (Status size = checkImageSize(header->width, header->height); !size)
        return Error { size.error() };
    if (Status budget = checkDecodeBudget(header->width, header->height, header->decodeBytes); !budget)
        return Error { budget.error() };
    return header;
}

Result<PixelBuffer> decodeHeif(std::string_view bytes, int minWidth, int minHeight)
{
    Result<HeifHeader> header = readHeifHeader(bytes);
    if (!header)
        return Error { header.error() };
    // The primary picture's need bounds what a thumbnail of it needs.
    const int primaryFactor = shrinkFactor(header->width, header->height, minWidth, minHeight);
    // The added 1 allows for sides that round up: 4000 x 3000 at factor 8 is counted as 501 x 376
    // pixels of 4 bytes.
    const int64_t shrunk = int64_t(header->width / primaryFactor + 1) * (header->height / primaryFactor + 1) * 4;
    if (Status budget = checkDecodeBudget(header->width, header->height, header->decodeBytes + shrunk); !budget)
        return Error { budget.error() };
    Result<std::unique_ptr<HeifPicture>> decoded = heifLibrary().value()->decode(bytes, minWidth, minHeight);
    if (!decoded)
        return Error { decoded.error() };
    const HeifPicture& picture = **decoded;
    // The budget was checked against the header's size, so a larger picture would break that
    // bound.
    if (picture.width() > header->width || picture.height() > header->height)
        return Error { "cannot decode the HEIF picture: it came out larger than its header says" };
    // Chosen afresh from the size that came back: a 400 x 300 thumbnail for 200 x 150 needs 2,
    // where its 4000 x 3000 primary picture would need 8.
    const int factor = shrinkFactor(picture.width(), picture.height(), minWidth, minHeight);
    const int width = (picture.width() + factor - 1) / factor, height = (picture.height() + factor - 1) / factor;
    Result<PixelBuffer> pixels = PixelBuffer::create(width, height);
    if (!pixels)
        return pixels;
    for (int y = 0; y < height; ++y) {
        uint32_t* out = pixels->row(y);
        for (int x = 0; x < width; ++x)
            out[x] = averageOfBlock(picture, x * factor, y * factor, factor);
    }
    return pixels;
}
