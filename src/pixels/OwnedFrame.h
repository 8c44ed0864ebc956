#pragma once

#include "pixels/PixelPrimitives.h"

#include <utility>

// A PlanarFrame whose buffer is freed with it.
class OwnedFrame {
public:
    OwnedFrame() = default;
    OwnedFrame(OwnedFrame&& other) noexcept : m_frame(std::exchange(other.m_frame, PlanarFrame {})) {}
    OwnedFrame& operator=(OwnedFrame&& other) noexcept
    {
        std::swap(m_frame, other.m_frame);
        return *this;
    }
    ~OwnedFrame() { freePlanarFrame(&m_frame); }

    // 0, -1 or -2 as allocPlanarFrame answers; any previous buffer is freed first.
    int allocate(int width, int height, int32_t format)
    {
        freePlanarFrame(&m_frame);
        return allocPlanarFrame(&m_frame, width, height, format);
    }

    PlanarFrame* get() { return &m_frame; }
    const PlanarFrame* get() const { return &m_frame; }
    const PlanarFrame* operator->() const { return &m_frame; }
    bool empty() const { return !m_frame.plane[0]; }

private:
    PlanarFrame m_frame {};
};
