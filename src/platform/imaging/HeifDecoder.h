#pragma once

// HEIF (HEIC) and AVIF pictures, decoded by the HEIF library opened at the first one: without
// that library these pictures are refused with a message saying why, and nothing else is
// affected.

#include "platform/imaging/HeifSource.h"
#include "platform/imaging/PixelBuffer.h"

#include <string_view>

// An ISO media file whose brands name a still picture (HEIF or AVIF), not a clip.
bool looksLikeHeif(std::string_view bytes);
// The primary picture's size as it shows and its colour profile; an error when its decoding
// would not fit the decode budget.
Result<HeifHeader> readHeifHeader(std::string_view bytes);
// The primary picture, upright, shrunk by the largest of 1, 2, 4 and 8 whose picture still
// covers minWidth x minHeight (each pixel the average of the block it stands for); for a
// small size one of its thumbnails at least twice as large, when it has one. 0 x 0 asks for
// the full size.
Result<PixelBuffer> decodeHeif(std::string_view bytes, int minWidth, int minHeight);
