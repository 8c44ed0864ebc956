#pragma once

// The upload progress popup as the engine drives it; the screens provide the window.
// Its window takes WM_UPLOAD_NOTIFY for both uploads and the site-list update.

#include "platform/win/Message.h"

class ProgressPopup {
public:
    virtual ~ProgressPopup() = default;

    virtual HWND window() const = 0;
    // The site-list mode: shows the update's progress.
    virtual void showSiteListUpdate() = 0;
    // The upload mode over `parent`, shown and brought to the foreground.
    virtual void showUpload(HWND parent) = 0;
    virtual void hide() = 0;
};
