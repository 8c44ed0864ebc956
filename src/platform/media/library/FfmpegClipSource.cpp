// The media library: clip decoding on FFmpeg, opened by the clip reader at the first clip.

#include "platform/media/ClipSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The handset's clip codecs; nothing else is handed to a decoder.
bool isClipCodec(AVCodecID codec)
{
    return codec == AV_CODEC_ID_H263 || codec == AV_CODEC_ID_H263P || codec == AV_CODEC_ID_MPEG4
        || codec == AV_CODEC_ID_H264;
}

Error ffmpegError(const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return Error { what + ": " + text };
}

bool sizeAllowed(int width, int height)
{
    // The product is taken in 64 bits. The pixel limit is tighter than the two side limits
    // together: 8192 x 4320 passes, 8192 x 8192 does not.
    return width > 0 && height > 0 && width <= kMaxClipSide && height <= kMaxClipSide
        && int64_t(width) * height <= kMaxClipPixels;
}

struct FrameFree {
    // av_frame_free wants the address of a pointer and clears it; here that is the deleter's own
    // copy.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// Copies one plane into an even-sized one, repeating the last column and row when odd.
void copyPlane(const uint8_t* source, int sourceStride, int width, int height, uint8_t* out, int outWidth, int outHeight)
{
    for (int y = 0; y < outHeight; ++y) {
        // Rows past the end read the last real one: with height 5 and outHeight 6, row 5 copies
        // row 4. The offset is computed as ptrdiff_t because FFmpeg allows negative strides.
        const uint8_t* in = source + ptrdiff_t(std::min(y, height - 1)) * sourceStride;
        uint8_t* row = out + ptrdiff_t(y) * outWidth;
        std::memcpy(row, in, size_t(width));
        // Fills what the copy left over: one byte for width 5 and outWidth 6, nothing when the
        // widths agree.
        std::fill(row + width, row + outWidth, in[width - 1]);
    }
}

Result<ClipPicture> toPicture(const AVFrame& decoded)
{
    // Checked again after decoding, since the size in the stream itself can differ from the one
    // the container announced to open().
    if (!sizeAllowed(decoded.width, decoded.height))
        return Error { "clip picture size out of range" };
    const AVFrame* frame = &decoded;
    FramePtr converted;
    // The primitives after this step work on YUV 4:2:0 only.
    if (decoded.format != AV_PIX_FMT_YUV420P && decoded.format != AV_PIX_FMT_YUVJ420P) {
        std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(decoded.width, decoded.height,
            AVPixelFormat(decoded.format), decoded.width, decoded.height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
            nullptr, nullptr));
        converted.reset(av_frame_alloc());
        if (!scaler || !converted)
            return Error { "cannot convert the clip picture" };
        // Size and format must be set before av_frame_get_buffer, which works out the planes from
        // them.
        converted->width = decoded.width;
        converted->height = decoded.height;
        converted->format = AV_PIX_FMT_YUV420P;
        // sws_scale returns the number of rows written, so anything but the full height counts as
        // a failure.
        if (av_frame_get_buffer(converted.get(), 0) < 0
            || sws_scale(scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, converted->data,
                   converted->linesize)
                != decoded.height)
            return Error { "cannot convert the clip picture" };
        frame = converted.get();
    }
    ClipPicture picture;
    // Rounds up to even: 175 becomes 176, and 176 stays.
    picture.width = (frame->width + 1) & ~1;
    picture.height = (frame->height + 1) & ~1;
    const size_t lumaSize = size_t(picture.width) * picture.height;
    // For 176 x 144, Y takes 25344 bytes and the whole picture 38016; U starts at 25344 and V at
    // 31680. Both sides are even, so lumaSize is a multiple of four and these divisions are exact.
    picture.planes.resize(lumaSize * 3 / 2);
    // Chroma sides round up too, which already equals half of the even picture size, so copyPlane
    // has nothing to repeat for U and V.
    const int chromaWidth = (frame->width + 1) / 2, chromaHeight = (frame->height + 1) / 2;
    copyPlane(frame->data[0], frame->linesize[0], frame->width, frame->height, picture.planes.data(), picture.width,
        picture.height);
    copyPlane(frame->data[1], frame->linesize[1], chromaWidth, chromaHeight, picture.planes.data() + lumaSize,
        picture.width / 2, picture.height / 2);
    copyPlane(frame->data[2], frame->linesize[2], chromaWidth, chromaHeight, picture.planes.data() + lumaSize * 5 / 4,
        picture.width / 2, picture.height / 2);
    return picture;
}

// Owns the opened container and the decoder of its video track. firstPicture() advances both, so a
// second call would go on after the samples already read instead of starting over.
class FfmpegClipSource final : public ClipSource {
public:
    ~FfmpegClipSource() override
    {
        // Both calls accept a pointer that is still null, so a source that open() abandons halfway
        // is cleaned up here as well.
        avcodec_free_context(&m_decoder);
        avformat_close_input(&m_container);
    }

    static Result<std::unique_ptr<ClipSource>> open(const std::filesystem::path& path, ClipContainer container);
    Result<ClipPicture> firstPicture(int sampleLimit) override;

private:
    AVFormatContext* m_container = nullptr;
    AVCodecContext* m_decoder = nullptr;
    int m_track = -1;
};

Result<std::unique_ptr<ClipSource>> FfmpegClipSource::open(const std::filesystem::path& path, ClipContainer container)
{
    // FFmpeg's own complaints about damaged clips would flood standard error.
    av_log_set_level(AV_LOG_QUIET);
    // Created before anything is opened, so each early return below releases what has been
    // acquired so far.
    auto source = std::make_unique<FfmpegClipSource>();
    // The container is never guessed from the contents.
    const AVInputFormat* format = av_find_input_format(container == ClipContainer::Avi ? "avi" : "mov");
    if (int status = avformat_open_input(&source->m_container, path.c_str(), format, nullptr); status < 0)
        return ffmpegError("cannot open the clip", status);
    // This may read packets ahead, but FFmpeg keeps them for av_read_frame, so firstPicture()
    // still begins with the first sample.
    if (int status = avformat_find_stream_info(source->m_container, nullptr); status < 0)
        return ffmpegError("cannot read the clip", status);
    const AVCodec* codec = nullptr;
    source->m_track = av_find_best_stream(source->m_container, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (source->m_track < 0 || !codec)
        return Error { "clip without a video track" };
    const AVCodecParameters* parameters = source->m_container->streams[source->m_track]->codecpar;
    if (!isClipCodec(parameters->codec_id))
        return Error { std::string("unsupported clip codec: ") + avcodec_get_name(parameters->codec_id) };
    if (!sizeAllowed(parameters->width, parameters->height))
        return Error { "clip picture size out of range" };
    source->m_decoder = avcodec_alloc_context3(codec);
    // This also brings over the codec headers stored in the container, which H.264 from an MP4
    // file needs for decoding.
    if (!source->m_decoder || avcodec_parameters_to_context(source->m_decoder, parameters) < 0)
        return Error { "cannot set up the clip decoder" };
    // Frame threads would hold back the first picture by one sample per thread.
    source->m_decoder->thread_count = 1;
    if (int status = avcodec_open2(source->m_decoder, codec, nullptr); status < 0)
        return ffmpegError("cannot open the clip decoder", status);
    return std::unique_ptr<ClipSource>(std::move(source));
}

Result<ClipPicture> FfmpegClipSource::firstPicture(int sampleLimit)
{
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return Error { "out of memory for the clip decoder" };
    // A whole picture: decoded without errors reported for it.
    auto receive = [&]() -> bool {
        while (avcodec_receive_frame(m_decoder, frame.get()) == 0) {
            if (!(frame->flags & AV_FRAME_FLAG_CORRUPT) && frame->decode_error_flags == 0)
                return true;
            av_frame_unref(frame.get());
        }
        return false;
    };
    int samples = 0;
    // The limit counts packets of the video track; interleaved audio packets are read and dropped
    // without using it up.
    while (samples < sampleLimit && av_read_frame(m_container, packet.get()) >= 0) {
        const bool ours = packet->stream_index == m_track;
        if (ours) {
            ++samples;
            // The result is not looked at: a sample the decoder rejects still counts, and the loop
            // goes on to the next.
            avcodec_send_packet(m_decoder, packet.get());
        }
        // The packet object is reused, so its data is released before the next read; the decoder
        // keeps its own reference where it needs one.
        av_packet_unref(packet.get());
        if (ours && receive())
            return toPicture(*frame);
    }
    // Pictures the decoder still holds back from those samples (reordered H.264).
    avcodec_send_packet(m_decoder, nullptr);
    if (receive())
        return toPicture(*frame);
    return Error { "no whole picture in the first " + std::to_string(sampleLimit) + " samples of the clip" };
}

} // namespace

// extern "C" keeps the name unmangled, so dlsym finds it under kClipLibrarySymbol.
extern "C" __attribute__((visibility("default"))) const ClipLibraryEntry* pictapostClipLibrary()
{
    // Static storage keeps the returned pointer valid for as long as the library stays loaded.
    static constexpr ClipLibraryEntry kEntry { kClipLibraryVersion, &FfmpegClipSource::open };
    return &kEntry;
}
