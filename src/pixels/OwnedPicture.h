#pragma once

#include "pixels/PixelPrimitives.h"

#include <utility>

// A decoded picture (a PlanarFrame) whose buffer is freed with it.
class OwnedPicture {
public:
    OwnedPicture() = default;
    OwnedPicture(OwnedPicture&& other) noexcept : m_picture(std::exchange(other.m_picture, PlanarFrame {})) {}
    OwnedPicture& operator=(OwnedPicture&& other) noexcept
    {
        std::swap(m_picture, other.m_picture);
        return *this;
    }
    ~OwnedPicture() { freePlanarFrame(&m_picture); }

    // 0, -1 or -2 as allocPlanarFrame answers; any previous buffer is freed first.
    int allocate(int width, int height, int32_t format)
    {
        freePlanarFrame(&m_picture);
        return allocPlanarFrame(&m_picture, width, height, format);
    }

    PlanarFrame* get() { return &m_picture; }
    const PlanarFrame* get() const { return &m_picture; }
    const PlanarFrame* operator->() const { return &m_picture; }
    bool empty() const { return !m_picture.plane[0]; }

private:
    PlanarFrame m_picture {};
};
