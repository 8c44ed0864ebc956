#pragma once

// A finger-scrolled list of text rows (with an optional icon each) that picks a row with a
// tap: WM_POPUPLIST_PICKED (0, 0) is posted to the parent, which reads selected(). A press
// that moves more than 5 pixels vertically is a drag instead; when it ends the list snaps
// to whole rows (and comes back when dragged past an end).

#include "toolkit/CWndScroll.h"
#include "toolkit/SkinImage.h"

#include <optional>
#include <vector>

class CctrlPopupList : public CWndScroll {
public:
    enum class Backgrounds { Bitmaps, Pictures };

    // A visible child of `parent`.
    bool create(HWND parent, const Rect& rect, uint32_t id);

    void add(const WString& text, std::optional<SkinImage> icon = std::nullopt);
    void clear();
    size_t count() const { return m_items.size(); }
    const WString& text(size_t index) const { return m_items[index].text; }

    // Row backgrounds from bitmap resources or PNG pictures by number (0: none).
    void setBackgrounds(Backgrounds kind, int normal, int selected);
    void setItemHeight(int pixels) { m_itemHeight = pixels; }
    int itemHeight() const { return m_itemHeight; }
    void setRowWidth(int pixels) { m_width = pixels; }
    void setSeparators(bool separators) { m_separators = separators; }
    void setBottomLine(bool bottomLine) { m_bottomLine = bottomLine; }
    int selected() const { return m_selected; }
    void setSelected(int index) { m_selected = index; }
    // Places the scroll bar and sets the content height from the rows (after adding rows
    // to a list whose size stays the same).
    void relayout();
    // The row under a point of the client area, -1 below the last.
    int rowAt(int y) const;

    CCtrlScrollbar& scrollbar() { return m_bar; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Item {
        WString text;
        std::optional<SkinImage> icon;
    };
    void press(Point at);
    void paint();

    std::vector<Item> m_items;
    int m_selected = -1;
    int m_itemHeight = 0;
    int m_width = 0;
    Backgrounds m_kind = Backgrounds::Bitmaps;
    Bitmap m_bitmaps[2]; // normal, selected
    SkinImage m_pictures[2];
    bool m_separators = false;
    bool m_bottomLine = false;
    bool m_dragging = false;
    bool m_hasLast = false;
    int m_lastY = 0;
    int m_pressY = 0;
    CCtrlScrollbar m_bar;
};
