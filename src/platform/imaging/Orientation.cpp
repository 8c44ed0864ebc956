/*
 * Reads the orientation number from an EXIF block with libexif and rearranges stored pixels into
 * the upright picture. The two functions share no state: the caller keeps the number from the
 * first and passes it to the second.
 */
#include "platform/imaging/Orientation.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct ExifDataReleaser {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The length is given because a view made from the literal alone would end at the first zero byte
// and hold only four characters.
constexpr std::string_view kExifHeader { "Exif\0\0", 6 };

} // namespace

int exifOrientation(std::string_view exif)
{
    // libexif reads the block only behind its JPEG header.
    std::string block;
    if (!exif.starts_with(kExifHeader)) {
        block.assign(kExifHeader);
        block.append(exif);
        // exif now views block, which therefore has to live until libexif has parsed it.
        exif = block;
    }
    std::unique_ptr<ExifData, ExifDataReleaser> data(
        exif_data_new_from_data(reinterpret_cast<const unsigned char*>(exif.data()), unsigned(exif.size())));
    if (!data)
        return 1;
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The entry must be a SHORT with at least two bytes, as exif_get_short reads two from its
    // data.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2)
        return 1;
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

Result<PixelBuffer> applyOrientation(const PixelBuffer& stored, int orientation)
{
    const int w = stored.width(), h = stored.height();
    const bool swap = orientationSwapsSides(orientation);
    Result<PixelBuffer> upright = PixelBuffer::create(swap ? h : w, swap ? w : h);
    if (!upright)
        return upright;
    for (int y = 0; y < upright->height(); ++y) {
        uint32_t* out = upright->row(y);
        for (int x = 0; x < upright->width(); ++x) {
            // The stored pixel that shows at (x, y).
            int sx = x, sy = y;
            // For orientation 6 and a stored 4 x 3 picture, the upright one is 3 x 4: its (0, 0)
            // comes from stored (0, 2) and its (2, 0) from stored (0, 0), a quarter turn
            // clockwise. Values outside 2 to 8 copy the pixels as they are.
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            out[x] = stored.at(sx, sy);
        }
    }
    return upright;
}
