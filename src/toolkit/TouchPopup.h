#pragma once

// The base of the items' popups (month list, year spinner): a popup window created once,
// hidden, owned by the item that shows it. Just before it is shown it copies the screen
// under its rectangle and paints that copy first, so it floats over the screen. When it
// loses activation while shown it removes every pending stylus message of the thread (the
// tap that closed it never reaches the window beneath) and hides.

#include "toolkit/PopupSnapshot.h"
#include "toolkit/TouchItem.h"

inline constexpr TouchItemKind touchPopupKind(const char16_t* className)
{
    return { className, kTouchPopupStyle, WS_EX_TOOLWINDOW };
}

class TouchPopup : public TouchItem {
public:
    // Takes the snapshot of the screen under the popup, then shows it.
    void showPopup();

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    explicit TouchPopup(const TouchItemKind& kind) : TouchItem(kind, 0) {}

    void drawSnapshot(DC& dc) const { m_snapshot.draw(dc); }
    // Removes the thread's pending stylus messages, one trace line for each.
    static void purgePendingStylus();
    // Losing activation while shown: purge and hide.
    virtual void deactivated();

private:
    PopupSnapshot m_snapshot;
};
