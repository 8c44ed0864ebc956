/*
 * Turns a content height into a thumb size, and a scroll position into a place for that thumb. The
 * range comes first, because placing the thumb relies on the maximum and the thumb height it
 * stores. Both then ask for a repaint, which only draws the stored rectangle.
 */
#include "toolkit/CCtrlScrollbar.h"

#include "platform/gdi/DC.h"
#include "toolkit/BufferedPaint.h"

#include <algorithm>

namespace {

constexpr int kDefaultLineSize = 20;
constexpr int kMinThumbHeight = 10;

} // namespace

bool CCtrlScrollbar::create(HWND parent, const Rect& rect)
{
    return Window::create({ u"CCtrlScrollbar", u"", WS_CHILD | WS_VISIBLE, 0, rect, parent, kScrollbarId });
}

void CCtrlScrollbar::setColours(Colour thumb, Colour track)
{
    m_thumbColour = thumb;
    m_trackColour = track;
    invalidate(Erase::No);
}

void CCtrlScrollbar::setRange(int contentHeight)
{
    if (m_lineSize < 1)
        m_lineSize = kDefaultLineSize;
    m_contentHeight = contentHeight;
    m_visibleHeight = clientRect().height();
    if (m_visibleHeight >= contentHeight) {
        hide();
        return;
    }
    show();
    // The thumb takes the visible share of the bar: 200 visible of 800 gives 50 pixels; of 8000 it
    // would be 5, raised to 10.
    int thumbHeight = std::max(kMinThumbHeight, m_visibleHeight * m_visibleHeight / contentHeight);
    m_thumb = { 0, 0, clientRect().width(), thumbHeight };
    m_maxPosition = contentHeight / m_lineSize - m_visibleHeight / m_lineSize;
    // Applies the old position again, so it is clamped to the new maximum and the thumb's top is
    // recomputed.
    setPosition(m_position);
}

void CCtrlScrollbar::setPosition(int position)
{
    int p = std::clamp(position, 0, std::max(m_maxPosition, 0));
    int height = clientRect().height();
    int thumbHeight = m_thumb.height();
    int top = height - thumbHeight; // at the end the thumb touches the bottom
    if (p < m_maxPosition) {
        // Multiplied first: dividing first would make the thumb jump at the end.
        int travel = height - thumbHeight;
        // Position 300 of 600 with 150 pixels of travel gives 75. The 64-bit product cannot
        // overflow.
        top = int(int64_t(p) * travel / m_maxPosition);
    }
    // A bar shorter than the minimum thumb would give a negative top; this holds it at 0.
    top = std::clamp(top, 0, std::max(height - thumbHeight, 0));
    m_thumb = Rect::fromSize(0, top, clientRect().width(), thumbHeight);
    m_position = p;
    if (parent())
        postMessage(parent()->handle(), WM_SCROLLBAR_POSITION, WPARAM(p), 0);
    invalidate(Erase::No);
}

void CCtrlScrollbar::paint()
{
    DC screen = DC::beginPaint(*this);
    // Declared after the screen DC, so it is destroyed first and copies while that DC still
    // exists.
    BufferedPaint buffer(screen, clientRect());
    DC& dc = buffer.dc();
    dc.fillRect(clientRect(), m_trackColour);
    dc.fillRect(m_thumb, m_thumbColour);
    dc.frameRect(m_thumb, m_trackColour);
}

LRESULT CCtrlScrollbar::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        paint();
        return 0;
    }
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL)
        return 0; // display only
    return defaultProc(message, wParam, lParam);
}
