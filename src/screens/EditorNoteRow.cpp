/*
 * Draws a note field inside a frame whose middle is stretched to the field's height. The field
 * starts with no height, and the row's height, text box and bottom picture are all derived from
 * its current one, so they stay in step.
 */
#include "screens/EditorNoteRow.h"

#include "toolkit/SkinDrawing.h"

EditorNoteRow::EditorNoteRow()
    : EditorFieldRow(kRowNote, 6005)
{
}

bool EditorNoteRow::create(Window& owner, const Rect& rect, const EditorFonts& fonts)
{
    setFonts(fonts);
    Rect box = Rect::fromSize(rect.left + 20, rect.top + 49, rect.width() - 40, 0);
    if (!m_field.create(owner.handle(), box.left, box.top, box.right, box.bottom, fonts.field, kFieldBackground))
        return false;
    layout(rect);
    return true;
}

int EditorNoteRow::fieldHeight() const
{
    return m_field.isCreated() ? m_field.rect().height() : 0;
}

int EditorNoteRow::height() const
{
    // The field begins 49 below the row's top and 18 remain under it: a field 20 high makes a row
    // of 87.
    return fieldHeight() + 67;
}

Rect EditorNoteRow::fieldBox() const
{
    Rect row = rect();
    return Rect::fromSize(row.left + 20, row.top + 49, row.width() - 40, fieldHeight());
}

void EditorNoteRow::layout(const Rect& rect)
{
    EditorRow::layout(rect);
    bool wide = rect.width() != 240;
    if (m_loaded && wide == m_wide)
        return;
    m_wide = wide;
    // A failed load leaves m_loaded false, so the next layout tries again even at the same width.
    m_loaded = m_top.load(wide ? 219 : 145) && m_bottom.load(wide ? 220 : 147);
    m_middleBitmap = wide ? 221 : 159;
}

void EditorNoteRow::draw(DC& dc, int scrollY)
{
    Rect row = rect().translated(0, -scrollY);
    int h = fieldHeight();
    m_top.draw(dc, row.left + 10, row.top + 44);
    Bitmap middle = loadBitmapResource(m_middleBitmap);
    drawBitmapStretched(middle, dc, row.left + 10, row.top + 49, middle.width(), h);
    drawFieldText(dc, scrollY, DT_LEFT | DT_TOP | DT_WORDBREAK);
    m_bottom.draw(dc, row.left + 10, row.top + 49 + h);
    drawSeparator(dc, scrollY);
}
