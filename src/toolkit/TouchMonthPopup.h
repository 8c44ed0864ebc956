#pragma once

// The date picker's month list: the twelve month names of the user's locale in a popup
// that scrolls by whole rows under the finger. It tells its owner with WM_PICK_NOTIFY,
// wParam MAKEWPARAM(kMonthListId, code), lParam the month index (0 = January):
// PN_PICKED for a tap (press and release on one name) or Return, PN_MOVED when the keys
// move the selection, PN_CANCELLED (lParam 0) when it closes without a pick.

#include "toolkit/MonthListModel.h"
#include "toolkit/SkinImage.h"
#include "toolkit/TouchPopup.h"

#include <vector>

class TouchMonthPopup : public TouchPopup {
public:
    static constexpr uint32_t kMonthListId = 303;
    static constexpr int kWidth = 103;

    TouchMonthPopup();

    const std::vector<WString>& items() const { return m_items; }
    const MonthListModel& list() const { return m_list; }
    void setSelection(int index) { m_list.select(index); }
    // Below the title tap at screen y (or at the top of the picker when that has no room),
    // with the selection scrolled into view.
    void showBelow(int screenY);

    void ApplyLayout() override;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void deactivated() override;

private:
    int visibleRows() const;
    void notifyOwner(uint32_t code, int index);
    void pick(int index);
    void onPress(Point point);
    void onMove(Point point);
    void onRelease(Point point);
    void onKey(uint32_t key);
    void traceTop(int before);
    void paint();
    void paintScrollIndicator(DC& dc) const;

    std::vector<WString> m_items;
    MonthListModel m_list;
    SkinImage m_topStrip;
    SkinImage m_row;
    SkinImage m_selectedRow;
    SkinImage m_pressedRow;
    SkinImage m_bottomStrip;
    Bitmap m_track;
    Bitmap m_thumbTop;
    Bitmap m_thumbMiddle;
};
