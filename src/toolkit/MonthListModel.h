#pragma once

// What the month popup's list does with the finger and the keys, apart from its window: the
// first visible item, the selection and the item under a press. A drag of more than one
// row height scrolls by whole rows and cancels the pending pick; Up and Down wrap around.

#include <optional>

class MonthListModel {
public:
    static constexpr int kItemHeight = 38;
    static constexpr int kTopMargin = 3;
    static constexpr int kBottomMargin = 13;

    MonthListModel(int count, int visibleCount);

    int count() const { return m_count; }
    int visibleCount() const { return m_visible; }
    int topIndex() const { return m_top; }
    int selected() const { return m_selected; }   // -1 none
    int pressedIndex() const { return m_pressed; } // -1 none
    bool scrolls() const { return m_count > m_visible; }
    int maxTopIndex() const { return scrolls() ? m_count - m_visible : 0; }
    // The popup's client height: the rows with their top and bottom strips.
    int height() const { return m_visible * kItemHeight + kTopMargin + kBottomMargin; }

    // The item at client y, none outside the list area.
    std::optional<int> itemAt(int y) const;

    void setVisibleCount(int visibleCount);
    void select(int index);
    // Shown: no selection selects item 0, and the selection is scrolled into view.
    void revealSelection();
    void clearPress() { m_pressed = -1; }

    // Stylus handling; each returns whether the list must repaint, and release() the item
    // picked by a press and release on the same item (the popup then hides).
    bool press(int y);
    bool move(int y);
    // A move outside the list area: nothing stays pressed or selected.
    bool leave();
    std::optional<int> release(int y);

    enum class Key { Up, Down, Return };
    struct KeyResult {
        bool selectionChanged = false;
        std::optional<int> picked;
    };
    KeyResult key(Key key);

private:
    bool setTop(int top);
    // Scrolls by whole rows once the finger moved more than a row from lastY.
    bool dragStep(int y);

    int m_count;
    int m_visible;
    int m_top = 0;
    int m_selected = -1;
    int m_pressed = -1;
    int m_lastY = 0;
};
