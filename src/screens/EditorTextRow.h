#pragma once

// The title and tag rows: a caption over a one-line field in its frame, 88 high.

#include "screens/EditorFieldRow.h"
#include "toolkit/CEditEx.h"
#include "toolkit/SkinImage.h"

class EditorTextRow : public EditorFieldRow {
public:
    static constexpr int kHeight = 88;
    static constexpr uint32_t kFieldId = 9001;

    // kRowTitle or kRowTag.
    explicit EditorTextRow(int32_t kind);

    bool create(Window& owner, const Rect& rect, const EditorFonts& fonts) override;
    int height() const override { return kHeight; }
    void setMaxLength(int32_t length) override;
    int32_t maxLength() const { return m_maxLength; }
    void layout(const Rect& rect) override;
    void draw(DC& dc, int scrollY) override;

    EditControl& field() override { return m_field; }
    const EditControl& field() const override { return m_field; }
    Rect fieldBox() const override;

private:
    CEditEx m_field;
    SkinImage m_frame;
    int m_frameNumber = 0;
    int32_t m_maxLength = 0;
};
