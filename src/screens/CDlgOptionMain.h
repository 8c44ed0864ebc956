#pragma once

// The options menu: a full-screen modal dialog listing the five secondary screens under a
// title band with a back button. It ends with 10 + the tapped row, or 1 for the back
// button (the frame then shows the home screen).

#include "platform/controls/Dialog.h"
#include "screens/DialogButton.h"

class CDlgOptionMain : public Dialog {
public:
    static constexpr int kBackResult = IDOK;
    static constexpr int kFirstEntryResult = 10;
    static constexpr int kEntryCount = 5;

    CDlgOptionMain();
    ~CDlgOptionMain() override;

    const DialogButton& backButton() const { return m_back; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void layout();
    void paint();

    DialogButton m_back;
    Rect m_titleRect;
    Rect m_listRect;
    int m_rowHeight = 51;
};
