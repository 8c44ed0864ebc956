#pragma once

// Rectangle clipping and rotated placement shared by the 16-bit primitives.

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Clips a rectangle at (x, y) to an image of `stride` x `imageHeight` pixels; false when
// nothing is left.
inline bool clipToImage(int& x, int& y, int& width, int& height, int stride, int imageHeight)
{
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    width = std::min(width, stride - x);
    height = std::min(height, imageHeight - y);
    return width > 0 && height > 0;
}

// Where the pixels of a width x height source rectangle land in a 16-bit destination for
// rotation 0 (none), 1 (quarter turn clockwise), 2 (half turn) or 3 (quarter turn
// counter-clockwise): source row `row` starts at rowStart(row) and walks by columnStep().

class RotatedPlacement {
public:
    RotatedPlacement(uint16_t* corner, int stride, int width, int height, int rotation)
        : m_corner(corner), m_stride(stride), m_width(width), m_height(height), m_rotation(rotation)
    {
    }

    uint16_t* rowStart(int row) const
    {
        switch (m_rotation) {
        case 1: return m_corner + (m_height - 1 - row);
        case 2: return m_corner + ptrdiff_t(m_height - 1 - row) * m_stride + (m_width - 1);
        case 3: return m_corner + ptrdiff_t(m_width - 1) * m_stride + row;
        default: return m_corner + ptrdiff_t(row) * m_stride;
        }
    }

    ptrdiff_t columnStep() const
    {
        switch (m_rotation) {
        case 1: return m_stride;
        case 2: return -1;
        case 3: return -ptrdiff_t(m_stride);
        default: return 1;
        }
    }

private:
    uint16_t* m_corner;
    int m_stride;
    int m_width;
    int m_height;
    int m_rotation;
};

// Shrinks a width x height rectangle so that, turned by `rotation`, it fits a destination of
// `stride` x `height` pixels at (x, y); false when nothing is left. Positions are not negative.
inline bool clipPlacement(int x, int y, int& width, int& height, int stride, int destinationHeight, int rotation)
{
    int& across = (rotation & 1) ? height : width;
    int& down = (rotation & 1) ? width : height;
    across = std::min(across, stride - x);
    down = std::min(down, destinationHeight - y);
    return width > 0 && height > 0;
}
