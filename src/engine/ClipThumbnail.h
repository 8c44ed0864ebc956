#pragma once

// The thumbnail of a picked file: one picture of a clip (or a still), fitted into a box
// with the pixel primitives and stored as a 16-bit RGB 5-6-5 bitmap.

#include "pixels/OwnedPicture.h"
#include "platform/base/WString.h"
#include "platform/media/ClipReader.h"

#include <optional>
#include <vector>

enum class DecodeStatus { Ok, InvalidArgument, AccessDenied, OutOfMemory, Failure };

struct DecodedPicture {
    DecodeStatus status = DecodeStatus::Failure;
    OwnedPicture picture;  // YUV 4:2:0 for clips, RGB 5-6-5 for stills; empty unless Ok
};

// By extension (ignoring case): ".jpeg", ".jpg", ".bmp", ".png", ".gif", ".heic", ".heif",
// ".avif", ".webp" stills (each decoded by its content); ".avi"; and
// ".3gp", ".mp4", ".3gpp", ".3g2" clips, of which the first whole picture within ten samples.
DecodedPicture decodeFrame(const WString& path, int boxWidth, int boxHeight);

// A device-independent 16-bit bitmap: rows bottom-up, masks 0xF800, 0x07E0, 0x001F.
struct Rgb565Bitmap {
    static constexpr uint32_t kRedMask = 0xF800, kGreenMask = 0x07E0, kBlueMask = 0x001F;
    int width = 0;
    int height = 0;
    std::vector<uint16_t> bottomUpPixels;

    uint16_t pixelAt(int x, int y) const { return bottomUpPixels[size_t(height - 1 - y) * width + x]; }
};

// The first whole picture of a clip file (by extension, as decodeFrame), or why there is none:
// not a clip, unreadable, or no media library to decode it.
Result<ClipPicture> readClipPicture(const WString& path);

// None when the file gives no picture.
std::optional<Rgb565Bitmap> makeClipThumbnail(const WString& path, int boxWidth, int boxHeight);
