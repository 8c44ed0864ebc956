/*
 * Keeps the editor's rows in one owning vector and answers questions about them by walking it from
 * the top. Selection lives in the rows themselves, so the selected index is found by a scan each
 * time. Hit testing and the summary line read the rows' rectangles, so layout has to run after
 * rows are added or removed. The file count is stored beside the vector and must change with it.
 */
#include "screens/EditorRowList.h"

#include "toolkit/SkinButton.h"

namespace {

// The bottom strip of the last file row, below its name and left of its delete button.
constexpr int kSummaryHeight = 14;
constexpr int kSummaryLeft = 59;
constexpr int kSummaryRightGap = 60;

} // namespace

void EditorRowList::setFilesSummary(WString text, const Font& font)
{
    m_summary = std::move(text);
    // Only the address is kept, so the font must outlive its use in paint.
    m_summaryFont = &font;
}

Rect EditorRowList::summaryRect() const
{
    if (m_summary.empty())
        return {};
    // Searched from the end because field rows can follow the file rows.
    for (int i = count() - 1; i >= 0; --i) {
        if (m_rows[size_t(i)]->isFileRow()) {
            const Rect row = m_rows[size_t(i)]->rect();
            // A row of left 0, right 240 and bottom 148 gives 59, 133, 180, 147.
            return { row.left + kSummaryLeft, row.bottom - kSummaryHeight - 1, row.right - kSummaryRightGap, row.bottom - 1 };
        }
    }
    return {};
}

void EditorRowList::append(std::unique_ptr<EditorRow> row)
{
    // Counted before the move, which leaves the pointer null.
    m_fileCount += row->isFileRow() ? 1 : 0;
    m_rows.push_back(std::move(row));
}

void EditorRowList::insertFile(std::unique_ptr<EditorRow> row)
{
    // With title and tag rows, inserting A and then B gives title, B, A, tag.
    size_t at = !m_rows.empty() && !m_rows.front()->isFileRow() ? 1 : 0;
    m_rows.insert(m_rows.begin() + long(at), std::move(row));
    ++m_fileCount;
}

bool EditorRowList::removeSelected()
{
    int index = selectedIndex();
    if (index < 0 || !m_rows[size_t(index)]->isFileRow())
        return false;
    // Destroys the row, so pointers to it dangle; no other row is selected in its place.
    m_rows.erase(m_rows.begin() + index);
    --m_fileCount;
    return true;
}

void EditorRowList::clear()
{
    m_rows.clear();
    m_fileCount = 0;
}

int EditorRowList::height(int upTo) const
{
    int end = upTo < 0 ? count() : std::min(upTo, count());
    int sum = 0;
    for (int i = 0; i < end; ++i)
        sum += m_rows[size_t(i)]->height();
    return sum;
}

int EditorRowList::selectedIndex() const
{
    for (int i = 0; i < count(); ++i) {
        if (m_rows[size_t(i)]->isSelected())
            return i;
    }
    return -1;
}

void EditorRowList::select(int index)
{
    for (auto& row : m_rows)
        row->select(false);
    // An index out of range, such as -1, just clears the selection.
    if (EditorRow* chosen = row(index))
        chosen->select(true);
}

int EditorRowList::hitTest(Point content)
{
    for (int i = 0; i < count(); ++i) {
        Rect r = m_rows[size_t(i)]->rect();
        // The bottom edge is excluded, so a point on a shared edge belongs to the lower row. A
        // miss leaves the selection as it was.
        if (content.x >= r.left && content.y >= r.top && content.y < r.bottom) {
            select(i);
            return i;
        }
    }
    return -1;
}

EditorRow* EditorRowList::selectOwnerOf(HWND field)
{
    for (int i = 0; i < count(); ++i) {
        if (m_rows[size_t(i)]->ownsControl(field)) {
            select(i);
            return m_rows[size_t(i)].get();
        }
    }
    return nullptr;
}

EditorRow* EditorRowList::selectNextField()
{
    // Without a selection the index is -1, so the search starts at row 0. It does not wrap round.
    for (int i = selectedIndex() + 1; i < count(); ++i) {
        if (!m_rows[size_t(i)]->isFileRow()) {
            select(i);
            return m_rows[size_t(i)].get();
        }
    }
    return nullptr;
}

EditorRow* EditorRowList::findKind(int32_t kind) const
{
    for (const auto& row : m_rows) {
        if (row->kind() == kind)
            return row.get();
    }
    return nullptr;
}

int32_t EditorRowList::tapButton(Point downContent, Point upContent) const
{
    EditorRow* selected = selectedRow();
    SkinButton* button = selected ? selected->button() : nullptr;
    if (!button || button->kind == SkinButton::None || !button->enabled)
        return 0;
    return button->rect.contains(downContent) && button->rect.contains(upContent) ? selected->kind() : 0;
}

void EditorRowList::layout(int width)
{
    int top = 0;
    for (auto& row : m_rows) {
        row->layout(Rect::fromSize(0, top, width, row->height()));
        // Rows stack without gaps: heights 88 and 60 give tops 0 and 88.
        top += row->height();
    }
}

void EditorRowList::paint(DC& dc, int scrollY) const
{
    for (const auto& row : m_rows)
        row->draw(dc, scrollY);
    const Rect line = summaryRect();
    if (line.isEmpty() || !m_summaryFont)
        return;
    // Drawn over the last file row, whose highlight it follows.
    bool onSelected = false;
    // Adding 1 undoes the offset in summaryRect, so the last file row is recognised by its bottom
    // edge.
    for (const auto& row : m_rows)
        onSelected = onSelected || (row->isFileRow() && row->isSelected() && row->rect().bottom == line.bottom + 1);
    dc.setFont(*m_summaryFont);
    dc.setTextColour(onSelected ? 0xFFFFFF : 0x555555);
    // Content to window coordinates: a top of 133 scrolled by 100 is drawn at 33.
    Rect shown = line.translated(0, -scrollY);
    dc.drawText(m_summary, shown, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void EditorRowList::showFields(bool show, int scrollY) const
{
    for (const auto& row : m_rows)
        row->showField(show, scrollY);
}

int32_t EditorRowList::validate(bool photoRequired, bool videoRequired) const
{
    bool picture = false, clip = false;
    for (const auto& row : m_rows) {
        picture = picture || row->kind() == kRowPicture;
        clip = clip || row->kind() == kRowClip;
        // An empty required row is reported before any missing picture or clip, whatever the row
        // order.
        if (row->isRequired() && row->valueLength() == 0)
            return row->kind();
    }
    if (photoRequired && !picture)
        return kRowPicture;
    if (videoRequired && !clip)
        return kRowClip;
    return 0;
}

bool EditorRowList::containsFile(const WString& path) const
{
    for (const auto& row : m_rows) {
        if (row->isFileRow() && row->value().equalsNoCase(path))
            return true;
    }
    return false;
}

// Paths come in row order, so a file inserted later is listed earlier.
std::vector<WString> EditorRowList::filePaths() const
{
    std::vector<WString> paths;
    for (const auto& row : m_rows) {
        if (row->isFileRow())
            paths.push_back(row->value());
    }
    return paths;
}
