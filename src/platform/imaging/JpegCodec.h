#pragma once

// JPEG through TurboJPEG: header and EXIF orientation, decoding with DCT-domain scaling,
// and encoding to a file.

#include "platform/imaging/PixelBuffer.h"

#include <filesystem>
#include <string_view>

struct JpegHeader {
    int width = 0;        // as stored, before the orientation is applied
    int height = 0;
    int orientation = 1;  // EXIF orientation 1..8; 1 when absent or unreadable
    bool progressive = false;
};

bool looksLikeJpeg(std::string_view bytes);
// An error for a picture too large to decode at any scale (see checkImageSize): sequential
// pictures need only fit at 1/8 of their size, progressive ones at their full size.
Result<JpegHeader> readJpegHeader(std::string_view bytes);

// The same size rule on the start of a file, before the rest is read; passes when the frame
// header is not within `head`.
Status checkJpegHead(std::string_view head);

// Decodes at the smallest of the decoder's scales (1/8 .. 1/1) whose picture still covers
// minWidth x minHeight, in stored orientation. 0 x 0 asks for the full size.
Result<PixelBuffer> decodeJpeg(std::string_view bytes, int minWidth, int minHeight);

// Baseline JPEG of the picture (transparent parts over white), written atomically. No
// metadata is written but the colour profile, when one is given (well formed, see IccProfile.h).
Status writeJpegFile(const PixelBuffer& picture, const std::filesystem::path& path, std::string_view iccProfile = {});

// The JPEG data itself without its metadata segments, turned upright (a turned EXIF
// orientation undone losslessly in the DCT domain), written atomically. The colour profile
// stays when its segments are well formed. An error when the turn would need partial blocks
// at the edges; the caller then decodes and encodes instead.
Status writeUprightJpegCopy(std::string_view bytes, int orientation, const std::filesystem::path& path);
