#include "toolkit/ScrollPane.h"

#include "platform/win/Keys.h"
#include "platform/win/LocalLoop.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <optional>
#include <utility>

void ScrollPane::setContentSize(int width, int height)
{
    m_pageWidth = clientRect().width();
    m_pageHeight = clientRect().height();
    m_maxX = std::max(0, width - m_pageWidth);
    m_maxY = std::max(0, height - m_pageHeight);
    setScrollInfo(SB_HORZ, { 0, width, m_pageWidth, m_posX });
    setScrollInfo(SB_VERT, { 0, height, m_pageHeight, m_posY });
    // Through the normal scroll, so that the pixels and whatever the subclass places by
    // the offsets follow.
    if (m_elastic && m_pageHeight >= height) {
        scrollYBy(-m_posY, Overscroll::Allowed);
        scrollX(-m_posX);
        return;
    }
    if (height - m_posY < m_pageHeight)
        scrollY(height - m_posY - m_pageHeight);
    if (width - m_posX < m_pageWidth)
        scrollX(width - m_posX - m_pageWidth);
}

bool ScrollPane::scrollY(int delta)
{
    return scrollYBy(delta, Overscroll::No);
}

bool ScrollPane::scrollYBy(int delta, Overscroll overscroll)
{
    if (overscroll == Overscroll::No || !m_elastic) {
        // Within the content; from past an end (a drag let go) the way back stays open.
        delta = std::clamp(delta, std::min(-m_posY, 0), std::max(m_maxY - m_posY, 0));
    }
    if (delta == 0)
        return false;
    m_posY += delta;
    setScrollInfo(SB_VERT, { 0, scrollInfo(SB_VERT).max, m_pageHeight, m_posY });
    scrolled();
    return true;
}

bool ScrollPane::scrollX(int delta)
{
    delta = std::clamp(delta, -m_posX, m_maxX - m_posX);
    if (delta == 0)
        return false;
    m_posX += delta;
    setScrollInfo(SB_HORZ, { 0, scrollInfo(SB_HORZ).max, m_pageWidth, m_posX });
    scrolled();
    return true;
}

void ScrollPane::scrolled()
{
    // The subclass draws everything by the offsets (children included), so a scroll is a
    // repaint now rather than a copy of the old pixels.
    invalidate(Erase::No);
    update();
}

namespace {

// The distance a request of `code` asks for; nothing for codes it does not know.
std::optional<int> requestedDistance(uint32_t code, int lineBack, int lineForward, int page, int distance)
{
    switch (code) {
    case SB_LINEUP: return -lineBack;
    case SB_LINEDOWN: return lineForward;
    case SB_PAGEUP: return -page;
    case SB_PAGEDOWN: return page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return distance;
    default: return std::nullopt;
    }
}

} // namespace

void ScrollPane::verticalRequest(uint32_t code, int distance)
{
    int delta = requestedDistance(code, m_lineStep, m_lineStepForward, m_pageHeight, distance).value_or(0);
    if (delta == 0)
        return;
    // Only the pane's own drag may pull an elastic pane past an end.
    bool fromDrag = code == SB_THUMBTRACK && m_dragging;
    scrollYBy(delta, fromDrag ? Overscroll::Allowed : Overscroll::No);
}

void ScrollPane::horizontalRequest(uint32_t code, int distance)
{
    if (int delta = requestedDistance(code, m_lineStep, m_lineStep, m_pageWidth, distance).value_or(0))
        scrollX(delta);
}

void ScrollPane::verticalBar(uint32_t code, int thumbPosition)
{
    if (code > SB_THUMBTRACK)
        return;
    if ((code == SB_LINEUP && m_posY == 0) || (code == SB_LINEDOWN && m_posY == m_maxY))
        return;
    if (m_posY > m_maxY) {
        scrollY(m_maxY - m_posY);
        return;
    }
    if (m_posY < 0) {
        scrollY(-m_posY);
        return;
    }
    // A bar's thumb codes carry where the thumb is, not how far it went.
    if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK)
        scrollY(thumbPosition - m_posY);
    else
        verticalRequest(code, 0);
}

void ScrollPane::stylusDown()
{
    setFocus(handle());
    setCapture(handle());
    m_dragging = true;
    m_hasLast = false;
}

void ScrollPane::stylusMove(Point at)
{
    if (getCapture() != handle() || !m_dragging)
        return;
    if (m_hasLast) {
        postMessage(handle(), WM_SCROLL_HORIZONTAL, makeWParam(SB_THUMBTRACK, m_last.x - at.x), 0);
        postMessage(handle(), WM_SCROLL_VERTICAL, SB_THUMBTRACK, LPARAM(m_last.y - at.y));
    }
    m_last = at;
    m_hasLast = true;
}

void ScrollPane::stylusUp()
{
    if (getCapture() == handle() && m_dragging) {
        // The drag's requests still queued belong to it: they run before it ends.
        MSG msg;
        while (peekMessage(msg, handle(), WM_SCROLL_VERTICAL, WM_SCROLL_HORIZONTAL, PeekRemove::Yes))
            dispatchMessage(msg);
        m_dragging = false;
        m_hasLast = false;
        releaseCapture();
    }
    if (m_elastic && (m_posY < 0 || m_posY > m_maxY))
        springBack();
    invalidate(Erase::No);
}

void ScrollPane::springBack()
{
    int direction = m_posY < 0 ? 1 : -1;
    int distance = m_posY < 0 ? -m_posY : m_posY - m_maxY;
    LocalLoop loop(handle());
    while (distance > 0) {
        int step = distance / 2 + 1;
        scrollYBy(direction * step, Overscroll::Allowed);
        distance -= step;
        if (!loop.runFrame())
            return;
    }
}

LRESULT ScrollPane::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        if (m_dragEnabled)
            stylusDown();
        return 0;
    case WM_MOUSEMOVE:
        if (m_dragEnabled)
            stylusMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (m_dragEnabled)
            stylusUp();
        return 0;
    case WM_CAPTURECHANGED:
        if (std::exchange(m_dragging, false)) {
            // Taken mid-drag: no spring-back runs, so an offset past an end goes straight back.
            m_hasLast = false;
            scrollY(m_posY < 0 ? -m_posY : std::min(m_maxY - m_posY, 0));
        }
        return 0;
    case WM_KEYDOWN: {
        uint32_t request = WM_SCROLL_VERTICAL, code = 0;
        switch (wParam) {
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_UP: code = SB_LINEUP; break;
        case VK_DOWN: code = SB_LINEDOWN; break;
        case VK_LEFT:
            request = WM_SCROLL_HORIZONTAL;
            code = SB_LINELEFT;
            break;
        case VK_RIGHT:
            request = WM_SCROLL_HORIZONTAL;
            code = SB_LINERIGHT;
            break;
        default: return defaultProc(message, wParam, lParam);
        }
        postMessage(handle(), request, code, 0);
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (int turn = signedHiWord(wParam); turn != 0)
            postMessage(handle(), WM_SCROLL_VERTICAL, turn > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        return 0;
    case WM_SCROLL_VERTICAL:
        verticalRequest(loWord(wParam), int(lParam));
        return 0;
    case WM_SCROLL_HORIZONTAL:
        horizontalRequest(loWord(wParam), signedHiWord(wParam));
        return 0;
    case WM_VSCROLL:
        verticalBar(loWord(wParam), signedHiWord(wParam));
        return 0;
    case WM_HSCROLL:
        if (loWord(wParam) == SB_THUMBPOSITION || loWord(wParam) == SB_THUMBTRACK)
            scrollX(signedHiWord(wParam) - m_posX);
        else
            horizontalRequest(loWord(wParam), 0);
        return 0;
    case WM_SETCURSOR:
        return 1; // no cursor to change on a touch screen
    }
    return defaultProc(message, wParam, lParam);
}
