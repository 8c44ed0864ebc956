#include "toolkit/CWndScroll.h"

#include "platform/base/Debug.h"
#include "platform/win/LocalLoop.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kFlingSpeedUnit = 300; // pixels per second

} // namespace

FlingStride flingStride(int units)
{
    if (units < 6)
        return { 1, 5 };
    if (units <= 10)
        return { 2, 10 };
    if (units <= 20)
        return { 4, 15 };
    if (units <= 30)
        return { 8, 20 };
    if (units <= 40)
        return { 16, 25 };
    return { 32, 30 };
}

int flingUnits(int distance, uint32_t elapsedMs)
{
    int64_t speed = int64_t(std::abs(distance)) * 1000 / std::max<uint32_t>(elapsedMs, 1);
    return speed > kFlingSpeedUnit ? int(speed / kFlingSpeedUnit) : 0;
}

void CWndScroll::setContentSize(int width, int height)
{
    m_maxScrollX = std::max(0, width - clientRect().width());
    m_maxScrollY = std::max(0, height - clientRect().height());
    m_scrollY = 0;
    ++m_contentSerial;
    afterScroll();
}

bool CWndScroll::scroll(int delta)
{
    if (!m_elastic) {
        delta = std::clamp(delta, -m_scrollY, m_maxScrollY - m_scrollY);
        if (delta == 0)
            return false;
    }
    m_scrollY += delta;
    invalidate(Erase::No);
    afterScroll();
    return true;
}

void CWndScroll::resetScroll()
{
    m_scrollY = 0;
    ++m_contentSerial;
    invalidate(Erase::No);
    afterScroll();
}

void CWndScroll::returnIntoRange()
{
    if (m_busy)
        return;
    if (m_scrollY < 0)
        scroll(-m_scrollY);
    else if (m_scrollY > m_maxScrollY)
        scroll(m_maxScrollY - m_scrollY);
}

void CWndScroll::afterScroll()
{
    if (m_bar && m_bar->isCreated())
        m_bar->setPosition(m_scrollY);
}

void CWndScroll::onStylusDown(Point at)
{
    if (m_busy)
        return;
    setFocus(handle());
    setCapture(handle());
    m_dragging = true;
    m_tracking = false;
    m_pressY = at.y;
    m_pressTime = tickCount();
}

void CWndScroll::onStylusMove(Point at)
{
    if (m_busy || getCapture() != handle())
        return;
    if (m_tracking)
        scroll(m_lastY - at.y); // the content follows the finger
    m_tracking = true;
    m_lastY = at.y;
}

void CWndScroll::onStylusUp(Point at)
{
    // Only the end of this window's own drag springs back or flings: an up after a press
    // that went elsewhere would fling with another press's time and place.
    bool ownDrag = m_dragging && getCapture() == handle();
    m_tracking = false;
    m_dragging = false;
    if (getCapture() == handle())
        releaseCapture();
    if (!ownDrag || !m_elastic || m_busy)
        return;
    HWND self = handle();
    m_busy = true;
    if (m_scrollY < 0 || m_scrollY > m_maxScrollY)
        bounceBack();
    else
        fling(at.y);
    if (isWindow(self)) // a message dispatched meanwhile may have ended this window's object
        m_busy = false;
}

bool CWndScroll::bounceBack()
{
    int direction = m_scrollY < 0 ? 1 : -1;
    int distance = m_scrollY < 0 ? -m_scrollY : m_scrollY - m_maxScrollY;
    LocalLoop loop(handle());
    while (distance > 0) {
        int step = distance / 10 + 1;
        scroll(direction * step);
        distance -= step;
        if (!loop.runFrame())
            return false;
    }
    return true;
}

bool CWndScroll::fling(int y)
{
    int units = flingUnits(y - m_pressY, tickCount() - m_pressTime);
    // A finger moving down pulls the content down: toward the top.
    int direction = y > m_pressY ? -1 : 1;
    while (units > 0) {
        FlingStride stride = flingStride(units);
        if (!glide(stride.lineSteps * m_lineStep, stride.step, direction))
            return false;
        if (m_scrollY < 0 || m_scrollY > m_maxScrollY)
            return bounceBack(); // a bounce ends the fling
        units -= stride.lineSteps;
    }
    return true;
}

bool CWndScroll::glide(int distance, int step, int direction)
{
    LocalLoop loop(handle());
    int left = distance;
    while (left > 0) {
        left -= step;
        step = std::max(0, std::min(step, left)); // the last step never turns back
        if (step == 0)
            break;
        scroll(direction * step);
        if (!loop.runFrame())
            return false;
        if (m_scrollY < 0 || m_scrollY > m_maxScrollY)
            break; // past an end: the caller springs back
    }
    debugPrint(u"<Pictapost> CWndScroll::OnLButtonUp::VScroll(%d, %d)\r\n", direction * distance, step);
    return true;
}

void CWndScroll::snapToRows(int unit, int releaseY, int pressY)
{
    if (unit <= 0 || !isShown() || m_busy)
        return;
    HWND self = handle();
    m_busy = true;
    bool alive = true;
    // Past an end the offset first springs back; the snap then never goes beyond an end.
    if (m_scrollY < 0 || m_scrollY > m_maxScrollY)
        alive = bounceBack();
    if (alive) {
        int r = m_scrollY % unit;
        int target = releaseY > pressY ? m_scrollY - r : m_scrollY + (r ? unit - r : 0);
        target = std::clamp(target, 0, m_maxScrollY);
        int direction = target < m_scrollY ? -1 : 1;
        int distance = std::abs(target - m_scrollY);
        LocalLoop loop(self);
        // A refresh during the glide (new content, the offset back at 0) ends it there.
        uint32_t serial = m_contentSerial;
        while (alive && distance > 0 && serial == m_contentSerial) {
            int step = distance / 4 + 1;
            scroll(direction * step);
            distance -= step;
            alive = loop.runFrame();
        }
    }
    if (!isWindow(self))
        return;
    m_busy = false;
    invalidate(Erase::No);
}

LRESULT CWndScroll::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    Point p = pointFromLParam(lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
        onStylusDown(p);
        return 0;
    case WM_MOUSEMOVE:
        onStylusMove(p);
        return 0;
    case WM_LBUTTONUP:
        onStylusUp(p);
        return 0;
    case WM_CAPTURECHANGED:
        // The capture went elsewhere mid-drag (a pop-up, a message box): the drag is over
        // and an offset past an end goes straight back.
        if (m_dragging) {
            m_dragging = false;
            m_tracking = false;
            returnIntoRange();
        }
        return 0;
    }
    return defaultProc(message, wParam, lParam);
}
