/*
 * Brackets a popup's time on screen: a copy of the background before it shows, an emptied stylus
 * queue once it loses activation.
 */
#include "toolkit/TouchPopup.h"

#include "toolkit/TraceLine.h"

void TouchPopup::showPopup()
{
    // Taken while the popup is still hidden, or the copy would hold the popup itself.
    m_snapshot.take(*this);
    show();
}

void TouchPopup::purgePendingStylus()
{
    MSG msg;
    while (peekMessage(msg, kNoWindow, WM_MOUSEFIRST, WM_MOUSELAST, PeekRemove::Yes))
        TraceLine(TraceCategory::Debug, u"Touch event is removed");
}

void TouchPopup::deactivated()
{
    purgePendingStylus();
    hide();
}

LRESULT TouchPopup::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        if (loWord(wParam) == WA_INACTIVE && isVisible())
            deactivated();
        return 0;
    case WM_DESTROY:
        m_snapshot.release();
        return 0;
    }
    return TouchItem::windowProc(message, wParam, lParam);
}
