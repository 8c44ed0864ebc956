#pragma once

// A modal dialog: a pop-up over its owner, run in a nested loop over the thread's queue
// until endDialog, while the owner is disabled, as on the handset. It takes the focus for
// its run and gives it back afterwards. Dialogs from a dialog resource take their frame
// from it: a full-screen one covers the owner, a pop-up is centred over it.

#include "platform/win/Window.h"

enum : uint32_t {
    WM_INITDIALOG = 0x0110,
};
// Results besides IDOK and IDCANCEL.
enum : int {
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

class Dialog : public Window {
public:
    // 0 for a dialog without a template, which places itself in initialRect().
    explicit Dialog(int resourceId = 0);
    ~Dialog() override;

    // Runs until endDialog and gives its result; -1 when the template is unknown or the
    // window cannot be made. When the application quits meanwhile the dialog ends with
    // IDCANCEL and the quit is passed on to the outer loop.
    int doModal(HWND owner);
    void endDialog(int result);
    bool isRunning() const { return m_running; }
    int resourceId() const { return m_resourceId; }

    // IDOK and IDCANCEL end the dialog with themselves; Escape and the close request with
    // IDCANCEL.
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Where the dialog opens, in screen coordinates; the template's by default.
    virtual Rect initialRect(HWND owner) const;
    virtual uint32_t extendedStyle() const { return 0; }

private:
    int m_resourceId;
    bool m_running = false;
    int m_result = IDCANCEL;
};

// A rectangle of the size centred over the window (over the work area without one).
Rect centredOver(HWND window, Size size);
