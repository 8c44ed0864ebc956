/*
 * Lays out and draws a row with a caption and one picture button that shows the chosen text. The
 * chosen value and the shown text are set by separate calls, so a caller that changes the choice
 * must set both.
 */
#include "screens/EditorChoiceRow.h"

#include "resources/Resources.h"

namespace {

constexpr int kBoxHeight = 33;
// "Tahoma" of 17 pixels, as the rows' own fonts.
constexpr int kBoxTextPoints = 13;

} // namespace

EditorChoiceRow::EditorChoiceRow(int32_t kind)
    : EditorRow(kind)
    , m_label(resourceString(kind == kRowAlbum ? 6016 : 6015))
{
}

bool EditorChoiceRow::create(Window&, const Rect& rect, const EditorFonts& fonts)
{
    m_fonts = &fonts;
    setShownText({});
    m_box.kind = SkinButton::None; // set up by the first layout
    layout(rect);
    return true;
}

// Leaves the box's text alone; setShownText changes that.
bool EditorChoiceRow::setValue(const WString& value)
{
    m_value = value;
    return true;
}

void EditorChoiceRow::setShownText(const WString& text)
{
    m_box.setText(text, 0x000000, u"Tahoma", kBoxTextPoints, false, 10, false, false, false);
}

void EditorChoiceRow::layout(const Rect& rect)
{
    bool wide = rect.width() != 240;
    // Must be worked out before m_wide is overwritten. The pictures are set up again only when the
    // width class changes; otherwise the box just moves, 7 pixels below the row's top ((47 - 33) /
    // 2).
    bool loaded = m_box.kind != SkinButton::None && wide == m_wide;
    EditorRow::layout(rect);
    m_wide = wide;
    int left = rect.left + (wide ? 75 : 73), right = rect.left + (wide ? 390 : 230);
    int top = rect.top + (kHeight - kBoxHeight) / 2;
    if (loaded) {
        m_box.rect = { left, top, right, top + kBoxHeight };
        return;
    }
    m_box.setup(SkinButton::Pictures, left, top, right, top + kBoxHeight, wide ? 222 : 165, wide ? 223 : 166, 0, true);
}

void EditorChoiceRow::draw(DC& dc, int scrollY)
{
    Rect row = rect().translated(0, -scrollY);
    drawSeparator(dc, scrollY);
    Rect labelBox { row.left + 10, row.top, row.right, row.bottom };
    dc.setFont(m_fonts->label);
    dc.setTextColour(0x000000);
    dc.drawText(m_label, labelBox, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    m_box.draw(dc, 0, -scrollY);
}
