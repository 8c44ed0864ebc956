#pragma once

// What the title, tag and note rows share: a caption, an edit field child of the editor
// whose text is the row's value, and the field's text drawn in its box while the field is
// hidden (during a drag).

#include "platform/controls/EditControl.h"
#include "screens/EditorRow.h"

class EditorFieldRow : public EditorRow {
public:
    EditorFieldRow(int32_t kind, int labelString);

    WString value() const override { return field().text(); }
    bool setValue(const WString& value) override;
    void select(bool selected) override;
    bool ownsControl(HWND window) const override { return window && window == field().handle(); }
    void showField(bool show, int scrollY) override;

    virtual EditControl& field() = 0;
    virtual const EditControl& field() const = 0;
    // The field's box in content coordinates.
    virtual Rect fieldBox() const = 0;

protected:
    // The caption, the field's text when it is hidden, and the field moved to its box.
    void drawFieldText(DC& dc, int scrollY, uint32_t format);
    void setFonts(const EditorFonts& fonts) { m_fonts = &fonts; }
    const EditorFonts& fonts() const { return *m_fonts; }

private:
    WString m_label;
    const EditorFonts* m_fonts = nullptr;
};
