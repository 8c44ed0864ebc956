#pragma once

// The options menu: a full-screen modal dialog listing the five secondary screens under a
// title band with a back button. It ends with 10 + the tapped row, or 1 for the back
// button (the frame then shows the home screen).

#include "platform/controls/Dialog.h"
#include "screens/DialogButton.h"
#include "toolkit/CctrlPopupList.h"

class CDlgOptionMain : public Dialog {
public:
    static constexpr int kBackResult = IDOK;
    static constexpr int kFirstEntryResult = 10;
    static constexpr int kEntryCount = 5;

    CDlgOptionMain();
    ~CDlgOptionMain() override;

    const DialogButton& backButton() const { return m_back; }
    CctrlPopupList& list() { return m_list; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // Escape closes the menu also while the list has the focus.
    bool preTranslateMessage(const MSG& msg) override;

private:
    void layout();
    void paint();

    DialogButton m_back;
    Rect m_titleRect;
    CctrlPopupList m_list;
};
