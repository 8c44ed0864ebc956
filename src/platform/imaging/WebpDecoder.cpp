/*
 * Recognises WebP bytes, decodes one picture into premultiplied pixels and reads the colour
 * profile and orientation beside it. Decoding and metadata reading each open their own demuxer
 * over the caller's bytes, which must stay alive and unchanged during the call. The decoder checks
 * canvas size, frame placement and memory budget before it allocates, then writes the frame
 * straight into its place on the canvas.
 */
#include "platform/imaging/WebpDecoder.h"

#include "platform/imaging/IccProfile.h"
#include "platform/imaging/Orientation.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

namespace {

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxDelete>;

Demuxer demux(std::string_view bytes)
{
    const WebPData data { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() };
    // The demuxer points into the caller's bytes instead of copying them; it is null when they
    // cannot be parsed.
    return Demuxer(WebPDemux(&data));
}

std::string_view chunk(const WebPDemuxer* demuxer, const char* fourcc)
{
    WebPChunkIterator found {};
    // Chunk numbers count from 1, so a repeated chunk gives its first occurrence.
    if (!WebPDemuxGetChunk(demuxer, fourcc, 1, &found))
        return {};
    // The chunk's bytes stay in the caller's data; only the iterator is released.
    const std::string_view bytes(reinterpret_cast<const char*>(found.chunk.bytes), found.chunk.size);
    WebPDemuxReleaseChunkIterator(&found);
    return bytes;
}

} // namespace

bool looksLikeWebp(std::string_view bytes)
{
    // Bytes 4 to 7 hold the RIFF size, which is not compared here.
    return bytes.size() >= 16 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

Result<PixelBuffer> decodeWebp(std::string_view bytes)
{
    const Demuxer demuxer = demux(bytes);
    if (!demuxer)
        return Error { "unreadable WebP file" };
    const int width = int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH));
    const int height = int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT));
    if (Status size = checkImageSize(width, height); !size)
        return Error { size.error() };
    WebPIterator frame {};
    // Frames also count from 1; 0 would ask for the last one.
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame))
        return Error { "no picture in the WebP file" };
    const WebPData fragment = frame.fragment;
    const int left = frame.x_offset, top = frame.y_offset, frameWidth = frame.width, frameHeight = frame.height;
    WebPDemuxReleaseIterator(&frame);
    WebPBitstreamFeatures features {};
    if (WebPGetFeatures(fragment.bytes, fragment.size, &features) != VP8_STATUS_OK)
        return Error { "unreadable WebP picture" };
    // Subtracting keeps the sums from overflowing and also catches oversized frames: width 100
    // with frameWidth 120 gives left 0 > -20, a refusal.
    if (features.width != frameWidth || features.height != frameHeight || left < 0 || top < 0
        || left > width - frameWidth || top > height - frameHeight)
        return Error { "broken WebP file: its picture does not fit its canvas" };
    // A lossless picture is decoded into a whole picture of the decoder's own first.
    const int64_t pixelBytes = int64_t(width) * height * 4;
    // A 1000 x 500 canvas counts 2,000,000 bytes, or 4,000,000 when lossless.
    if (Status budget = checkDecodeBudget(width, height, features.format == 2 ? 2 * pixelBytes : pixelBytes); !budget)
        return Error { budget.error() };
    Result<PixelBuffer> pixels = PixelBuffer::create(width, height);
    if (!pixels)
        return pixels;
    // Little-endian BGRA bytes are the 0xAARRGGBB words of the buffer, straight alpha.
    const size_t stride = size_t(width) * 4;
    uint8_t* origin = reinterpret_cast<uint8_t*>(pixels->row(top) + left);
    // The last row counts only up to the frame's right edge, since a full stride from an indented
    // origin would run past the buffer. A 10 x 4 frame on a canvas 100 wide gets 400 * 3 + 40 =
    // 1240 bytes.
    if (!WebPDecodeBGRAInto(fragment.bytes, fragment.size, origin, stride * size_t(frameHeight - 1) + size_t(frameWidth) * 4, int(stride)))
        return Error { "cannot decode the WebP picture" };
    // Only the frame's rectangle was decoded, so only it is premultiplied, in place and once.
    for (int y = top; y < top + frameHeight; ++y) {
        uint32_t* row = pixels->row(y);
        for (int x = left; x < left + frameWidth; ++x) {
            const uint32_t pixel = row[x];
            row[x] = premultiply(pixel >> 24, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    }
    return pixels;
}

WebpMetadata readWebpMetadata(std::string_view webp)
{
    const Demuxer demuxer = demux(webp);
    if (!demuxer)
        return {};
    WebpMetadata metadata;
    if (const std::string_view profile = chunk(demuxer.get(), "ICCP"); isWellFormedIccProfile(profile))
        metadata.iccProfile = profile;
    if (const std::string_view exif = chunk(demuxer.get(), "EXIF"); !exif.empty())
        metadata.orientation = exifOrientation(exif);
    return metadata;
}
