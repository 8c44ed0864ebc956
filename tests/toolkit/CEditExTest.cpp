/*
 * Checks a single-line edit that tells its parent about pen-up and key-down while still behaving
 * as an ordinary edit, and that can bring its own background colour. One edit is placed in a
 * parent that records messages and can supply a brush. Each test acts through the display and then
 * compares both sides: what the parent was told and what the edit itself did.
 */
#include "platform/controls/ControlsTestSupport.h"

#include "platform/win/Keys.h"
#include "toolkit/CEditEx.h"

namespace {

struct CEditExTest : ControlsTest {
    void SetUp() override
    {
        ControlsTest::SetUp();
        ASSERT_TRUE(edit.create(ES_AUTOHSCROLL | WS_VISIBLE, { 20, 67, 220, 90 }, parent.handle(), 9007));
        edit.setFont(Font::create({ u"Tahoma", 17 }));
        display.runUntilIdle();
    }
    // Returns copies in the order of arrival, so a test can check the parameters and the sequence
    // as well as the number.
    std::vector<MSG> posted(uint32_t message) const
    {
        std::vector<MSG> out;
        for (const MSG& m : parent.seen)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    CEditEx edit;
};

TEST_F(CEditExTest, PenUpIsPostedToTheParentAndTheEditStillTakesThePen)
{
    display.tap(at(edit, 5, 10));
    auto ups = posted(WM_EDITEX_PENUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].wParam, WPARAM(edit.handle().id));
    EXPECT_EQ(ups[0].lParam, 0);
    EXPECT_EQ(getFocus(), edit.handle()) << "the tap still reached the edit";
}

// The typed "abc" adds no key-down messages, so three are expected and not six. Left moves the
// caret between b and c, and Backspace then removes the b. Here wParam carries the key and lParam
// the edit's handle.
TEST_F(CEditExTest, EveryKeyDownIsPostedAndThenHandledAsUsual)
{
    display.tap(at(edit, 5, 10));
    display.type(u"abc");
    for (uint32_t key : { uint32_t(VK_LEFT), uint32_t(VK_BACK), uint32_t(VK_RETURN) })
        display.pressKey(key);
    auto downs = posted(WM_EDITEX_KEYDOWN);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].wParam, VK_LEFT);
    EXPECT_EQ(downs[2].wParam, VK_RETURN);
    EXPECT_EQ(downs[2].lParam, LPARAM(edit.handle().id));
    EXPECT_EQ(edit.text(), u"ac") << "Left and Backspace edited; Enter adds nothing to one line";
}

// The same empty spot is sampled before and after the edit gets a colour, with the parent's brush
// unchanged, so the second result shows which of the two wins.
TEST_F(CEditExTest, TheBackColourAnswersBeforeTheParentAndTheTextIsTransparent)
{
    parent.brush = 0xFFE0E0;
    edit.setText(u"aaaa");
    display.runUntilIdle();
    Point empty = at(edit, 190, 12);
    EXPECT_EQ(display.pixel(empty.x, empty.y), 0xFFFFE0E0u) << "no brush set: the parent answers";

    edit.setBackColour(0xF0F0F0);
    edit.invalidate();
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(screenshot("editex")).ok());
    EXPECT_EQ(display.pixel(empty.x, empty.y), 0xFFF0F0F0u);
    // Above the small letters, inside the text's own box: no white text background there.
    edit.setSelection(0, 0);
    // The caret spans the text line's height, so a point just below its top is inside the line but
    // above the lowercase letters. A text background would show up here.
    Point aboveLetters = at(edit, 4, edit.caretRect().top + 1);
    EXPECT_EQ(display.pixel(aboveLetters.x, aboveLetters.y), 0xFFF0F0F0u);
}

} // namespace
