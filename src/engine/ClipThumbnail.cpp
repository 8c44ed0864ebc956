/*
 * Turns a still picture or a clip into a small 16-bit bitmap fitted to a given box. The file
 * extension alone picks the route: a still is decoded to RGB 5-6-5, a clip yields one YUV 4:2:0
 * picture, and either is then scaled to the fitted size. The thumbnail step converts both formats
 * to bottom-up RGB 5-6-5 rows. The frame decoder reports a failure as a status, which the
 * thumbnail step reduces to an empty optional.
 */
#include "engine/ClipThumbnail.h"

#include "pixels/ArgbToRgb565.h"
#include "pixels/PictureFit.h"
#include "platform/base/Files.h"
#include "platform/imaging/Image.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum class SourceKind { Still, Avi, Mp4Family, Unknown };

// The last dot of the whole path counts, even one in a folder name: "a.b/clip" gives ".b/clip",
// which matches no list and ends as Unknown.
SourceKind kindOf(const WString& path)
{
    const size_t dot = path.rfind(u'.');
    if (dot == WString::npos)
        return SourceKind::Unknown;
    const WString extension = path.substr(dot);
    for (const char16_t* still : { u".jpeg", u".jpg", u".bmp", u".png", u".gif", u".heic", u".heif", u".avif", u".webp" })
        if (extension.equalsNoCase(still))
            return SourceKind::Still;
    if (extension.equalsNoCase(u".avi"))
        return SourceKind::Avi;
    for (const char16_t* clip : { u".3gp", u".mp4", u".3gpp", u".3g2" })
        if (extension.equalsNoCase(clip))
            return SourceKind::Mp4Family;
    return SourceKind::Unknown;
}

// Translates the integer that OwnedPicture::allocate returns: 0 is success, -2 is lack of memory,
// any other value a general failure.
DecodeStatus statusOfAllocation(int result)
{
    return result == 0 ? DecodeStatus::Ok : result == -2 ? DecodeStatus::OutOfMemory : DecodeStatus::Failure;
}

// A still as an RGB 5-6-5 picture, decoded at the cheapest size that still covers the box.
DecodeStatus decodeStill(const std::filesystem::path& path, int boxWidth, int boxHeight, OwnedPicture& picture)
{
    Result<Image> image = Image::fromFile(path);
    if (!image)
        return DecodeStatus::Failure;
    Result<PixelBuffer> pixels = image->covering(boxWidth, boxHeight);
    if (!pixels)
        return DecodeStatus::Failure;
    if (DecodeStatus status = statusOfAllocation(picture.allocate(pixels->width(), pixels->height(), kFormatRgb565));
        status != DecodeStatus::Ok)
        return status;
    // Converts width times height pixels as one run, which is right only while neither buffer pads
    // its rows.
    convertArgbToRgb565(pixels->data(), reinterpret_cast<uint16_t*>(picture.get()->plane[0]),
        size_t(pixels->width()) * size_t(pixels->height()));
    return DecodeStatus::Ok;
}

DecodeStatus decodeClip(const WString& path, OwnedPicture& picture)
{
    // Refused at once when it cannot be read or is no regular file (a FIFO would block).
    if (!openRegularFile(toPath(path)))
        return DecodeStatus::AccessDenied;
    Result<ClipPicture> clipPicture = readClipPicture(path);
    if (!clipPicture)
        return DecodeStatus::Failure;
    if (DecodeStatus status = statusOfAllocation(picture.allocate(clipPicture->width, clipPicture->height, kFormatYuv420));
        status != DecodeStatus::Ok)
        return status;
    // One copy fills every plane, so the allocated picture must hold its planes back to back from
    // plane[0], in the order and sizes of the clip picture's block.
    std::memcpy(picture.get()->plane[0], clipPicture->planes.data(), clipPicture->planes.size());
    return DecodeStatus::Ok;
}

} // namespace

Result<ClipPicture> readClipPicture(const WString& path)
{
    const SourceKind kind = kindOf(path);
    if (kind != SourceKind::Avi && kind != SourceKind::Mp4Family)
        return Error { "not a clip" };
    Result<ClipReader> reader = ClipReader::open(path.toUtf8(), kind == SourceKind::Avi ? ClipContainer::Avi : ClipContainer::Mp4Family);
    if (!reader)
        return Error { reader.error() };
    return reader->firstPicture();
}

DecodedPicture decodeFrame(const WString& path, int boxWidth, int boxHeight)
{
    DecodedPicture result;
    const SourceKind kind = kindOf(path);
    if (kind == SourceKind::Unknown || boxWidth < 2 || boxHeight < 2) {
        result.status = DecodeStatus::InvalidArgument;
        return result;
    }
    const std::filesystem::path file = path.toUtf8();
    OwnedPicture decoded;
    const DecodeStatus status = kind == SourceKind::Still ? decodeStill(file, boxWidth, boxHeight, decoded) : decodeClip(path, decoded);
    if (status != DecodeStatus::Ok) {
        result.status = status;
        return result;
    }
    const PlanarFrame& source = *decoded.get();
    const PictureFit fit = fitPicture(0, 0, boxWidth, boxHeight, source.width, source.height, 0);
    // The fitted width is rounded up to an even number, 75 to 76 while 76 stays, so the output can
    // be one pixel wider than the fit. The height is taken as fitted.
    result.status = statusOfAllocation(result.picture.allocate((fit.outputWidth + 1) & ~1, fit.outputHeight, source.format));
    if (result.status != DecodeStatus::Ok)
        return result;
    PlanarFrame& output = *result.picture.get();
    const int scaled = source.format == kFormatRgb565
        ? gScaleRGB565CroppedFrame(reinterpret_cast<const uint16_t*>(source.plane[0]),
              reinterpret_cast<uint16_t*>(output.plane[0]), source.width, source.height, output.width, output.height, 0,
              0, source.width, source.height)
        : gScaleCroppedFrame(&source, &output, 0, 0, source.width, source.height);
    // The picture was allocated before scaling, so it is dropped here to keep the rule that a
    // status other than Ok comes with an empty picture.
    if (scaled != 0) {
        result.picture = OwnedPicture();
        result.status = DecodeStatus::Failure;
    }
    return result;
}

std::optional<Rgb565Bitmap> makeClipThumbnail(const WString& path, int boxWidth, int boxHeight)
{
    DecodedPicture decoded = decodeFrame(path, boxWidth, boxHeight);
    if (decoded.status != DecodeStatus::Ok || decoded.picture.empty())
        return std::nullopt;
    const PlanarFrame& picture = *decoded.picture.get();
    const int width = picture.width, height = picture.height;
    std::vector<uint16_t> scratch(size_t(width) * height);
    // Stays -1 for a format that neither branch handles, so such a picture gives no thumbnail.
    int converted = -1;
    if (picture.format == kFormatYuv420)
        converted = gYUV420toRGB16Rotate(&picture, scratch.data(), width, height, 0, 0, 0, 0, width, height, 2);
    else if (picture.format == kFormatRgb565)
        converted = gRotateRGB16(reinterpret_cast<const uint16_t*>(picture.plane[0]), scratch.data(), width, height, 0,
            0, width, height, 0, 0, width, height, 2);
    if (converted != 0)
        return std::nullopt;
    // In a 4 by 3 picture the top left pixel goes to column 3, row 2 by the half turn, then to
    // column 0, row 2 by the mirror. That is index 8, where pixelAt(0, 0) looks: (3 - 1 - 0) * 4 +
    // 0.
    Rgb565Bitmap bitmap { width, height, std::vector<uint16_t>(scratch.size()) };
    // The half turn and the left-right mirror together store the picture upright in bottom-up rows.
    if (gMirrorImageRGB565(scratch.data(), bitmap.bottomUpPixels.data(), width, height, 0) != 0)
        return std::nullopt;
    return bitmap;
}
