/*
 * Runs the month list as a popup: mouse and key messages are passed to m_list, which keeps the
 * selection, pressed row and scroll position, and its answers become repaints or WM_PICK_NOTIFY
 * messages to the owner. A press takes the capture, and moves and releases count only while it is
 * held. The row count depends on the layout mode, so the mode must be set before the popup is
 * sized or shown.
 */
#include "toolkit/TouchMonthPopup.h"

#include "platform/locale/Locale.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/PickerMode.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/TouchFontTable.h"
#include "toolkit/TraceLine.h"

namespace {

constexpr TouchItemKind kMonthPopupKind = touchPopupKind(kMonthPopupClass);
constexpr int kVisibleRows[2] = { 8, 4 };
constexpr Point kLaidOutAt[2] = { { 4, 1 }, { 89, 3 } };
constexpr int kShownLeft[2] = { 4, 89 };
// Screen y of the popup's top when it does not fit above the pressed point.
constexpr int kTopWithoutRoom = 31;
constexpr int kItemFont = 10;
constexpr int kTextInset = 10;
constexpr int kTextEndInset = 5;
constexpr int kRightMargin = 4;

// Names the months in the user's locale, January at index 0, so an index is the month less one.
// Day 1 is used because it exists in every month.
std::vector<WString> monthNames()
{
    Locale locale = Locale::user();
    int year = wallclock::localNow().year;
    std::vector<WString> names;
    for (int month = 1; month <= 12; ++month)
        names.push_back(locale.format(u"MMMM", { year, month, 1 }));
    return names;
}

}

// m_list takes its count from m_items, so m_items has to be declared before m_list in the class:
// members are initialised in that order.
TouchMonthPopup::TouchMonthPopup() : TouchPopup(kMonthPopupKind), m_items(monthNames()), m_list(int(m_items.size()), kVisibleRows[0]) { }

int TouchMonthPopup::visibleRows() const { return kVisibleRows[modeNumber(layout.mode)]; }

void TouchMonthPopup::ApplyLayout()
{
    m_list.setVisibleCount(visibleRows());
    Point at = kLaidOutAt[modeNumber(layout.mode)];
    // Both rectangles get the same value, as the place was already picked for the current mode;
    // the base class then finds it in either mode.
    layout.portrait = layout.landscape = Rect::fromSize(at.x, at.y, kWidth, m_list.height());
    TouchPopup::ApplyLayout();
    // A popup open during a new layout is closed, and the owner is told that nothing was picked.
    if (isVisible()) {
        notifyOwner(PN_CANCELLED, 0);
        hide();
    }
}

void TouchMonthPopup::showBelow(int screenY)
{
    // Comes before height(), which depends on the number of visible rows.
    m_list.setVisibleCount(visibleRows());
    int height = m_list.height();
    // The popup's bottom edge sits at screenY, so it opens above the pressed point. If that leaves
    // less than kTaskBarHeight above it, the fixed top is used instead.
    int top = screenY - height - kTaskBarHeight < 0 ? kTopWithoutRoom : screenY - height;
    setRect(Rect::fromSize(kShownLeft[modeNumber(layout.mode)], top, kWidth, height));
    showPopup();
    int before = m_list.topIndex();
    // Scrolls the selected month into view; the repaint below then shows the new top row.
    m_list.revealSelection();
    traceTop(before);
    repaintNow();
}

// Posted, so the owner acts after the current handler has finished. The index travels in lParam,
// and cancellations pass 0 there.
void TouchMonthPopup::notifyOwner(uint32_t code, int index) { postMessage(owner(), WM_PICK_NOTIFY, makeWParam(int(kMonthListId), int(code)), index); }

void TouchMonthPopup::pick(int index)
{
    hide();
    notifyOwner(PN_PICKED, index);
}

void TouchMonthPopup::deactivated()
{
    TouchPopup::deactivated();
    notifyOwner(PN_CANCELLED, 0);
}

// Callers save the top index before a list operation and pass it here, so only real scrolling is
// logged.
void TouchMonthPopup::traceTop(int before)
{
    if (m_list.topIndex() != before)
        TraceLine(TraceCategory::Debug, u"_SetTopIndex(%d)", m_list.topIndex());
}

void TouchMonthPopup::onPress(Point point)
{
    TraceLine(TraceCategory::Debug, u">>WM_LBUTTONDOWN : (%d:%d)", point.x, point.y);
    setCapture(handle());
    TraceLine(TraceCategory::Debug, u"SetCapture()");
    // A point beside the popup can still have a y within the rows, so any point outside the client
    // area is passed as -1.
    m_list.press(clientRect().contains(point) ? point.y : -1);
    repaintNow();
    TraceLine(TraceCategory::Debug, u"<<WM_LBUTTONDOWN");
}

void TouchMonthPopup::onMove(Point point)
{
    TraceLine(TraceCategory::Debug, u">>WM_MOUSEMOVE : (%d:%d)", point.x, point.y);
    int before = m_list.topIndex();
    // Only leaving sideways counts as leaving the list. Above or below it the y still goes to
    // move, negative or past the end as it may be.
    bool changed = point.x < 0 || point.x >= clientRect().right ? m_list.leave() : m_list.move(point.y);
    traceTop(before);
    if (changed)
        repaintNow();
    TraceLine(TraceCategory::Debug, u"<<WM_MOUSEMOVE");
}

void TouchMonthPopup::onRelease(Point point)
{
    TraceLine(TraceCategory::Debug, u">>WM_LBUTTONUP : (%d:%d)", point.x, point.y);
    releaseCapture();
    TraceLine(TraceCategory::Debug, u"ReleaseCapture()");
    int before = m_list.topIndex();
    // A lift beside the popup makes the list leave first, before release is asked for a pick.
    if (point.x < 0 || point.x >= clientRect().right)
        m_list.leave();
    std::optional<int> picked = m_list.release(point.y);
    traceTop(before);
    // A pick hides the popup, so only the other outcome needs a repaint.
    if (picked) {
        pick(*picked);
        TraceLine(TraceCategory::Debug, u"<<WM_LBUTTONUP");
    } else {
        repaintNow();
    }
}

void TouchMonthPopup::onKey(uint32_t key)
{
    MonthListModel::Key which;
    if (key == VK_UP)
        which = MonthListModel::Key::Up;
    else if (key == VK_DOWN)
        which = MonthListModel::Key::Down;
    else if (key == VK_RETURN)
        which = MonthListModel::Key::Return;
    else
        return;
    int before = m_list.topIndex();
    MonthListModel::KeyResult result = m_list.key(which);
    traceTop(before);
    // A picked month ends the popup, so neither PN_MOVED nor a repaint follows.
    if (result.picked) {
        pick(*result.picked);
        return;
    }
    // Tells the owner about a selection moved by key while the list stays open.
    if (result.selectionChanged)
        notifyOwner(PN_MOVED, m_list.selected());
    repaintNow();
}

void TouchMonthPopup::paintScrollIndicator(DC& dc) const
{
    if (m_track.isEmpty())
        return;
    Rect client = clientRect();
    Rect track { client.right - kRightMargin - m_track.width(), MonthListModel::kTopMargin, client.right - kRightMargin,
        client.bottom - MonthListModel::kBottomMargin - 1 };
    dc.bitBlt(track, m_track, { 0, 0 });
    int visible = m_list.visibleCount();
    int count = m_list.count();
    // The thumb takes the visible share of the track inside its one pixel borders: with 8 of 12
    // rows and a track 200 high, 198 * 8 / 12 = 132.
    int length = (track.height() - 2) * visible / count;
    // At the end of the list the thumb is placed from the bottom, so rounding leaves no gap. In
    // the example that offset is 200 - 1 - 132 = 67, while top index 2 gives 132 * 2 / 8 + 1 = 34.
    int offset = m_list.topIndex() >= m_list.maxTopIndex() ? track.height() - 1 - length : length * m_list.topIndex() / visible + 1;
    int x = track.left + 2;
    int y = track.top + offset;
    // No picture gives the last row: the top row closes the thumb as well.
    for (int row = 0; row < length; ++row) {
        const Bitmap& piece = row == 0 || row == length - 1 ? m_thumbTop : m_thumbMiddle;
        if (!piece.isEmpty())
            dc.bitBlt(Rect::fromSize(x, y + row, piece.width(), 1), piece, { 0, 0 });
    }
}

void TouchMonthPopup::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    drawSnapshot(dc);
    Rect client = clientRect();
    m_topStrip.draw(dc, 0, 0);
    // Leaves room for the scroll track only when the list scrolls; the text ends kTextEndInset
    // before this edge.
    int rowRight = client.right - kRightMargin - (m_list.scrolls() ? m_track.width() : 0);
    if (const Font* font = TouchFontTable::instance().font(kItemFont))
        dc.setFont(*font);
    for (int row = 0; row < m_list.visibleCount(); ++row) {
        int index = m_list.topIndex() + row;
        if (index >= m_list.count())
            break;
        int y = MonthListModel::kTopMargin + row * MonthListModel::kItemHeight;
        bool lit = index == m_list.selected() || index == m_list.pressedIndex();
        // A row both selected and pressed shows the selected picture.
        const SkinImage& image = index == m_list.selected() ? m_selectedRow : (index == m_list.pressedIndex() ? m_pressedRow : m_row);
        image.draw(dc, 0, y);
        Rect text { kTextInset, y, rowRight - kTextEndInset, y + MonthListModel::kItemHeight };
        dc.setTextColour(lit ? 0xFFFFFF : 0x000000);
        dc.drawText(m_items[size_t(index)], text, DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    m_bottomStrip.draw(dc, 0, client.bottom - MonthListModel::kBottomMargin);
    if (m_list.scrolls())
        paintScrollIndicator(dc);
}

LRESULT TouchMonthPopup::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        m_topStrip.load(1172);
        m_row.load(1173);
        m_selectedRow.load(206);
        m_pressedRow.load(205);
        m_bottomStrip.load(207);
        m_track = loadBitmapResource(1193);
        m_thumbTop = loadBitmapResource(1149);
        m_thumbMiddle = loadBitmapResource(1150);
        return 0;
    case WM_DESTROY:
        for (SkinImage* image : { &m_topStrip, &m_row, &m_selectedRow, &m_pressedRow, &m_bottomStrip })
            image->release();
        m_track = {};
        m_thumbTop = {};
        m_thumbMiddle = {};
        // Leaves the switch so that TouchPopup sees the message too, as with WM_ACTIVATE below.
        break;
    case WM_ACTIVATE:
        // A press left over from an earlier showing must not light a row when the popup becomes
        // active again.
        if (loWord(wParam) != WA_INACTIVE)
            m_list.clearPress();
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // a quick second tap is a tap
        onPress(pointFromLParam(lParam));
        return 0;
    case WM_MOUSEMOVE:
        // Moves without a press that began here are ignored, so hovering does not light or scroll
        // rows.
        if (getCapture() == handle())
            onMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (getCapture() == handle())
            onRelease(pointFromLParam(lParam));
        return 0;
    case WM_KEYDOWN:
        onKey(uint32_t(wParam));
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    }
    return TouchPopup::windowProc(message, wParam, lParam);
}
