/*
 * Types, taps and drags in an edit field on the headless screen and checks its text, selection,
 * line count, pixels and the notifications its parent records. make() builds the field and taps it
 * to give it the focus, which has to happen before display.type() or pressKey() can reach it.
 * Sizes that depend on the font are compared with each other or with a bound instead of with fixed
 * numbers.
 */
#include "ControlsTestSupport.h"

#include "platform/win/Keys.h"

namespace {

struct EditTest : ControlsTest {
    // The default rectangle is 200 by 23 pixels, and 77 is the control id that comes back in the
    // notifications.
    EditControl& make(uint32_t style, Rect rect = { 10, 10, 210, 33 })
    {
        edit.create(style | WS_VISIBLE, rect, parent.handle(), 77);
        edit.setFont(Font::create({ u"Tahoma", 17 }));
        display.tap(at(edit, 1, 1));
        return edit;
    }
    EditControl edit;
};

TEST_F(EditTest, TypingAndEditingKeysChangeTheTextAtTheCaret)
{
    make(ES_AUTOHSCROLL);
    display.type(u"helo");
    display.pressKey(VK_LEFT);
    display.type(u"l");
    // Left put the caret before the o, so the l goes in there: "hel|o" becomes "hello".
    EXPECT_EQ(edit.text(), u"hello");
    display.pressKey(VK_HOME);
    display.pressKey(VK_DELETE);
    display.type(u"J");
    display.pressKey(VK_END);
    display.pressKey(VK_BACK);
    EXPECT_EQ(edit.text(), u"Jell");
    // Home and Delete leave "ello", J makes "Jello", and End with Backspace leaves "Jell" with the
    // caret at 4.
    EXPECT_EQ(edit.selection(), (EditControl::Selection { 4, 4 }));
    // One EN_CHANGE per change, with the control id.
    EXPECT_EQ(parent.commands(EN_CHANGE), 8);
    // Five letters, one Delete, the J and one Backspace make eight changes; moving the caret
    // counts for none. The code sits in the high 16 bits and the id in the low ones.
    EXPECT_EQ(parent.count(WM_COMMAND, (WPARAM(EN_CHANGE) << 16) | 77), 8);
}

TEST_F(EditTest, NonLatinTextAndSurrogatePairsAreKeptWhole)
{
    make(ES_AUTOHSCROLL);
    WString typed = "Привет 東京 😀"_w;
    display.type(typed);
    EXPECT_EQ(edit.text(), typed);
    ASSERT_TRUE(display.saveScreenshot(screenshot("edit-unicode")).ok());
    // The emoji is two UTF-16 units: one Backspace and one Left step over both.
    display.pressKey(VK_BACK);
    EXPECT_EQ(edit.text(), "Привет 東京 "_w);
    display.type("😀"_w);
    display.pressKey(VK_LEFT);
    // The text has 12 units, so one Left from the end lands on 10, before the pair and not inside
    // it.
    EXPECT_EQ(edit.selection().start, int(typed.length()) - 2);
    display.pressKey(VK_HOME);
    display.pressKey(VK_RIGHT);
    EXPECT_EQ(edit.selection().start, 1);
}

TEST_F(EditTest, TheLimitTruncatesTypedTextAndReportsIt)
{
    make(ES_AUTOHSCROLL);
    edit.setLimit(5);
    display.type(u"abcdefg");
    EXPECT_EQ(edit.text(), u"abcde");
    // Two letters did not fit, but how many notifications that takes is left open.
    EXPECT_GE(parent.commands(EN_MAXTEXT), 1);
    // A pasted text is cut to the room that is left, never between the halves of a pair.
    edit.setSelection(4, 5);
    // Replacing the "e" leaves room for one unit, and the emoji needs two. It is dropped whole,
    // the x behind it does not slip in, and the selected "e" is gone all the same.
    edit.replaceSelection("😀x"_w);
    EXPECT_EQ(edit.text(), u"abcd");
    EXPECT_EQ(sendMessage(edit.handle(), EM_GETLIMITTEXT), 5);
}

TEST_F(EditTest, SingleLineScrollsSidewaysOnlyWhenAsked)
{
    WString longText = u"the quick brown fox jumps over the lazy dog again";
    struct {
        uint32_t style;
        bool takesAll;
    } cases[] = { { ES_AUTOHSCROLL, true }, { 0, false } };
    for (auto c : cases) {
        EditControl field;
        field.create(c.style | WS_VISIBLE, { 10, 50, 110, 73 }, parent.handle(), 5);
        display.tap(at(field, 1, 1));
        display.type(longText);
        // Without ES_AUTOHSCROLL the field stops taking letters once its 100 pixels are full, so
        // the text stays shorter than what was typed.
        EXPECT_EQ(field.text() == longText, c.takesAll) << c.style;
        // The caret stays inside the control either way.
        Rect caret = field.caretRect();
        EXPECT_GE(caret.left, 0) << c.style;
        EXPECT_LT(caret.left, field.clientRect().width()) << c.style;
        EXPECT_EQ(field.lineCount(), 1);
    }
}

TEST_F(EditTest, MultiLineWrapsAndCountsLines)
{
    make(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, { 10, 10, 110, 200 });
    EXPECT_EQ(edit.lineCount(), 1);
    display.type(u"one two three four five six");
    // Where the lines break depends on the font, so the count is kept and later counts are checked
    // against it.
    int wrapped = edit.lineCount();
    EXPECT_GE(wrapped, 2);
    display.pressKey(VK_RETURN);
    EXPECT_EQ(edit.lineCount(), wrapped + 1);
    EXPECT_TRUE(edit.text().endsWith(u"six\r\n"));
    EXPECT_EQ(sendMessage(edit.handle(), EM_GETLINECOUNT), wrapped + 1);
    edit.setSelection(4, 13);
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(screenshot("edit-multiline")).ok());
    // A start of -1 drops the selection and leaves the caret at its end: 4 to 13 becomes 13, 13.
    edit.setSelection(-1, 0);
    EXPECT_EQ(edit.selection(), (EditControl::Selection { 13, 13 }));
    // An end of -1 means the end of the text, so this puts the caret behind the line break.
    edit.setSelection(int(edit.text().length()), -1);
    // Backspace takes the whole line break.
    display.pressKey(VK_BACK);
    // Wrapping is for display alone: the text holds no breaks of its own, and removing the one
    // typed break restores it.
    EXPECT_EQ(edit.text(), u"one two three four five six");
    EXPECT_EQ(edit.lineCount(), wrapped);
}

// Without ES_WANTRETURN the key leaves even a multi-line field unchanged.
TEST_F(EditTest, EnterIsANewLineOnlyWhenAsked)
{
    make(ES_MULTILINE | ES_AUTOVSCROLL, { 10, 10, 110, 200 });
    display.type(u"a");
    display.pressKey(VK_RETURN);
    EXPECT_EQ(edit.text(), u"a");
    EXPECT_EQ(edit.lineCount(), 1);
}

TEST_F(EditTest, MultiLineScrollsDownToKeepTheCaretInView)
{
    make(ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, { 10, 10, 110, 50 });
    for (int i = 0; i < 8; ++i) {
        display.type(WString::format(u"line %d", i));
        display.pressKey(VK_RETURN);
    }
    // Eight typed lines, each ended with Return, plus the empty line the caret is now on.
    EXPECT_EQ(edit.lineCount(), 9);
    EXPECT_GT(edit.firstVisibleLine(), 0);
    Rect caret = edit.caretRect();
    EXPECT_GE(caret.top, 0);
    EXPECT_LE(caret.bottom, edit.clientRect().height());
    // Up to the top scrolls back.
    for (int i = 0; i < 9; ++i)
        display.pressKey(VK_UP);
    EXPECT_EQ(edit.firstVisibleLine(), 0);
    EXPECT_EQ(edit.selection().start, 0);
}

TEST_F(EditTest, PasswordShowsOnlyPasswordCharacters)
{
    make(ES_AUTOHSCROLL | ES_PASSWORD);
    display.type(u"abcd");
    EXPECT_EQ(edit.text(), u"abcd");
    // A plain field with the same size and font and four asterisks serves as the picture the
    // password field must match.
    EditControl stars;
    stars.create(ES_AUTOHSCROLL | WS_VISIBLE, { 10, 50, 210, 73 }, parent.handle(), 6);
    stars.setFont(edit.font());
    stars.setText(u"****");
    // The caret goes to the start and the focus to the parent, because a caret or selection drawn
    // in one field alone would count as a difference.
    edit.setSelection(0, 0);
    setFocus(parent.handle()); // no caret in either
    display.runUntilIdle();
    ASSERT_TRUE(display.saveScreenshot(screenshot("password")).ok());
    Bitmap shown = display.screen().copy();
    int differing = 0, inked = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 200; ++x) {
            uint32_t a = shown.pixel(edit.screenRect().left + x, edit.screenRect().top + y);
            uint32_t b = shown.pixel(stars.screenRect().left + x, stars.screenRect().top + y);
            differing += a != b;
            // Counts pixels that are not opaque white, so that two blank fields cannot pass as
            // equal.
            inked += a != 0xFFFFFFFF;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 20);
}

TEST_F(EditTest, TapPlacesTheCaretAndDragSelects)
{
    make(ES_AUTOHSCROLL);
    display.type(u"abcdef");
    Rect third = edit.caretRect();
    // The left edge of the caret before the "d" gives the x for position 3, whatever the font's
    // widths are.
    edit.setSelection(3, 3);
    third = edit.caretRect();
    struct {
        int x;
        // A tap at the left edge, between two letters, and far behind the last one, where the
        // caret goes to the end of the text.
        int caret;
    } cases[] = { { 0, 0 }, { third.left, 3 }, { 199, 6 } };
    for (auto c : cases) {
        display.tap(at(edit, c.x, 10));
        EXPECT_EQ(edit.selection(), (EditControl::Selection { c.caret, c.caret })) << c.x;
    }
    display.stylusDown(at(edit, 0, 10));
    display.stylusMove(at(edit, third.left, 10));
    display.stylusUp(at(edit, third.left, 10));
    display.runUntilIdle();
    EXPECT_EQ(edit.selection(), (EditControl::Selection { 0, 3 }));
    // Typing replaces the dragged selection, "abc", with the one letter.
    display.type(u"X");
    EXPECT_EQ(edit.text(), u"Xdef");
}

TEST_F(EditTest, TheParentAnswersTheColourRequest)
{
    make(ES_AUTOHSCROLL);
    // Near the right end of the empty field, away from the caret, so the pixel shows background
    // alone.
    Point inside = at(edit, 190, 12);
    EXPECT_EQ(display.pixel(inside.x, inside.y), 0xFFFFFFFFu);
    parent.brush = 0xF0F0F0;
    edit.invalidate();
    display.runUntilIdle();
    // The brush carries no alpha, while the screen reports the pixel as opaque, hence the leading
    // FF.
    EXPECT_EQ(display.pixel(inside.x, inside.y), 0xFFF0F0F0u);
    auto request = std::find_if(parent.seen.begin(), parent.seen.end(), [](const MSG& m) { return m.message == WM_CTLCOLOREDIT; });
    ASSERT_NE(request, parent.seen.end());
    EXPECT_EQ(request->lParam, LPARAM(edit.handle().id));
}

} // namespace
