#pragma once

// The copy of a picked picture that is sent: JPEG data, upright, without metadata but its
// colour profile, at the size the preset's longer side gives.

#include "platform/base/Result.h"

#include <cstdint>
#include <filesystem>
#include <utility>

class Image;

// The longer side of a size preset: 320, 480, 550, 640, 800 for 0..4; 0 ("Original", no
// resizing) for 5 and every other value.
int presetLongerSide(uint32_t preset);

// The copy's size for a preset's longer side (0: unchanged). Truncated, and small pictures
// are enlarged all the same.
std::pair<int, int> pictureCopySize(int width, int height, int longerSide);

Status writePictureCopy(const Image& picture, int longerSide, const std::filesystem::path& copyPath);
