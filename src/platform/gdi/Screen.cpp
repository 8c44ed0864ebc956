/*
 * Keeps one bitmap matched to the window system's screen size, and a counter that moves with each
 * new bitmap and each markChanged call.
 */
#include "platform/gdi/Screen.h"

#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"

namespace {

Bitmap gPixels;
uint64_t gGeneration = 0;

} // namespace

Bitmap& Screen::pixels()
{
    Size size = screenSize();
    if (gPixels.size() != size) {
        gPixels = Bitmap::create(size.width, size.height);
        ++gGeneration;
    }
    return gPixels;
}

uint64_t Screen::generation()
{
    return gGeneration;
}

void Screen::markChanged()
{
    ++gGeneration;
}

Bitmap Screen::snapshot(const Rect& screenRect)
{
    // Going through pixels() applies a pending size change first.
    return DC::forBitmap(pixels()).snapshot(screenRect);
}
