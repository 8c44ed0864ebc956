#pragma once

// The note row: a caption over a field that grows with its lines, in a frame of a top, a
// stretched middle and a bottom picture. Its height is the field's height plus 67, read
// from the field every time, so a layout right after the field grew is already right.

#include "screens/EditorFieldRow.h"
#include "toolkit/CEditAuto.h"
#include "toolkit/SkinImage.h"

class EditorNoteRow : public EditorFieldRow {
public:
    EditorNoteRow();

    bool create(Window& owner, const Rect& rect, const EditorFonts& fonts) override;
    int height() const override;
    void setMaxLength(int32_t length) override { m_field.setLimit(length); }
    void layout(const Rect& rect) override;
    void draw(DC& dc, int scrollY) override;

    EditControl& field() override { return m_field; }
    const EditControl& field() const override { return m_field; }
    Rect fieldBox() const override;

private:
    int fieldHeight() const;

    CEditAuto m_field;
    SkinImage m_top;
    SkinImage m_bottom;
    int m_middleBitmap = 0;
    bool m_wide = false;
    bool m_loaded = false;
};
