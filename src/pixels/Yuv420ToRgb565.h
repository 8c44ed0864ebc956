#pragma once

// YUV 4:2:0 to RGB 5-6-5 with the 2 x 2 dither, behind gYUV420toRGB16Rotate. The SIMD
// variants give exactly the portable routine's output; they run only on rectangles that
// meet their alignment rules, the portable routine does the rest.

#include "pixels/PixelPrimitives.h"

enum class YuvConversion { Portable, Sse2, Avx2 };

// The fastest variant this processor runs.
YuvConversion bestYuvConversion();
bool yuvConversionSupported(YuvConversion variant);

// gYUV420toRGB16Rotate with the SIMD variant chosen by the caller (for tests and benchmarks).
int convertYuv420ToRgb565(YuvConversion variant, const PlanarFrame* source, uint16_t* destination,
    int destinationStride, int destinationHeight, int destinationX, int destinationY, int sourceX, int sourceY,
    int width, int height, int rotation);
