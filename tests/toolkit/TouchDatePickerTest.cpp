/*
 * Runs a date picker with its month list and year spinner inside a host window, by taps, a drag,
 * keys and sent commands. A test calls open first, since picker is null until then; it fixes the
 * time zone, starts the host with a system language, creates and lays out the picker and sets a
 * date. The wall clock is held at one moment throughout. Picks in the popups change the picker's
 * date, while a chosen day is also told to the host as a command, which daysChosen counts.
 */
#include "PickerTestSupport.h"
#include "platform/locale/WallClock.h"
#include "toolkit/TouchDatePicker.h"

namespace {

constexpr int64_t kMidJune2008 = 1213531200; // 2008-06-15 12:00 UTC

class TouchDatePickerTest : public PickerTest {
protected:
    void open(std::optional<uint32_t> sysLang, int year = 2008, int month = 6, int day = 1)
    {
        // UTC makes the fixed moment fall on the same calendar day on any machine, and tzset makes
        // the C library read the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        startHost(sysLang);
        picker = std::make_unique<TouchDatePicker>();
        ASSERT_TRUE(picker->create(host.handle()));
        picker->setNotifyWindow(host.handle());
        layOut();
        picker->setDate(year, month, day);
        picker->invalidate();
        display.runUntilIdle();
    }
    void TearDown() override
    {
        // The picker's window is a child of the host's, so it goes before the base class tears
        // down.
        picker.reset();
        PickerTest::TearDown();
        unsetenv("TZ");
        tzset();
    }
    void layOut()
    {
        picker->layout.mode = displayModeFor(screenSize());
        picker->ApplyLayout();
    }
    // The middle of grid cell (row, column) as the hit test sees it, in portrait.
    Point cell(int row, int column) const { return at(*picker, { 17 + 29 * column + 14, 82 + 24 * row + 12 }); }
    size_t daysChosen() const
    {
        // The whole wParam is compared, so the id and the notification code must both match.
        size_t n = 0;
        for (const MSG& m : commandsOf(WM_COMMAND))
            n += m.wParam == TouchDatePicker::kDayChosen;
        return n;
    }

    ScopedWallClock today { kMidJune2008 };
    std::unique_ptr<TouchDatePicker> picker;
};

TEST_F(TouchDatePickerTest, ADayIsChosenOnlyByPressAndReleaseOnIt)
{
    open(std::nullopt); // June 2008 starts on a Sunday: row 0 holds 1..7
    display.stylusDown(cell(0, 4));
    display.stylusUp(cell(0, 5));
    display.runUntilIdle();
    EXPECT_EQ(picker->day(), 5) << "the press chooses";
    EXPECT_EQ(daysChosen(), 0u) << "released on another day: nothing is told";

    // Sliding from the weekday row onto the chosen day is no tap on it.
    display.stylusDown(at(*picker, { 150, 60 }));
    display.stylusUp(cell(0, 4));
    display.runUntilIdle();
    EXPECT_EQ(daysChosen(), 0u);

    // Row 2, column 3 is index 2 * 7 + 3 = 17, and with day 1 at index 0 that is day 18.
    display.tap(cell(2, 3)); // the 18th
    EXPECT_EQ(picker->day(), 18);
    EXPECT_EQ(daysChosen(), 1u);
    EXPECT_TRUE(picker->isVisible()) << "the owner hides the picker";

    // Row 5, column 3 is index 38, which would be day 39, so the cell is empty and the earlier
    // choice stays.
    display.tap(cell(5, 3)); // an empty cell
    EXPECT_EQ(picker->day(), 18);
    EXPECT_EQ(daysChosen(), 1u);
    screenshot("date-picker-portrait.png");
}

TEST_F(TouchDatePickerTest, MonthKeysStepAndStopAtTheEnds)
{
    open(std::nullopt, 2008, 3, 31);
    Point previous = at(*picker, { 33, 28 });
    display.tap(previous);
    EXPECT_EQ(picker->month(), 2);
    // Day 31 is cut to the last day of the new month, and 2008 is a leap year.
    EXPECT_EQ(picker->day(), 29);
    sendMessage(picker->handle(), WM_COMMAND, makeWParam(300, TBN_RELEASED), 0);
    EXPECT_EQ(picker->month(), 2) << "a press released off the key does not step";

    // January 1900 and December 2085 are the ends of the range; a key tapped there leaves the
    // month as it is.
    picker->setDate(1900, 1, 10);
    display.tap(previous);
    EXPECT_EQ(picker->year() * 100 + picker->month(), 190001);
    picker->setDate(2085, 12, 10);
    display.tap(at(*picker, { 207, 28 }));
    EXPECT_EQ(picker->year() * 100 + picker->month(), 208512);
}

TEST_F(TouchDatePickerTest, TheMonthListScrollsByDraggingAndPicksByTapping)
{
    open(std::nullopt, 2008, 1, 31);
    display.tap(at(*picker, { 85, 27 }));
    TouchMonthPopup& popup = picker->monthPopup();
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.list().selected(), 0);
    EXPECT_EQ(popup.list().topIndex(), 0);
    EXPECT_EQ(popup.items()[2].toUtf8(), "March");
    screenshot("month-list-portrait.png");

    // Up by 160 pixels: four rows, and the pending pick is cancelled.
    Point row7 = at(popup, { 50, 3 + 7 * 38 + 19 });
    // Rows are 38 pixels high, so a drag of 160 scrolls 160 / 38 = 4 whole rows. The row under
    // this point then shows item 4 + 7 = 11, December.
    display.stylusDown(row7);
    display.stylusMove({ row7.x, row7.y - 160 });
    display.stylusUp({ row7.x, row7.y - 160 });
    display.runUntilIdle();
    EXPECT_EQ(popup.list().topIndex(), 4);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(picker->month(), 1);

    display.tap(row7); // now December
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(picker->month(), 12);
    EXPECT_EQ(picker->day(), 31);
}

TEST_F(TouchDatePickerTest, TheMonthListTellsItsCancelAndKeysWrap)
{
    open(std::nullopt, 2008, 1, 1);
    display.tap(at(*picker, { 85, 27 }));
    TouchMonthPopup& popup = picker->monthPopup();
    display.pressKey(VK_UP);
    EXPECT_EQ(popup.list().selected(), 11) << "Up from January wraps to December";
    // The list scrolls along with the selection: with item 4 on top, December stands in the eighth
    // row.
    EXPECT_EQ(popup.list().topIndex(), 4);
    display.pressKey(VK_RETURN);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(picker->month(), 12);

    // A tap outside closes the list without a pick, and that tap picks no day beneath it.
    display.tap(at(*picker, { 85, 27 }));
    ASSERT_TRUE(popup.isVisible());
    display.tap(cell(2, 3));
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(picker->month(), 12);
    EXPECT_EQ(picker->day(), 1);
    EXPECT_EQ(daysChosen(), 0u);
}

TEST_F(TouchDatePickerTest, TheYearSpinnerAppliesOnlyFromItsBox)
{
    open(std::nullopt, 2008, 2, 29);
    TouchYearPopup& years = picker->yearPopup();
    Rect up = years.childById(304)->rect();
    Point upKey = at(years, { (up.left + up.right) / 2, (up.top + up.bottom) / 2 });

    display.tap(at(*picker, { 155, 20 }));
    ASSERT_TRUE(years.isVisible());
    for (int i = 0; i < 3; ++i)
        display.tap(at(years, { (up.left + up.right) / 2, (up.top + up.bottom) / 2 }));
    EXPECT_EQ(years.year(), 2011);
    // Sent and not posted, so it has been handled by the time the year is checked.
    sendMessage(years.handle(), WM_COMMAND, makeWParam(304, TBN_RELEASED), 0);
    EXPECT_EQ(years.year(), 2011) << "a press released off the key does not step";
    display.tap(at(*picker, { 20, 240 })); // outside: closes and keeps the old year
    EXPECT_FALSE(years.isVisible());
    EXPECT_EQ(picker->year(), 2008);

    display.tap(at(*picker, { 155, 20 }));
    EXPECT_EQ(years.year(), 2008) << "it opens on the picker's year";
    for (int i = 0; i < 3; ++i)
        display.tap(upKey);
    // A tap on the year box accepts the year; stepping the spinner alone changes nothing in the
    // picker.
    Rect box = years.yearBox();
    display.tap(at(years, { (box.left + box.right) / 2, (box.top + box.bottom) / 2 }));
    EXPECT_FALSE(years.isVisible());
    EXPECT_EQ(picker->year(), 2011);
    EXPECT_EQ(picker->day(), 28) << "29 February 2011 does not exist";
}

TEST_F(TouchDatePickerTest, MondayWeeksAndLandscape)
{
    open(uint32_t(1049), 2008, 6, 1);
    EXPECT_EQ(picker->calendar().grid()[6], 1) << "a month starting on Sunday ends row 0 with day 1";
    display.tap(cell(0, 6));
    EXPECT_EQ(picker->day(), 1);
    screenshot("date-picker-monday-portrait.png");

    turn({ 400, 240 });
    layOut();
    display.runUntilIdle();
    // The picker is 240 pixels wide and centred: (400 - 240) / 2 = 80.
    EXPECT_EQ(picker->rect(), (Rect { 80, 0, 320, 188 }));
    // Landscape cells: column = (x - 19) / 29, row = (y - 58) / 18.
    display.tap(at(*picker, { 19 + 29 * 2 + 10, 58 + 18 * 1 + 9 }));
    // The tap at x = 87, y = 85 gives column (87 - 19) / 29 = 2 and row (85 - 58) / 18 = 1, so
    // index 9. Day 1 is at index 6, which makes index 9 day 4.
    EXPECT_EQ(picker->day(), 4) << "row 1, column 2 with Monday weeks";
    screenshot("date-picker-landscape.png");
    turn(kPortraitScreen);
}

}
