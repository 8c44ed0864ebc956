#pragma once

// The small shaped window that floats over the main frame while a group uploads and while
// the site list is updated: a title, the emblem, a status line with the file counter, a
// progress bar and the buttons of its state. WM_UPLOAD_NOTIFY drives it.
//
// It follows the files of a run by counting the ends it is told of, so its counter names
// the file the notifications are about even when the worker has moved on. The end of a
// run is never missed: while it shows an upload it also watches the runner, and once the
// runner is idle the jobs' states say how the run ended, whatever notification was lost.
// The one-second pauses before "Uploaded" and "Upload failed" are one-shot timers.

#include "data/ProgressPopup.h"
#include "platform/gdi/Font.h"
#include "platform/win/Window.h"
#include "toolkit/SkinButton.h"
#include "toolkit/SkinImage.h"

#include <array>
#include <cstdint>
#include <functional>

class UploadRunner;

enum UploadPopupState : int32_t {
    UPS_NONE = 0,
    UPS_UPLOADING = 1,
    UPS_UPLOADED = 10,
    UPS_FAILED = 30,
    UPS_STOPPED = 40,
    UPS_UPDATING = 50,
};

class UploadProgressPopup : public Window, public ProgressPopup {
public:
    // What the buttons ask of the main frame.
    struct Actions {
        std::function<void()> showDetails;                 // "Upload details"
        std::function<void()> siteList;                    // "Site list", and Cancel of the site-list update
        std::function<void(const WString& siteId)> openSite; // "Go to site"
    };
    enum Button { Background, Cancel, Retry, Details, GoToSite, SiteList, Ok, kButtonCount };
    static constexpr uint32_t kPauseTimer = 1;
    static constexpr uint32_t kRunWatchTimer = 2;
    static constexpr uint32_t kPauseMs = 1000;
    static constexpr uint32_t kRunWatchMs = 250;

    UploadProgressPopup(UploadRunner& runner, Actions actions);

    // Hidden, owned by `frame`.
    bool create(HWND frame);

    int32_t state() const { return m_state; }
    // Lays out for the state when it changes.
    void setState(int32_t state);
    const WString& statusText() const { return m_status; }
    int64_t progressTotal() const { return m_total; }
    int64_t progressPosition() const { return m_position; }
    // Under "Upload stopped.": how many of the run's files arrived and how many not.
    WString stoppedCounts() const;
    // The bar's fill in pixels, inside its track.
    int fillWidth() const;
    bool isButtonVisible(Button button) const { return m_buttons[size_t(button)].enabled; }
    // In the popup's client coordinates.
    Rect buttonRect(Button button) const { return m_buttons[size_t(button)].rect; }

    // ProgressPopup. showUpload follows a group that has just started, from its first
    // file; without a job it shows nothing.
    HWND window() const override { return handle(); }
    void showSiteListUpdate() override;
    void showUpload(HWND parent) override;
    void hide() override;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void layout();
    void centre();
    void resetProgress(const WString& text);
    void onNotify(WPARAM code, LPARAM value);
    void press(Point at);
    // Starts following a run at `fileIndex` and watches the runner while visible.
    void follow(int32_t fileIndex);
    void checkRunEnded();
    void endWithPause(int32_t state, int textId);
    void dropPendingEnd();
    void paint();
    int32_t firstJobNotDone() const;

    UploadRunner& m_runner;
    Actions m_actions;
    HWND m_frame;
    int32_t m_state = UPS_NONE;
    WString m_title;
    WString m_status;
    int64_t m_total = 0;
    int64_t m_position = 0;
    int32_t m_fileIndex = 0;    // the job the notifications are about
    bool m_following = false;   // a run's files are being counted
    int32_t m_pendingState = UPS_NONE; // set when the pause ends
    int m_pendingText = 0;
    bool m_portrait = true;
    SkinImage m_background;
    std::array<SkinButton, kButtonCount> m_buttons;
    Font m_titleFont;
    Font m_statusFont;
};
