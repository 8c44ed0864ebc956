/*
 * Keeps an area as a list of non-empty rectangles that never overlap, so pixels can be cut, joined
 * and compared without counting any twice. Cutting one rectangle out of another is the basic step:
 * subtract applies it across the list, unite subtracts before it appends, and samePixels subtracts
 * both ways. Rectangles are not merged again, so the split depends on the order of operations.
 */
#include "platform/win/Region.h"

#include <cstring>

namespace {

// The parts of `a` outside `b`: at most four bands.
void appendDifference(const Rect& a, const Rect& b, std::vector<Rect>& out)
{
    // The top and bottom bands take the full width and the side bands only the height of the cut,
    // so they cannot overlap. Taking {2,3,5,6} from {0,0,10,10} gives {0,0,10,3}, {0,6,10,10},
    // {0,3,2,6} and {5,3,10,6}: 91 pixels.
    Rect cut = a.intersected(b);
    if (cut.isEmpty()) {
        out.push_back(a);
        return;
    }
    if (a.top < cut.top)
        out.push_back({ a.left, a.top, a.right, cut.top });
    if (cut.bottom < a.bottom)
        out.push_back({ a.left, cut.bottom, a.right, a.bottom });
    if (a.left < cut.left)
        out.push_back({ a.left, cut.top, cut.left, cut.bottom });
    if (cut.right < a.right)
        out.push_back({ cut.right, cut.top, a.right, cut.bottom });
}

int32_t readInt32(std::span<const uint8_t> data, size_t offset)
{
    uint32_t value = uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24;
    return int32_t(value);
}

} // namespace

Region::Region(const Rect& rect)
{
    if (!rect.isEmpty())
        m_rects.push_back(rect);
}

Result<Region> Region::fromRegionData(std::span<const uint8_t> data)
{
    constexpr size_t kHeaderSize = 32;
    if (data.size() < kHeaderSize || readInt32(data, 0) != int32_t(kHeaderSize) || readInt32(data, 4) != 1)
        return Error { "not region data" };
    int32_t count = readInt32(data, 8);
    // Dividing the remaining size avoids overflow from multiplying an untested count; 64 bytes
    // leave room for (64 - 32) / 16 = 2 rectangles.
    if (count < 0 || size_t(count) > (data.size() - kHeaderSize) / 16)
        return Error { "region data shorter than its rectangle count" };
    Region region;
    for (int32_t i = 0; i < count; ++i) {
        size_t at = kHeaderSize + size_t(i) * 16;
        // Uniting instead of appending keeps the list disjoint even if the data holds overlapping
        // or empty rectangles.
        region.unite(Rect { readInt32(data, at), readInt32(data, at + 4), readInt32(data, at + 8), readInt32(data, at + 12) });
    }
    return region;
}

Rect Region::bounds() const
{
    if (m_rects.empty())
        return {};
    Rect r = m_rects.front();
    for (const Rect& each : m_rects)
        r = { std::min(r.left, each.left), std::min(r.top, each.top), std::max(r.right, each.right), std::max(r.bottom, each.bottom) };
    return r;
}

bool Region::contains(Point p) const
{
    for (const Rect& r : m_rects)
        if (r.contains(p))
            return true;
    return false;
}

void Region::unite(const Region& other)
{
    Region added = other;
    // Only the pixels not yet covered are appended, which keeps the list disjoint.
    added.subtract(*this);
    m_rects.insert(m_rects.end(), added.m_rects.begin(), added.m_rects.end());
}

void Region::intersect(const Region& other)
{
    // Both lists are disjoint, so their pairwise overlaps are too and need no further cutting.
    std::vector<Rect> out;
    for (const Rect& a : m_rects)
        for (const Rect& b : other.m_rects)
            if (Rect r = a.intersected(b); !r.isEmpty())
                out.push_back(r);
    m_rects = std::move(out);
}

void Region::intersect(const Rect& rect)
{
    intersect(Region(rect));
}

void Region::subtract(const Region& other)
{
    for (const Rect& b : other.m_rects)
        subtract(b);
}

void Region::subtract(const Rect& rect)
{
    if (rect.isEmpty())
        return;
    std::vector<Rect> out;
    for (const Rect& a : m_rects)
        appendDifference(a, rect, out);
    m_rects = std::move(out);
}

void Region::translate(int dx, int dy)
{
    for (Rect& r : m_rects)
        r = r.translated(dx, dy);
}

Region Region::translated(int dx, int dy) const
{
    Region r = *this;
    r.translate(dx, dy);
    return r;
}

Region Region::intersected(const Rect& rect) const
{
    Region r = *this;
    r.intersect(rect);
    return r;
}

bool Region::samePixels(const Region& other) const
{
    Region a = *this;
    a.subtract(other);
    Region b = other;
    b.subtract(*this);
    return a.isEmpty() && b.isEmpty();
}
