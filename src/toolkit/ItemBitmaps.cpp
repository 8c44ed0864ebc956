/*
 * Loads and hands out bitmaps kept two per mode, first state before second, in the order of the
 * resource numbers.
 */
#include "toolkit/ItemBitmaps.h"

#include "toolkit/SkinDrawing.h"

#include <algorithm>

ItemBitmaps::ItemBitmaps(const int (&numbers)[4])
{
    std::copy(std::begin(numbers), std::end(numbers), m_numbers);
}

void ItemBitmaps::load()
{
    for (int i = 0; i < 4; ++i)
        m_bitmaps[i] = loadBitmapResource(m_numbers[i]);
}

void ItemBitmaps::release()
{
    for (Bitmap& bitmap : m_bitmaps)
        bitmap = {};
}

const Bitmap* ItemBitmaps::forState(DisplayMode mode, bool secondState) const
{
    if (mode == DisplayMode::Unset)
        return nullptr;
    // Mode value 1 with the second state gives 2 * 1 + 1 = 3, the last entry.
    const Bitmap& bitmap = m_bitmaps[2 * int(mode) + (secondState ? 1 : 0)];
    return bitmap.isEmpty() ? nullptr : &bitmap;
}
