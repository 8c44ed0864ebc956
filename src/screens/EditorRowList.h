#pragma once

// The upload editor's rows, top to bottom: the site's field rows in the order of its
// capabilities, with the file rows standing together right after the first field row
// (at the top when the site offers no field), newest first. The bottom of the last file row
// says what the files will send; it takes no room of its own, so no row moves for it.

#include "screens/EditorRow.h"

#include <memory>
#include <vector>

class EditorRowList {
public:
    // At the end; the field rows made from the site's capabilities.
    void append(std::unique_ptr<EditorRow> row);
    // A new file row right after the first row when that is a field row, else at the top.
    void insertFile(std::unique_ptr<EditorRow> row);
    // Removes the selected row when it is a file row, at whatever index; a field row is
    // never removed (its text would go with it). True when a row was removed.
    bool removeSelected();
    // Destroys every row (the file rows delete their copies).
    void clear();

    int count() const { return int(m_rows.size()); }
    int fileCount() const { return m_fileCount; }
    EditorRow* row(int index) const { return index >= 0 && index < count() ? m_rows[size_t(index)].get() : nullptr; }
    // The line under the files ("3 files, about 2.4 MB"); shown while there is a file row.
    void setFilesSummary(WString text, const Font& font);
    const WString& filesSummary() const { return m_summary; }
    // Where the files' line shows, in content coordinates; empty when it does not.
    Rect summaryRect() const;
    // The sum of the heights of the rows above `index` (of all rows without one).
    int height(int upTo = -1) const;
    int selectedIndex() const;
    EditorRow* selectedRow() const { return row(selectedIndex()); }
    void select(int index);
    // The first row whose rectangle, open to the right, holds the content point; it is
    // selected. -1 when none.
    int hitTest(Point content);
    EditorRow* selectOwnerOf(HWND field);
    // The first field row after the selected one, selected; null when there is none.
    EditorRow* selectNextField();
    EditorRow* findKind(int32_t kind) const;
    // The kind of the selected row when a tap went down and up on its button, else 0.
    int32_t tapButton(Point downContent, Point upContent) const;
    void layout(int width);
    void paint(DC& dc, int scrollY) const;
    void showFields(bool show, int scrollY) const;
    // 0, or the kind of the first required row without a value, else 6 for a missing
    // required picture and 7 for a missing required clip.
    int32_t validate(bool photoRequired, bool videoRequired) const;
    // Some file row's copy has this path, ignoring case.
    bool containsFile(const WString& path) const;
    std::vector<WString> filePaths() const;

private:

    std::vector<std::unique_ptr<EditorRow>> m_rows;
    int m_fileCount = 0;
    WString m_summary;
    const Font* m_summaryFont = nullptr;
};
