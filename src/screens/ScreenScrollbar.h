#pragma once

// The scroll indicator of the scrolling screens: a child at the right edge, full height, in
// the screens' colours, following the screen's offset.

#include "toolkit/CWndScroll.h"

inline bool createScreenScrollbar(CWndScroll& screen, CCtrlScrollbar& bar)
{
    if (!bar.create(screen.handle(), {}))
        return false;
    bar.setColours(kScrollbarThumb, kScrollbarTrack);
    bar.setLineSize(1);
    screen.setScrollbar(&bar);
    return true;
}

inline void placeScreenScrollbar(const CWndScroll& screen, CCtrlScrollbar& bar)
{
    Rect client = screen.clientRect();
    bar.setRect({ client.right - kScrollbarWidth, 0, client.right, client.bottom });
}
