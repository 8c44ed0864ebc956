/*
 * Turns finger positions and keys into a top row, a selection and a pending press, without
 * drawing. A press remembers its item, moves may scroll and cancel it, and a release picks only if
 * the same item is still pending. Every change of the top row is kept between 0 and maxTopIndex(),
 * so the rows shown stay inside the list.
 */
#include "toolkit/MonthListModel.h"

#include <algorithm>

// m_visible is computed from m_count, which must therefore stay declared before it. It is at least
// 1 even for an empty list.
MonthListModel::MonthListModel(int count, int visibleCount) : m_count(std::max(0, count)), m_visible(std::clamp(visibleCount, 1, std::max(1, m_count))) { }

void MonthListModel::setVisibleCount(int visibleCount)
{
    m_visible = std::clamp(visibleCount, 1, std::max(1, m_count));
    // A taller list may leave the top too far down: 12 items at top 6, grown from 6 to 8 rows, go
    // back to top 4.
    m_top = std::min(m_top, maxTopIndex());
}

std::optional<int> MonthListModel::itemAt(int y) const
{
    // With top item 2, y 80 gives offset 77, row 77 / 38 = 2 and item 4.
    int offset = y - kTopMargin;
    if (offset < 0 || offset >= m_visible * kItemHeight)
        return std::nullopt;
    int index = offset / kItemHeight + m_top;
    if (index >= m_count)
        return std::nullopt;
    return index;
}

void MonthListModel::select(int index) { m_selected = index >= 0 && index < m_count ? index : -1; }

void MonthListModel::revealSelection()
{
    if (m_count == 0)
        return;
    if (m_selected < 0)
        m_selected = 0;
    setTop(scrolls() ? std::min(m_selected, maxTopIndex()) : 0);
}

bool MonthListModel::setTop(int top)
{
    top = std::clamp(top, 0, maxTopIndex());
    if (top == m_top)
        return false;
    m_top = top;
    return true;
}

bool MonthListModel::dragStep(int y)
{
    if (!scrolls())
        return false;
    int diff = y - m_lastY;
    if (diff >= -kItemHeight && diff <= kItemHeight)
        return false;
    // A finger 50 pixels further down gives one row and lowers m_top by 1; the other 12 pixels are
    // dropped when m_lastY becomes y.
    int rows = diff / kItemHeight;
    // The pick is cancelled even when the list is already at its end and cannot scroll.
    m_pressed = -1;
    if (!setTop(m_top - rows))
        return false;
    m_selected = -1;
    m_lastY = y;
    return true;
}

bool MonthListModel::press(int y)
{
    m_lastY = y;
    std::optional<int> item = itemAt(y);
    m_pressed = item.value_or(-1);
    if (item)
        m_selected = -1;
    return true;
}

bool MonthListModel::move(int y)
{
    if (y < kTopMargin || y >= kTopMargin + m_visible * kItemHeight)
        return leave();
    return dragStep(y);
}

bool MonthListModel::leave()
{
    m_pressed = -1;
    m_selected = -1;
    return true;
}

std::optional<int> MonthListModel::release(int y)
{
    // The way since the last move may itself be a drag, which must cancel the pick before the
    // items are compared.
    dragStep(y);
    std::optional<int> item = itemAt(y);
    if (item && m_pressed >= 0 && *item == m_pressed) {
        m_selected = *item;
        m_pressed = -1;
        return item;
    }
    m_pressed = -1;
    return std::nullopt;
}

MonthListModel::KeyResult MonthListModel::key(Key key)
{
    KeyResult result;
    if (m_pressed >= 0 || m_count == 0)
        return result;
    int before = m_selected;
    switch (key) {
    case Key::Return:
        if (m_selected >= 0)
            result.picked = m_selected;
        return result;
    case Key::Up:
        if (m_selected < 0) {
            // Starts from the last visible row: top 2 with 5 of 12 items visible gives item 6.
            m_selected = std::min(m_top + m_visible, m_count) - 1;
        } else if (m_selected == 0) {
            m_selected = m_count - 1;
            setTop(maxTopIndex());
        } else {
            --m_selected;
            if (m_selected < m_top)
                setTop(m_top - 1);
        }
        break;
    case Key::Down:
        if (m_selected < 0) {
            m_selected = m_top;
        } else if (m_selected == m_count - 1) {
            m_selected = 0;
            setTop(0);
        } else {
            ++m_selected;
            if (m_selected >= m_top + m_visible)
                setTop(m_top + 1);
        }
        break;
    }
    // In a list of one item the wrap lands on the same item, so no change is reported.
    result.selectionChanged = m_selected != before;
    return result;
}
