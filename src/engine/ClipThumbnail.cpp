#include "engine/ClipThumbnail.h"

#include "platform/base/Files.h"

#include "pixels/FrameFit.h"
#include "platform/imaging/Image.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum class SourceKind { Still, Avi, Mp4Family, Unknown };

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

FrameStatus statusOfAllocation(int result)
{
    return result == 0 ? FrameStatus::Ok : result == -2 ? FrameStatus::OutOfMemory : FrameStatus::Failure;
}

// A still as an RGB 5-6-5 frame, decoded at the cheapest size that still covers the box.
FrameStatus decodeStill(const std::filesystem::path& path, int boxWidth, int boxHeight, OwnedFrame& frame)
{
    Result<Image> image = Image::fromFile(path);
    if (!image)
        return FrameStatus::Failure;
    Result<PixelBuffer> pixels = image->covering(boxWidth, boxHeight);
    if (!pixels)
        return FrameStatus::Failure;
    if (FrameStatus status = statusOfAllocation(frame.allocate(pixels->width(), pixels->height(), kFormatRgb565));
        status != FrameStatus::Ok)
        return status;
    auto* out = reinterpret_cast<uint16_t*>(frame.get()->plane[0]);
    for (int y = 0; y < pixels->height(); ++y) {
        const uint32_t* in = pixels->row(y);
        for (int x = 0; x < pixels->width(); ++x) {
            const uint32_t pixel = in[x];
            *out++ = uint16_t(((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x001F));
        }
    }
    return FrameStatus::Ok;
}

FrameStatus decodeClip(const WString& path, OwnedFrame& frame)
{
    // Refused at once when it cannot be read or is no regular file (a FIFO would block).
    if (!openRegularFile(toPath(path)))
        return FrameStatus::AccessDenied;
    Result<ClipPicture> picture = readClipPicture(path);
    if (!picture)
        return FrameStatus::Failure;
    if (FrameStatus status = statusOfAllocation(frame.allocate(picture->width, picture->height, kFormatYuv420));
        status != FrameStatus::Ok)
        return status;
    std::memcpy(frame.get()->plane[0], picture->planes.data(), picture->planes.size());
    return FrameStatus::Ok;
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

DecodedFrame decodeFrame(const WString& path, int boxWidth, int boxHeight)
{
    DecodedFrame result;
    const SourceKind kind = kindOf(path);
    if (kind == SourceKind::Unknown || boxWidth < 2 || boxHeight < 2) {
        result.status = FrameStatus::InvalidArgument;
        return result;
    }
    const std::filesystem::path file = path.toUtf8();
    OwnedFrame decoded;
    const FrameStatus status = kind == SourceKind::Still ? decodeStill(file, boxWidth, boxHeight, decoded) : decodeClip(path, decoded);
    if (status != FrameStatus::Ok) {
        result.status = status;
        return result;
    }
    const PlanarFrame& source = *decoded.get();
    const FrameFit fit = fitFrame(0, 0, boxWidth, boxHeight, source.width, source.height, 0);
    result.status = statusOfAllocation(result.frame.allocate((fit.outputWidth + 1) & ~1, fit.outputHeight, source.format));
    if (result.status != FrameStatus::Ok)
        return result;
    PlanarFrame& output = *result.frame.get();
    const int scaled = source.format == kFormatRgb565
        ? gScaleRGB565CroppedFrame(reinterpret_cast<const uint16_t*>(source.plane[0]),
              reinterpret_cast<uint16_t*>(output.plane[0]), source.width, source.height, output.width, output.height, 0,
              0, source.width, source.height)
        : gScaleCroppedFrame(&source, &output, 0, 0, source.width, source.height);
    if (scaled != 0) {
        result.frame = OwnedFrame();
        result.status = FrameStatus::Failure;
    }
    return result;
}

std::optional<Rgb565Bitmap> makeClipThumbnail(const WString& path, int boxWidth, int boxHeight)
{
    DecodedFrame decoded = decodeFrame(path, boxWidth, boxHeight);
    if (decoded.status != FrameStatus::Ok || decoded.frame.empty())
        return std::nullopt;
    const PlanarFrame& frame = *decoded.frame.get();
    const int width = frame.width, height = frame.height;
    std::vector<uint16_t> scratch(size_t(width) * height);
    int converted = -1;
    if (frame.format == kFormatYuv420)
        converted = gYUV420toRGB16Rotate(&frame, scratch.data(), width, height, 0, 0, 0, 0, width, height, 2);
    else if (frame.format == kFormatRgb565)
        converted = gRotateRGB16(reinterpret_cast<const uint16_t*>(frame.plane[0]), scratch.data(), width, height, 0,
            0, width, height, 0, 0, width, height, 2);
    if (converted != 0)
        return std::nullopt;
    Rgb565Bitmap bitmap { width, height, std::vector<uint16_t>(scratch.size()) };
    // The half turn and the left-right mirror together store the picture upright in bottom-up rows.
    if (gMirrorImageRGB565(scratch.data(), bitmap.bottomUpPixels.data(), width, height, 0) != 0)
        return std::nullopt;
    return bitmap;
}
