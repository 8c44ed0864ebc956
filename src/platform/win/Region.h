#pragma once

// An area of pixels as a set of disjoint rectangles: window outlines, update areas and the
// clipping of device contexts. Small by design; the handset's regions have a few dozen
// rectangles at most.

#include "platform/base/Result.h"
#include "platform/win/Geometry.h"

#include <cstdint>
#include <span>
#include <vector>

class Region {
public:
    Region() = default;
    explicit Region(const Rect& rect);

    // The platform's region-data layout: a 32-byte header (size 32, type 1, count n,
    // buffer size, bounds) followed by n rectangles of four little-endian 32-bit values.
    static Result<Region> fromRegionData(std::span<const uint8_t> data);

    bool isEmpty() const { return m_rects.empty(); }
    const std::vector<Rect>& rects() const { return m_rects; }
    Rect bounds() const;
    bool contains(Point p) const;

    void unite(const Region& other);
    void unite(const Rect& rect) { unite(Region(rect)); }
    void intersect(const Region& other);
    void intersect(const Rect& rect);
    void subtract(const Region& other);
    void subtract(const Rect& rect);
    void translate(int dx, int dy);

    Region translated(int dx, int dy) const;
    Region intersected(const Rect& rect) const;

    // Same pixels, whatever the split into rectangles.
    bool samePixels(const Region& other) const;

private:
    std::vector<Rect> m_rects; // disjoint, none empty
};
