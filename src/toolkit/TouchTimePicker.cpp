/*
 * Turns taps, step keys and a dragged knob into changes of one hour and minute value. Key
 * notifications and the drag meet in step, which alters the active field and relabels its tab;
 * both show the knob through drawKnobAt and bring it home with springBack. Keys arrive one message
 * at a time through WM_COMMAND, while a drag stays in its own message loop until it ends. The
 * child windows come into being in WM_CREATE.
 */
#include "toolkit/TouchTimePicker.h"

#include "platform/locale/Locale.h"
#include "platform/win/LocalLoop.h"
#include "platform/win/TickSource.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/JogWheel.h"
#include "toolkit/PickerMode.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/TraceLine.h"
#include "toolkit/WeekAndClock.h"

#include <cstdlib>

namespace {

constexpr TouchItemKind kTimePicker { kTimePickerClass, kTouchChildStyle, 0 };
constexpr Colour kBackground = 0xF7F7F7;
constexpr Colour kTopLine = 0xA3A3A3;
constexpr int kDialBitmap = 1144;
constexpr int kKnobPicture = 201;
constexpr int kDoneLabel = 129;
// Without the AM/PM key the tabs take its place.
constexpr Rect kHourTab24[2] = { { 51, 8, 114, 41 }, { 234, 78, 277, 111 } };
constexpr Rect kMinuteTab24[2] = { { 126, 8, 189, 41 }, { 289, 78, 332, 111 } };
constexpr const char16_t* kDragTraceRule = u"------------------------------------";

}

TouchTimePicker::TouchTimePicker()
    : TouchItem(kTimePicker, 0)
    , m_clock(WeekAndClock::fromSystemLanguage().clock24 ? ClockHours::TwentyFour : ClockHours::Twelve)
    , m_hourTab(kHourTab)
    , m_minuteTab(kMinuteTab)
    , m_amPm(kAmPmButton)
    , m_stepUp(kStepUpButton)
    , m_stepDown(kStepDownButton)
    , m_done(kDoneButton)
{
    layout.portrait = { 0, 42, 240, 290 };
    layout.landscape = { 0, 0, 400, 188 };
    // m_clock is set in the initialiser list, so clock24 can be asked here. The tabs start in
    // their 12-hour places and are moved for 24 hours only.
    if (clock24()) {
        m_hourTab.layout.portrait = kHourTab24[0];
        m_hourTab.layout.landscape = kHourTab24[1];
        m_minuteTab.layout.portrait = kMinuteTab24[0];
        m_minuteTab.layout.landscape = kMinuteTab24[1];
    }
}

void TouchTimePicker::createChildren()
{
    for (TouchItem* child : std::initializer_list<TouchItem*> { &m_hourTab, &m_minuteTab, &m_amPm, &m_stepUp, &m_stepDown, &m_done })
        child->setBackColour(kBackground);
    for (TouchCheckButton* tab : { &m_hourTab, &m_minuteTab }) {
        // A tap must not flip a tab by itself: selectField sets both, so exactly one is on, even
        // when the active tab is tapped again.
        tab->setToggleOnClick(false);
        tab->create(handle());
    }
    // With 24 hours the key gets no window, and updateLabels leaves it out for the same reason.
    if (!clock24())
        m_amPm.create(handle());
    m_stepDown.create(handle());
    m_stepUp.create(handle());
    m_done.setLabel(resourceString(kDoneLabel), Repaint::Later);
    m_done.create(handle());
    m_dial = loadBitmapResource(kDialBitmap);
    m_knob.load(kKnobPicture);
    selectField(m_activeField);
}

void TouchTimePicker::selectField(Field field)
{
    m_activeField = field;
    m_hourTab.setOn(field == HourField);
    m_minuteTab.setOn(field == MinuteField);
    m_hourTab.repaintNow();
    m_minuteTab.repaintNow();
}

void TouchTimePicker::updateLabels(uint32_t flags)
{
    Locale locale = Locale::system();
    // The flags combine: 2 + 4 = 6 refreshes hour and minute and leaves the AM/PM key alone.
    if ((flags & kAmPmLabel) && !clock24())
        m_amPm.setLabel(amPmLabel(locale, m_time.hour), Repaint::Now);
    if (flags & kHourLabel)
        m_hourTab.setLabel(m_time.hourLabel(m_clock, locale), Repaint::Now);
    if (flags & kMinuteLabel)
        m_minuteTab.setLabel(m_time.minuteLabel(locale), Repaint::Now);
}

void TouchTimePicker::ApplyLayout() { applyLayoutWith({ &m_hourTab, &m_minuteTab, &m_amPm, &m_stepUp, &m_stepDown, &m_done }); }

// Refreshes the label of the active field alone. A change that lets a step alter the other value
// has to add that label's flag here.
void TouchTimePicker::step(StepDirection direction)
{
    if (m_activeField == MinuteField) {
        m_time.stepMinute(direction);
        updateLabels(kMinuteLabel);
    } else {
        m_time.stepHour(direction, m_clock);
        updateLabels(kHourLabel);
    }
}

// A repeat holds the knob on the last dot, positive for up and negative for down, and draws it
// only if it is not there yet. A click shows it on dot 5 and runs it back at once. A release steps
// nothing and runs it back from wherever m_knobIndex stands.
void TouchTimePicker::onStepKey(StepDirection direction, uint32_t code)
{
    int sign = direction == StepDirection::Up ? 1 : -1;
    switch (code) {
    case TBN_REPEAT:
        if (m_knobIndex != sign * JogWheel::kLastDot) {
            m_knobIndex = sign * JogWheel::kLastDot;
            drawKnobAt(m_knobIndex);
        }
        step(direction);
        break;
    case TBN_CLICKED:
        m_knobIndex = sign * 5;
        drawKnobAt(m_knobIndex);
        step(direction);
        springBack(m_knobIndex);
        m_knobIndex = 0;
        break;
    case TBN_RELEASED:
        springBack(m_knobIndex);
        m_knobIndex = 0;
        break;
    }
}

// From 5 it draws 5, 4, 3, 2, 1 and then 0; from -2 it draws -2, -1, 0. From 0 the loop is skipped
// and the resting knob is drawn once.
void TouchTimePicker::springBack(int from)
{
    for (int index = from; index != 0; index += from > 0 ? -1 : 1)
        drawKnobAt(index);
    drawKnobAt(0);
}

void TouchTimePicker::onCommand(uint32_t id, uint32_t code)
{
    switch (id) {
    case 251:
        m_time.toggleAmPm();
        updateLabels(kAmPmLabel);
        break;
    case 252:
        onStepKey(StepDirection::Up, code);
        break;
    case 253:
        onStepKey(StepDirection::Down, code);
        break;
    case 254:
        selectField(HourField);
        break;
    case 255:
        selectField(MinuteField);
        break;
    case kDoneCommand: {
        HWND to = m_notifyWindow ? m_notifyWindow : (parent() ? parent()->handle() : kNoWindow);
        // Posted, not sent, so the receiver acts after this handler has returned.
        postMessage(to, WM_COMMAND, kDoneCommand, 0);
        break;
    }
    }
}

// The drag runs in a loop of its own on the knob's stylus input; between two moves it sleeps
// until the next message or the next step is due.
void TouchTimePicker::dragKnob(Point press)
{
    int mode = modeNumber(layout.mode);
    if (!JogWheel::knobPressArea(mode).contains(press))
        return;
    HWND self = handle();
    // Capture keeps the moves and the release coming here when the stylus leaves the window.
    setCapture(self);
    TraceLine(TraceCategory::Debug, kDragTraceRule);
    uint64_t lastStep = tickSource().now();
    int index = 0;
    int previous = 0;
    LocalLoop loop(self);
    for (;;) {
        auto timeout = LocalLoop::kForever;
        if (index != 0) {
            // A step needs more than the interval to have passed, hence the extra millisecond:
            // with an interval of 100 and the last step at 1000, the wait ends at 1101, where 101
            // > 100 holds. Waking at 1100 would find nothing due.
            uint64_t due = lastStep + JogWheel::stepIntervalMs(index) + 1;
            uint64_t now = tickSource().now();
            // The times are unsigned, so an overdue step must give 0 here instead of wrapping
            // round to a huge wait.
            timeout = std::chrono::milliseconds(due > now ? due - now : 0);
        }
        MSG msg;
        LocalLoop::Result result = loop.next(msg, timeout);
        if (result == LocalLoop::Ended)
            break;
        if (result == LocalLoop::Stylus) {
            if (msg.message == WM_MOUSEMOVE) {
                Point point = pointFromLParam(msg.lParam);
                TraceLine(TraceCategory::Debug, u"point.x = %d, point.y = %d", point.x, point.y);
                index = JogWheel::dotAt(mode, point);
                TraceLine(TraceCategory::Debug, u"Wheel dot position : nIndex = %d, nOldIndex = %d", index, previous);
                // Past the last dot the drag ends. previous still holds the dot drawn last, so
                // springBack starts from there and not from this index.
                if (std::abs(index) > JogWheel::kLastDot)
                    break;
                if (index != previous) {
                    drawKnobAt(index);
                    previous = index;
                }
            } else if (msg.message == WM_LBUTTONUP) {
                TraceLine(TraceCategory::Debug, u"WM_LBUTTONUP : Drag operation terminated.");
                break;
            } else {
                TraceLine(TraceCategory::Debug, u"msg.message = %d", msg.message);
                break;
            }
        }
        uint64_t now = tickSource().now();
        // Checked after a message as well as after a timeout, so a stream of moves cannot hold the
        // steps back. lastStep stands still while the knob rests on 0, so time spent there counts
        // towards the first step.
        if (index != 0 && now - lastStep > JogWheel::stepIntervalMs(index)) {
            step(index < 0 ? StepDirection::Down : StepDirection::Up);
            lastStep = now;
        }
    }
    // The window may have been destroyed while the loop ran; then neither drawing nor members may
    // be touched.
    if (!isWindow(self))
        return;
    springBack(previous);
    TraceLine(TraceCategory::Debug, kDragTraceRule);
    if (getCapture() == self)
        releaseCapture();
}

void TouchTimePicker::paintDial(DC& dc, int knobIndex) const
{
    int mode = modeNumber(layout.mode);
    Rect dial = JogWheel::dialRect(mode);
    if (!m_dial.isEmpty())
        dc.bitBlt(dial, m_dial, { 0, 0 });
    Size knob = m_knob.isEmpty() ? JogWheel::kKnobSize : m_knob.size();
    // The dial picture does not cover the strip below it, so what an earlier knob left there is
    // wiped by hand.
    dc.fillRect({ dial.left, dial.bottom, dial.right, dial.bottom + knob.height }, kBackground);
    Point centre = JogWheel::dot(mode, knobIndex);
    m_knob.draw(dc, centre.x - knob.width / 2, centre.y - knob.height / 2);
}

void TouchTimePicker::drawKnobAt(int index)
{
    if (!isShown())
        return;
    DC dc = DC::forWindow(*this);
    paintDial(dc, index);
}

void TouchTimePicker::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    dc.fillRect(clientRect(), kBackground);
    if (layout.mode == DisplayMode::Portrait)
        dc.drawLine({ 0, 0 }, { clientRect().right, 0 }, kTopLine);
    if (layout.mode != DisplayMode::Unset)
        paintDial(dc, 0);
}

LRESULT TouchTimePicker::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        createChildren();
        return 0;
    case WM_DESTROY:
        m_dial = {};
        m_knob.release();
        return 0;
    case WM_COMMAND:
        onCommand(uint32_t(loWord(wParam)), uint32_t(hiWord(wParam)));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // a quick second tap is a tap
        dragKnob(pointFromLParam(lParam));
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    }
    return TouchItem::windowProc(message, wParam, lParam);
}
