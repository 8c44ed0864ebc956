#pragma once

// The platform's message box: a caption, an icon, the text word-wrapped, and a row of
// buttons, modal over its owner. It gives the handset's button codes. Enter picks the
// default button; Escape (and the caption OK) cancels when there is a Cancel button and
// answers OK when OK is the only one.

#include "platform/controls/ButtonPress.h"
#include "platform/controls/Dialog.h"
#include "platform/gdi/Font.h"

#include <vector>

// Style bits, with the handset's values.
enum : uint32_t {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_ABORTRETRYIGNORE = 0x0002,
    MB_YESNOCANCEL = 0x0003,
    MB_YESNO = 0x0004,
    MB_RETRYCANCEL = 0x0005,
    MB_TYPEMASK = 0x000F,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_ICONMASK = 0x00F0,
    MB_DEFBUTTON2 = 0x0100,
    MB_DEFBUTTON3 = 0x0200,
    MB_DEFMASK = 0x0F00,
    MB_SYSTEMMODAL = 0x1000,
    MB_SETFOREGROUND = 0x00010000,
    MB_TOPMOST = 0x00040000,
};

class MessageBoxWindow : public Dialog {
public:
    MessageBoxWindow(WString text, WString caption, uint32_t type);

    struct Button {
        int result = IDOK;
        WString label;
        Rect rect; // client coordinates
    };
    const std::vector<Button>& buttons() const { return m_buttons; }
    const WString& text() const { return m_text; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    Rect initialRect(HWND owner) const override;
    uint32_t extendedStyle() const override;

private:
    void layout(int width);
    void placeOnScreen();
    void paint();
    void paintIcon(class DC& dc) const;
    int buttonAt(Point client) const;

    WString m_text;
    uint32_t m_type;
    Font m_textFont;
    Font m_captionFont;
    std::vector<Button> m_buttons;
    Rect m_textRect;
    int m_height = 0;
    ButtonPress m_press;
};

// Runs a message box and gives the code of the button that ended it (IDOK, IDYES, ...).
int messageBox(HWND owner, const WString& text, const WString& caption, uint32_t type);
