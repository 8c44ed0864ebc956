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

LRESULT PlaceholderLogin::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return paintPlaceholder(*this, u"Login", message) ? 0 : Window::windowProc(message, wParam, lParam);
}

LRESULT PlaceholderUploadDetail::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return paintPlaceholder(*this, u"Upload details", message) ? 0 : Window::windowProc(message, wParam, lParam);
}

void PlaceholderLogin::setSite(const SiteInfo& site)
{
    m_siteId = site.id;
}
