#pragma once

// The login screen: the ID and password of one site, typed on the phone and confirmed with
// "Done" (the frame's login sequence calls login()). A scroll pane: in landscape the
// password field lies below the 141-pixel page and is scrolled into view.

#include "platform/gdi/Font.h"
#include "screens/FrameScreens.h"
#include "toolkit/CCtrlScrollbar.h"
#include "toolkit/CEditEx.h"
#include "toolkit/ScrollPane.h"

class ScreenFrame;

inline constexpr uint32_t kLoginIdEdit = 9007;
inline constexpr uint32_t kLoginPasswordEdit = 9005;
inline constexpr int kLoginContentHeight = 220;

class CWndLogin final : public ScrollPane, public LoginScreen {
public:
    explicit CWndLogin(ScreenFrame& frame);

    Window& screenWindow() override { return *this; }
    void setSite(const SiteInfo& site) override;
    // False without a site, when the relay refuses, and when the login cannot be stored.
    bool login() override;
    WString notice() const override { return m_notice; }
    WString siteId() const override { return m_siteId; }
    WString failureText() const override { return m_failureText; }

    CEditEx& idEdit() { return m_idEdit; }
    CEditEx& passwordEdit() { return m_passwordEdit; }
    CCtrlScrollbar& scrollbar() { return m_scrollbar; }

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void contentMoved() override;

private:
    bool onCreate();
    void onSize();
    void onEnterKey(LPARAM fromEdit);
    // The offset at which the focused edit's bottom edge meets the pane's bottom edge; 0 when
    // it shows at offset 0 (or nothing here has the focus).
    int offsetToShowFocus() const;
    void placeEdits();
    void paint();

    ScreenFrame& m_frame;
    Font m_font;
    CCtrlScrollbar m_scrollbar;
    CEditEx m_idEdit;
    CEditEx m_passwordEdit;
    WString m_siteId;
    WString m_notice;
    WString m_failureText;
};
