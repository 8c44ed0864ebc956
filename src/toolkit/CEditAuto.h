#pragma once

// A multi-line edit that grows with its text: it is as high as its lines (line count times
// the font's line height, plus 4) and tells its parent when that changes. The upload
// editor's note field.

#include "platform/controls/EditControl.h"

enum : uint32_t {
    WM_AUTOEDIT_RESIZED = 0x522,       // line count changed, control resized; 0 / 0
    WM_AUTOEDIT_CHANGED = 0x523,       // text changed, same line count; 0 / 0
    WM_AUTOEDIT_BACK_AT_START = 0x524, // Backspace with the caret at the very start; edit / 0
    WM_AUTOEDIT_PENDOWN = 0x525,       // edit / 0
    WM_AUTOEDIT_PENUP = 0x526,         // edit / 0
};

class CEditAuto : public EditControl {
public:
    using EditControl::create;
    // A visible child with no text at the rectangle's position and width, one line high.
    bool create(HWND parent, int left, int top, int right, int bottom, const Font& font, std::optional<Colour> background);
    int contentHeight() const { return m_lineCount * m_lineHeight + 4; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    bool reflectedColours(ControlColours& colours) override;
    bool reflectedCommand(uint16_t code) override;

private:
    void post(uint32_t message, WPARAM wParam = 0);

    std::optional<Colour> m_background;
    int m_lineCount = 1;
    int m_lineHeight = 0;
};
