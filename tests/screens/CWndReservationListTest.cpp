/*
 * Taps and drags on the reservation list screen and checks its rows, the messages it posts and the
 * files left on disk. A test writes its files with reserve, loads them with m_store->loadAll and
 * then calls open, which puts the list below the frame's title band. The list shows the store's
 * contents, so a later change to the store is followed by reload. A tap is told to the frame as a
 * posted WM_OPEN_RESERVATION, whose key the list turns back into a path.
 */
#include "ReservationScreenSupport.h"
#include "screens/CWndReservationList.h"
#include "screens/FrameMessages.h"

namespace {

constexpr int64_t kJan2009 = 1230768000; // 2009-01-01 00:00 UTC

class CWndReservationListTest : public ReservationScreenTest {
protected:
    void open()
    {
        createFrame();
        list = std::make_unique<CWndReservationList>(*frame);
        ASSERT_TRUE(list->create({ u"FrameScreen", u"", WS_CHILD | WS_VISIBLE, 0, bandless(), frame->handle(), 59655 }));
        display.runUntilIdle();
    }
    // The screen's place below the frame's title band.
    Rect bandless() const
    {
        Rect client = frame->clientRect();
        int band = client.width() < client.height() ? 42 : 47;
        return { 0, band, client.right, client.bottom };
    }
    // rowRect counts from the top of the whole list, so the scroll offset comes off before the
    // change to screen coordinates. Unscrolled, row 2 of 91-pixel rows gives y 182 + 45 = 227.
    Point rowPoint(size_t row, int x = 120) const
    {
        Rect r = list->rowRect(row);
        return list->clientToScreen({ x, r.top + r.height() / 2 - list->scrollY() });
    }

    std::unique_ptr<CWndReservationList> list;
};

TEST_F(CWndReservationListTest, RowsShowEveryStoredReservation)
{
    reserve(kJan2009 + 12 * 3600 + 30 * 60, "lenspool", "Noon walk", 2);
    reserve(kJan2009 + 5 * 60, "lenspool", "Night", 1);
    ASSERT_TRUE(m_store->loadAll());
    open();
    ASSERT_EQ(list->rowCount(), 2u);
    EXPECT_EQ(list->rowHeight(), 91);
    // Right and bottom lie just outside the row, so row 0 covers y 0 to 90 and its closing line is
    // at y 90.
    EXPECT_EQ(list->rowRect(1), (Rect { 0, 91, 240, 182 }));
    // A line closes each row, and text stands at x 50 on the first line of each.
    Point line = list->clientToScreen({ 120, 90 });
    EXPECT_EQ(display.pixel(line.x, line.y) & 0xFFFFFF, 0xCCCCCCu);
    bool text = false;
    for (int x = 50; x < 150 && !text; ++x)
        for (int y = 10; y < 30 && !text; ++y) {
            Point p = list->clientToScreen({ x, y });
            text = (display.pixel(p.x, p.y) & 0xFFFFFF) != 0xFFFFFF;
        }
    EXPECT_TRUE(text) << "the first row shows its date and time";
    screenshot("reservation-list-portrait");

    turn({ 400, 240 });
    list->setRect(bandless());
    display.runUntilIdle();
    EXPECT_EQ(list->rowHeight(), 84);
    EXPECT_EQ(list->rowRect(1), (Rect { 0, 84, 400, 168 }));
    screenshot("reservation-list-landscape");
    turn(kPortraitScreen);
}

TEST_F(CWndReservationListTest, ATapSelectsTheRowAndPostsAKeyThatFindsItsFile)
{
    reserve(kJan2009, "lenspool", "One");
    WString second = reserve(kJan2009 + 60, "lenspool", "Two");
    ASSERT_TRUE(m_store->loadAll());
    open();
    // The row is looked up, so the test does not depend on the order in which the store keeps its
    // reservations.
    size_t secondRow = m_store->at(0).path == second ? 0 : 1;
    display.tap(rowPoint(secondRow));
    auto posts = postsOf(WM_OPEN_RESERVATION);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].wParam, 0u);
    EXPECT_EQ(list->reservationFile(posts[0].lParam), std::optional<std::filesystem::path>(toPath(second)));
    EXPECT_EQ(list->selectedReservation(), std::optional<std::filesystem::path>(toPath(second)));
    EXPECT_FALSE(m_store->at(1 - secondRow).selected) << "one row selected at a time";

    // The key still finds the file after the list was shown again; a file that went does not.
    LPARAM key = posts[0].lParam;
    // A third reservation may move the rows, so a key that was a mere row number could now name
    // another file.
    ASSERT_TRUE(m_store->add(reserve(kJan2009 + 120, "lenspool", "Three")));
    list->reload();
    EXPECT_EQ(list->reservationFile(key), std::optional<std::filesystem::path>(toPath(second)));
    ASSERT_TRUE(m_store->remove(second));
    list->reload();
    EXPECT_EQ(list->reservationFile(key), std::nullopt);
    EXPECT_EQ(list->reservationFile(LPARAM(999)), std::nullopt);
}

TEST_F(CWndReservationListTest, ADragScrollsAndOpensNothing)
{
    for (int i = 0; i < 6; ++i)
        reserve(kJan2009 + 60 * i, "lenspool", "Row");
    ASSERT_TRUE(m_store->loadAll());
    open();
    // Six rows of 91 pixels make 546, more than the portrait screen shows, so a 100-pixel drag has
    // room to scroll.
    Point start = rowPoint(2);
    display.stylusDown(start);
    for (int dy = 10; dy <= 100; dy += 10)
        display.stylusMove({ start.x, start.y - dy });
    display.stylusUp({ start.x, start.y - 100 });
    display.runUntilIdle();
    EXPECT_GT(list->scrollY(), 0);
    EXPECT_TRUE(postsOf(WM_OPEN_RESERVATION).empty());

    // A finger that moves 2 pixels still taps.
    list->resetScroll();
    display.stylusDown(rowPoint(0));
    Point p = rowPoint(0);
    display.stylusMove({ p.x, p.y + 2 });
    display.stylusUp({ p.x, p.y + 2 });
    display.runUntilIdle();
    // The count takes in the drag above as well, which added nothing.
    EXPECT_EQ(postsOf(WM_OPEN_RESERVATION).size(), 1u);
}

TEST_F(CWndReservationListTest, TheDeleteKeyDeletesAtOnceAndItsCopiesGo)
{
    WString kept = reserve(kJan2009, "lenspool", "Kept");
    WString gone = reserve(kJan2009 + 60, "lenspool", "Gone");
    ASSERT_TRUE(m_store->loadAll());
    open();
    list->setDeleteMode(true);
    display.runUntilIdle();
    size_t goneRow = m_store->at(0).path == gone ? 0 : 1;
    Rect button = list->deleteButton(goneRow);
    EXPECT_EQ(button.width(), 53);
    EXPECT_EQ(button.right, 235);
    screenshot("reservation-list-delete-mode");
    display.tap(list->clientToScreen({ (button.left + button.right) / 2, (button.top + button.bottom) / 2 }));
    EXPECT_EQ(reservationFiles(), (std::vector<std::string> { "1230768000.xml" }));
    ASSERT_EQ(list->rowCount(), 1u);
    EXPECT_EQ(m_store->at(0).path, kept);
    EXPECT_FALSE(std::filesystem::exists(m_data.path() / "Upload" / "20260101001060")) << "the deleted reservation's copies";
    EXPECT_TRUE(std::filesystem::exists(m_data.path() / "Upload" / "20260101001000"));
    EXPECT_TRUE(postsOf(WM_OPEN_RESERVATION).empty()) << "in delete mode a tap opens nothing";
    // x 40 is well left of the button, which spans 182 to 235, so this tap lands on the row
    // itself.
    display.tap(rowPoint(0, 40));
    EXPECT_TRUE(postsOf(WM_OPEN_RESERVATION).empty());
}

TEST_F(CWndReservationListTest, AFailedDeleteIsReportedAndKeepsTheRow)
{
    WString path = reserve(kJan2009, "lenspool", "Stuck");
    ASSERT_TRUE(m_store->loadAll());
    // Something the user cannot delete stands where the file was.
    std::filesystem::remove(toPath(path));
    // A directory with something in it cannot be removed as a file, so the delete fails. loadAll
    // ran before the swap, so the row is already in the store.
    std::filesystem::create_directories(toPath(path) / "inside");
    open();
    list->setDeleteMode(true);
    // Set up before the tap, so it is there to answer the box that the tap brings up.
    MessageBoxAnswerer user;
    Rect button = list->deleteButton(0);
    display.tap(list->clientToScreen({ (button.left + button.right) / 2, (button.top + button.bottom) / 2 }));
    EXPECT_EQ(user.answered, 1) << "the message box told the user";
    EXPECT_EQ(list->rowCount(), 1u);
    EXPECT_EQ(m_store->count(), 1u);
}

}
