#pragma once

// 32-bit ARGB pixels (0xAARRGGBB) to RGB 5-6-5, each channel truncated to its bits. Alpha
// is dropped: premultiplied pixels keep the colour they were darkened to.

#include <cstddef>
#include <cstdint>

void convertArgbToRgb565(const uint32_t* source, uint16_t* destination, size_t count);
