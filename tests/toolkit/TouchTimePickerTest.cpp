/*
 * Drives a time picker with injected stylus events on a fake clock and checks the time, the
 * labels, the notifications and the order of knob drawings. Each test calls open, which starts a
 * host window, creates the picker in it and lays it out. A held drag steps the active field at a
 * pace set by the dot under the finger, and ends on release, on leaving the arc, on hiding, on
 * lost capture or on quit. In each of these cases the knob is expected back on dot 0.
 */
#include "PickerTestSupport.h"
#include "toolkit/JogWheel.h"
#include "toolkit/TouchTimePicker.h"

namespace {

// Records every knob drawing, in order.
struct RecordingTimePicker : TouchTimePicker {
    // Holds dot indexes, negative on the other side of the resting dot 0. Repeats are kept, so a
    // redraw in the same place shows up too.
    std::vector<int> knob;
    void drawKnobAt(int index) override
    {
        knob.push_back(index);
        TouchTimePicker::drawKnobAt(index);
    }
};

class TouchTimePickerTest : public PickerTest {
protected:
    // Opens the picker at the given time with all its labels up to date. The tests that pass no
    // language get the 12-hour form with the AM/PM key.
    void open(std::optional<uint32_t> sysLang, TimeOfDay time = { 10, 0 })
    {
        startHost(sysLang);
        picker = std::make_unique<RecordingTimePicker>();
        ASSERT_TRUE(picker->create(host.handle()));
        picker->setNotifyWindow(host.handle());
        layOut();
        picker->setTime(time);
        picker->updateLabels(TouchTimePicker::kAllLabels);
        display.runUntilIdle();
        // Drawings made while opening are dropped, so a test sees just those it causes.
        picker->knob.clear();
    }
    void layOut()
    {
        picker->layout.mode = displayModeFor(screenSize());
        picker->ApplyLayout();
    }
    // The index JogWheel takes for its geometry: 0 for portrait, 1 for landscape.
    int mode() const { return picker->layout.mode == DisplayMode::Landscape ? 1 : 0; }
    Point dot(int index) const { return at(*picker, JogWheel::dot(mode(), index)); }
    Window* child(uint32_t id) const { return picker->childById(id); }
    // The child must exist: child returns null for an id the picker lacks, such as 251 on a
    // 24-hour machine, and the result is used unchecked.
    Point centreOf(uint32_t id) const
    {
        Rect r = child(id)->rect();
        return at(*picker, { (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
    }
    // Holds the finger on the wheel at dot `index` for `ms` milliseconds.
    void holdOnWheel(int index, uint32_t ms)
    {
        Point end = dot(index);
        // The release is scheduled before the press because the drag is followed until it ends;
        // scheduled afterwards, it could come too late to end it.
        host.after(ms, [end] { injectStylus(StylusAction::Up, end); });
        display.stylusDown(dot(0));
        display.stylusMove(end);
        display.runUntilIdle();
    }

    std::unique_ptr<RecordingTimePicker> picker;
};

// Each case starts at 10:00 and holds for 1000 ms. At the 300 ms pace the steps fall at 301, 602
// and 903, which gives 3. Dot -17 steps back nine times at the fast pace, from 0 to 51, and the
// hour stays 10 because minutes wrap without borrowing.
TEST_F(TouchTimePickerTest, HoldingTheKnobStepsTheMinuteFasterTheFurtherItIsPulled)
{
    struct Case {
        int dot;
        int minuteAfterOneSecond;
    } cases[] = {
        { 17, 9 },  // every 100 ms, strictly after: 101, 202, ... 909
        { 12, 9 },
        { 9, 3 },   // every 300 ms
        { 5, 1 },   // every 500 ms: the first step after half a second, not on arrival
        { 1, 1 },
        { -17, 51 },
    };
    for (const Case& c : cases) {
        open(std::nullopt, { 10, 0 });
        holdOnWheel(c.dot, 1000);
        EXPECT_EQ(picker->time(), (TimeOfDay { 10, c.minuteAfterOneSecond })) << "dot " << c.dot;
        ASSERT_FALSE(picker->knob.empty());
        EXPECT_EQ(picker->knob.front(), c.dot) << "the knob follows the finger onto its dot";
        EXPECT_EQ(picker->knob.back(), 0) << "and springs back on release";
        EXPECT_NE(getCapture(), picker->handle());
        // The next pass opens a new host, so this one is taken down by hand: first the picker,
        // then the window it was created in, then the registry setting.
        picker.reset();
        host.destroy();
        Registry::setLocalMachine(nullptr);
    }
}

TEST_F(TouchTimePickerTest, TheHourTabSendsTheWheelToTheHour)
{
    open(std::nullopt, { 11, 30 });
    // Without this tap the wheel would step the minute, as it does in the other tests.
    display.tap(centreOf(254));
    EXPECT_EQ(picker->activeField(), TouchTimePicker::HourField);
    holdOnWheel(17, 250); // two steps: 11 -> 0 -> 1, inside the morning
    EXPECT_EQ(picker->time(), (TimeOfDay { 1, 30 }));
    EXPECT_EQ(static_cast<TouchCheckButton*>(child(254))->label().toUtf8(), "01");
    EXPECT_EQ(static_cast<TouchBitmapButton*>(child(251))->label().toUtf8(), "AM") << "the step never crosses noon";
}

TEST_F(TouchTimePickerTest, DraggingOffTheArcEndsTheDragWithTheKnobBack)
{
    open(std::nullopt, { 10, 0 });
    Point offArc = at(*picker, { 120, 150 }); // the arc's centre: off every dot
    // 50 ms is shorter than the fastest step, so the drag ends before the time can change.
    host.after(50, [offArc] { injectStylus(StylusAction::Move, offArc); });
    display.stylusDown(dot(0));
    display.stylusMove(dot(3));
    display.runUntilIdle();
    // The first 3 is the knob following the finger; the second starts the way back, which is drawn
    // dot by dot down to 0.
    EXPECT_EQ(picker->knob, (std::vector<int> { 3, 3, 2, 1, 0 }));
    EXPECT_EQ(picker->time(), (TimeOfDay { 10, 0 })) << "no step after the drag ended";
    EXPECT_NE(getCapture(), picker->handle());

    // A press away from the resting knob starts nothing.
    picker->knob.clear();
    display.stylusDown(dot(9));
    display.stylusUp(dot(9));
    display.runUntilIdle();
    EXPECT_TRUE(picker->knob.empty());
}

TEST_F(TouchTimePickerTest, TheDragEndsWhenThePickerIsHiddenLosesTheStylusOrTheProgramQuits)
{
    enum class End { Hidden, CaptureLost, Quit };
    for (End end : { End::Hidden, End::CaptureLost, End::Quit }) {
        open(std::nullopt, { 10, 0 });
        RecordingTimePicker* p = picker.get();
        // 350 ms lies between the third step at 303 and the fourth at 404, so each way of ending
        // must leave the minute at 3.
        host.after(350, [p, end, this] {
            if (end == End::Hidden)
                p->hide();
            else if (end == End::CaptureLost)
                setCapture(host.handle());
            else
                postQuitMessage(3);
        });
        display.stylusDown(dot(0));
        display.stylusMove(dot(17));
        display.runUntilIdle(); // would never return if the loop kept running
        EXPECT_EQ(picker->time(), (TimeOfDay { 10, 3 })) << int(end);
        EXPECT_EQ(picker->knobIndex(), 0);
        ASSERT_FALSE(picker->knob.empty());
        EXPECT_EQ(picker->knob.back(), 0) << "the knob springs back either way";
        MSG quit;
        // Takes the quit message out of the queue as well as checking for it, so it can't end a
        // later loop.
        bool quitLeft = peekMessage(quit, kNoWindow, WM_QUIT, WM_QUIT, PeekRemove::Yes);
        EXPECT_EQ(quitLeft, end == End::Quit) << "a quit is left for the program's own loop";
        // In the CaptureLost pass the host still holds the capture and is about to be destroyed.
        releaseCapture();
        picker.reset();
        host.destroy();
        Registry::setLocalMachine(nullptr);
    }
}

TEST_F(TouchTimePickerTest, StepKeysClickOnceOrRepeatWhileHeld)
{
    open(std::nullopt, { 23, 59 });
    display.tap(centreOf(252));
    display.runUntilIdle();
    // The minute wraps from 59 to 0 and the hour stays 23: nothing is carried.
    EXPECT_EQ(picker->time(), (TimeOfDay { 23, 0 }));
    EXPECT_EQ(picker->knob, (std::vector<int> { 5, 5, 4, 3, 2, 1, 0 })) << "a click shows the knob pulled and springs it back";

    picker->knob.clear();
    Point key = centreOf(253);
    // The release falls after the tenth repeat and before an eleventh. Ten steps back from 0 give
    // 50.
    host.after(1050, [key] { injectStylus(StylusAction::Up, key); });
    display.stylusDown(key);
    display.runFor(std::chrono::milliseconds(1100));
    EXPECT_EQ(picker->time(), (TimeOfDay { 23, 50 })) << "ten repeats in a second, and no extra step on release";
    ASSERT_FALSE(picker->knob.empty());
    EXPECT_EQ(picker->knob.front(), -17);
    EXPECT_EQ(picker->knob.back(), 0);
    EXPECT_EQ(picker->knobIndex(), 0);
}

// The key moves the hour by twelve within the day: 0 becomes 12 and 23 becomes 11. Hours 0 and 12
// both read "12", so the AM/PM label alone tells them apart.
TEST_F(TouchTimePickerTest, TwelveHourLabelsAndTheAmPmKey)
{
    struct Case {
        int hour;
        const char* hourLabel;
        const char* amPm;
        int toggled;
    } cases[] = { { 0, "12", "AM", 12 }, { 11, "11", "AM", 23 }, { 12, "12", "PM", 0 }, { 23, "11", "PM", 11 } };
    open(std::nullopt);
    for (const Case& c : cases) {
        picker->setTime({ c.hour, 7 });
        picker->updateLabels(TouchTimePicker::kAllLabels);
        EXPECT_EQ(static_cast<TouchCheckButton*>(child(254))->label().toUtf8(), c.hourLabel) << c.hour;
        EXPECT_EQ(static_cast<TouchCheckButton*>(child(255))->label().toUtf8(), "07");
        EXPECT_EQ(static_cast<TouchBitmapButton*>(child(251))->label().toUtf8(), c.amPm) << c.hour;
        display.tap(centreOf(251));
        EXPECT_EQ(picker->time().hour, c.toggled) << c.hour;
    }
}

TEST_F(TouchTimePickerTest, A24HourMachineHasNoAmPmKeyAndMovesTheTabs)
{
    open(uint32_t(1049), { 13, 5 });
    EXPECT_TRUE(picker->clock24());
    EXPECT_EQ(child(251), nullptr);
    EXPECT_EQ(child(254)->rect(), (Rect { 51, 8, 114, 41 }));
    EXPECT_EQ(child(255)->rect(), (Rect { 126, 8, 189, 41 }));
    EXPECT_EQ(static_cast<TouchCheckButton*>(child(254))->label().toUtf8(), "13");
    screenshot("time-picker-24h-portrait.png");

    turn({ 400, 240 });
    // The mode comes from the screen size, so the picker is laid out again only after the turn.
    layOut();
    display.runUntilIdle();
    EXPECT_EQ(picker->rect(), (Rect { 0, 0, 400, 188 }));
    EXPECT_EQ(child(254)->rect(), (Rect { 234, 78, 277, 111 }));
    EXPECT_EQ(child(255)->rect(), (Rect { 289, 78, 332, 111 }));
    screenshot("time-picker-24h-landscape.png");
    turn(kPortraitScreen);
}

TEST_F(TouchTimePickerTest, DoneOnlyNotifies)
{
    open(std::nullopt);
    EXPECT_EQ(picker->rect(), (Rect { 0, 42, 240, 290 }));
    screenshot("time-picker-portrait.png");
    display.tap(centreOf(TouchTimePicker::kDoneCommand));
    auto done = commandsOf(WM_COMMAND);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, WPARAM(TouchTimePicker::kDoneCommand));
    EXPECT_EQ(done[0].lParam, 0);
    EXPECT_TRUE(picker->isVisible()) << "the owner hides the picker";

    // The resting knob is drawn on dot 0 over the dial.
    Point knob = dot(0);
    EXPECT_NE(display.pixel(knob.x, knob.y) & 0xFFFFFF, 0xF7F7F7u);
    // Five pixels below the dial the plain background must show, which is the colour the knob's
    // pixel was just required to differ from.
    Point below = at(*picker, { 5, JogWheel::dialRect(0).bottom + 5 });
    EXPECT_EQ(display.pixel(below.x, below.y) & 0xFFFFFF, 0xF7F7F7u);
}

}
