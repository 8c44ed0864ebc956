/*
 * Turns presses on a drawn month page into changes of m_calendar and repaints to show them.
 * Presses on the grid go through onPress and onRelease, the month buttons and the year popup
 * answer through WM_COMMAND, and the month popup through WM_PICK_NOTIFY. paint works from
 * m_calendar, the layout mode and the pictures loaded in WM_CREATE, so ApplyLayout has to run with
 * a mode set before more than the snapshot appears.
 */
#include "toolkit/TouchDatePicker.h"

#include "platform/controls/InputPanel.h"
#include "platform/locale/Locale.h"
#include "resources/Resources.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/TouchFontTable.h"
#include "toolkit/WeekAndClock.h"

namespace {

constexpr TouchItemKind kDatePicker { kDatePickerClass, kTouchChildStyle, 0 };
// This and the other two-element tables are indexed by mode(), portrait first.
constexpr int kBackgroundPictures[2] = { 217, 216 };
constexpr int kMarkerBitmaps[2] = { 197, 196 };
constexpr Size kMarkerSizes[2] = { { 31, 23 }, { 31, 20 } };
constexpr Colour kTodayFill = 0xDCDCDC;
constexpr Colour kSunday = 0xC13504;
constexpr Colour kSaturday = 0x496B9B;
constexpr Colour kWeekday = 0x333333;
constexpr int kFirstWeekdayLabel = 1130; // "S" for Sunday, then Monday..Saturday
constexpr int kTodayLabel = 1237;
constexpr int kTitleFont = 15;
constexpr int kWeekdayFont = 9;
constexpr Rect kTitleRects[2] = { { 0, 7, 240, 48 }, { 0, 4, 240, 37 } };
constexpr int kWeekdayRowY[2] = { 52, 38 };
constexpr int kWeekdayLeft = 31;
constexpr int kWeekdayStep = 28;
// Press areas for the two halves of the title, in client coordinates and the same for both modes.
// onPress tests the month first.
constexpr Rect kTitleMonth { 50, 10, 120, 45 };
constexpr Rect kTitleYear { 120, 5, 190, 36 };
// The marks sit a little right of the cell the numbers are right-aligned in.
constexpr int kMarkShift = 7;
struct Footer {
    int top;
    int right;
    int font;
};
constexpr Footer kFooters[2] = { { 222, 218, 6 }, { 165, 219, 3 } };

}

TouchDatePicker::TouchDatePicker()
    : TouchItem(kDatePicker, 0)
    , m_calendar(WeekAndClock::fromSystemLanguage().mondayFirst ? WeekStart::Monday : WeekStart::Sunday)
    , m_previous(kPreviousMonthButton)
    , m_next(kNextMonthButton)
{
    layout.portrait = { 0, 46, 240, 298 };
    layout.landscape = { 80, 0, 320, 188 };
    // A valid date to show until the owner calls setDate.
    m_calendar.setDate(2008, 1, 1);
}

void TouchDatePicker::takeSnapshot() { m_snapshot.take(*this); }

void TouchDatePicker::ApplyLayout()
{
    // The popups are laid out too: they need the mode to pick their size and place, and a month
    // popup still open closes itself on a new layout.
    applyLayoutWith({ &m_previous, &m_next, &m_monthPopup, &m_yearPopup });
}

void TouchDatePicker::onCommand(uint32_t id, uint32_t code)
{
    if (id == kPreviousMonthButton.id || id == kNextMonthButton.id) {
        if (code == TBN_RELEASED)
            return;
        // The calendar says whether the month really changed; if not, there is nothing to repaint.
        if (id == kPreviousMonthButton.id ? m_calendar.previousMonth() : m_calendar.nextMonth())
            repaintNow();
    } else if (id == TouchYearPopup::kYearConfirmed) {
        m_calendar.setYear(m_yearPopup.year());
        repaintNow();
    }
}

void TouchDatePicker::onPress(Point point)
{
    // Kept for onRelease, which compares the cell of the release with it. A press outside the grid
    // leaves it empty.
    m_pressedCell = MonthCalendar::cellAt(mode(), point);
    if (m_pressedCell) {
        // The day is chosen on the press already, so the marker follows the finger at once; only
        // the message to the owner waits for the release.
        if (m_calendar.chooseDay(m_calendar.grid()[size_t(*m_pressedCell)]))
            repaintNow();
        return;
    }
    // Reached by a press anywhere outside the grid: the input panel is put away before a popup may
    // open.
    sipPreference(SIP_DOWN);
    repaintNow();
    if (kTitleMonth.contains(point)) {
        // The list counts months from 0, the calendar from 1.
        m_monthPopup.setSelection(m_calendar.month() - 1);
        m_monthPopup.showBelow(clientToScreen(point).y);
    } else if (kTitleYear.contains(point)) {
        m_yearPopup.setYear(m_calendar.year());
        m_yearPopup.showPopup();
    }
}

// A day is chosen by a press and a release on the same day.
void TouchDatePicker::onRelease(Point point)
{
    std::optional<int> cell = MonthCalendar::cellAt(mode(), point);
    // Press on the 5th, slide to the 6th and lift: the cells differ, so nothing is posted, though
    // the 5th stays chosen. A cell without a day holds 0, which does not equal the chosen day.
    bool sameDay = cell && cell == m_pressedCell && m_calendar.grid()[size_t(*cell)] == m_calendar.day();
    // Cleared whatever the outcome, so a later release without a press on a cell cannot match.
    m_pressedCell.reset();
    if (!sameDay)
        return;
    HWND to = m_notifyWindow ? m_notifyWindow : (parent() ? parent()->handle() : kNoWindow);
    postMessage(to, WM_COMMAND, kDayChosen, 0);
}

Colour TouchDatePicker::weekdayColour(int column) const
{
    // With Monday first, column 0 gives 1 (Monday) and column 6 gives 7 % 7 = 0 (Sunday); with
    // Sunday first the column is the weekday already.
    int weekday = m_calendar.weekStart() == WeekStart::Monday ? (column + 1) % 7 : column;
    return weekday == 0 ? kSunday : weekday == 6 ? kSaturday : kWeekday;
}

void TouchDatePicker::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    m_snapshot.draw(dc);
    // The tables below have entries for portrait and landscape only, so an unset mode must stop
    // here.
    if (layout.mode == DisplayMode::Unset)
        return;
    int m = mode();
    m_backgrounds[m].draw(dc, 0, 0);

    Rect title = kTitleRects[m];
    if (const Font* font = TouchFontTable::instance().font(kTitleFont))
        dc.setFont(*font);
    dc.setTextColour(0x000000);
    dc.drawText(Locale::system().format(u"MMM yyyy", { m_calendar.year(), m_calendar.month(), 1 }), title,
        DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    // Keeps the font in force now, so that the weekday font set next serves the letters only and
    // the numbers can return to this one.
    Font numbersFont = dc.font();
    if (const Font* font = TouchFontTable::instance().font(kWeekdayFont))
        dc.setFont(*font);
    for (int column = 0; column < MonthCalendar::kColumns; ++column) {
        int weekday = m_calendar.weekStart() == WeekStart::Monday ? (column + 1) % 7 : column;
        // Column 3 starts at 31 + 3 * 28 = 115.
        Rect label = Rect::fromSize(kWeekdayLeft + column * kWeekdayStep, kWeekdayRowY[m], kWeekdayStep, 20);
        dc.setTextColour(weekdayColour(column));
        // The labels lie Sunday first whatever the week start, so the weekday and not the column
        // picks the string: with Monday first, column 0 takes 1131.
        dc.drawText(resourceString(kFirstWeekdayLabel + weekday), label, 0);
    }

    // The numbers keep the context's own font.
    dc.setFont(numbersFont);
    LocalTime today = wallclock::localNow();
    // Without this test the same day number would be filled in every month the user pages to.
    bool todayShown = today.year == m_calendar.year() && today.month == m_calendar.month();
    for (int cell = 0; cell < int(m_calendar.grid().size()); ++cell) {
        int day = m_calendar.grid()[size_t(cell)];
        if (!day)
            continue;
        Rect rect = MonthCalendar::cellRect(m, cell);
        // Filled before the text, so the number stays readable on top.
        if (todayShown && day == today.day)
            dc.fillRect(rect.translated(kMarkShift, 0), kTodayFill);
        dc.setTextColour(weekdayColour(cell % MonthCalendar::kColumns));
        dc.drawText(WString::format(u"%d", day), rect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }

    // The marker gets a pass of its own after the numbers, because it reaches right of its cell
    // and a number or today's fill drawn later could cover it.
    for (int cell = 0; cell < int(m_calendar.grid().size()); ++cell) {
        if (m_calendar.grid()[size_t(cell)] != m_calendar.day() || m_markers[m].isEmpty())
            continue;
        Rect rect = MonthCalendar::cellRect(m, cell);
        Rect marker = Rect::fromSize(rect.left + kMarkShift, rect.top, kMarkerSizes[m].width, kMarkerSizes[m].height);
        dc.transparentBlt(marker, m_markers[m], { 0, 0, m_markers[m].width(), m_markers[m].height() });
    }

    const Footer& footer = kFooters[m];
    // Right-aligned text ends at footer.right, not at the window edge. The date comes from the
    // same clock reading as the fill in the grid, so the two agree.
    Rect footerRect { 0, footer.top, footer.right, clientRect().bottom };
    if (const Font* font = TouchFontTable::instance().font(footer.font))
        dc.setFont(*font);
    dc.setTextColour(kWeekday);
    WString date = WString::format(u"%02d.%02d.%d", today.day, today.month, today.year);
    dc.drawText(WString::format(u"%s : %s", resourceString(kTodayLabel), date), footerRect, DT_RIGHT);
    drawDisabledLook(dc);
}

LRESULT TouchDatePicker::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        for (int m : { 0, 1 }) {
            m_backgrounds[m].load(kBackgroundPictures[m]);
            m_markers[m] = loadBitmapResource(kMarkerBitmaps[m]);
        }
        // The buttons become child windows of the picker, and their commands arrive in its
        // WM_COMMAND.
        m_previous.create(handle());
        m_next.create(handle());
        m_monthPopup.create(handle());
        m_yearPopup.create(handle());
        m_monthPopup.setSelection(m_calendar.month() - 1);
        return 0;
    case WM_DESTROY:
        // The system destroys the child buttons with their parent, so only the popups are
        // destroyed by hand here.
        m_monthPopup.destroy();
        m_yearPopup.destroy();
        for (int m : { 0, 1 }) {
            m_backgrounds[m].release();
            m_markers[m] = {};
        }
        m_snapshot.release();
        return 0;
    case WM_COMMAND:
        onCommand(uint32_t(loWord(wParam)), uint32_t(hiWord(wParam)));
        return 0;
    case WM_PICK_NOTIFY:
        // Only a final pick changes the month; PN_MOVED and PN_CANCELLED from the list are
        // ignored.
        if (uint32_t(loWord(wParam)) == TouchMonthPopup::kMonthListId && uint32_t(hiWord(wParam)) == PN_PICKED) {
            // lParam is the list index from 0: index 2 becomes month 3.
            m_calendar.setMonth(int(lParam) + 1);
            repaintNow();
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // a quick second tap is a tap
        onPress(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        onRelease(pointFromLParam(lParam));
        return 0;
    case WM_MOUSEMOVE:
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    }
    return TouchItem::windowProc(message, wParam, lParam);
}
