/*
 * Runs a bitmap button's press from window messages, with the stylus captured from press to lift.
 * The press flags decide what the owner hears: a lift on the button becomes a click unless a
 * repeat was sent, and other endings go through endPress. The repeat timer runs beside this and
 * sends ticks only while the stylus is on the button. Painting reads the same pressed flag, so
 * changes to it are followed by a repaint while the window lives.
 */
#include "toolkit/TouchBitmapButton.h"

#include "platform/win/WindowSystem.h"
#include "toolkit/HapticFeedback.h"
#include "toolkit/TouchFontTable.h"

namespace {

constexpr TouchItemKind kBitmapButton { kBitmapButtonClass, kTouchChildStyle, 0 };
constexpr uint32_t kRepeatTimer = 100;
constexpr int kLabelFont = 12;
constexpr int kNarrowLabelFont = 2;
constexpr int kLabelMargin = 4; // a label wider than the button less this is narrowed
constexpr Colour kLabelColour = 0x000000;
constexpr Colour kPressedLabelColour = 0xFFFFFF;

} // namespace

TouchBitmapButton::TouchBitmapButton(const TouchButtonUse& use)
    : TouchItem(kBitmapButton, use.id)
    , m_bitmaps(use.bitmaps)
    , m_autoRepeat(use.autoRepeat)
    , m_repeatPeriod(use.repeatPeriod)
{
    layout.portrait = use.portrait;
    layout.landscape = use.landscape;
}

void TouchBitmapButton::setLabel(WString label, Repaint repaint)
{
    m_label = std::move(label);
    if (repaint == Repaint::Now)
        repaintNow();
}

LRESULT TouchBitmapButton::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // The bitmaps are held only while the window exists: loaded here, released on WM_DESTROY.
        m_bitmaps.load();
        return 0;
    case WM_DESTROY:
        m_tracking = false; // the owner is ending the button: nobody to tell
        killTimer(handle(), kRepeatTimer);
        m_pressed = false;
        m_bitmaps.release();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // a double tap is a second press
        press();
        return 0;
    case WM_MOUSEMOVE:
        if (getCapture() == handle())
            followTo(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (getCapture() == handle())
            lift(pointFromLParam(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // Our own lift ends the press before releasing; anything else takes it mid-press.
        if (m_tracking)
            endPress(true);
        return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimer)
            repeatTick();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    }
    return TouchItem::windowProc(message, wParam, lParam);
}

void TouchBitmapButton::press()
{
    m_pressed = true;
    m_repeated = false;
    HapticFeedback::instance().play(PressEffect);
    m_tracking = true;
    setCapture(handle());
    // The timer starts with the press, so the first repeat comes one period later and a quick tap
    // stays a click.
    if (m_autoRepeat)
        setTimer(handle(), kRepeatTimer, m_repeatPeriod);
    repaintNow();
}

void TouchBitmapButton::followTo(Point client)
{
    bool inside = clientRect().contains(client);
    // Moves arrive for every small motion under capture; only crossing the edge needs a repaint.
    if (inside == m_pressed)
        return;
    m_pressed = inside;
    repaintNow();
}

void TouchBitmapButton::lift(Point client)
{
    // Held for about 250 ms with a 100 ms period, the button has already sent repeats, so the lift
    // reports TBN_RELEASED and no click.
    bool click = m_pressed && clientRect().contains(client) && !m_repeated;
    // Releasing the capture sends WM_CAPTURECHANGED at once. Were this flag still set, that
    // handler would end the press first and an auto-repeat button would post TBN_RELEASED before
    // its click.
    m_tracking = false;
    releaseCapture();
    if (click) {
        killTimer(handle(), kRepeatTimer);
        m_pressed = false;
        HapticFeedback::instance().play(ClickEffect);
        postCommand(TBN_CLICKED);
        repaintNow();
        return;
    }
    endPress(true);
}

void TouchBitmapButton::endPress(bool notifyRepeatingOwner)
{
    // Cleared first, so that a later capture change cannot end the same press twice.
    m_tracking = false;
    killTimer(handle(), kRepeatTimer);
    m_pressed = false;
    if (notifyRepeatingOwner && m_autoRepeat)
        postCommand(TBN_RELEASED);
    repaintNow();
}

void TouchBitmapButton::repeatTick()
{
    // The timer is left running off the button, so sliding back on resumes the repeats without a
    // new press.
    if (getCapture() != handle() || !m_pressed || !m_autoRepeat || m_sending)
        return; // off the button the timer runs on without ticks
    Window* owner = parent();
    if (!owner)
        return;
    // The send returns only after the owner has handled it, and the owner may destroy this button
    // meanwhile. The local copy of the handle lets that be checked without touching a member.
    HWND self = handle();
    m_sending = true;
    // Set before the send, so that a lift handled inside the owner's own message loop already
    // counts as following a repeat.
    m_repeated = true;
    sendMessage(owner->handle(), WM_COMMAND, makeWParam(int(commandId()), TBN_REPEAT), 0);
    if (!isWindow(self))
        return; // the owner ended the button while handling the repeat
    m_sending = false;
}

void TouchBitmapButton::paint()
{
    DC dc = DC::beginPaint(*this);
    Rect client = clientRect();
    fillBack(dc);
    // The client rectangle serves as source and target alike, so the bitmap is copied unscaled.
    if (const Bitmap* image = m_bitmaps.forState(layout.mode, m_pressed))
        dc.transparentBlt(client, *image, client);
    if (!m_label.empty()) {
        auto& fonts = TouchFontTable::instance();
        uint32_t format = DT_CENTER | DT_VCENTER;
        if (const Font* font = fonts.font(kLabelFont))
            dc.setFont(*font);
        // In a client area 80 pixels wide, a label over 76 takes the narrow font, and the ellipsis
        // covers one that still does not fit.
        if (dc.measureText(m_label).width > client.width() - kLabelMargin) {
            if (const Font* font = fonts.font(kNarrowLabelFont))
                dc.setFont(*font);
            format |= DT_END_ELLIPSIS;
        }
        dc.setTextColour(m_pressed ? kPressedLabelColour : kLabelColour);
        dc.drawText(m_label, client, format);
    }
    // Comes last so that it applies over both image and label.
    drawDisabledLook(dc);
}
