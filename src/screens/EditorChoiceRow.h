#pragma once

// The album and privacy rows: a caption and a choice box that shows the current choice.
// The value (an album's identifier) is kept apart from the text shown (its name).

#include "screens/EditorRow.h"
#include "toolkit/SkinButton.h"

class EditorChoiceRow : public EditorRow {
public:
    static constexpr int kHeight = 47;

    // kRowAlbum or kRowPrivacy.
    explicit EditorChoiceRow(int32_t kind);

    bool create(Window& owner, const Rect& rect, const EditorFonts& fonts) override;
    SkinButton* button() override { return &m_box; }
    WString value() const override { return m_value; }
    bool setValue(const WString& value) override;
    void setShownText(const WString& text);
    const WString& shownText() const { return m_box.text; }
    int height() const override { return kHeight; }
    void layout(const Rect& rect) override;
    void draw(DC& dc, int scrollY) override;

private:
    WString m_label;
    WString m_value;
    SkinButton m_box;
    const EditorFonts* m_fonts = nullptr;
    bool m_wide = false;
};
