/*
 * Fills the upright picture row by row, looking up for each target pixel the stored pixel it
 * shows; orientations outside 2 to 8 give a plain copy.
 */
#include "platform/imaging/Orientation.h"

Result<PixelBuffer> applyOrientation(const PixelBuffer& stored, int orientation)
{
    const int w = stored.width(), h = stored.height();
    const bool swap = orientationSwapsSides(orientation);
    Result<PixelBuffer> upright = PixelBuffer::create(swap ? h : w, swap ? w : h);
    if (!upright)
        return upright;
    for (int y = 0; y < upright->height(); ++y) {
        uint32_t* out = upright->row(y);
        for (int x = 0; x < upright->width(); ++x) {
            // The stored pixel that shows at (x, y).
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            // A stored 4 x 3 picture becomes 3 x 4: target (0, 0) takes stored (0, 2) and target
            // (2, 0) takes stored (0, 0), a clockwise quarter turn.
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            out[x] = stored.at(sx, sy);
        }
    }
    return upright;
}
