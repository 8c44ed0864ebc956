#pragma once

// The four bitmaps of a two-state item, by resource number: for each mode the first state
// (normal, off) and the second (pressed, on). Loaded when the item's window is created and
// released when it is destroyed.

#include "platform/gdi/Bitmap.h"
#include "toolkit/TouchItem.h"

class ItemBitmaps {
public:
    explicit ItemBitmaps(const int (&numbers)[4]);

    // A bitmap that fails to load stays empty and is not drawn.
    void load();
    void release();
    // Null while the mode is unset, and for a bitmap that did not load.
    const Bitmap* forState(DisplayMode mode, bool secondState) const;
    // The portrait first-state bitmap's size (0 x 0 when it did not load).
    Size firstSize() const { return m_bitmaps[0].size(); }

private:
    int m_numbers[4];
    Bitmap m_bitmaps[4];
};
