/*
 * Keeps one year within the calendar's range and draws it over the copied screen. Key
 * notifications arrive as WM_COMMAND, move the year through setYear and repaint at once; a tap in
 * the year box posts the confirmation and hides the popup. The layout mode picks the entry of each
 * two-element table. Pictures for both modes are loaded at creation, so a change of layout loads
 * nothing.
 */
#include "toolkit/TouchYearPopup.h"

#include "platform/locale/WallClock.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/PickerMode.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/TouchFontTable.h"

namespace {

constexpr TouchItemKind kYearPopupKind = touchPopupKind(kYearPopupClass);
constexpr int kBackgroundPictures[2] = { 1185, 1186 };
constexpr int kBoxBitmaps[2] = { 1187, 1188 };
constexpr Rect kYearBoxes[2] = { { 8, 31, 65, 64 }, { 8, 31, 65, 56 } };
constexpr int kYearFonts[2] = { 14, 12 };
constexpr Colour kYearColour = 0xFFFFFF;

}

TouchYearPopup::TouchYearPopup() : TouchPopup(kYearPopupKind), m_year(wallclock::localNow().year), m_up(kYearUpButton), m_down(kYearDownButton)
{
    // The machine's year may lie outside the calendar's range; setYear clamps it.
    setYear(m_year);
    layout.portrait = { 106, 59, 179, 161 };
    layout.landscape = { 187, 30, 254, 124 };
}

Rect TouchYearPopup::yearBox() const { return kYearBoxes[modeNumber(layout.mode)]; }

void TouchYearPopup::ApplyLayout()
{
    applyLayoutWith({ &m_up, &m_down });
    // The screen copy was taken for the former place, so the popup hides and has to be shown anew.
    if (isVisible())
        hide();
}

// Every click and repeat tick counts once; a press released off the key (TBN_RELEASED)
// does not step.
void TouchYearPopup::onCommand(uint32_t id, uint32_t code)
{
    if (code == TBN_RELEASED)
        return;
    if (id == kYearUpButton.id)
        setYear(m_year + 1);
    else if (id == kYearDownButton.id)
        setYear(m_year - 1);
    else
        return;
    repaintNow();
}

void TouchYearPopup::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    drawSnapshot(dc);
    if (layout.mode == DisplayMode::Unset)
        return;
    int mode = modeNumber(layout.mode);
    m_backgrounds[mode].draw(dc, 0, 0);
    Rect box = yearBox();
    const Bitmap& boxBitmap = m_boxes[mode];
    // The source is cut to the smaller of box and bitmap, so nothing outside the bitmap is asked
    // for: a bitmap 33 high for a box 56 - 31 = 25 high gives its top 25 rows.
    if (!boxBitmap.isEmpty())
        dc.transparentBlt(box, boxBitmap, { 0, 0, std::min(box.width(), boxBitmap.width()), std::min(box.height(), boxBitmap.height()) });
    if (const Font* font = TouchFontTable::instance().font(kYearFonts[mode]))
        dc.setFont(*font);
    dc.setTextColour(kYearColour);
    dc.drawText(WString::format(u"%d", m_year), box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT TouchYearPopup::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        for (int mode : { 0, 1 }) {
            m_backgrounds[mode].load(kBackgroundPictures[mode]);
            m_boxes[mode] = loadBitmapResource(kBoxBitmaps[mode]);
        }
        m_up.create(handle());
        m_down.create(handle());
        return 0;
    case WM_DESTROY:
        for (int mode : { 0, 1 }) {
            m_backgrounds[mode].release();
            m_boxes[mode] = {};
        }
        // Goes on to TouchPopup, which releases the screen copy; returning 0 here would skip that.
        break;
    case WM_COMMAND:
        onCommand(uint32_t(loWord(wParam)), uint32_t(hiWord(wParam)));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // a quick second tap is a tap
        if (yearBox().contains(pointFromLParam(lParam))) {
            postMessage(owner(), WM_COMMAND, kYearConfirmed, 0);
            hide();
        }
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    }
    return TouchPopup::windowProc(message, wParam, lParam);
}
