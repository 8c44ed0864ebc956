#pragma once

// A picture file opened through the imaging service: JPEG, HEIF (HEIC) and AVIF, PNG and
// WebP (alpha kept), GIF or BMP, told apart by their contents, never by their names. Sizes
// are those of the upright picture (EXIF orientation, HEIF rotation and mirroring applied).
// JPEG and HEIF data stays compressed and is decoded per request at the cheapest size that
// still covers the requested one (JPEG: a DCT scale; HEIF: a block average), then resampled.

#include "platform/imaging/PixelBuffer.h"

#include <filesystem>
#include <string>

enum class ImageFormat { Jpeg, Heif, Png, Webp, Gif, Bmp };

class Image {
public:
    static Result<Image> fromFile(const std::filesystem::path& path);
    static Result<Image> fromBytes(std::string bytes);

    ImageFormat format() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The source's ICC colour profile, when it carries a well-formed one (JPEG, PNG, WebP,
    // HEIF; for a HEIF colour description by numbers its ICC equivalent); else empty.
    const std::string& iccProfile() const { return m_iccProfile; }

    // The picture scaled to width x height; 0 x 0 gives its own size.
    Result<PixelBuffer> bitmap(int width, int height) const;
    // The picture at the decoder's cheapest size that still covers width x height (JPEG: the
    // smallest DCT scale; HEIF: the largest block average; the other formats: their own size).
    Result<PixelBuffer> covering(int width, int height) const;
    // The picture shrunk to fit within maxWidth x maxHeight with its aspect kept (never enlarged).
    Result<PixelBuffer> thumbnail(int maxWidth, int maxHeight) const;
    // A JPEG written again at its own size without decoding: upright, no metadata but the
    // colour profile. An error
    // for the other formats and for turns the JPEG blocks do not allow.
    Status writeUprightJpegCopy(const std::filesystem::path& path) const;

private:
    Image() = default;
    // JPEG and HEIF: decoded from the compressed data, in stored orientation.
    Result<PixelBuffer> decodeCovering(int storedWidth, int storedHeight) const;

    ImageFormat m_format = ImageFormat::Jpeg;
    int m_width = 0;
    int m_height = 0;
    int m_orientation = 1;
    std::string m_iccProfile;
    std::string m_encoded;  // JPEG and HEIF
    PixelBuffer m_pixels;   // the other formats, decoded when opened, in stored orientation
};
