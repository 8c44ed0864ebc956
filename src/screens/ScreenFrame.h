#pragma once

// The main frame as its screens see it, as the engine sees it through FrameHost. The shell's
// frame implements both; screen tests use a small fake.

#include "platform/win/Message.h"

class FrameHost;
class ProgressPopup;
class ReservationStore;
class SettingsStore;
class SiteCatalogue;
class WaitCursor;

class ScreenFrame {
public:
    virtual ~ScreenFrame() = default;

    // The frame's window: parent of the screens, target of their posts, owner of dialogs.
    virtual HWND window() const = 0;
    // The busy flag with the input lock, the frame's timers, the catalogue's refresh.
    virtual FrameHost& host() = 0;
    virtual WaitCursor& waitCursor() = 0;
    virtual SettingsStore& settings() = 0;
    // Owned by the home screen; loaded by the start-up check.
    virtual SiteCatalogue& catalogue() = 0;
    // The stored reservations, read at start; the due check hands them to the runner.
    virtual ReservationStore& reservations() = 0;
    // True while the site-list check, an upload start or a stop runs.
    virtual bool isBusy() const = 0;

    // The soft keys of `menuId`, without a change of state (the detail screen's Retry and
    // Stop bars).
    virtual void setMenuBar(int menuId) = 0;
    // The upload progress popup: shown, it locks the frame's input; the catalogue and the
    // reservation due check report to it. The popup must outlive the frame.
    virtual void setProgressPopup(ProgressPopup* popup) = 0;
    // The popup's window, which hears the detail screen's retries; none before one is set.
    virtual HWND progressPopupWindow() const { return kNoWindow; }
    // Another window that locks the frame's input while it is visible (the login wait).
    virtual void addInputLockWindow(HWND window) = 0;
};
