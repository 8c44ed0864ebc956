/*
 * Turns numbered resources into bitmaps and regions and draws bitmaps and text with objects made
 * for the one call. The bitmap functions share loadBitmapResource and placed, and an empty bitmap
 * draws nothing. Region loading empties the target first, so that a failure cannot leave the old
 * outline in place.
 */
#include "toolkit/SkinDrawing.h"

#include "resources/Resources.h"

namespace {

// Needs at least four bytes. The bytes 10 01 00 00 (hex) give 16 + 256 = 272; shifting as unsigned
// keeps a high top byte from overflowing a signed int.
int32_t readLittleEndian32(std::span<const uint8_t> bytes)
{
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

Rect placed(const Bitmap& bitmap, int x, int y, int width, int height)
{
    // Each 0 is replaced on its own: width 0 with height 40 gives the bitmap's width and 40.
    return Rect::fromSize(x, y, width ? width : bitmap.width(), height ? height : bitmap.height());
}

} // namespace

Bitmap loadBitmapResource(int resourceNumber)
{
    ResourceBitmap resource = resourceBitmap(resourceNumber);
    if (resource.empty())
        return {};
    return Bitmap::fromPixels(resource.width, resource.height, resource.pixels, PixelFormat::Opaque);
}

void drawBitmapResource(DC& dc, int resourceNumber, int x, int y, int width, int height)
{
    Bitmap bitmap = loadBitmapResource(resourceNumber);
    if (!bitmap.isEmpty())
        dc.bitBlt(placed(bitmap, x, y, width, height), bitmap, { 0, 0 });
}

void drawBitmapStretched(const Bitmap& bitmap, DC& dc, int x, int y, int width, int height)
{
    if (!bitmap.isEmpty())
        dc.stretchBlt(placed(bitmap, x, y, width, height), bitmap, { 0, 0, bitmap.width(), bitmap.height() });
}

void drawBitmapTransparent(DC& dc, int resourceNumber, Colour transparent, int x, int y, int width, int height)
{
    Bitmap bitmap = loadBitmapResource(resourceNumber);
    if (!bitmap.isEmpty())
        dc.transparentBlt(placed(bitmap, x, y, width, height), bitmap, { 0, 0, bitmap.width(), bitmap.height() }, transparent);
}

Font createSkinFont(const WString& face, int size, bool bold, bool underline)
{
    // Multiplying first matters in integers, as 96 / 72 alone would be 1. Size 9 gives 12 and size
    // 10 gives 13, the fraction dropped.
    return Font::create({ face, size * 96 / 72, bold ? FW_SEMIBOLD : FW_NORMAL, underline });
}

Size drawSkinText(DC& dc, const WString& text, const Rect& rect, Colour colour, const WString& face, int size, bool bold,
    uint32_t format, bool underline)
{
    // DT_LEFT and DT_TOP are 0 as well, so a caller cannot ask for plain top-left text by those
    // flags alone.
    if (format == 0)
        format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    Font callersFont = dc.font(); // the font made here lives for this call only
    dc.setFont(Font::create({ face, size * kLogPixelsY / 72, bold ? FW_BOLD : FW_NORMAL, underline }));
    dc.setTextColour(colour);
    Size measured;
    if (format & DT_CALCRECT) {
        // Measuring rewrites the rectangle it is given, hence the copy. DT_CALCRECT also
        // suppresses drawing, so it is cleared before the second call.
        Rect copy = rect;
        dc.drawText(text, copy, format);
        measured = copy.size();
        format &= ~uint32_t(DT_CALCRECT);
    }
    if (rect.width() > 0) {
        Rect target = rect;
        dc.drawText(text, target, format);
    }
    dc.setFont(callersFont);
    return measured;
}

bool loadRegion(Region& region, int resourceNumber)
{
    return regionFromResourceBytes(region, resourceRegion(resourceNumber));
}

bool regionFromResourceBytes(Region& region, std::span<const uint8_t> bytes)
{
    region = {};
    if (bytes.size() < 4)
        return false;
    int32_t byteCount = readLittleEndian32(bytes);
    // The size check above keeps the subtraction from wrapping, and the sign is tested before the
    // cast. A 40-byte resource can hold a count of at most 36.
    if (byteCount <= 0 || size_t(byteCount) > bytes.size() - 4)
        return true;
    if (auto made = Region::fromRegionData(bytes.subspan(4, size_t(byteCount))); made.ok())
        region = std::move(*made);
    return true;
}
