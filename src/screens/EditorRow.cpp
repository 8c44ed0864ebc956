/*
 * Draws the separator and caption shared by the rows, shifting content coordinates up by the
 * scroll offset.
 */
#include "screens/EditorRow.h"

void EditorRow::drawSeparator(DC& dc, int scrollY, int raise) const
{
    Rect row = rect().translated(0, -scrollY);
    // With the row's bottom at 88 and no raise, the line fills y 87.
    int y = row.bottom - 1 - raise;
    dc.fillRect({ row.left, y, row.right, y + 1 }, kSeparatorColour);
}

void EditorRow::drawLabel(DC& dc, int scrollY, const WString& label, const Font& font) const
{
    Rect row = rect().translated(0, -scrollY);
    Rect box { row.left + 10, row.top + 14, row.right, row.top + 44 };
    dc.setFont(font);
    dc.setTextColour(0x000000);
    dc.drawText(label, box, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}
