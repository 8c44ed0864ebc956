#pragma once

// The program's own message box: a picture background with a rounded outline, a bold
// title, an optional emblem, the message word-wrapped, and its own buttons (a close button
// at the top right, "OK", or "Yes" and "No" along the bottom). A box with the auto-close
// flag ends by itself about six seconds after it opened. It lays itself out again when the
// handset turns.

#include "platform/controls/Dialog.h"
#include "screens/DialogButton.h"
#include "toolkit/SkinImage.h"

// The flag bits, with the platform's message-box values.
enum : uint32_t {
    kMsgboxClose = 0x1,
    kMsgboxOk = 0x2,
    kMsgboxYesNo = 0x4,
    kMsgboxIcon = 0x30,
    kMsgboxTall = 0x1000,
    kMsgboxShort = 0x2000,
    kMsgboxAutoClose = 0x10000,
};
// What the program's callers pass.
inline constexpr uint32_t kMsgboxSaved = 0x12031;    // close button, emblem, short, closes itself
inline constexpr uint32_t kMsgboxQuestion = 0x1034;  // Yes and No, emblem, tall
inline constexpr uint32_t kMsgboxNotice = 0x1032;    // "OK", emblem, tall

class CDlgMsgbox : public Dialog {
public:
    enum ButtonId { CloseButton, OkButton, YesButton, NoButton, kButtonCount };

    CDlgMsgbox(WString message, WString title, uint32_t flags);

    // Runs the box modally over `owner`: IDOK (1) for "OK", the close button and the
    // auto-close; IDYES (6) and IDNO (7). Escape, the caption OK and a quit give the box's
    // cancel answer: IDNO on a Yes/No box, else IDOK.
    static int Show(HWND owner, const WString& message, const WString& title, uint32_t flags);
    int run(HWND owner);

    uint32_t flags() const { return m_flags; }
    bool isTall() const;
    const DialogButton& button(ButtonId id) const { return m_buttons[id]; }
    Rect messageRect() const { return m_messageRect; }
    const WString& message() const { return m_message; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    Rect initialRect(HWND owner) const override;

private:
    int cancelResult() const { return (m_flags & kMsgboxYesNo) ? int(IDNO) : int(IDOK); }
    void layout();
    void paint();
    void onStylusDown(Point p);

    WString m_message;
    WString m_title;
    uint32_t m_flags;
    SkinImage m_background;
    bool m_portrait = true;
    int m_ticks = 0;
    DialogButton m_buttons[kButtonCount];
    Rect m_messageRect;
    int m_iconTop = 0;
};
