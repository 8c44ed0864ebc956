/*
 * Keeps the control's height in step with its line count and reports edits and input to the parent
 * by posted messages. Each text change compares the current count with the stored one: a
 * difference resizes the control, otherwise only the change is reported.
 */
#include "toolkit/CEditAuto.h"

#include "platform/win/Keys.h"

bool CEditAuto::create(HWND parent, int left, int top, int right, int bottom, const Font& font, std::optional<Colour> background)
{
    m_background = background;
    if (!EditControl::create(WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, { left, top, right, bottom }, parent, 0))
        return false;
    setFont(font);
    // Read after the font is set, as every later height is computed from it.
    m_lineHeight = lineHeight();
    m_lineCount = 1;
    resize(rect().width(), m_lineHeight + 4);
    return true;
}

void CEditAuto::post(uint32_t message, WPARAM wParam)
{
    if (parent())
        postMessage(parent()->handle(), message, wParam, 0);
}

bool CEditAuto::reflectedCommand(uint16_t code)
{
    if (code != EN_CHANGE)
        return false;
    int count = lineCount();
    if (count != m_lineCount) {
        // Stored before resizing because contentHeight() reads it: three lines of 16 pixels give
        // 52.
        m_lineCount = count;
        resize(rect().width(), contentHeight());
        post(WM_AUTOEDIT_RESIZED);
    } else {
        post(WM_AUTOEDIT_CHANGED);
    }
    return true;
}

bool CEditAuto::reflectedColours(ControlColours& colours)
{
    colours.transparentText = true;
    colours.brush = m_background;
    return m_background.has_value(); // without a brush the parent may answer
}

LRESULT CEditAuto::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        post(WM_AUTOEDIT_PENDOWN, WPARAM(handle().id));
        break;
    case WM_LBUTTONUP:
        post(WM_AUTOEDIT_PENUP, WPARAM(handle().id));
        break;
    case WM_KEYDOWN:
        // An empty selection at 0 means there is nothing to delete, so the key goes to the parent
        // alone and the edit never sees it.
        if (wParam == VK_BACK && selection() == Selection { 0, 0 }) {
            post(WM_AUTOEDIT_BACK_AT_START, WPARAM(handle().id));
            return 0;
        }
        break;
    }
    return EditControl::windowProc(message, wParam, lParam);
}
