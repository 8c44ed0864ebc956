/*
 * Allocates planar frames, and scales, mirrors, rotates and converts pictures between buffers the
 * caller provides. A frame is filled in by allocPlanarFrame, scaled plane by plane through one
 * shared helper, and released by freePlanarFrame, which relies on plane[0] being the start of the
 * single buffer. The 16-bit routines work on bare pixel pointers instead. Arguments are checked
 * before clipping, so a refused call answers -1, while a rectangle clipped to nothing answers 0
 * and writes no pixels.
 */
#include "pixels/PixelPrimitives.h"

#include "pixels/PixelGeometry.h"
#include "pixels/Yuv420ToRgb565.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Bilinear scaling of one 8-bit plane with steps and fractions in 1/128 of a pixel,
// truncating. The far neighbour is clamped to the rectangle: its weight is zero there
// (step 0 for a one-pixel rectangle), so only the read is kept inside the plane.
int scalePlane(const uint8_t* source, int stride, int sourceHeight, uint8_t* destination, int destinationWidth,
    int destinationHeight, int x, int y, int width, int height)
{
    if (!source || !destination || destinationWidth <= 0 || destinationHeight <= 0)
        return -1;
    if (!clipToImage(x, y, width, height, stride, sourceHeight))
        return 0;
    // Dividing width - 1 keeps the last position short of the last pixel. Width 4 to 8 gives step
    // 48, so c = 7 sits at 336: column 2, fraction 80.
    const int stepX = ((width - 1) * 128) / destinationWidth;
    const int stepY = ((height - 1) * 128) / destinationHeight;
    const uint8_t* corner = source + ptrdiff_t(y) * stride + x;
    for (int r = 0; r < destinationHeight; ++r) {
        const int positionY = r * stepY;
        const int row = positionY >> 7;
        const int fy = positionY & 127;
        const uint8_t* top = corner + ptrdiff_t(row) * stride;
        const uint8_t* bottom = corner + ptrdiff_t(std::min(row + 1, height - 1)) * stride;
        // Destination rows are packed: the width is also the stride.
        uint8_t* out = destination + ptrdiff_t(r) * destinationWidth;
        for (int c = 0; c < destinationWidth; ++c) {
            const int positionX = c * stepX;
            const int column = positionX >> 7;
            const int next = std::min(column + 1, width - 1);
            const int fx = positionX & 127;
            // The four weights add up to 128 * 128 = 16384, which the shift by 14 divides out
            // again.
            out[c] = uint8_t(((128 - fx) * (128 - fy) * top[column] + fx * (128 - fy) * top[next]
                                 + (128 - fx) * fy * bottom[column] + fx * fy * bottom[next])
                >> 14);
        }
    }
    return 0;
}

bool hasPlanes(const PlanarFrame* frame)
{
    return frame && frame->plane[0];
}

// Reads the frame without a null check, so hasPlanes must have passed first.
bool hasChroma(const PlanarFrame* frame)
{
    return frame->plane[1] && frame->plane[2];
}

// Channel values of an RGB 5-6-5 pixel expanded to 8 bits.
struct Rgb8 {
    int red;
    int green;
    int blue;
};

// The low bits stay zero, so white becomes 248, 252, 248. The scaler shifts back by the same
// amounts, which lets a pixel sampled with fraction 0 keep its exact value.
Rgb8 expand565(uint16_t pixel)
{
    return { ((pixel >> 11) & 31) << 3, ((pixel >> 5) & 63) << 2, (pixel & 31) << 3 };
}

// Position of a destination column or row in the source, in 1/262144 of a pixel; column 0
// starts exactly on the source's first pixel.
struct SamplePoint {
    int index;
    int fraction;
};

SamplePoint samplePoint(int k, int64_t step)
{
    if (k == 0)
        return { 0, 0 };
    // The added 1 makes up for a truncated step. Scaling 2 to 6 gives step 87381, and k = 3
    // reaches 262143 + 1 = 262144: index 1, fraction 0. Without it the result would be index 0,
    // fraction 7. The fraction is cut to eighths.
    const int64_t position = k * step + 1;
    return { int(position >> 18), int((position >> 15) & 7) };
}

} // namespace

extern "C" {

// Overwrites the struct without freeing what it held, so a frame being reused must go through
// freePlanarFrame first, as the owning classes do. Failures after the null check leave it empty.
int allocPlanarFrame(PlanarFrame* frame, int width, int height, int32_t format)
{
    if (!frame)
        return -1;
    *frame = PlanarFrame {};
    // Rounded before the range check: a width of 65535 becomes 65536 here and is refused, as it no
    // longer fits the 16-bit field.
    if (format == kFormatYuv420) {
        width = (width + 1) & ~1;
        height = (height + 1) & ~1;
    }
    if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX)
        return -1;
    // 64 bits, because the largest sides multiplied by three bytes exceed 32.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    uint64_t size = 0;
    uint64_t plane1 = pixels;
    // Stays 0 for packed formats, which marks them as having no chroma planes.
    uint64_t plane2 = 0;
    switch (format) {
    // A 4 x 2 picture has 8 pixels: 12 bytes in all, with plane 1 at 8 and plane 2 at 10. Both
    // sides are even by now, so the divisions are exact.
    case kFormatYuv420: size = pixels * 3 / 2; plane2 = pixels * 5 / 4; break;
    case 4: size = pixels * 2; plane2 = pixels * 3 / 2; break;
    case 8:
    case 16:
    case 64: size = pixels * 3; plane2 = pixels * 2; break;
    case kFormatRgb565: size = pixels * 2; break;
    case 256: size = pixels * 3; break;
    default: return -1;
    }
    // The frame records its size in 32 bits.
    if (size > UINT32_MAX)
        return -2;
    auto* buffer = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!buffer)
        return -2;
    frame->plane[0] = buffer;
    // Packed formats keep null chroma pointers, which is how the scalers know to stop after plane
    // 0.
    if (plane2) {
        frame->plane[1] = buffer + plane1;
        frame->plane[2] = buffer + plane2;
    }
    frame->width = uint16_t(width);
    frame->height = uint16_t(height);
    frame->format = format;
    frame->size = uint32_t(size);
    return 0;
}

// Planes 1 and 2 point into the buffer of plane 0, so one free releases the lot. Clearing the
// pointers makes a second call free null, which does nothing; width, height, format and size keep
// their old values.
int freePlanarFrame(PlanarFrame* frame)
{
    if (!frame)
        return -1;
    std::free(frame->plane[0]);
    frame->plane[0] = frame->plane[1] = frame->plane[2] = nullptr;
    return 0;
}

int gScaleFrame(const PlanarFrame* source, PlanarFrame* destination)
{
    if (!hasPlanes(source) || !hasPlanes(destination))
        return -1;
    const int result = scalePlane(source->plane[0], source->width, source->height, destination->plane[0],
        destination->width, destination->height, 0, 0, source->width, source->height);
    // With chroma missing on either side the luma result stands alone, and the destination's
    // chroma, if it has some, is not written.
    if (result != 0 || !hasChroma(source) || !hasChroma(destination))
        return result;
    // Chroma is taken in the kFormatYuv420 layout, half size both ways, in source and destination
    // alike.
    for (int k = 1; k <= 2; ++k) {
        const int status = scalePlane(source->plane[k], source->width / 2, source->height / 2,
            destination->plane[k], destination->width / 2, destination->height / 2, 0, 0, source->width / 2,
            source->height / 2);
        if (status != 0)
            return status;
    }
    return 0;
}

int gScaleCroppedFrame(const PlanarFrame* source, PlanarFrame* destination, int x, int y, int width, int height)
{
    if (!hasPlanes(source) || !hasPlanes(destination) || width < 0 || height < 0)
        return -1;
    const int result = scalePlane(source->plane[0], source->width, source->height, destination->plane[0],
        destination->width, destination->height, x, y, width, height);
    if (result != 0 || !hasChroma(source) || !hasChroma(destination))
        return result;
    for (int k = 1; k <= 2; ++k) {
        // The rectangle is halved with the planes and clipped again on its own: x 5, width 7
        // becomes x 2, width 3.
        const int status = scalePlane(source->plane[k], source->width / 2, source->height / 2,
            destination->plane[k], destination->width / 2, destination->height / 2, x / 2, y / 2, width / 2,
            height / 2);
        if (status != 0)
            return status;
    }
    return 0;
}

int gScaleRGB565CroppedFrame(const uint16_t* source, uint16_t* destination, int sourceStride, int sourceHeight,
    int destinationWidth, int destinationHeight, int x, int y, int width, int height)
{
    if (!source || !destination || destinationWidth <= 0 || destinationHeight <= 0 || width < 0 || height < 0)
        return -1;
    if (!clipToImage(x, y, width, height, sourceStride, sourceHeight))
        return 0;
    // Shifted in 64 bits, since a width of 8192 would already overflow an int. Unlike scalePlane,
    // the step spans the full width rather than width - 1.
    const int64_t stepX = (int64_t(width) << 18) / destinationWidth;
    const int64_t stepY = (int64_t(height) << 18) / destinationHeight;
    const uint16_t* corner = source + ptrdiff_t(y) * sourceStride + x;
    // The last row and column repeat their neighbours, so a one-pixel side computes its only one.
    const int computedRows = std::max(destinationHeight - 1, 1);
    const int computedColumns = std::max(destinationWidth - 1, 1);
    for (int r = 0; r < computedRows; ++r) {
        SamplePoint row = samplePoint(r, stepY);
        // A position on the rectangle's last row moves up one, keeping its fraction, so its lower
        // neighbour is still inside the rectangle. Height 4 to 8 puts r = 6 on row 3, which is
        // read as row 2.
        if (row.index == height - 1)
            row.index = std::max(height - 2, 0);
        const uint16_t* top = corner + ptrdiff_t(row.index) * sourceStride;
        // Stays inside the source image when the rectangle has a single row.
        const uint16_t* bottom = corner + ptrdiff_t(std::min(row.index + 1, sourceHeight - 1 - y)) * sourceStride;
        uint16_t* out = destination + ptrdiff_t(r) * destinationWidth;
        for (int c = 0; c < computedColumns; ++c) {
            const SamplePoint column = samplePoint(c, stepX);
            // Upscaling by two or more reaches the rectangle's edge; never read past the image's.
            const int next = std::min(column.index + 1, sourceStride - 1 - x);
            const int fx = column.fraction;
            const int fy = row.fraction;
            // Weights are in eighths and add up to 64, hence the shifts by 6 below.
            const int w00 = (8 - fx) * (8 - fy), w10 = fx * (8 - fy), w01 = (8 - fx) * fy, w11 = fx * fy;
            const Rgb8 p00 = expand565(top[column.index]), p10 = expand565(top[next]);
            const Rgb8 p01 = expand565(bottom[column.index]), p11 = expand565(bottom[next]);
            const int red = (w00 * p00.red + w10 * p10.red + w01 * p01.red + w11 * p11.red) >> 6;
            const int green = (w00 * p00.green + w10 * p10.green + w01 * p01.green + w11 * p11.green) >> 6;
            const int blue = (w00 * p00.blue + w10 * p10.blue + w01 * p01.blue + w11 * p11.blue) >> 6;
            out[c] = uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
        }
        if (destinationWidth > 1)
            out[destinationWidth - 1] = out[destinationWidth - 2];
    }
    // Has to follow the loop, because it copies the finished row above, repeated last column
    // included.
    if (destinationHeight > 1) {
        std::memcpy(destination + ptrdiff_t(destinationHeight - 1) * destinationWidth,
            destination + ptrdiff_t(destinationHeight - 2) * destinationWidth,
            size_t(destinationWidth) * sizeof(uint16_t));
    }
    return 0;
}

int gMirrorImageRGB565(const uint16_t* source, uint16_t* destination, int width, int height, int mode)
{
    if (!source || !destination || width < 0 || height < 0)
        return -1;
    // Mode 1 turns the picture upside down, mode 2 reverses both directions (a half turn), and
    // other values reverse left and right only. Source and destination must not overlap, since
    // rows are copied straight across.
    const bool flipRows = mode == 1 || mode == 2;
    const bool flipColumns = mode != 1;
    for (int r = 0; r < height; ++r) {
        const uint16_t* in = source + ptrdiff_t(flipRows ? height - 1 - r : r) * width;
        uint16_t* out = destination + ptrdiff_t(r) * width;
        if (flipColumns)
            std::reverse_copy(in, in + width, out);
        else
            std::copy(in, in + width, out);
    }
    return 0;
}

int gRotateRGB16(const uint16_t* source, uint16_t* destination, int sourceStride, int sourceHeight, int sourceX,
    int sourceY, int width, int height, int destinationX, int destinationY, int destinationStride,
    int destinationHeight, int rotation)
{
    if (!source || !destination || rotation < 0 || rotation > 3 || width < 0 || height < 0 || destinationX < 0
        || destinationY < 0)
        return -1;
    // The source is clipped first, and the placement then shrinks what is left. The second step
    // only cuts at the far edges, which is why negative destination positions were refused above.
    if (!clipToImage(sourceX, sourceY, width, height, sourceStride, sourceHeight)
        || !clipPlacement(destinationX, destinationY, width, height, destinationStride, destinationHeight, rotation))
        return 0;
    // Built from the clipped sizes, because the starting corner depends on them. A 3 x 2 source
    // with rotation 1 starts row 0 at column 1 and moves down one stride per pixel.
    const RotatedPlacement placement(destination + ptrdiff_t(destinationY) * destinationStride + destinationX,
        destinationStride, width, height, rotation);
    const ptrdiff_t step = placement.columnStep();
    for (int r = 0; r < height; ++r) {
        const uint16_t* in = source + ptrdiff_t(sourceY + r) * sourceStride + sourceX;
        uint16_t* out = placement.rowStart(r);
        for (int c = 0; c < width; ++c, out += step)
            *out = in[c];
    }
    return 0;
}

// Passes the call on with the fastest conversion the processor supports; clipping and answers are
// those of convertYuv420ToRgb565.
int gYUV420toRGB16Rotate(const PlanarFrame* source, uint16_t* destination, int destinationStride,
    int destinationHeight, int destinationX, int destinationY, int sourceX, int sourceY, int width, int height,
    int rotation)
{
    return convertYuv420ToRgb565(bestYuvConversion(), source, destination, destinationStride, destinationHeight,
        destinationX, destinationY, sourceX, sourceY, width, height, rotation);
}

} // extern "C"
