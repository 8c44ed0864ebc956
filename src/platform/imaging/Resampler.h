#pragma once

// Separable Lanczos-3 resampling of premultiplied pixels. When shrinking, the kernel widens
// with the scale so that every source pixel contributes (no aliasing).

#include "platform/imaging/PixelBuffer.h"

Result<PixelBuffer> resample(const PixelBuffer& source, int width, int height);
