#pragma once

// Plain geometry of the window system, in pixels. Rectangles are half-open: right and
// bottom lie just outside, as on the handset.

#include <algorithm>
#include <cstdint>

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(Point, Point) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(Size, Size) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect fromSize(int x, int y, int width, int height) { return { x, y, x + width, y + height }; }

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    Size size() const { return { width(), height() }; }
    Point topLeft() const { return { left, top }; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect translated(int dx, int dy) const { return { left + dx, top + dy, right + dx, bottom + dy }; }
    Rect intersected(const Rect& o) const
    {
        Rect r { std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom) };
        return r.isEmpty() ? Rect {} : r;
    }
    bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Stylus and size messages carry two signed 16-bit values in one parameter.
inline intptr_t makeLParam(int low, int high) { return intptr_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16)); }
inline Point pointFromLParam(intptr_t lParam) { return { int16_t(lParam & 0xFFFF), int16_t((uint32_t(lParam) >> 16) & 0xFFFF) }; }
inline int loWord(uintptr_t value) { return int(value & 0xFFFF); }
inline int hiWord(uintptr_t value) { return int((value >> 16) & 0xFFFF); }
// The same words read as signed values (wheel turns, distances): 0xFFFF is -1.
inline int signedLoWord(uintptr_t value) { return int16_t(value & 0xFFFF); }
inline int signedHiWord(uintptr_t value) { return int16_t((value >> 16) & 0xFFFF); }
