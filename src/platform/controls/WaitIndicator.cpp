#include "platform/controls/WaitIndicator.h"

#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"

#include <cairo.h>
#include <cmath>

namespace {

constexpr int kSize = 40;
constexpr int kDots = 8;
constexpr double kDotRadius = 3.2;

Rect centredOnScreen()
{
    Size screen = screenSize();
    return Rect::fromSize((screen.width - kSize) / 2, (screen.height - kSize) / 2, kSize, kSize);
}

Region roundShape()
{
    // A disc, so that only the wheel covers the screen.
    Region shape;
    int r = kSize / 2;
    for (int y = 0; y < kSize; ++y) {
        int dy = y - r;
        // Half the row's width by Pythagoras: with r = 20, row 4 has dy = -16 and half = 12, so it
        // covers x from 8 to 32. Row 0 gives 0 and is left out.
        int half = int(std::sqrt(double(r * r - dy * dy)));
        if (half > 0)
            shape.unite(Rect { r - half, y, r + half, y + 1 });
    }
    return shape;
}

} // namespace

WaitIndicator::WaitIndicator() = default;

void WaitIndicator::show()
{
    if (m_depth++ > 0)
        return;
    if (!isCreated()) {
        if (!create({ u"WaitCursor", u"", WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOPMOST, centredOnScreen(), kNoWindow }))
            return;
        setRegion(roundShape());
    }
    setRect(centredOnScreen());
    Window::show();
    raise();
    // The loop stops while the work runs: the screen left by a closed menu, and the wheel,
    // are shown now or not at all.
    paintAndPresent();
}

void WaitIndicator::hide()
{
    if (m_depth == 0)
        return;
    if (--m_depth == 0 && isCreated())
        Window::hide();
}

LRESULT WaitIndicator::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return defaultProc(message, wParam, lParam);
    DC dc = DC::beginPaint(*this);
    dc.fillRect(clientRect(), 0x1F2A36);
    cairo_t* cr = dc.cairo();
    double c = kSize / 2.0;
    for (int i = 0; i < kDots; ++i) {
        double angle = 2 * M_PI * i / kDots;
        // Fading from white so the wheel reads as turning.
        double shade = 0.35 + 0.65 * i / (kDots - 1);
        cairo_set_source_rgb(cr, shade, shade, shade);
        // The dots reach 12 + 3.2 = 15.2 pixels from the centre, inside the disc's radius of 20.
        cairo_arc(cr, c + 12 * std::cos(angle), c + 12 * std::sin(angle), kDotRadius, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    return 0;
}
