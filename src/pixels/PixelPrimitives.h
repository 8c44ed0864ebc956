#pragma once

// Pixel primitives for decoded video frames and 16-bit pictures. Plain C functions without
// state: they never allocate (the callers own every buffer), clip every rectangle to both
// images, and answer 0 for done or -1 for a refused call. Six of them are exported from the
// executable under their own names. Strides and positions are in pixels.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The formats the thumbnail path works on; allocation also knows 4 (chroma planes of
// width x height / 2 bytes), 8, 16 and 64 (three full planes) and 256 (packed, 3 bytes).
enum PlanarFormat {
    kFormatYuv420 = 2,    // chroma planes width/2 x height/2
    kFormatRgb565 = 128,  // packed, 2 bytes per pixel
};

// One decoded picture in a single buffer. `width` is also the row stride of plane 0;
// chroma planes have a stride of width / 2.
typedef struct PlanarFrame {
    uint8_t* plane[3];
    uint16_t width;
    uint16_t height;
    int32_t format;
    uint32_t size;
} PlanarFrame;

// Zeroed buffer for a w x h picture of `format` (format 2 rounds both sizes up to even).
// 0 done; -1 for a none frame, zero size or an unknown format; -2 when the buffer cannot
// be had (the frame is then left empty).
int allocPlanarFrame(PlanarFrame* frame, int width, int height, int32_t format);
// Releases the buffer and clears the plane pointers; -1 for a none frame.
int freePlanarFrame(PlanarFrame* frame);

int gScaleFrame(const PlanarFrame* source, PlanarFrame* destination);
int gScaleCroppedFrame(const PlanarFrame* source, PlanarFrame* destination, int x, int y, int width, int height);
int gScaleRGB565CroppedFrame(const uint16_t* source, uint16_t* destination, int sourceStride, int sourceHeight,
    int destinationWidth, int destinationHeight, int x, int y, int width, int height);
int gMirrorImageRGB565(const uint16_t* source, uint16_t* destination, int width, int height, int mode);
int gRotateRGB16(const uint16_t* source, uint16_t* destination, int sourceStride, int sourceHeight, int sourceX,
    int sourceY, int width, int height, int destinationX, int destinationY, int destinationStride,
    int destinationHeight, int rotation);
int gYUV420toRGB16Rotate(const PlanarFrame* source, uint16_t* destination, int destinationStride,
    int destinationHeight, int destinationX, int destinationY, int sourceX, int sourceY, int width, int height,
    int rotation);

#ifdef __cplusplus
}
#endif
