/*
 * Drives bitmap buttons on a simulated display with stylus presses, slides and lifts, and checks
 * the notices the owner gets, the haptic effects played and the pixels drawn. The fixture creates
 * a repeating and a plain button under one owner, and its helpers turn client points into screen
 * points and pump the messages before they return. Simulated time, advanced with runFor, brings
 * the repeat ticks and lets the double-tap time run out between presses. Label tests compare a
 * button drawn with and without its text.
 */
#include "TouchTestSupport.h"
#include "toolkit/TouchBitmapButton.h"

#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr Notice clicked(uint32_t id) { return { id, TBN_CLICKED }; }
constexpr Notice repeat(uint32_t id) { return { id, TBN_REPEAT }; }
constexpr Notice released(uint32_t id) { return { id, TBN_RELEASED }; }

struct BitmapButtonTest : TouchFixture {
    void SetUp() override
    {
        TouchFixture::SetUp();
        // The mode is set before create because the button takes its window rectangle from the
        // layout, and an Unset mode has none.
        for (TouchBitmapButton* button : { &repeater, &plain }) {
            button->layout.mode = DisplayMode::Portrait;
            ASSERT_TRUE(button->create(owner.handle()));
        }
        display.runUntilIdle();
    }
    // Pumping after the stylus event lets the button take the capture before the next one is sent,
    // so a move off the button still reaches it.
    void down(const Window& on, Point client) { display.stylusDown(onScreen(on, client)); display.runUntilIdle(); }
    void move(const Window& on, Point client) { display.stylusMove(onScreen(on, client)); display.runUntilIdle(); }
    void up(const Window& on, Point client) { display.stylusUp(onScreen(on, client)); display.runUntilIdle(); }

    TouchBitmapButton repeater { kStepUpButton }; // 32 x 32, repeats every 100 ms
    TouchBitmapButton plain { kDoneButton };      // 80 x 36, no repeat
};

// The points must hold for both buttons: x = 120 lies beyond the 32 pixels of one and the 80 of
// the other.
constexpr Point kInside { 10, 10 };
constexpr Point kAlsoInside { 20, 12 };
constexpr Point kOutside { 120, 10 };

TEST_F(BitmapButtonTest, PressesEndInTheNotificationsOfHowTheyEnded)
{
    enum Kind { Down, Move, Up, Hold };
    struct Step {
        Kind kind;
        Point at {};
        std::chrono::milliseconds time {};
    };
    // One row is a whole gesture with the notices and effects it must leave, in order. Effect 0
    // goes with the press and effect 1 with the click. A lift on the button is a click if no
    // repeat has been sent; for its other endings the repeater tells released and the plain button
    // tells nothing.
    struct Case {
        const char* name;
        bool repeating;
        std::vector<Step> steps;
        std::vector<Notice> expected;
        std::vector<std::string> effects;
    } cases[] = {
        { "tap", false, { { Down, kInside }, { Up, kInside } }, { clicked(256) }, { "play 0", "play 1" } },
        { "slid off and back on", false, { { Down, kInside }, { Move, kOutside }, { Move, kAlsoInside }, { Up, kAlsoInside } },
            { clicked(256) }, { "play 0", "play 1" } },
        { "released outside", false, { { Down, kInside }, { Move, kOutside }, { Up, kOutside } }, {}, { "play 0" } },
        { "lifted outside without a move", false, { { Down, kInside }, { Up, kOutside } }, {}, { "play 0" } },
        { "double tap", false, { { Down, kInside }, { Up, kInside }, { Down, kInside }, { Up, kInside } },
            { clicked(256), clicked(256) }, { "play 0", "play 1", "play 0", "play 1" } },
        { "repeater tapped before its first tick", true, { { Down, kInside }, { Hold, {}, 50ms }, { Up, kInside } },
            { clicked(252) }, { "play 0", "play 1" } },
        { "repeater released outside", true, { { Down, kInside }, { Move, kOutside }, { Up, kOutside } }, { released(252) },
            { "play 0" } },
        // Released on the button after repeats: the hold has stepped already, so no click.
        { "repeater held 350 ms", true, { { Down, kInside }, { Hold, {}, 350ms }, { Up, kInside } },
            { repeat(252), repeat(252), repeat(252), released(252) }, { "play 0" } },
        // Off the button the timer runs on without ticks; back on, they resume.
        { "repeater held, slid off, back on", true,
            { { Down, kInside }, { Hold, {}, 150ms }, { Move, kOutside }, { Hold, {}, 300ms }, { Move, kAlsoInside },
                { Hold, {}, 200ms }, { Up, kOutside } },
            { repeat(252), repeat(252), repeat(252), released(252) }, { "play 0" } },
    };
    // In the row that slides off and back, the timer ticks at 100 ms, stays silent at 200, 300 and
    // 400 while the stylus is outside, and ticks again at 500 and 600. That makes three repeats
    // before the lift at 650.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.notices.clear();
        haptics.calls.clear();
        TouchBitmapButton& button = c.repeating ? repeater : plain;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Down:
                down(button, step.at);
                EXPECT_TRUE(button.isPressed());
                break;
            case Move:
                move(button, step.at);
                EXPECT_EQ(button.isPressed(), button.clientRect().contains(step.at));
                break;
            case Up:
                up(button, step.at);
                break;
            case Hold:
                display.runFor(step.time);
                break;
            }
        }
        EXPECT_EQ(owner.notices, c.expected);
        EXPECT_EQ(haptics.plays(), c.effects);
        // The end of a press must give back what the press took: the pressed state, the capture
        // and the timer. A timer still running would tick about five times in the 500 ms that
        // follow.
        EXPECT_FALSE(button.isPressed());
        EXPECT_EQ(getCapture(), kNoWindow);
        size_t before = owner.notices.size();
        display.runFor(500ms);
        EXPECT_EQ(owner.notices.size(), before) << "the repeat timer stops with the press";
        display.runFor(600ms); // the next case's first tap is no double tap
    }
}

TEST_F(BitmapButtonTest, PressedLookFollowsTheFinger)
{
    // Step up: 195 normal, 1239 pressed, in both modes.
    ASSERT_EQ(mismatchesWithBitmap(repeater, 195), 0);
    down(repeater, kInside);
    EXPECT_EQ(mismatchesWithBitmap(repeater, 1239), 0) << "drawn pressed at once";
    move(repeater, kOutside);
    EXPECT_EQ(mismatchesWithBitmap(repeater, 195), 0) << "off the button it looks released";
    move(repeater, kAlsoInside);
    EXPECT_EQ(mismatchesWithBitmap(repeater, 1239), 0);
    up(repeater, kAlsoInside);
    EXPECT_EQ(mismatchesWithBitmap(repeater, 195), 0);
}

TEST_F(BitmapButtonTest, KeyedPixelsShowTheBackColour)
{
    // The mask drops the top byte, so the colour alone is compared. Without a key pixel in this
    // corner the checks below would prove nothing about the back colour.
    ASSERT_EQ(loadBitmapResource(195).pixel(0, 0) & 0xFFFFFF, kMagenta);
    EXPECT_EQ(pixelAt(repeater, { 0, 0 }), 0xFFFFFFu) << "white by default";
    repeater.setBackColour(0xF7F7F7);
    repeater.repaintNow();
    EXPECT_EQ(pixelAt(repeater, { 0, 0 }), 0xF7F7F7u);
    EXPECT_EQ(mismatchesWithBitmap(repeater, 195), 0);
}

TEST_F(BitmapButtonTest, EachModeDrawsItsOwnPairOfBitmaps)
{
    struct {
        DisplayMode mode;
        int normal;
        int pressed;
    } cases[] = { { DisplayMode::Portrait, 202, 1300 }, { DisplayMode::Landscape, 1134, 1135 } };
    TouchBitmapButton amPm { kAmPmButton };
    // The explicit rectangle, 61 by 36, stays as it is while the loop changes the mode:
    // ApplyLayout is not called, so just the choice of bitmaps changes.
    ASSERT_TRUE(amPm.create(owner.handle(), Rect { 100, 250, 161, 286 }));
    for (auto& c : cases) {
        amPm.layout.mode = c.mode;
        amPm.invalidate();
        display.runUntilIdle();
        EXPECT_EQ(mismatchesWithBitmap(amPm, c.normal), 0) << c.normal;
        down(amPm, kInside);
        EXPECT_EQ(mismatchesWithBitmap(amPm, c.pressed), 0) << c.pressed;
        up(amPm, kInside);
        display.runFor(600ms);
    }
}

TEST_F(BitmapButtonTest, BeforeItsFirstLayoutItDrawsNoBitmapEvenWhenPressed)
{
    TouchBitmapButton unset { kAmPmButton };
    ASSERT_EQ(unset.layout.mode, DisplayMode::Unset);
    // An Unset mode has no layout rectangle, so without one given here the client area would be
    // empty and the pixel loops would pass without looking at anything.
    ASSERT_TRUE(unset.create(owner.handle(), Rect { 100, 250, 161, 286 }));
    display.runUntilIdle();
    for (bool pressed : { false, true }) {
        if (pressed)
            down(unset, kInside);
        for (int y = 0; y < unset.clientRect().height(); ++y)
            for (int x = 0; x < unset.clientRect().width(); ++x)
                ASSERT_EQ(pixelAt(unset, { x, y }), 0xFFFFFFu) << "pressed " << pressed << " at " << x << "," << y;
    }
    up(unset, kInside);
    EXPECT_EQ(owner.notices, std::vector<Notice> { clicked(251) }) << "it still works";
}

TEST_F(BitmapButtonTest, LosingTheCaptureMidPressEndsThePress)
{
    ItemOwner other;
    ASSERT_TRUE(other.create({ u"TouchItemOwner", u"", WS_CHILD | WS_VISIBLE, 0, { 0, 300, 50, 340 }, owner.handle() }));
    struct {
        const char* name;
        std::function<void()> interrupt;
        bool showsItsLook; // hidden or veiled, it does not
    } cases[] = {
        { "another window takes the capture", [&] { setCapture(other.handle()); }, true },
        { "the button is hidden", [&] { repeater.hide(); }, false },
        { "the button is disabled", [&] { repeater.setEnabled(false); }, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.notices.clear();
        down(repeater, kInside);
        // Holding for 150 ms gives one tick, at 100 ms, so the interruption must add exactly one
        // released notice. The 500 ms further down would bring more repeats if the timer outlived
        // the press.
        display.runFor(150ms);
        c.interrupt();
        display.runUntilIdle();
        EXPECT_FALSE(repeater.isPressed());
        if (c.showsItsLook) {
            EXPECT_EQ(mismatchesWithBitmap(repeater, 195), 0) << "drawn released";
        }
        display.runFor(500ms);
        EXPECT_EQ(owner.notices, (std::vector<Notice> { repeat(252), released(252) })) << "no ticks after the loss";
        // The late lift, posted to the button itself, changes nothing.
        postMessage(repeater.handle(), WM_LBUTTONUP, 0, makeLParam(kInside.x, kInside.y));
        // The display's own stylus is still down from the press and has to be lifted too before
        // the next case presses again.
        display.stylusUp(onScreen(repeater, kInside));
        display.runFor(600ms);
        EXPECT_EQ(owner.notices.size(), 2u);
        // Undoes whichever interruption was made, so the next case starts with a visible, enabled
        // button and a free capture.
        releaseCapture();
        repeater.setEnabled(true);
        repeater.show();
        display.runUntilIdle();
    }

    // Without auto-repeat nobody is told.
    owner.notices.clear();
    down(plain, kInside);
    setCapture(other.handle());
    display.runUntilIdle();
    EXPECT_FALSE(plain.isPressed());
    EXPECT_EQ(mismatchesWithBitmap(plain, 1199), 0);
    releaseCapture();
    up(plain, kInside);
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(BitmapButtonTest, RepeatTicksDuringASlowRepeatAreSkippedNotNested)
{
    // deepest would rise above 1 if a tick were delivered while the owner was still handling an
    // earlier one.
    int depth = 0, deepest = 0;
    bool first = true;
    owner.onCommand = [&](const Notice& n) {
        if (n.code != TBN_REPEAT)
            return;
        EXPECT_TRUE(repeater.isPressed());
        ++depth;
        deepest = std::max(deepest, depth);
        if (std::exchange(first, false))
            display.runFor(350ms); // the owner pumps while it handles the first repeat
        --depth;
    };
    down(repeater, kInside);
    display.runFor(150ms); // tick at 100 ms; those at 200, 300 and 400 come while it is handled
    display.runFor(200ms); // ticks at 500 and 600 ms
    up(repeater, kInside);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(owner.notices, (std::vector<Notice> { repeat(252), repeat(252), repeat(252), released(252) }));
}

TEST_F(BitmapButtonTest, AnOwnerMayEndTheButtonWhileHandlingARepeat)
{
    auto doomed = std::make_unique<TouchBitmapButton>(kStepDownButton);
    doomed->layout.mode = DisplayMode::Portrait;
    ASSERT_TRUE(doomed->create(owner.handle()));
    display.runUntilIdle();
    // Worked out while the button exists, because the lift below needs the point after the window
    // is gone. For the same reason the stylus is driven directly and not through the helpers,
    // which take a window.
    Point at = onScreen(*doomed, kInside);
    owner.onCommand = [&](const Notice& n) {
        // The button is destroyed inside its own notification, so its tick code must not touch its
        // members once the owner returns.
        if (n.code == TBN_REPEAT)
            doomed.reset();
    };
    display.stylusDown(at);
    display.runFor(350ms);
    display.stylusUp(at);
    display.runUntilIdle();
    EXPECT_EQ(doomed, nullptr);
    // The 350 ms would hold three ticks. Just the first is told, and no released notice follows
    // from the destroyed button.
    EXPECT_EQ(owner.notices, std::vector<Notice> { repeat(253) });
    EXPECT_EQ(getCapture(), kNoWindow);
}

// The pixels a label adds to its button, found by drawing the button with and without it.
struct Ink {
    // The box starts inverted, so the first label pixel sets all four sides, and a left side still
    // greater than the right means that no pixel was found. Right and bottom are exclusive.
    Rect box { 1000, 1000, -1, -1 };
    int brightest = 0; // the brightest and darkest channel sum among the label's pixels
    int darkest = 3 * 255;
};

struct LabelTest : BitmapButtonTest {
    Ink inkOf(TouchBitmapButton& button, const WString& label)
    {
        // Both drawings are made in the button's current state, so the difference is the label
        // alone, on a normal or a pressed face. The label is left set on return.
        button.setLabel(u"", Repaint::Now);
        std::vector<uint32_t> bare;
        Rect client = button.clientRect();
        for (int y = 0; y < client.height(); ++y)
            for (int x = 0; x < client.width(); ++x)
                bare.push_back(pixelAt(button, { x, y }));
        button.setLabel(label, Repaint::Now);
        Ink ink;
        for (int y = 0; y < client.height(); ++y)
            for (int x = 0; x < client.width(); ++x) {
                uint32_t p = pixelAt(button, { x, y });
                if (p == bare[size_t(y * client.width() + x)])
                    continue;
                ink.box = { std::min(ink.box.left, x), std::min(ink.box.top, y), std::max(ink.box.right, x + 1), std::max(ink.box.bottom, y + 1) };
                int sum = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
                ink.brightest = std::max(ink.brightest, sum);
                ink.darkest = std::min(ink.darkest, sum);
            }
        return ink;
    }
};

TEST_F(LabelTest, LabelIsBlackOrWhilePressedWhiteAndNarrowsWhenTooWide)
{
    Ink done = inkOf(plain, u"Done");
    ASSERT_LT(done.box.left, done.box.right) << "the label is drawn";
    // Edges of the text may blend with the face, so the extreme pixel is tested: below 3 * 40 =
    // 120 of 765 counts as black, and above 3 * 215 = 645 further down as white.
    EXPECT_LT(done.darkest, 3 * 40) << "black on the normal face";
    EXPECT_LT(done.box.top, 6) << "centring needs a single line: the label stands at the top";
    int mid = (done.box.left + done.box.right) / 2;
    EXPECT_NEAR(mid, plain.clientRect().width() / 2, 3) << "centred across";

    down(plain, kInside);
    Ink pressed = inkOf(plain, u"Done");
    EXPECT_GT(pressed.brightest, 3 * 215) << "white on the pressed face";
    // Lifted outside, so the press ends without a click and the wide label is measured on the
    // normal face.
    up(plain, kOutside);

    // Wider than 80 - 4 pixels in the large font: the small one, shortened to fit.
    Ink wide = inkOf(plain, u"Done with everything");
    EXPECT_LT(wide.box.height(), done.box.height()) << "the smaller font";
    EXPECT_GE(wide.box.left, 0);
    EXPECT_LE(wide.box.right, plain.clientRect().width());
    EXPECT_GT(wide.box.width(), plain.clientRect().width() - 20) << "it fills the width, ending in an ellipsis";
}

TEST_F(BitmapButtonTest, DisabledButtonOrParentIsVeiledInWhite)
{
    // The centre of the 32 x 32 button. It must not be white already, or a white veil would leave
    // it unchanged.
    Point probe { 16, 16 };
    uint32_t normal = pixelAt(repeater, probe);
    ASSERT_NE(normal, 0xFFFFFFu);
    // White laid over the pixel at 128/255, rounded: a channel of 0 becomes (0 + 32640 + 127) /
    // 255 = 128, and 255 stays 255.
    auto veiled = [](uint32_t p) {
        uint32_t out = 0;
        for (int shift : { 16, 8, 0 })
            out |= ((((p >> shift) & 0xFF) * 127 + 255 * 128 + 127) / 255) << shift;
        return out;
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : { 16, 8, 0 })
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
                return false;
        return true;
    };
    repeater.setEnabled(false);
    display.runUntilIdle();
    EXPECT_TRUE(near(pixelAt(repeater, probe), veiled(normal))) << std::hex << pixelAt(repeater, probe);
    repeater.setEnabled(true);
    display.runUntilIdle();
    EXPECT_EQ(pixelAt(repeater, probe), normal);

    owner.setEnabled(false);
    // The item's own enabled state has not changed, so a repaint of the whole tree is asked for to
    // bring up the veil.
    owner.invalidateTree();
    display.runUntilIdle();
    EXPECT_TRUE(near(pixelAt(repeater, probe), veiled(normal))) << "a disabled parent greys its items";
    display.stylusDown(onScreen(repeater, kInside));
    display.stylusUp(onScreen(repeater, kInside));
    display.runUntilIdle();
    EXPECT_TRUE(owner.notices.empty()) << "and they take no input";
}

} // namespace
