/*
 * Gives the path of an upload's JPEG thumbnail, making the file on the first call. A thumbnail
 * already in the folder is returned without opening the picture; otherwise the picture is decoded,
 * scaled and written with its colour profile.
 */
#include "relay/Thumbnails.h"

#include "platform/imaging/Image.h"
#include "platform/imaging/JpegCodec.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxWidth = 220;
constexpr int kMaxHeight = 165;

} // namespace

Result<fs::path> Thumbnails::thumbnailOf(const fs::path& picture, int64_t uploadId) const
{
    fs::path thumbnail = m_folder / (std::to_string(uploadId) + ".jpg");
    std::error_code error;
    // A check that fails counts as a missing file.
    if (fs::exists(thumbnail, error))
        return thumbnail;
    fs::create_directories(m_folder, error);
    auto image = Image::fromFile(picture);
    if (!image)
        return Error { image.error() };
    auto pixels = image->thumbnail(kMaxWidth, kMaxHeight);
    if (!pixels)
        return Error { pixels.error() };
    if (Status written = writeJpegFile(*pixels, thumbnail, image->iccProfile()); !written)
        return Error { written.error() };
    return thumbnail;
}
