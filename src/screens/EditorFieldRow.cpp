/*
 * Keeps an edit field in step with its row: selecting the row focuses the field, and painting
 * moves a visible field to the scrolled box. The fonts must be set before the first draw, since
 * they are reached through a pointer that starts null.
 */
#include "screens/EditorFieldRow.h"

#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"

EditorFieldRow::EditorFieldRow(int32_t kind, int labelString)
    : EditorRow(kind)
    , m_label(resourceString(labelString))
{
}

bool EditorFieldRow::setValue(const WString& value)
{
    field().setText(value);
    return true;
}

void EditorFieldRow::select(bool selected)
{
    // Deselecting leaves the focus where it is; only the newly selected row takes it.
    EditorRow::select(selected);
    if (!selected)
        return;
    field().show();
    setFocus(field().handle());
}

void EditorFieldRow::showField(bool show, int scrollY)
{
    // From the row's place now: a drag has moved the rows since the last paint.
    if (show)
        field().setRect(fieldBox().translated(0, -scrollY));
    field().setVisible(show);
}

void EditorFieldRow::drawFieldText(DC& dc, int scrollY, uint32_t format)
{
    drawLabel(dc, scrollY, m_label, m_fonts->label);
    Rect box = fieldBox().translated(0, -scrollY);
    dc.fillRect(box, kFieldBackground);
    dc.setFont(m_fonts->field);
    dc.setTextColour(0x000000);
    Rect textBox = box;
    dc.drawText(field().text(), textBox, format | DT_NOPREFIX);
    // Moved only when its place differs, so repainting an unscrolled row leaves the field alone.
    if (field().isVisible() && field().rect() != box)
        field().setRect(box);
}
