/*
 * Hosts a one-line edit field inside a frame picture chosen by the row's width. create makes the
 * field, and later layouts only record the row's place and change the frame; the field itself
 * moves when the row is painted or its field is shown.
 */
#include "screens/EditorTextRow.h"

EditorTextRow::EditorTextRow(int32_t kind)
    : EditorFieldRow(kind, kind == kRowTitle ? 6003 : 6004)
{
}

bool EditorTextRow::create(Window& owner, const Rect& rect, const EditorFonts& fonts)
{
    setFonts(fonts);
    // fieldBox reads the row's rectangle, so that must be set before the field is created.
    EditorRow::layout(rect);
    if (!m_field.create(WS_VISIBLE | ES_AUTOHSCROLL, fieldBox(), owner.handle(), kFieldId))
        return false;
    m_field.setBackColour(kFieldBackground);
    m_field.setFont(fonts.field);
    layout(rect);
    return true;
}

void EditorTextRow::setMaxLength(int32_t length)
{
    m_maxLength = length;
    m_field.setLimit(length); // 0 gives the largest limit
}

Rect EditorTextRow::fieldBox() const
{
    Rect row = rect();
    return Rect::fromSize(row.left + 20, row.top + 48, row.width() - 40, 25);
}

void EditorTextRow::layout(const Rect& rect)
{
    EditorRow::layout(rect);
    int frame = rect.width() == 240 ? 144 : 202;
    // The number is stored only after a successful load, so a failed one is tried again at the
    // next layout.
    if (frame != m_frameNumber && m_frame.load(frame))
        m_frameNumber = frame;
}

void EditorTextRow::draw(DC& dc, int scrollY)
{
    Rect row = rect().translated(0, -scrollY);
    m_frame.draw(dc, row.left + 10, row.top + 44);
    // While the field is hidden its text shows its end when it is too long for the box.
    dc.setFont(fonts().field);
    // Measured in the field's font, selected just above. A row 240 wide has a box of 200, so a
    // text of 230 is aligned right.
    bool tooWide = dc.measureText(field().text()).width > fieldBox().width();
    drawFieldText(dc, scrollY, DT_SINGLELINE | DT_VCENTER | (tooWide ? uint32_t(DT_RIGHT) : uint32_t(DT_LEFT)));
    drawSeparator(dc, scrollY);
}
