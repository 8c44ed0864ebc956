/*
 * Drives a popup list with taps and drags and checks which row it selects, where it comes to rest
 * and what it reports to its owner window. The fixture shows ten 32-pixel rows through a window
 * three rows high, so the offset runs from 0 to 320 - 96 = 224. Input points are given in client
 * coordinates and turned into screen points by at(); results are read from the list itself and
 * from the messages the owner probe recorded.
 */
#include "ScrollTestSupport.h"
#include "platform/win/Probe.h"
#include "toolkit/CctrlPopupList.h"

namespace {

constexpr int kRow = 32;

struct CctrlPopupListTest : ScrollFixture {
    CctrlPopupListTest()
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does
        // not compile in a constructor.
        EXPECT_TRUE(owner.create({ u"TestOwner", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        list.setItemHeight(kRow);
        list.setRowWidth(226);
        list.setSeparators(true);
        list.setBackgrounds(CctrlPopupList::Backgrounds::Pictures, 170, 169);
        for (int i = 0; i < 10; ++i)
            list.add(WString::format(u"Site %d", i + 1));
        EXPECT_TRUE(list.create(owner.handle(), Rect::fromSize(7, 40, 226, 3 * kRow), 9009));
        display.runUntilIdle();
        // Drops whatever the owner received during set-up, so that picks() counts from zero in
        // each test.
        owner.seen.clear();
    }
    Point at(int x, int y) const { return list.clientToScreen({ x, y }); }
    size_t picks() { return owner.count(WM_POPUPLIST_PICKED); }

    // Declared before the list, so the list is destroyed first, while its owner still exists.
    Probe owner;
    CctrlPopupList list;
};

TEST_F(CctrlPopupListTest, ATapPicksTheRowUnderItAndTellsTheOwner)
{
    display.tap(at(50, 40)); // the second row
    ASSERT_EQ(picks(), 1u);
    EXPECT_EQ(list.selected(), 1);
    auto pick = owner.take(WM_POPUPLIST_PICKED, WM_POPUPLIST_PICKED)[0];
    EXPECT_EQ(pick.wParam, 0u);
    EXPECT_EQ(pick.lParam, 0);
    Point line = at(200, kRow);
    EXPECT_EQ(display.pixel(line.x, line.y) & 0xFFFFFF, 0xCCCCCCu) << "a separator above every row but the first";
    EXPECT_NE(display.pixel(at(200, 0).x, at(200, 0).y) & 0xFFFFFF, 0xCCCCCCu);
    ASSERT_TRUE(display.saveScreenshot(std::filesystem::path(PICTAPOST_BINARY_DIR) / "popuplist.png").ok());

    list.scroll(2 * kRow);
    display.runUntilIdle();
    // Content y is 64 + 5 = 69, and 69 / 32 gives row 2.
    display.tap(at(50, 5));
    EXPECT_EQ(list.selected(), 2) << "taps count in content coordinates";
}

TEST_F(CctrlPopupListTest, ATapBelowTheLastRowPicksNothing)
{
    CctrlPopupList shortList;
    shortList.setItemHeight(kRow);
    shortList.setRowWidth(226);
    shortList.add(u"Only");
    ASSERT_TRUE(shortList.create(owner.handle(), Rect::fromSize(7, 200, 226, 3 * kRow), 9010));
    display.runUntilIdle();
    EXPECT_FALSE(shortList.scrollbar().isVisible()) << "rows that fit need no bar";
    EXPECT_TRUE(list.scrollbar().isVisible());
    // y 50 would be row 1, but the list holds just row 0, so the selection stays at -1.
    display.tap(shortList.clientToScreen({ 50, 50 }));
    EXPECT_EQ(shortList.selected(), -1);
    EXPECT_EQ(picks(), 0u);
    display.tap(shortList.clientToScreen({ 50, 10 }));
    EXPECT_EQ(shortList.selected(), 0);
}

TEST_F(CctrlPopupListTest, APerfectlyVerticalDragScrollsAndSnapsToARow)
{
    // Finger up 50 px in small steps at one x: the list follows after the 5-pixel start.
    std::vector<Point> path;
    for (int y = 80; y >= 30; y -= 5)
        path.push_back(at(100, y));
    drag(at(100, 85), path, 500);
    EXPECT_EQ(picks(), 0u) << "a drag is no tap";
    // The drag starts at 75 (10 px from the press) and follows to 30: 45 px.
    EXPECT_EQ(list.scrollY(), 2 * kRow) << "snapped forward, the way the finger went";
    EXPECT_EQ(list.scrollbar().position(), 2 * kRow);

    // From 64 the finger pulls back to 64 - 12 = 52. That is nearer to 64, so the expected 32
    // shows that the direction decides, not the distance; likewise 45 above went on to 64 although
    // 32 was nearer.
    drag(at(100, 30), { at(100, 40), at(100, 46), at(100, 52) }, 500); // 12 px after the start
    EXPECT_EQ(list.scrollY(), kRow) << "snapped back, the way the finger went";
}

TEST_F(CctrlPopupListTest, ADragPastAnEndComesBack)
{
    drag(at(100, 10), { at(100, 20), at(100, 40), at(100, 70) }, 300);
    EXPECT_EQ(list.scrollY(), 0);
    list.scroll(list.maxScrollY());
    display.runUntilIdle();
    drag(at(100, 90), { at(100, 80), at(100, 60), at(100, 20) }, 300);
    EXPECT_EQ(list.scrollY(), list.maxScrollY()) << "and stays on the last rows, not beyond";
    EXPECT_EQ(picks(), 0u);
}

} // namespace
