#pragma once

// The application's only top-level window. It owns the eight screens (created once, hidden,
// shown one at a time below a drawn title band) and the soft-key bar, which it makes anew
// for every menu. It runs the state machine of FrameState, the start-up site-list check
// (timer 101), the input lock (polled by timer 103) and the reservation due check
// (timer 123). Every command, and every query whether one is live, goes to the shown
// screen first.
//
// The input lock: while the frame is busy (the site-list check for its whole length, an
// upload start, a stop) or a window that locks input is shown (the progress popup, the
// login wait), the shown screen, the task bar and both soft keys are disabled and the
// frame takes no command. Unlocking enables both soft keys again; on the home screen
// without a preferred site only "Upload" stays off.

#include "data/ReservationStore.h"
#include "engine/UpdateQuestion.h"
#include "engine/WaitCursor.h"
#include "platform/controls/CommandBar.h"
#include "platform/controls/WaitIndicator.h"
#include "protocol/ConnectErrorPrompt.h"
#include "screens/DialogButton.h"
#include "screens/DlgWaitLogin.h"
#include "screens/FrameMessages.h"
#include "screens/FrameScreens.h"
#include "screens/ScreenFrame.h"

#include <filesystem>
#include <memory>
#include <vector>

class CWndDisclaimer;
class CWndHome;
class CWndUploadSetting;
class DeviceIdentity;
class ReservationScheduler;
class SettingsStore;
class UploadRunner;

inline constexpr char16_t kMainFrameClass[] = u"WCE_Pictapost";

class CMainFrame final : public Window,
                         public ScreenFrame,
                         public UpdateQuestion,
                         public ConnectErrorPrompt {
public:
    static constexpr uint32_t kStartupTimer = 101;
    static constexpr uint32_t kInputLockTimer = 103;
    static constexpr uint32_t kDueCheckTimer = 123;
    // Posted to itself once the start-up check is done: the question on waiting groups.
    static constexpr uint32_t WM_TELL_UNSENT = WM_USER + 1012;

    struct Services {
        SettingsStore& settings;
        const DeviceIdentity& identity;
        UploadRunner& runner;
        std::filesystem::path sitesFile;
    };

    explicit CMainFrame(const Services& services);
    ~CMainFrame() override;

    // Creates the window over the work area with its screens and shows the home screen;
    // false when the window or a screen could not be made.
    bool createFrame();

    FrameState state() const { return m_state; }
    int currentMenu() const { return m_currentMenu; }
    int previousMenu() const { return m_previousMenu; }
    FrameScreen* currentScreen() const { return m_current; }
    CommandBar* commandBar() const { return m_commandBar.get(); }
    bool isInputEnabled() const { return m_inputEnabled; }
    // The title drawn in the band and its left edge; centred titles give 0.
    WString titleText() const;
    int titleLeft() const;
    bool isTitleCentred() const;
    int titleBandHeight() const { return m_bandHeight; }

    CWndHome& home() { return *m_home; }
    EditorScreen& editor() { return *m_editor; }
    LoginScreen& login() { return *m_login; }
    ReservationListScreen& reservationList() { return *m_reservationList; }
    CWndUploadSetting& uploadSettings() { return *m_uploadSettings; }
    CWndDisclaimer& disclaimer() { return *m_disclaimer; }

    // FrameHost and ScreenFrame.
    HWND window() const override { return handle(); }
    void setBusy(bool busy) override;
    void bringToFront() override;
    void sitesChanged() override;
    void reservationsChanged() override;
    WaitCursor& waitCursor() override { return m_waitCursor; }
    SettingsStore& settings() override { return m_settings; }
    SiteCatalogue& catalogue() override;
    ReservationStore& reservations() override { return m_reservations; }
    bool isBusy() const override { return m_busy || m_startupCheckRunning; }
    void setMenuBar(int menuId) override;
    void setProgressPopup(ProgressPopup* popup) override;
    HWND progressPopupWindow() const override;
    void addInputLockWindow(HWND window) override;

    // UpdateQuestion: the program's own message box.
    bool askToUpdate(const WString& text, const WString& caption, uint32_t style) override;
    // ConnectErrorPrompt: the platform's Retry/Cancel box.
    bool askRetry(HWND owner, const WString& caption, const WString& text) override;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    class IndicatorCursor : public WaitCursor {
    public:
        void show() override { m_indicator.show(); }
        void hide() override { m_indicator.hide(); }

    private:
        WaitIndicator m_indicator;
    };

    bool onCreate();
    void onDestroy();
    void switchState(FrameState state);
    void showScreen(FrameScreen& screen);
    void setInputLock(bool enable);
    bool isLockedByWork() const;
    void pollInputLock();
    void layout();
    void paintTitleBand();
    void onCommand(uint32_t command);
    std::optional<bool> isCommandEnabled(uint32_t command) const;
    void onOkButton();
    void runOptions();
    void onPick(uint32_t siteKey);
    void runLoginSequence();
    void endPreferredEdit(bool accepted);
    void doneEditing();
    void onStartupCheck();
    // When groups wait in the outbox, asks whether to show them (the detail screen).
    void tellUnsentGroups();
    void onDueCheck();
    void onReservationEditor(uint32_t siteKey, LPARAM start);
    void onOpenReservation(LPARAM reservationKey);

    SettingsStore& m_settings;
    const DeviceIdentity& m_identity;
    UploadRunner& m_runner;
    std::filesystem::path m_sitesFile;
    ReservationStore m_reservations;
    IndicatorCursor m_waitCursor;

    // Before the screens: the editor hands its progress popup back (ending the scheduler)
    // when it is destroyed.
    ProgressPopup* m_popup = nullptr;
    std::unique_ptr<ReservationScheduler> m_scheduler;
    std::unique_ptr<CWndHome> m_home;
    std::unique_ptr<EditorScreen> m_editor;
    std::unique_ptr<CWndUploadSetting> m_uploadSettings;
    std::unique_ptr<LoginScreen> m_login;
    std::unique_ptr<DlgWaitLogin> m_waitLogin;
    std::unique_ptr<UploadDetailScreen> m_uploadDetail;
    std::unique_ptr<ReservationScreen> m_reservation;
    std::unique_ptr<ReservationListScreen> m_reservationList;
    std::unique_ptr<CWndDisclaimer> m_disclaimer;

    std::unique_ptr<CommandBar> m_commandBar;
    DialogButton m_menuButton;
    std::vector<HWND> m_lockWindows;

    FrameState m_state = FrameState::FS_HOME;
    FrameScreen* m_current = nullptr;
    int m_currentMenu = 0;
    int m_previousMenu = 0;
    bool m_inputEnabled = true;
    bool m_busy = false;
    bool m_startupCheckRunning = false;
    bool m_loginRunning = false;
    Size m_lastClientSize;
    int m_bandHeight = 0;
};
