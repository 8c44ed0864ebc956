#pragma once

// A picture of the program's resources (type "PNG") or a file, decoded through the imaging
// service with its alpha kept. The resource bytes are copied once per load and kept for the
// image's life. An image that failed to load is empty and draws nothing.

#include "platform/gdi/DC.h"

#include <filesystem>
#include <vector>

class SkinImage {
public:
    // Releases what was there first. False, leaving the image empty, when the resource is
    // missing or empty or cannot be decoded.
    bool load(int resourceNumber);
    bool loadFile(const std::filesystem::path& path);
    void release();

    bool isEmpty() const { return m_picture.isEmpty(); }
    // 0 x 0 when empty.
    Size size() const { return m_picture.size(); }
    // At its own size with its top-left corner at (x, y).
    void draw(DC& dc, int x, int y) const;
    const Bitmap& picture() const { return m_picture; }

private:
    bool decode(std::string bytes);

    std::vector<uint8_t> m_bytes;
    Bitmap m_picture;
};
