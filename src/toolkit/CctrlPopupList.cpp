/*
 * Draws a scrollable column of rows and tells a tap from a vertical drag. A press is followed in a
 * message loop of its own until it proves to be one or the other. A tap stores the row and
 * notifies the parent; a drag is handed through m_dragging, m_hasLast and the two y fields to the
 * later mouse messages, which scroll and finally snap. Adding or clearing rows changes only the
 * data, so relayout() has to follow.
 */
#include "toolkit/CctrlPopupList.h"

#include "platform/win/LocalLoop.h"
#include "platform/win/WindowSystem.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"

#include <cstdlib>

namespace {

constexpr int kDragThreshold = 5;
constexpr int kTextInset = 5;
constexpr Colour kSeparatorColour = 0xCCCCCC;

} // namespace

bool CctrlPopupList::create(HWND parent, const Rect& rect, uint32_t id)
{
    return Window::create({ u"CctrlPopupList", u"", WS_CHILD | WS_VISIBLE, 0, rect, parent, id });
}

void CctrlPopupList::add(const WString& text, std::optional<SkinImage> icon)
{
    m_items.push_back({ text, std::move(icon) });
}

void CctrlPopupList::clear()
{
    m_items.clear();
    m_selected = -1;
}

void CctrlPopupList::setBackgrounds(Backgrounds kind, int normal, int selected)
{
    m_kind = kind;
    int numbers[2] = { normal, selected };
    for (int i = 0; i < 2; ++i) {
        // Both kinds are emptied first, so switching from bitmaps to pictures leaves nothing of
        // the old set behind.
        m_bitmaps[i] = {};
        m_pictures[i].release();
        if (numbers[i] == 0)
            continue;
        if (kind == Backgrounds::Bitmaps)
            m_bitmaps[i] = loadBitmapResource(numbers[i]);
        else
            m_pictures[i].load(numbers[i]); // a missing picture leaves the row white
    }
    invalidate(Erase::No);
}

void CctrlPopupList::relayout()
{
    Rect client = clientRect();
    m_bar.setRect(Rect::fromSize(client.width() - kScrollbarWidth, 0, kScrollbarWidth, client.height()));
    int contentHeight = int(m_items.size()) * m_itemHeight;
    setContentSize(0, contentHeight);
    m_bar.setLineSize(1);
    m_bar.setRange(contentHeight);
    m_bar.setPosition(scrollY());
    invalidate(Erase::No);
    snapToRows(m_itemHeight, 0, 0);
}

// Finds the first row whose bottom edge lies below y. With 40-pixel rows scrolled by 30, y 15
// passes row 0 (bottom 10) and gives row 1 (bottom 50); a y above row 0 also gives 0.
int CctrlPopupList::rowAt(int y) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (int(i + 1) * m_itemHeight - scrollY() > y)
            return int(i);
    return -1;
}

void CctrlPopupList::press(Point at)
{
    if (isBusy())
        return;
    setFocus(handle());
    if (!clientRect().contains(at) || m_items.empty())
        return;
    HWND self = handle();
    setCapture(self);
    LocalLoop loop(self);
    MSG msg;
    bool tap = false, drag = false;
    Point last = at;
    // A vertical move of exactly 5 pixels is still a tap and 6 makes a drag; sideways movement
    // does not count. Any other result of next() ends the loop with neither flag set.
    while (!tap && !drag && loop.next(msg) == LocalLoop::Stylus) {
        Point p = pointFromLParam(msg.lParam);
        if (msg.message == WM_LBUTTONUP)
            tap = true;
        else if (msg.message == WM_MOUSEMOVE && std::abs(p.y - at.y) > kDragThreshold)
            drag = true;
        last = p;
    }
    // The window may have been destroyed inside the loop, so the local handle is tested before any
    // member is touched.
    if (!isWindow(self))
        return;
    invalidate(Erase::No);
    if (drag) {
        setCapture(self);
        m_hasLast = true;
        // Scrolling starts from the point that crossed the threshold: pressed at 100 and dragged
        // to 106, a next move to 110 scrolls by -4, not -10. m_pressY keeps the original 100 for
        // snapToRows().
        m_lastY = last.y;
        m_pressY = at.y;
        m_dragging = true;
        return;
    }
    if (getCapture() == self)
        releaseCapture();
    if (!tap)
        return; // the press was cut short (hidden, capture taken)
    // The press point decides, not the release point, so a finger that slips over a row edge still
    // picks the row it first touched.
    int row = rowAt(at.y);
    if (row < 0)
        return;
    m_selected = row;
    if (parent())
        postMessage(parent()->handle(), WM_POPUPLIST_PICKED, 0, 0);
}

void CctrlPopupList::paint()
{
    DC screen = DC::beginPaint(*this);
    Rect client = clientRect();
    BufferedPaint buffer(screen, client);
    DC& dc = buffer.dc();
    dc.fillRect(client, 0xFFFFFF);
    static const Font font = Font::create({ u"Tahoma", -17 });
    dc.setFont(font);
    int count = int(m_items.size());
    for (int i = 0; i < count; ++i) {
        int y = i * m_itemHeight - scrollY();
        if (y + m_itemHeight <= 0 || y >= client.height())
            continue; // off screen
        bool isSelected = i == m_selected;
        if (m_kind == Backgrounds::Bitmaps) {
            const Bitmap& background = m_bitmaps[isSelected];
            if (!background.isEmpty())
                dc.bitBlt(Rect::fromSize(0, y, background.width(), background.height()), background, { 0, 0 });
        } else {
            m_pictures[isSelected].draw(dc, 0, y);
        }
        // Text starts at 5 without an icon; a 24-pixel icon moves it to 5 + 24 + 5 = 34.
        int textStart = 0;
        if (const auto& icon = m_items[i].icon; icon && !icon->isEmpty()) {
            icon->draw(dc, kTextInset, y + (m_itemHeight - icon->size().height) / 2);
            textStart = kTextInset + icon->size().width;
        }
        if (m_separators && i > 0)
            dc.drawLine({ 0, y }, { m_width, y }, kSeparatorColour);
        dc.setTextColour(isSelected ? 0xFFFFFF : 0x000000);
        Rect text { textStart + kTextInset, y, m_width, y + m_itemHeight };
        dc.drawText(m_items[i].text, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    if (m_bottomLine && count > 0) {
        // The last pixel line inside the last row: three 40-pixel rows at offset 0 give 119.
        int bottom = count * m_itemHeight - scrollY() - 1;
        dc.drawLine({ 0, bottom }, { m_width, bottom }, kSeparatorColour);
    }
    m_bar.setPosition(scrollY());
}

LRESULT CctrlPopupList::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    Point p = pointFromLParam(lParam);
    switch (message) {
    case WM_CREATE:
        // Returning -1 from WM_CREATE makes window creation fail, so the list is not left without
        // its bar.
        if (!m_bar.create(handle(), Rect::fromSize(0, 0, kScrollbarWidth, 0)))
            return -1;
        m_bar.setColours(kScrollbarThumb, kScrollbarTrack);
        setScrollbar(&m_bar);
        return 0;
    case WM_SIZE:
        relayout();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_LBUTTONDOWN:
        press(p);
        return 0;
    case WM_MOUSEMOVE:
        // Any vertical change scrolls, a perfectly vertical drag too.
        if (getCapture() == handle() && m_dragging && m_hasLast && p.y != m_lastY)
            scroll(m_lastY - p.y);
        m_lastY = p.y;
        return 0;
    case WM_LBUTTONUP:
        if (getCapture() == handle()) {
            m_dragging = false; // first: letting go is then no lost drag
            releaseCapture();
        }
        // m_hasLast is set only by a drag, so a button release without one does not snap, and the
        // exchange lets each drag snap once.
        if (std::exchange(m_hasLast, false))
            snapToRows(m_itemHeight, p.y, m_pressY);
        return 0;
    case WM_CAPTURECHANGED:
        if (m_dragging) { // the capture went elsewhere mid-drag
            m_dragging = false;
            m_hasLast = false;
            returnIntoRange();
        }
        return 0;
    }
    return CWndScroll::windowProc(message, wParam, lParam);
}
