#pragma once

// How a screen, the main frame and the engine talk.
//
// Who owns whom: the application object owns the upload runner and the frame; the frame
// owns its eight screens (child windows, created once, shown one at a time), the soft-key
// bar, the reservation store and the reservation due check; the home screen owns the site
// catalogue, and the editor owns the upload progress popup and lends it to the frame. A
// screen keeps only this interface of the frame that owns it; the engine's parts are handed
// the same frame as a FrameHost, the part of this interface the engine may see.
//
// Which messages go where: the frame offers every command (the soft keys, the caption's OK)
// and every question whether one is live to the shown screen first, and calls the screens
// that carry flows of their own by their roles (FrameScreens.h). A screen calls this
// interface for what the frame keeps, and posts to the frame's window what changes the
// frame's state: a menu command, or one of the frame's messages in FrameMessages.h, which
// carry keys the frame looks up, never pointers. The engine's site-list check and due
// check reach the frame through FrameHost: the busy flag, its window (owner of their
// dialogs, target of the due check's timer), bringing it forward, and telling it that the
// sites or the reservations changed.
//
// Which thread: all of this runs on the UI thread, which owns every window. The upload
// runner's worker and the transport's send threads never call the frame or a screen: the
// jobs post WM_UPLOAD_NOTIFY to the progress popup and to the upload detail screen, which
// listens while it follows a run. The shell's frame implements this; screen tests use a
// small fake.

#include "engine/FrameHost.h"

class ProgressPopup;
class ReservationStore;
class SettingsStore;
class SiteCatalogue;
class WaitCursor;

class ScreenFrame : public FrameHost {
public:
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
