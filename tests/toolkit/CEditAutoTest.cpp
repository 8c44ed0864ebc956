/*
 * Exercises a multi-line edit that grows and shrinks with its text and reports to its parent
 * through messages of its own. The fixture puts one such control in a recording parent and focuses
 * it with a tap; the tests then type, press keys or tap, and count what the parent received. That
 * record keeps growing, so a test that needs a fresh count clears it first.
 */
#include "platform/controls/ControlsTestSupport.h"

#include "platform/win/Keys.h"
#include "toolkit/CEditAuto.h"

namespace {

struct CEditAutoTest : ControlsTest {
    // The tap gives the control the focus, without which typed text would not reach it. The record
    // is cleared last, so messages from creation and from this tap do not enter the counts.
    void SetUp() override
    {
        ControlsTest::SetUp();
        ASSERT_TRUE(note.create(parent.handle(), 10, 100, 230, 300, Font::create({ u"Tahoma", 16 }), std::nullopt));
        display.tap(at(note, 5, 5));
        parent.seen.clear();
    }
    // Counts messages of one kind since the record was last cleared, not since the previous call.
    int posted(uint32_t message) const
    {
        return int(std::count_if(parent.seen.begin(), parent.seen.end(), [&](const MSG& m) { return m.message == message; }));
    }
    CEditAuto note;
};

TEST_F(CEditAutoTest, GrowsWithItsLinesAndSaysSoOnce)
{
    // A font 16 pixels high: 20 pixels for one line, 36 for two.
    int line = note.lineHeight();
    ASSERT_EQ(line, 16);
    EXPECT_EQ(note.rect(), (Rect { 10, 100, 230, 120 }));
    display.type(u"a note that is long enough to wrap onto a second line");
    ASSERT_EQ(note.lineCount(), 2);
    EXPECT_EQ(note.rect().height(), 36);
    // The height is lines x 16 plus 4: 20, 36 and 52 pixels for one, two and three lines.
    EXPECT_EQ(note.contentHeight(), 2 * line + 4);
    EXPECT_EQ(posted(WM_AUTOEDIT_RESIZED), 1);
    // One less than the characters typed: the character that wrapped the line is accounted for by
    // the resize message, so the two counts add up to the text length.
    EXPECT_EQ(posted(WM_AUTOEDIT_CHANGED), int(note.text().length()) - 1);
    EXPECT_EQ(posted(WM_COMMAND), 0) << "the change notification is the control's own";
    // The whole text stays in view: the control grew instead of scrolling.
    EXPECT_EQ(note.firstVisibleLine(), 0);

    display.pressKey(VK_RETURN);
    EXPECT_EQ(note.rect().height(), 3 * line + 4);
    display.pressKey(VK_BACK);
    EXPECT_EQ(note.rect().height(), 2 * line + 4);
    // The wrap, the Enter and the Backspace each changed the line count once; shrinking is
    // reported just like growing.
    EXPECT_EQ(posted(WM_AUTOEDIT_RESIZED), 3);
}

// Backspace counts as "at the start" only when the caret is at 0 with nothing selected. Both an
// empty text and a text with the caret moved to the front are tried.
TEST_F(CEditAutoTest, BackspaceAtTheStartIsPassedToTheParentAndSwallowed)
{
    display.pressKey(VK_BACK);
    EXPECT_EQ(posted(WM_AUTOEDIT_BACK_AT_START), 1);
    EXPECT_EQ(posted(WM_AUTOEDIT_CHANGED) + posted(WM_AUTOEDIT_RESIZED), 0);
    EXPECT_TRUE(note.text().empty());

    display.type(u"ab");
    note.setSelection(0, 0);
    parent.seen.clear();
    display.pressKey(VK_BACK);
    EXPECT_EQ(note.text(), u"ab");
    EXPECT_EQ(posted(WM_AUTOEDIT_BACK_AT_START), 1);
    // With a selection from the start, Backspace deletes as usual.
    note.setSelection(0, 1);
    display.pressKey(VK_BACK);
    EXPECT_EQ(note.text(), u"b");
    // Still the one message from the press before: deleting the selected "a" did not add another.
    EXPECT_EQ(posted(WM_AUTOEDIT_BACK_AT_START), 1);
}

// The two pen messages are picked out of whatever else the parent received, so only their relative
// order and the sender's handle in wParam matter.
TEST_F(CEditAutoTest, PenDownAndUpAreReportedWithTheEdit)
{
    display.type(u"xyz");
    parent.seen.clear();
    display.tap(at(note, 1, 5));
    std::vector<uint32_t> order;
    for (const MSG& m : parent.seen)
        if (m.message == WM_AUTOEDIT_PENDOWN || m.message == WM_AUTOEDIT_PENUP) {
            order.push_back(m.message);
            EXPECT_EQ(m.wParam, WPARAM(note.handle().id));
        }
    EXPECT_EQ(order, (std::vector<uint32_t> { WM_AUTOEDIT_PENDOWN, WM_AUTOEDIT_PENUP }));
    // Typing had left the caret at 3; the tap at the left edge brought it to 0.
    EXPECT_EQ(note.selection().start, 0) << "the pen still placed the caret";
}

// The first control was created without a colour and takes the parent's brush; the second is given
// one and must ignore the parent. The sampled points are far to the right, where no text is drawn.
TEST_F(CEditAutoTest, TheBrushIsItsOwnOrElseTheParents)
{
    parent.brush = 0xFFE0E0;
    note.invalidate();
    display.runUntilIdle();
    Point inside = at(note, 200, 10);
    EXPECT_EQ(display.pixel(inside.x, inside.y), 0xFFFFE0E0u);
    CEditAuto shaded;
    ASSERT_TRUE(shaded.create(parent.handle(), 10, 200, 230, 300, Font::create({ u"Tahoma", 16 }), 0xF7F7F7));
    display.runUntilIdle();
    Point other = at(shaded, 200, 10);
    EXPECT_EQ(display.pixel(other.x, other.y), 0xFFF7F7F7u);
}

} // namespace
