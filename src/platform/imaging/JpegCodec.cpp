#include "platform/imaging/JpegCodec.h"

#include "platform/base/Files.h"
#include "platform/imaging/IccProfile.h"
#include "platform/imaging/JpegSegments.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

// The encoder's default quality; callers set no parameters.
constexpr int kJpegQuality = 85;

struct TurboJpegCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegCloser>;

struct ExifDataReleaser {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

const unsigned char* asBytes(std::string_view bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The payload of the APP1 "Exif" segment ("Exif\0\0" and the TIFF data), if any.
std::optional<std::string_view> exifSegment(std::string_view bytes)
{
    std::optional<std::string_view> found;
    // walkSegments gives nothing when a visit stops it, just as for broken data, so the result
    // travels through `found` and the return value is ignored.
    walkSegments(bytes, [&](uint8_t marker, size_t at, size_t length) {
        const std::string_view payload = bytes.substr(at + 4, length - 4);
        if (marker == 0xE1 && payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0)
            found = payload;
        return !found;
    });
    return found;
}

// Application segments and comments carry the metadata (EXIF, XMP, ICC, IPTC, camera
// notes). APP14 stays: it tells the decoder how the colours were transformed.
bool isMetadataSegment(uint8_t marker)
{
    return marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF && marker != 0xEE);
}

int exifOrientation(std::string_view bytes)
{
    const std::optional<std::string_view> segment = exifSegment(bytes);
    if (!segment)
        return 1;
    std::unique_ptr<ExifData, ExifDataReleaser> exif(
        exif_data_new_from_data(asBytes(*segment), unsigned(segment->size())));
    if (!exif)
        return 1;
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes, so the entry must be a 16-bit value with its data present; a
    // tag in another format counts as upright.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2)
        return 1;
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

struct FrameHeader {
    int width = 0;
    int height = 0;
    bool progressive = false;
};

// The frame header (SOFn) before the first scan, read from the segments alone: enough of the
// file's start will do.
std::optional<FrameHeader> frameHeader(std::string_view bytes)
{
    std::optional<FrameHeader> found;
    walkSegments(bytes, [&](uint8_t marker, size_t at, size_t length) {
        // 0xC4, 0xC8 and 0xCC lie in the SOF range but mark Huffman tables, a reserved segment and
        // arithmetic conditioning.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Nine bytes reach the end of the width: marker 2, length 2, precision 1, height 2, width
        // 2. Height is stored first, hence offset 5 for it and 7 for the width.
        if (frame && length >= 9) {
            const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            found = FrameHeader { int(readBigEndian16(bytes, at + 7)), int(readBigEndian16(bytes, at + 5)), progressive };
        }
        return !found;
    });
    return found;
}

// What is decoded is bounded, not the stored size: a sequential JPEG is decoded at a DCT
// scale down to 1/8, so only that smallest picture must fit. A progressive one needs
// whole-image buffers at the stored size.
Status checkDecodable(const FrameHeader& frame)
{
    if (frame.progressive)
        return checkImageSize(frame.width, frame.height);
    // Rounds up as the decoder does. A sequential 40000 x 30000 picture counts as 5000 x 3750 and
    // passes; a progressive one fails on the side limit of 32768.
    return checkImageSize((int64_t(frame.width) + 7) / 8, (int64_t(frame.height) + 7) / 8);
}

Error turboJpegError(const char* what, void* handle)
{
    return Error { std::string(what) + ": " + tjGetErrorStr2(handle) };
}

} // namespace

bool looksLikeJpeg(std::string_view bytes)
{
    return bytes.size() >= 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8 && uint8_t(bytes[2]) == 0xFF;
}

Result<JpegHeader> readJpegHeader(std::string_view bytes)
{
    TurboJpegHandle decoder(tjInitDecompress());
    if (!decoder)
        return Error { "cannot start the JPEG decoder" };
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), asBytes(bytes), bytes.size(), &width, &height, &subsampling, &colourspace) != 0)
        return turboJpegError("unreadable JPEG header", decoder.get());
    // TurboJPEG's header call does not report progressive coding, so the segments are walked for
    // it; if no frame header turns up there, the picture counts as sequential.
    const bool progressive = frameHeader(bytes).value_or(FrameHeader {}).progressive;
    if (Status size = checkDecodable({ width, height, progressive }); !size)
        return Error { size.error() };
    return JpegHeader { width, height, exifOrientation(bytes), progressive };
}

Status checkJpegHead(std::string_view head)
{
    const std::optional<FrameHeader> frame = frameHeader(head);
    return frame ? checkDecodable(*frame) : Status {};
}

Result<PixelBuffer> decodeJpeg(std::string_view bytes, int minWidth, int minHeight)
{
    Result<JpegHeader> header = readJpegHeader(bytes);
    if (!header)
        return Error { header.error() };
    int factorCount = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
    tjscalingfactor chosen { 1, 1 };
    int64_t chosenArea = int64_t(header->width) * header->height;
    for (int i = 0; factors && i < factorCount; ++i) {
        const tjscalingfactor factor = factors[i];
        if (factor.num > factor.denom)
            continue;
        const int width = TJSCALED(header->width, factor);
        const int height = TJSCALED(header->height, factor);
        if (width >= minWidth && height >= minHeight && int64_t(width) * height < chosenArea) {
            chosen = factor;
            chosenArea = int64_t(width) * height;
        }
    }
    const int width = TJSCALED(header->width, chosen);
    const int height = TJSCALED(header->height, chosen);
    Result<PixelBuffer> pixels = PixelBuffer::create(width, height);
    if (!pixels)
        return pixels;
    TurboJpegHandle decoder(tjInitDecompress());
    if (!decoder)
        return Error { "cannot start the JPEG decoder" };
    // Warnings (a truncated or damaged stream) fail too: the picture would be incomplete. A
    // progressive picture of hundreds of scans is refused: each scan passes over the whole
    // picture again, and no camera writes more than a few dozen.
    if (tjDecompress2(decoder.get(), asBytes(bytes), bytes.size(), reinterpret_cast<unsigned char*>(pixels->data()),
            width, width * 4, height, TJPF_BGRA, TJFLAG_LIMITSCANS)
        != 0)
        return turboJpegError("cannot decode the JPEG picture", decoder.get());
    return pixels;
}

Status writeJpegFile(const PixelBuffer& picture, const std::filesystem::path& path, std::string_view iccProfile)
{
    if (picture.empty())
        return Error { "no picture to encode" };
    // JPEG has no alpha: premultiplied pixels over white are colour + (255 - alpha).
    std::optional<PixelBuffer> flattened;
    if (!picture.isOpaque()) {
        Result<PixelBuffer> copy = PixelBuffer::create(picture.width(), picture.height());
        if (!copy)
            return Error { copy.error() };
        flattened = std::move(copy.value());
        const size_t count = size_t(picture.width()) * picture.height();
        for (size_t i = 0; i < count; ++i) {
            const uint32_t pixel = picture.data()[i];
            // Colour does not exceed alpha in premultiplied pixels, so the sums stay within 255
            // and cannot carry into the next channel: alpha 128 with red 100 gives 100 + 127 =
            // 227.
            const uint32_t cover = 255 - (pixel >> 24);
            flattened->data()[i] = 0xFF000000u | ((((pixel >> 16) & 0xFF) + cover) << 16)
                | ((((pixel >> 8) & 0xFF) + cover) << 8) | ((pixel & 0xFF) + cover);
        }
    }
    const PixelBuffer& source = flattened ? *flattened : picture;
    TurboJpegHandle encoder(tjInitCompress());
    if (!encoder)
        return Error { "cannot start the JPEG encoder" };
    // Null makes TurboJPEG allocate the output buffer. `owned` must live until the file is
    // written, because `jpeg` is just a view of that buffer.
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    const int status = tjCompress2(encoder.get(), reinterpret_cast<const unsigned char*>(source.data()),
        source.width(), source.width() * 4, source.height(), TJPF_BGRX, &encoded, &encodedSize, TJSAMP_420,
        kJpegQuality, 0);
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(encoded, &tjFree);
    if (status != 0)
        return turboJpegError("cannot encode the JPEG picture", encoder.get());
    const std::string_view jpeg(reinterpret_cast<const char*>(encoded), encodedSize);
    if (iccProfile.empty())
        return writeFileAtomically(path, jpeg);
    return writeFileAtomically(path, withIccProfile(jpeg, iccProfile));
}

Status writeUprightJpegCopy(std::string_view bytes, int orientation, const std::filesystem::path& path)
{
    if (orientation <= 1 || orientation > 8) {
        // Already upright: the same data with the metadata segments left out, no decoding.
        std::string copy(bytes.substr(0, 2));
        // Kept segments stay in their order. Fill bytes between them are dropped, because the walk
        // reports the offset of the last 0xFF before a marker.
        std::optional<size_t> scan = walkSegments(bytes, [&](uint8_t marker, size_t at, size_t length) {
            if (!isMetadataSegment(marker))
                copy.append(bytes.substr(at, length));
            return true;
        });
        // The visit always answers true, so an empty result means broken segments or no scan, not
        // a walk that was stopped.
        if (!scan)
            return Error { "broken JPEG segments" };
        copy.append(bytes.substr(*scan));
        return writeFileAtomically(path, withIccProfile(copy, jpegIccProfile(bytes)));
    }
    // The lossless operation that undoes each turned EXIF orientation.
    static constexpr int kUndo[9] = { TJXOP_NONE, TJXOP_NONE, TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP,
        TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270 };
    // The turn holds every block of the picture in memory.
    Result<JpegHeader> header = readJpegHeader(bytes);
    if (!header)
        return Error { header.error() };
    if (Status size = checkImageSize(header->width, header->height); !size)
        return Error { size.error() };
    TurboJpegHandle handle(tjInitTransform());
    if (!handle)
        return Error { "cannot start the JPEG transformer" };
    tjtransform transform {};
    // The early return leaves 2 to 8 here. Orientation 6, for example, maps to a clockwise quarter
    // turn, the same as case 6 in applyOrientation.
    transform.op = kUndo[orientation];
    // PERFECT makes the transform fail rather than leave partial edge blocks unturned. COPYNONE
    // drops the colour profile with the other extra markers, so it is read from the source bytes
    // and put back below.
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    if (tjTransform(handle.get(), asBytes(bytes), bytes.size(), 1, &output, &outputSize, &transform, 0) != 0) {
        // A failed transform may already have allocated output, and `owned` does not exist yet.
        tjFree(output);
        return turboJpegError("cannot turn the JPEG losslessly", handle.get());
    }
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(output, &tjFree);
    const std::string_view turned(reinterpret_cast<const char*>(output), outputSize);
    return writeFileAtomically(path, withIccProfile(turned, jpegIccProfile(bytes)));
}
