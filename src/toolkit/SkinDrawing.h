#pragma once

// Drawing from the program's resources: bitmaps by number (loaded again on every draw),
// fonts made on the fly from a point size, skinned text, and window outlines ("RGN").

#include "platform/gdi/DC.h"

// An empty bitmap when the number is unknown.
Bitmap loadBitmapResource(int resourceNumber);

// Width or height 0 means the bitmap's own. drawBitmapResource copies (a larger size
// copies only what the bitmap has); drawBitmapStretched stretches to the size.
void drawBitmapResource(DC& dc, int resourceNumber, int x, int y, int width = 0, int height = 0);
void drawBitmapStretched(const Bitmap& bitmap, DC& dc, int x, int y, int width = 0, int height = 0);
void drawBitmapTransparent(DC& dc, int resourceNumber, Colour transparent, int x, int y, int width = 0, int height = 0);

// Cell height size * 96 / 72 pixels; weight 600 when bold.
Font createSkinFont(const WString& face, int size, bool bold, bool underline);

// Format 0 means centred both ways on one line, ended with an ellipsis. With DT_CALCRECT
// the text is measured in a copy of the rectangle and then drawn (when the rectangle has a
// width); gives the measured size, 0 x 0 when not measuring. The context keeps its font.
Size drawSkinText(DC& dc, const WString& text, const Rect& rect, Colour colour, const WString& face, int size, bool bold,
    uint32_t format, bool underline = false);

// Releases what `region` held. False when the resource is missing or empty; the region
// stays empty when its byte count is 0 or less or its data is not a region.
bool loadRegion(Region& region, int resourceNumber);
// The same from the bytes of an "RGN" resource.
bool regionFromResourceBytes(Region& region, std::span<const uint8_t> bytes);
