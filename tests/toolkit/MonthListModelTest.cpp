/*
 * Exercises the month list's logic without a window: the model takes y coordinates and keys and
 * keeps the top row, the pressed item and the selection. The constructor takes the number of items
 * and of visible rows. A press marks an item, and the release picks it unless a drag, a move out
 * of the rows or a release on another item cancels that.
 */
#include "toolkit/MonthListModel.h"

#include <gtest/gtest.h>

namespace {

constexpr int kRow = MonthListModel::kItemHeight;

// The y of the middle of visible row r.
int rowY(int r) { return MonthListModel::kTopMargin + r * kRow + kRow / 2; }

TEST(MonthListModelTest, APressAndReleaseOnOneItemPicksIt)
{
    MonthListModel list(12, 4);
    list.select(5);
    list.revealSelection();
    EXPECT_EQ(list.topIndex(), 5);
    list.press(rowY(2));
    // Visible row 2 with item 5 on top is item 5 + 2 = 7.
    EXPECT_EQ(list.pressedIndex(), 7);
    EXPECT_EQ(list.selected(), -1) << "a press on an item clears the selection";
    EXPECT_EQ(list.release(rowY(2) + 10), std::optional<int>(7));
    EXPECT_EQ(list.selected(), 7);

    list.press(rowY(1));
    EXPECT_EQ(list.release(rowY(2)), std::nullopt) << "released on another item";
    EXPECT_EQ(list.height(), 4 * kRow + 16);
}

TEST(MonthListModelTest, ADragOfMoreThanARowScrollsByRowsAndCancelsThePick)
{
    MonthListModel list(12, 8);
    list.press(rowY(3));
    EXPECT_FALSE(list.move(rowY(3) - kRow)) << "exactly one row is not yet a drag";
    EXPECT_EQ(list.pressedIndex(), 3);
    // One pixel beyond a full row turns the press into a drag: the list scrolls one row and the
    // pressed item is dropped.
    EXPECT_TRUE(list.move(rowY(3) - kRow - 1));
    EXPECT_EQ(list.topIndex(), 1);
    EXPECT_EQ(list.pressedIndex(), -1);
    EXPECT_EQ(list.release(rowY(2)), std::nullopt) << "the pick was cancelled by the drag";

    // Up by far more than the list can go stops at the end, then back down.
    list.press(rowY(7));
    int high = rowY(7) - 6 * kRow - 5;
    list.move(high);
    EXPECT_EQ(list.topIndex(), list.maxTopIndex());
    EXPECT_EQ(list.maxTopIndex(), 4);
    // Distances count from where the list last scrolled. Measured from the press, the finger would
    // still be more than two rows up and the list could not return to 0.
    list.move(high + 4 * kRow + 1);
    EXPECT_EQ(list.topIndex(), 0) << "four rows down from the point of the last scroll";
    list.release(rowY(7));

    // A list that fits does not scroll.
    MonthListModel short_(3, 8);
    short_.press(rowY(2));
    // Two rows of movement would be a drag in a longer list; here the press survives.
    EXPECT_FALSE(short_.move(rowY(2) - 2 * kRow));
    EXPECT_EQ(short_.pressedIndex(), 2);
}

TEST(MonthListModelTest, LeavingTheListAreaDropsThePress)
{
    MonthListModel list(12, 4);
    list.press(rowY(0));
    EXPECT_TRUE(list.move(1));
    EXPECT_EQ(list.pressedIndex(), -1);
    EXPECT_EQ(list.release(rowY(0)), std::nullopt);
    // The margins above and below the rows belong to no item.
    EXPECT_EQ(list.itemAt(2), std::nullopt);
    EXPECT_EQ(list.itemAt(3 + 4 * kRow), std::nullopt);
}

TEST(MonthListModelTest, KeysMoveTheSelectionAndWrap)
{
    MonthListModel list(12, 4);
    list.select(0);
    auto up = list.key(MonthListModel::Key::Up);
    EXPECT_TRUE(up.selectionChanged);
    EXPECT_EQ(list.selected(), 11) << "Up from January wraps to December";
    // With 12 items and 4 rows the last top index is 8, showing items 8 to 11.
    EXPECT_EQ(list.topIndex(), 8);
    list.key(MonthListModel::Key::Down);
    EXPECT_EQ(list.selected(), 0);
    EXPECT_EQ(list.topIndex(), 0);
    // Items 0 to 3 are visible, so the fourth Down leaves the view and scrolls by just one row.
    for (int i = 0; i < 4; ++i)
        list.key(MonthListModel::Key::Down);
    EXPECT_EQ(list.selected(), 4);
    EXPECT_EQ(list.topIndex(), 1) << "the selection scrolled into view at the bottom";
    auto picked = list.key(MonthListModel::Key::Return);
    EXPECT_EQ(picked.picked, std::optional<int>(4));

    MonthListModel none(12, 4);
    none.key(MonthListModel::Key::Up);
    EXPECT_EQ(none.selected(), 3) << "no selection: Up takes the last visible item";
    MonthListModel none2(12, 4);
    none2.key(MonthListModel::Key::Down);
    EXPECT_EQ(none2.selected(), 0);

    list.press(rowY(1));
    EXPECT_FALSE(list.key(MonthListModel::Key::Down).selectionChanged) << "keys wait while a press is under way";
}

}
