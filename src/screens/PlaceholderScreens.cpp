/*
 * Paints a white area with a grey name for three screens through one shared helper. Each window
 * procedure offers its message to that helper first and passes on to the base window whatever it
 * did not paint.
 */
#include "screens/PlaceholderScreens.h"

#include "data/SiteInfo.h"
#include "platform/gdi/DC.h"
#include "toolkit/SkinDrawing.h"

namespace {

// True when it painted the screen.
bool paintPlaceholder(Window& screen, const char16_t* name, uint32_t message)
{
    if (message != WM_PAINT)
        return false;
    DC dc = DC::beginPaint(screen);
    dc.fillRect(screen.clientRect(), 0xFFFFFF);
    drawSkinText(dc, name, screen.clientRect(), 0x808080, u"Tahoma", 12, false, 0);
    return true;
}

} // namespace

LRESULT PlaceholderEditor::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // A true from the helper becomes result 0, which tells Windows that WM_PAINT was processed, so
    // the base window does not get it a second time.
    return paintPlaceholder(*this, u"Upload editor", message) ? 0 : Window::windowProc(message, wParam, lParam);
}

LRESULT PlaceholderReservation::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return paintPlaceholder(*this, u"Upload reservation", message) ? 0 : Window::windowProc(message, wParam, lParam);
}

LRESULT PlaceholderReservationList::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return paintPlaceholder(*this, u"Upload reservations", message) ? 0 : Window::windowProc(message, wParam, lParam);
}

void PlaceholderEditor::openForSite(const SiteInfo& site, EditorMode mode)
{
    m_siteId = site.id;
    m_mode = mode;
}

