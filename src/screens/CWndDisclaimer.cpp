#include "screens/CWndDisclaimer.h"

#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "screens/ScreenScrollbar.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"

namespace {

constexpr int kNoticeText = 6056;
constexpr int kFontSize = 17;
constexpr uint32_t kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;

} // namespace

CWndDisclaimer::CWndDisclaimer(ScreenFrame&) : m_text(resourceString(kNoticeText)) {}

// Wrapping the long notice is costly, and most runs never show it: each orientation's text is
// measured the first time the screen is laid out in it.
Size CWndDisclaimer::textSize()
{
    const bool portrait = isPortraitScreen();
    std::optional<Size>& measured = portrait ? m_portraitText : m_landscapeText;
    if (!measured) {
        DC dc = DC::memory(1, 1);
        const Rect room = portrait ? Rect { 0, 0, 220, 2020 } : Rect { 0, 0, 380, 1120 };
        measured = drawSkinText(dc, m_text, room, 0, u"Tahoma", kFontSize, false, kTextFormat | DT_CALCRECT);
    }
    return *measured;
}

void CWndDisclaimer::layout()
{
    // Made hidden and without a size, the screen is laid out again when the frame shows it.
    Size text = clientRect().isEmpty() ? Size {} : textSize();
    m_textRect = Rect::fromSize(10, 10, text.width, text.height);
    placeScreenScrollbar(*this, m_bar);
    m_bar.setRange(contentHeight());
    setLineStep(51);
    setContentSize(clientRect().width(), contentHeight());
    invalidate(Erase::No);
}

void CWndDisclaimer::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    dc.fillRect(clientRect(), 0xFFFFFF);
    // At the full measuring width: wrapping at the measured width could add a line.
    Rect text { m_textRect.left, m_textRect.top - scrollY(), m_textRect.left + (isPortraitScreen() ? 220 : 380),
        m_textRect.bottom - scrollY() };
    drawSkinText(dc, m_text, text, 0x000000, u"Tahoma", kFontSize, false, kTextFormat);
}

LRESULT CWndDisclaimer::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return createScreenScrollbar(*this, m_bar) ? 0 : -1;
    case WM_SIZE:
        layout();
        return 0;
    case WM_SCROLLBAR_POSITION:
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // paint() fills the whole client area itself, so reporting the background as erased avoids
        // flicker.
        return 1;
    }
    return CWndScroll::windowProc(message, wParam, lParam);
}
