/*
 * Decodes a picture from a resource or a file into one bitmap, which is all that drawing uses.
 * Both loaders release the old picture first and share decode, which sets the new one only at its
 * end.
 */
#include "toolkit/SkinImage.h"

#include "platform/base/Files.h"
#include "platform/imaging/Image.h"
#include "resources/Resources.h"

bool SkinImage::load(int resourceNumber)
{
    release();
    auto bytes = resourcePicture(resourceNumber);
    if (bytes.empty())
        return false;
    m_bytes.assign(bytes.begin(), bytes.end());
    if (decode(std::string(m_bytes.begin(), m_bytes.end())))
        return true;
    // The copied bytes are dropped too, so a failed load leaves nothing behind.
    release();
    return false;
}

bool SkinImage::loadFile(const std::filesystem::path& path)
{
    release();
    auto bytes = readFile(path);
    return bytes.ok() && decode(std::move(*bytes));
}

bool SkinImage::decode(std::string bytes)
{
    auto image = Image::fromBytes(std::move(bytes));
    if (!image.ok())
        return false;
    auto pixels = image->bitmap(0, 0);
    if (!pixels.ok() || pixels->empty())
        return false;
    // The cast comes before the product, so the pixel count is worked out in size_t.
    size_t count = size_t(pixels->width()) * pixels->height();
    m_picture = Bitmap::fromPixels(pixels->width(), pixels->height(), { pixels->data(), count }, PixelFormat::Alpha);
    return !m_picture.isEmpty();
}

void SkinImage::release()
{
    m_bytes.clear();
    m_picture = {};
}

void SkinImage::draw(DC& dc, int x, int y) const
{
    if (!m_picture.isEmpty())
        dc.drawImage(m_picture, { x, y });
}
