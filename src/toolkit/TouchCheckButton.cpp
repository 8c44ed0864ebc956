/*
 * Carries a press through to a command: WM_LBUTTONDOWN takes the capture, WM_LBUTTONUP goes to
 * lift, and lift may flip m_on, posts the command and repaints at once. WM_CREATE loads the
 * bitmaps and settles the image size and label placement that paint depends on, and WM_DESTROY
 * releases the bitmaps again.
 */
#include "toolkit/TouchCheckButton.h"

#include "platform/win/WindowSystem.h"
#include "toolkit/HapticFeedback.h"
#include "toolkit/TouchFontTable.h"
#include "toolkit/TraceLine.h"

namespace {

// TouchItem keeps a reference to its kind, not a copy, so this must outlive the buttons made from
// it.
constexpr TouchItemKind kCheckButton { kCheckButtonClass, kTouchChildStyle, 0 };
constexpr int kLabelFont = 16;
constexpr int kLabelGap = 5; // between the image and a label beside it
constexpr Colour kLabelColour = 0x000000;
constexpr Colour kOnLabelColour = 0xFFFFFF;

} // namespace

TouchCheckButton::TouchCheckButton(const TouchButtonUse& use) : TouchItem(kCheckButton, use.id), m_bitmaps(use.bitmaps)
{
    layout.portrait = use.portrait;
    layout.landscape = use.landscape;
}

void TouchCheckButton::setLabel(WString label, Repaint repaint)
{
    m_label = std::move(label);
    if (repaint == Repaint::Now)
        repaintNow();
}

bool TouchCheckButton::labelInside(Size) const
{
    return true;
}

LRESULT TouchCheckButton::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        m_bitmaps.load();
        m_imageSize = m_bitmaps.firstSize();
        // Asked here rather than in the constructor, where a derived class's override would not be
        // reached and the image size is not yet known.
        m_labelInside = labelInside(m_imageSize);
        return 0;
    case WM_DESTROY:
        m_bitmaps.release();
        return 0;
    case WM_LBUTTONDOWN:
        HapticFeedback::instance().play(PressEffect);
        setCapture(handle());
        TraceLine(TraceCategory::Info, u"SetCapture()");
        return 0;
    case WM_MOUSEMOVE:
        return 0;
    case WM_LBUTTONUP:
        lift(pointFromLParam(lParam));
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    }
    return TouchItem::windowProc(message, wParam, lParam);
}

void TouchCheckButton::lift(Point client)
{
    // Holding the capture is the sign that the press began on this button; a finger pressed
    // elsewhere and lifted here changes nothing.
    if (getCapture() != handle()) {
        TraceLine(TraceCategory::Debug, u"GetCapture() return another window handle.");
        return;
    }
    releaseCapture();
    // With the capture held, the lift can arrive from outside the button; that ends the press
    // without a flip or a command.
    if (clientRect().contains(client)) {
        if (m_toggleOnClick)
            m_on = !m_on;
        HapticFeedback::instance().play(ClickEffect);
        // Posted, not sent, so the parent handles it after the flip and the repaint below.
        postCommand(0);
    }
    repaintNow();
}

void TouchCheckButton::paint()
{
    DC dc = DC::beginPaint(*this);
    Rect client = clientRect();
    fillBack(dc);
    // Without a bitmap for this mode and state, the back colour and the label are still drawn.
    if (const Bitmap* image = m_bitmaps.forState(layout.mode, m_on)) {
        Rect imageArea { 0, 0, m_imageSize.width, client.height() };
        dc.transparentBlt(imageArea, *image, imageArea);
    }
    if (!m_label.empty()) {
        if (const Font* font = TouchFontTable::instance().font(kLabelFont))
            dc.setFont(*font);
        if (m_labelInside) {
            dc.setTextColour(m_on ? kOnLabelColour : kLabelColour);
            dc.drawText(m_label, client, DT_CENTER | DT_VCENTER);
        } else {
            // An image 30 wide puts the start of the label at x = 35.
            Rect beside { m_imageSize.width + kLabelGap, 0, client.right, client.bottom };
            dc.setTextColour(kLabelColour);
            dc.drawText(m_label, beside, DT_VCENTER);
        }
    }
    drawDisabledLook(dc);
}
