/*
 * Runs the frame window's state machine: a command, tap, timer or posted message reaches
 * windowProc, goes to its handler, and most handlers end in switchState, which shows one child
 * screen and builds its soft-key bar. The menu matters as much as the state, because the OK
 * button, site taps and home titles are decided by m_currentMenu, and the way back from a login by
 * m_previousMenu. Input is freed or locked by a repeated poll of the busy flags and of the windows
 * that lock it. Several handlers run nested message loops, so they test that the window still
 * exists before they go on.
 */
#include "shell/CMainFrame.h"

#include "data/ProgressPopup.h"
#include "data/SettingsStore.h"
#include "engine/KeptGroups.h"
#include "engine/ReservationScheduler.h"
#include "engine/SiteListCheck.h"
#include "platform/base/Debug.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/controls/InputPanel.h"
#include "platform/controls/MessageBoxWindow.h"
#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"
#include "resources/Resources.h"
#include "screens/CDlgMsgbox.h"
#include "screens/CDlgOptionMain.h"
#include "screens/CWndDisclaimer.h"
#include "screens/CWndEditor.h"
#include "screens/CWndHome.h"
#include "protocol/LoginWaiter.h"
#include "screens/CWndLogin.h"
#include "screens/CWndReservation.h"
#include "screens/CWndReservationList.h"
#include "screens/CWndUploadDetail.h"
#include "screens/CWndUploadSetting.h"
#include "screens/SiteHomePage.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/SkinImage.h"

namespace fs = std::filesystem;

namespace {

// The value is used as an index into the screens array in switchState, so both must keep the same
// order. onCreate lists the screens in that order too, which gives them their child ids.
enum class Slot { Home, Editor, UploadSettings, Login, UploadDetail, Reservation, ReservationList, Disclaimer };

// What switchState applies for one state. A row without a filter leaves the home screen's list as
// it was.
struct StateEntry {
    Slot screen;
    int menu;
    std::optional<SiteFilter> filter; // the home screen's list, for the states that show it
};

// Indexed by FrameState.
constexpr StateEntry kStates[] = {
    { Slot::Home, kMenuHome, SiteFilter::All },
    { Slot::Home, kMenuPickSite, SiteFilter::Preferred },
    { Slot::Editor, kMenuEditor, std::nullopt },
    { Slot::UploadSettings, kMenuNoCommand, std::nullopt },
    { Slot::Home, kMenuPreferredList, SiteFilter::Preferred },
    { Slot::Login, kMenuLogin, std::nullopt },
    { Slot::UploadDetail, kMenuNoCommand, std::nullopt },
    { Slot::Reservation, kMenuReservation, std::nullopt },
    { Slot::ReservationList, kMenuPreferredList, std::nullopt },
    { Slot::Disclaimer, kMenuDisclaimerAccept, std::nullopt },
    { Slot::Disclaimer, kMenuDisclaimerView, std::nullopt },
};

// Strings.
constexpr int kAppTitle = 6000;
constexpr int kHomeTitle = 6001;
constexpr int kEditorTitle = 6002;
constexpr int kUploadSettingsTitle = 6018;
constexpr int kReservationTitle = 6019;
constexpr int kUploadDetailTitle = 6020;
constexpr int kPreferredListTitle = 6021;
constexpr int kDisclaimerTitle = 6022;
constexpr int kPickSiteTitle = 6024;
constexpr int kSavedText = 6030;
constexpr int kLoginRetryText = 6031;
constexpr int kLoginTitle = 6051;
constexpr int kOneUnsentText = 6166;
constexpr int kUnsentText = 6167;

// Options results.
constexpr int kOptionUploadSettings = 10;
// These are the values the options dialog returns from doModal; runOptions takes any value it
// doesn't list as a return to the home screen.
constexpr int kOptionReservations = 11;
constexpr int kOptionUploadDetail = 12;
constexpr int kOptionPreferredList = 13;
constexpr int kOptionDisclaimer = 14;

constexpr int kTitleBitmapPortrait = 131;
constexpr int kTitleBitmapLandscape = 140;
constexpr int kMenuButtonNormal = 251;
constexpr int kMenuButtonPressed = 250;
// The start-up check is begun by a timer message and not by onCreate, so creating the window
// doesn't wait for it.
constexpr uint32_t kStartupDelayMs = 100;
// A lock window that shows or hides is noticed by the next poll, so the keys may lag it by about
// this long. onCommand polls for itself and doesn't depend on the lag.
constexpr uint32_t kInputLockPollMs = 100;

} // namespace

// Builds objects only; the windows are made in onCreate. Members are initialised in the order the
// class declares them, so the bar, the menu button and the state fields don't exist yet while the
// screens are being constructed with a reference to the frame.
CMainFrame::CMainFrame(const Services& services)
    : m_settings(services.settings)
    , m_identity(services.identity)
    , m_runner(services.runner)
    , m_sitesFile(services.sitesFile)
    , m_reservations(ReservationStore::defaultFolder(), services.settings, SiteCatalogue::defaultIconsFolder())
    , m_home(std::make_unique<CWndHome>(*this, services.settings))
    , m_editor(std::make_unique<CWndEditor>(*this, services.runner, services.identity))
    , m_uploadSettings(std::make_unique<CWndUploadSetting>(*this))
    , m_login(std::make_unique<CWndLogin>(*this))
    , m_waitLogin(std::make_unique<DlgWaitLogin>(*this))
    , m_uploadDetail(std::make_unique<CWndUploadDetail>(*this, services.runner, services.identity,
          CWndUploadDetail::Files { paths::dataFolder() / "upload.xml", SiteCatalogue::defaultIconsFolder() }))
    , m_reservation(std::make_unique<CWndReservation>(*this))
    , m_reservationList(std::make_unique<CWndReservationList>(*this))
    , m_disclaimer(std::make_unique<CWndDisclaimer>(*this))
{
}

CMainFrame::~CMainFrame()
{
    // The window has to go while this object is still whole: WM_DESTROY comes back through the
    // virtual windowProc to onDestroy, which uses m_waitLogin and m_commandBar. From the base
    // destructor that call would no longer reach this class.
    if (isCreated())
        destroy();
}

// create() sends WM_CREATE before it returns, so the screens, the first state and the timers are
// already set up when the window is shown. If onCreate fails, windowProc answers -1, the creation
// is given up and this returns false.
bool CMainFrame::createFrame()
{
    registerWindowClass({ kMainFrameClass, CS_HREDRAW | CS_VREDRAW, 0xFFFFFF });
    if (!create({ kMainFrameClass, resourceString(kAppTitle), 0, 0, workArea(), kNoWindow }))
        return false;
    show();
    update();
    return true;
}

// The home screen owns the one catalogue; the editor band, the login, the reservations and the
// start-up check all reach it through here, so it lives just as long as m_home.
SiteCatalogue& CMainFrame::catalogue()
{
    return m_home->catalogue();
}

bool CMainFrame::onCreate()
{
    // Before the screens: the reservation list shows the store from its creation.
    (void)m_reservations.loadAll(); // an unreadable file stays on disk and out of the list
    FrameScreen* screens[] = { m_home.get(), m_editor.get(), m_uploadSettings.get(), m_login.get(), m_uploadDetail.get(),
        m_reservation.get(), m_reservationList.get(), m_disclaimer.get() };
    // Ids run on from the home screen's: the editor gets kHomeScreenId + 1 and the disclaimer,
    // eighth in the array, kHomeScreenId + 7.
    uint32_t id = kHomeScreenId;
    for (FrameScreen* screen : screens) {
        // Made without WS_VISIBLE and with an empty rectangle; a screen gets its size from
        // layout() when showScreen first makes it current.
        if (!screen->screenWindow().create({ u"FrameScreen", u"", WS_CHILD, 0, {}, handle(), id++ }))
            return false;
    }
    // Registered for code outside the frame to find, as a bare pointer; onDestroy takes it back.
    setLoginWaiter(m_waitLogin.get());
    m_menuButton.setup(DialogButton::Bitmaps, {}, kMenuButtonNormal, kMenuButtonPressed);
    switchState(FrameState::FS_HOME);
    setTitle(resourceString(kAppTitle));
    setTimer(handle(), kStartupTimer, kStartupDelayMs);
    setTimer(handle(), kInputLockTimer, kInputLockPollMs);
    return true;
}

void CMainFrame::onDestroy()
{
    // Withdraws only the frame's own waiter; one that was registered in its place stays.
    if (loginWaiter() == m_waitLogin.get())
        setLoginWaiter(nullptr);
    // The due-check timer may not have been started by now; killing a timer that isn't set does no
    // harm.
    for (uint32_t timer : { kStartupTimer, kInputLockTimer, kDueCheckTimer })
        killTimer(handle(), timer);
    if (m_commandBar)
        m_commandBar->destroy();
    // Messages can still arrive while the window goes down. With no current screen, the focus,
    // layout and lock code skip the screen part.
    m_current = nullptr;
    postQuitMessage(0);
}

// Screens.

void CMainFrame::showScreen(FrameScreen& screen)
{
    FrameScreen* previous = m_current;
    // Set before layout(), which sizes only the current screen and widens it when it is the login
    // screen.
    m_current = &screen;
    // Laid out before it shows, so that its first paint has its size.
    layout();
    // Two states can share a screen, as home and the site pick do; hiding it then would hide the
    // screen that is about to be shown.
    if (previous && previous != &screen)
        previous->screenWindow().hide();
    Window& window = screen.screenWindow();
    window.show();
    window.update();
    setFocus(window.handle());
    // The title band belongs to the frame, not to the screen, and its text depends on m_current,
    // so it has to be painted again.
    invalidate(Erase::No);
}

void CMainFrame::switchState(FrameState state)
{
    debugPrint(u"<Pictapost> CMainFrame::switchState(%d)\r\n", int(state)); // the black-box tests wait for it
    const StateEntry& entry = kStates[int(state)];
    // The caption's OK button is present in every state but FS_HOME. Its IDOK ends in onOkButton,
    // which picks the way back from the current menu.
    uint32_t style = state == FrameState::FS_HOME ? exStyle() & ~WS_EX_CAPTIONOKBTN : exStyle() | WS_EX_CAPTIONOKBTN;
    m_state = state;
    // The list is filtered before the screen shows, so that its first paint doesn't show the
    // previous state's sites.
    if (entry.filter)
        m_home->setFilter(*entry.filter);
    FrameScreen* screens[] = { m_home.get(), m_editor.get(), m_uploadSettings.get(), m_login.get(), m_uploadDetail.get(),
        m_reservation.get(), m_reservationList.get(), m_disclaimer.get() };
    showScreen(*screens[int(entry.screen)]);
    setExStyle(style);
    if (HWND taskBar = findWindow(u"HHTaskBar")) {
        showWindow(taskBar, true);
        if (Window* bar = windowFromHandle(taskBar))
            bar->update();
    }
    // Comes after showScreen because setMenuBar enables and focuses m_current, which must already
    // be the new screen.
    setMenuBar(entry.menu);
    // showScreen laid the screen out before the caption style and the bar were changed; this
    // second pass uses the client area as it is now.
    layout();
}

// Also called on its own, without switchState, to change the keys within a state, as for adding
// and removing sites. m_state then stays the same while m_currentMenu changes.
void CMainFrame::setMenuBar(int menuId)
{
    if (m_commandBar)
        m_commandBar->destroy();
    m_commandBar = std::make_unique<CommandBar>();
    // On failure the rest is skipped, so m_currentMenu and m_previousMenu still describe the last
    // bar that was made.
    if (!m_commandBar->create(handle(), menuId)) {
        m_commandBar.reset(); // this state has no soft keys; nothing else is undone
        return;
    }
    // True means free. If work still holds the input, the next poll locks it again, the new keys
    // included.
    setInputLock(true);
    m_commandBar->update();
    // Remembers one step back. Going from the editor to the login leaves kMenuEditor here and
    // kMenuLogin as current, which is how runLoginSequence knows to return to the editor. Setting
    // the same menu twice makes both equal and loses the step.
    m_previousMenu = m_currentMenu;
    m_currentMenu = menuId;
    if (m_current)
        setFocus(m_current->screenWindow().handle());
}

// Input lock.

void CMainFrame::setInputLock(bool enable)
{
    if (m_current)
        m_current->screenWindow().setEnabled(enable);
    // Both keys follow every call: a poll may have turned "Upload" off alone.
    if (m_commandBar) {
        m_commandBar->enableKey(0, enable);
        m_commandBar->enableKey(1, enable);
    }
    // The screen and keys above are set on every call, but the task bar and the trace only when
    // the lock really changes, so a poll every 100 ms doesn't repeat them.
    if (enable == m_inputEnabled)
        return;
    if (HWND taskBar = findWindow(u"HHTaskBar"))
        enableWindow(taskBar, enable);
    m_inputEnabled = enable;
    debugPrint(enable ? u"<Pictapost> input free\r\n" : u"<Pictapost> input locked\r\n"); // taps meanwhile are dropped
}

// Holds while the frame is busy, while a registered window is shown, or while the progress popup
// is shown. A handle that no longer maps to a window counts as not shown, so a destroyed window
// can't keep the input locked.
bool CMainFrame::isLockedByWork() const
{
    if (isBusy())
        return true;
    for (HWND window : m_lockWindows) {
        Window* shown = windowFromHandle(window);
        if (shown && shown->isShown())
            return true;
    }
    Window* popup = m_popup ? windowFromHandle(m_popup->window()) : nullptr;
    return popup && popup->isShown();
}

// Has three outcomes: locked by work; fully free; or, on the home menu without a preferred site,
// free but for key 0. Work is tested first, so the last case can't unlock anything during a check
// or an upload.
void CMainFrame::pollInputLock()
{
    if (isLockedByWork()) {
        setInputLock(false);
    } else if (m_currentMenu != kMenuHome || catalogue().preferredCount() > 0) {
        setInputLock(true);
    } else {
        // Called only to leave a lock. Calling it on every tick would turn key 0 on just to have
        // it turned off again below.
        if (!m_inputEnabled)
            setInputLock(true);
        if (m_commandBar)
            m_commandBar->enableKey(0, false);
    }
    // The keys are drawn as they act now: a screen's own state (a picker open) or a box over
    // the frame changes what they do without telling the bar.
    if (m_commandBar)
        m_commandBar->refreshKeys();
}

// A flag, not a count: after two calls with true, a single false ends the busy state. The poll
// runs at once, so the lock changes before the caller goes on. During the start-up check isBusy()
// stays true whatever is set here.
void CMainFrame::setBusy(bool busy)
{
    m_busy = busy;
    pollInputLock();
}

void CMainFrame::bringToFront()
{
    if (!isVisible())
        show();
    raise();
    setActiveWindow(handle());
}

void CMainFrame::sitesChanged()
{
    m_home->refresh();
}

void CMainFrame::reservationsChanged()
{
    m_reservationList->reload();
}

// Takes a popup, or null to withdraw it. The scheduler holds a reference to the popup, so it is
// dropped on each change and rebuilt only for a new one. The editor also calls this while it is
// being destroyed; m_home and m_scheduler are declared before it and so still exist then.
void CMainFrame::setProgressPopup(ProgressPopup* popup)
{
    m_popup = popup;
    catalogue().setProgressPopup(popup);
    m_scheduler.reset();
    if (popup) {
        fs::path data = paths::dataFolder();
        // Not armed here; onStartupCheck arms it once the site list has been checked.
        m_scheduler = std::make_unique<ReservationScheduler>(
            SchedulerParts { m_reservations, m_runner, m_settings, m_identity, *this, *popup, m_waitCursor }, data);
    }
}

HWND CMainFrame::progressPopupWindow() const
{
    return m_popup ? m_popup->window() : kNoWindow;
}

// Handles stay in the list for the frame's life. Each poll asks whether the window is shown, so
// its owner need not report showing or hiding.
void CMainFrame::addInputLockWindow(HWND window)
{
    m_lockWindows.push_back(window);
}

// Layout and the title band.

void CMainFrame::layout()
{
    bool portrait = isPortraitScreen();
    Rect client = clientRect();
    m_menuButton.rect = portrait ? Rect { 5, 3, 60, 39 } : Rect { 8, 5, 63, 41 };
    // The band is drawn only when the client area is more than twice its height. In portrait a
    // height of 85 gives a band of 42; at 84 it gives 0, and the screen takes the whole client
    // area.
    bool roomForBand = client.height() > (portrait ? 84 : 94);
    m_bandHeight = roomForBand ? (portrait ? 42 : 47) : 0;
    // The login screen's own scroll bar lies outside the visible area.
    int extra = m_current == m_login.get() ? systemMetric(SM_CXVSCROLL) : 0;
    // The rectangle is left, top, right, bottom: the screen starts right under the band and
    // reaches the client's lower edge.
    if (m_current)
        m_current->screenWindow().setRect({ 0, m_bandHeight, client.right + extra, client.bottom });
}

WString CMainFrame::titleText() const
{
    if (m_current == m_home.get()) {
        if (m_currentMenu == kMenuHome)
            return resourceString(kHomeTitle);
        // The add and remove menus fall here too, so editing the preferred sites keeps the list's
        // title.
        return resourceString(m_currentMenu == kMenuPickSite ? kPickSiteTitle : kPreferredListTitle);
    }
    struct Title {
        const FrameScreen* screen;
        int text;
    };
    // Off the home screen the title depends on the screen alone, and the reservation form and list
    // share one. With no current screen nothing matches and the title is empty.
    const Title titles[] = {
        { m_editor.get(), kEditorTitle },
        { m_uploadSettings.get(), kUploadSettingsTitle },
        { m_login.get(), kLoginTitle },
        { m_uploadDetail.get(), kUploadDetailTitle },
        { m_reservation.get(), kReservationTitle },
        { m_reservationList.get(), kReservationTitle },
        { m_disclaimer.get(), kDisclaimerTitle },
    };
    for (const Title& title : titles) {
        if (title.screen == m_current)
            return resourceString(title.text);
    }
    return {};
}

bool CMainFrame::isTitleCentred() const
{
    return m_current == m_home.get() && (m_currentMenu == kMenuHome || m_currentMenu == kMenuPickSite);
}

int CMainFrame::titleLeft() const
{
    if (isTitleCentred())
        return 0;
    // Starts the text to the right of the menu button, whose right edge layout() puts at 60 in
    // portrait and 63 in landscape.
    if (m_current == m_reservationList.get())
        return isPortraitScreen() ? 67 : 71;
    return 10;
}

void CMainFrame::paintTitleBand()
{
    DC dc = DC::beginPaint(*this);
    bool portrait = isPortraitScreen();
    Rect client = clientRect();
    dc.fillRect({ 0, 0, client.right, 47 }, 0xFFFFFF);
    drawBitmapResource(dc, portrait ? kTitleBitmapPortrait : kTitleBitmapLandscape, 0, 0);
    Rect text { titleLeft(), 0, portrait ? 240 : 400, portrait ? 42 : 47 };
    uint32_t format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (isTitleCentred() ? DT_CENTER : DT_LEFT);
    drawSkinText(dc, titleText(), text, 0x000000, u"Tahoma", 18, false, format);
    // In the editor the site's icon is drawn in the band. A site that has left the catalogue, has
    // no icon name or whose file can't be loaded just gets none.
    if (m_current == m_editor.get()) {
        if (const SiteInfo* site = catalogue().findSite(m_editor->siteId()); site && !site->icon2Name.empty()) {
            SkinImage icon;
            if (icon.loadFile(SiteCatalogue::defaultIconsFolder() / toPath(site->icon2Name)))
                icon.draw(dc, 113, portrait ? 8 : 11);
        }
    }
    // The button acts only on the reservation list. The mouse handler sets this again, so a press
    // doesn't depend on the band having been painted since the screen changed.
    m_menuButton.enabled = m_current == m_reservationList.get();
    m_menuButton.draw(dc, 0, 0);
}

// Commands.

std::optional<bool> CMainFrame::isCommandEnabled(uint32_t command) const
{
    // The shown screen's answer wins. An empty result means that neither the screen nor the frame
    // has a say, and WM_COMMANDSTATE then returns 0 and leaves the asker's value untouched.
    if (m_current) {
        if (auto screen = m_current->isCommandEnabled(command))
            return screen;
    }
    if (command == ID_UPLOAD) {
        Window* popup = m_popup ? windowFromHandle(m_popup->window()) : nullptr;
        return !isBusy() && !(popup && popup->isShown()) && m_home->catalogue().preferredCount() > 0;
    }
    return std::nullopt;
}

void CMainFrame::onCommand(uint32_t command)
{
    // The soft keys and the caption's OK do nothing while work holds the input. The lock is
    // taken as it stands now, not as the last poll left it: a window that posts a command and
    // then hides (the upload popup's "Site list") has already let the input go.
    pollInputLock();
    if (!m_inputEnabled)
        return;
    // The screen may take any command for itself, the ones listed below included; what it declines
    // is handled here.
    if (m_current && m_current->onCommand(command))
        return;
    switch (command) {
    case ID_UPLOAD:
        // Tested again here, since a command can also arrive by another way than an enabled key.
        if (isCommandEnabled(ID_UPLOAD).value_or(false))
            switchState(FrameState::FS_PICK_SITE);
        break;
    case ID_PICK_CANCEL:
        switchState(FrameState::FS_HOME);
        break;
    case ID_OPTIONS:
    case ID_DISCLAIMER_CLOSE:
        runOptions();
        break;
    case ID_NEW:
        // The reservation list and the preferred list share one menu, so the current screen
        // decides what New and Delete mean.
        if (m_current == m_reservationList.get()) {
            m_reservation->openNew(catalogue());
            switchState(FrameState::FS_RESERVATION);
        } else {
            m_home->setFilter(SiteFilter::NotPreferred);
            // Forgets earlier edits, so that changed() in doneEditing tells only of this round.
            m_home->clearChanged();
            m_home->setEditMode(HomeEditMode::Adding);
            setMenuBar(kMenuAddSites);
        }
        break;
    case ID_DELETE:
        if (m_current == m_reservationList.get()) {
            m_reservationList->setDeleteMode(true);
        } else {
            m_home->setFilter(SiteFilter::Preferred);
            m_home->clearChanged();
            m_home->setEditMode(HomeEditMode::Removing);
            setMenuBar(kMenuRemoveSites);
        }
        break;
    case ID_EDIT_DONE:
        doneEditing();
        break;
    case ID_DISCLAIMER_ACCEPT:
        endPreferredEdit(true);
        break;
    case ID_DISCLAIMER_CANCEL:
        endPreferredEdit(false);
        break;
    case ID_LOGIN_DONE:
        if (m_state == FrameState::FS_LOGIN)
            runLoginSequence();
        break;
    case ID_LOGIN_CANCEL:
        sipPreference(SIP_DOWN);
        switchState(FrameState::FS_PREFERRED_LIST);
        break;
    case ID_RESERVATION_SAVE:
        if (m_reservation->save(*m_editor)) {
            // Setting a timer that already runs restarts its period, so saving several
            // reservations still leaves one due check. onOkButton then goes back to the list, as
            // the reservation menu is current.
            setTimer(handle(), kDueCheckTimer, ReservationScheduler::kDueCheckPeriodMs);
            onOkButton();
        }
        break;
    case IDOK:
        sipPreference(SIP_DOWN);
        onOkButton();
        break;
    case IDCANCEL:
        destroy();
        break;
    }
}

// Only an add that changed something passes by the disclaimer. The edit mode and the changed flag
// are kept while it shows, and endPreferredEdit clears them after the answer. Removing, or adding
// nothing, ends at once as accepted.
void CMainFrame::doneEditing()
{
    if (m_home->editMode() == HomeEditMode::Adding && m_home->changed())
        switchState(FrameState::FS_DISCLAIMER_ACCEPT);
    else
        endPreferredEdit(true);
}

void CMainFrame::endPreferredEdit(bool accepted)
{
    (void)m_settings.writeNumber(kOptionsKey, kShowDisclaimer, accepted ? 1 : 0); // the answer only shows again
    // Refusing takes back the sites that have no login; those with one stay.
    if (!accepted)
        catalogue().dropSitesWithoutLogin();
    m_home->setEditMode(HomeEditMode::None);
    m_home->clearChanged();
    switchState(FrameState::FS_PREFERRED_LIST);
}

// Decides by the menu and not by m_state, because site editing and the upload detail's retry and
// stop menus replace the bar within a state.
void CMainFrame::onOkButton()
{
    switch (m_currentMenu) {
    case kMenuPickSite:
        switchState(FrameState::FS_HOME);
        break;
    case kMenuEditor:
        // Input is ended before the screen is left; the editor's mode then tells whether it was
        // opened from the reservation form or for an upload.
        m_editor->leaveInput();
        switchState(m_editor->mode() == EditorMode::Reservation ? FrameState::FS_RESERVATION : FrameState::FS_HOME);
        break;
    case kMenuPreferredList:
        // This menu also serves the reservation list, where OK goes straight to the options. On
        // the home screen, leaving the list first drops the sites the user never logged in to.
        if (m_current == m_home.get()) {
            catalogue().dropSitesWithoutLogin();
            m_home->refresh();
        }
        runOptions();
        break;
    case kMenuNoCommand:
    case kMenuDetailRetry:
    case kMenuDetailStop:
    case kMenuDisclaimerView:
        runOptions();
        break;
    case kMenuAddSites:
    case kMenuRemoveSites:
        doneEditing();
        break;
    case kMenuDisclaimerAccept:
        endPreferredEdit(true);
        break;
    case kMenuLogin:
        runLoginSequence();
        break;
    case kMenuReservation:
        switchState(FrameState::FS_RESERVATION_LIST);
        break;
    }
}

void CMainFrame::runOptions()
{
    CDlgOptionMain options;
    int result = options.doModal(handle());
    if (!isCreated())
        return; // the program ended while the menu was open
    switch (result) {
    case kOptionUploadSettings:
        switchState(FrameState::FS_UPLOAD_SETTINGS);
        break;
    case kOptionReservations:
        // The list may have been left in delete mode; from the options it opens in its normal one.
        m_reservationList->setDeleteMode(false);
        switchState(FrameState::FS_RESERVATION_LIST);
        break;
    case kOptionUploadDetail:
        switchState(FrameState::FS_UPLOAD_DETAIL);
        m_uploadDetail->refresh();
        break;
    case kOptionPreferredList:
        switchState(FrameState::FS_PREFERRED_LIST);
        break;
    case kOptionDisclaimer:
        switchState(FrameState::FS_DISCLAIMER_VIEW);
        break;
    default:
        // Closing the options without a choice leads to the home screen, whichever screen they
        // were opened from.
        switchState(FrameState::FS_HOME);
        break;
    }
}

void CMainFrame::onPick(uint32_t siteKey)
{
    const SiteInfo* site = catalogue().findByKey(siteKey);
    if (!site)
        return; // the list was reloaded since the tap
    // The same tap means different things by menu: on the site pick it opens the editor, on the
    // preferred list or from the editor's own site it opens the login, and otherwise the site's
    // home page.
    if (m_currentMenu == kMenuPickSite) {
        m_waitCursor.show();
        m_editor->openForSite(*site, EditorMode::Upload);
        m_waitCursor.hide();
        switchState(FrameState::FS_EDITOR);
    } else if (m_currentMenu == kMenuPreferredList || (m_currentMenu == kMenuEditor && site->id == m_editor->siteId())) {
        // From the editor: the site's login failed at Upload; the user logs in again and
        // comes back to the rows as they were.
        m_login->setSite(*site);
        switchState(FrameState::FS_LOGIN);
        invalidate();
    } else {
        (void)openSiteHomePage(site->id); // an id that makes no plain host name opens nothing
    }
}

void CMainFrame::runLoginSequence()
{
    if (m_loginRunning)
        return; // a second "Done" while the first login waits
    // Set before the first pump, since that pump, like the login's wait, can deliver a second
    // "Done" that would start another login.
    m_loginRunning = true;
    sipPreference(SIP_DOWN);
    pumpDuringWait(); // the screen shows without the input panel before the wait
    // The handle is kept in a local because the frame's window may be destroyed during the wait;
    // nothing of the screens is touched until isWindow has confirmed it.
    HWND self = handle();
    bool loggedIn = m_login->login();
    m_loginRunning = false;
    if (!isWindow(self))
        return;
    WString appTitle = resourceString(kAppTitle);
    if (loggedIn) {
        CDlgMsgbox::Show(handle(), resourceString(kSavedText), appTitle, kMsgboxSaved);
        // Looked up after the wait and the message box, both of which run messages, and may be
        // null. From the site pick a missing site leads to the preferred list instead of the
        // editor.
        const SiteInfo* site = catalogue().findSite(m_login->siteId());
        // The editor is not opened anew here, so the rows composed before the failed upload are
        // still there.
        if (m_previousMenu == kMenuEditor) {
            switchState(FrameState::FS_EDITOR);
        } else if (m_previousMenu == kMenuPickSite && site) {
            m_editor->openForSite(*site, EditorMode::Upload);
            switchState(FrameState::FS_EDITOR);
        } else {
            switchState(FrameState::FS_PREFERRED_LIST);
        }
        return;
    }
    // A held-back attempt says so and how long to wait, a refused certificate why; the screen
    // stays for the next try.
    if (const WString notice = m_login->notice(); !notice.empty()) {
        debugPrint(u"<Pictapost> login notice : %s\r\n", notice); // the black-box tests read it
        CDlgMsgbox::Show(handle(), notice, appTitle, kMsgboxNotice);
        return;
    }
    // A relay that failed is named; the stock question would call the password wrong.
    WString question = resourceString(kLoginRetryText);
    // For example, "relay timed out" becomes "Relay timed out.", a line break and "Retry again?".
    if (WString why = m_login->failureText(); !why.empty())
        question = why.substr(0, 1).upper() + why.substr(1) + u".\nRetry again?";
    // Yes leaves the login screen up for another try; any other answer goes back to where the
    // login was started.
    if (CDlgMsgbox::Show(handle(), question, appTitle, kMsgboxQuestion) == IDYES)
        return;
    switchState(m_previousMenu == kMenuEditor ? FrameState::FS_EDITOR : FrameState::FS_PREFERRED_LIST);
}

// A reservation's first editor visit starts afresh (empty, or from its file); a later one
// in the same visit of the form keeps what was composed. Opening for an upload empties the
// editor, so that is how a fresh start is made.
void CMainFrame::onReservationEditor(uint32_t siteKey, LPARAM start)
{
    const SiteInfo* site = catalogue().findByKey(siteKey);
    if (!site)
        return;
    using Start = ReservationForm::EditorStart;
    // Read before the editor is opened. Without a selected reservation, a start from one leaves
    // the editor empty.
    std::optional<fs::path> reservation = m_reservationList->selectedReservation();
    switch (Start(start)) {
    case Start::Empty:
    case Start::FromReservation:
        m_editor->openForSite(*site, EditorMode::Upload);
        m_editor->openForSite(*site, EditorMode::Reservation);
        if (Start(start) == Start::FromReservation && reservation)
            m_editor->fillFromReservation(*reservation);
        break;
    case Start::KeepRows:
        m_editor->openForSite(*site, EditorMode::Reservation);
        break;
    default:
        // An unknown start value changes nothing and leaves the shown screen as it is.
        return;
    }
    switchState(FrameState::FS_EDITOR);
}

void CMainFrame::onOpenReservation(LPARAM reservationKey)
{
    std::optional<fs::path> file = m_reservationList->reservationFile(reservationKey);
    if (!file)
        return; // removed since the list posted it
    m_reservation->openExisting(catalogue(), *file);
    switchState(FrameState::FS_RESERVATION);
}

// Timers.

void CMainFrame::onStartupCheck()
{
    // Timers repeat, and the check runs messages while it waits; left running, this one would
    // start a second check inside the first.
    killTimer(handle(), kStartupTimer);
    // Input stays locked for the whole check, the question and the load included, so that
    // nothing acts on a half-built catalogue.
    m_startupCheckRunning = true;
    // Locks at once. Polls that arrive during the check keep the lock, because isBusy() includes
    // m_startupCheckRunning.
    setInputLock(false);
    HWND self = handle();
    debugPrint(u"<Pictapost> start-up check started\r\n");
    runSiteListCheck({ m_settings, m_identity, catalogue(), *this, m_waitCursor, *this }, m_sitesFile);
    if (!isWindow(self))
        return;
    m_startupCheckRunning = false;
    invalidate();
    update();
    // Without a popup there is no scheduler yet. The timer is started all the same, and its ticks
    // do nothing until one exists.
    if (m_scheduler)
        m_scheduler->arm();
    else
        setTimer(handle(), kDueCheckTimer, ReservationScheduler::kDueCheckPeriodMs);
    pollInputLock();
    debugPrint(u"<Pictapost> start-up check done\r\n"); // the input is free from here
    // Posted, so that the question comes from the message loop after this handler has returned,
    // with the check over and the input free.
    postMessage(handle(), WM_TELL_UNSENT, 0, 0);
}

void CMainFrame::tellUnsentGroups()
{
    std::vector<WString> unsent = KeptGroups(paths::dataFolder()).unsentKeys();
    // The group this program sends now is not forgotten: the popup follows it.
    if (m_runner.isBusy() && m_runner.job(0))
        std::erase(unsent, m_runner.job(0)->record().groupKey);
    // When work holds the input the question is dropped, not put off; it is posted once, after the
    // start-up check.
    if (unsent.empty() || isLockedByWork())
        return;
    const WString question = unsent.size() == 1 ? resourceString(kOneUnsentText)
                                                : WString::format(resourceString(kUnsentText).view(), int(unsent.size()));
    debugPrint(u"<Pictapost> unsent groups: %d\r\n", int(unsent.size()));
    // Being busy while the box is open locks the input and makes onDueCheck skip its ticks, so no
    // reservation starts behind the question.
    setBusy(true);
    const bool show = CDlgMsgbox::Show(handle(), question, resourceString(kAppTitle), kMsgboxQuestion) == IDYES;
    setBusy(false);
    debugPrint(show ? u"<Pictapost> unsent groups: shown\r\n" : u"<Pictapost> unsent groups: left\r\n");
    if (show)
        postMessage(handle(), WM_SHOW_UPLOAD_DETAIL, 0, kShowFirstUnsent);
}

void CMainFrame::onDueCheck()
{
    // Inside a modal loop (a message box, the options, press tracking, a login wait) or
    // while busy the tick is skipped; the timer runs on and the next tick tries again.
    if (isLockedByWork() || m_loginRunning || dispatchDepth() > 1 || !m_scheduler)
        return;
    m_scheduler->dueCheck();
}

bool CMainFrame::askToUpdate(const WString& text, const WString& caption, uint32_t style)
{
    return CDlgMsgbox::Show(handle(), text, caption, style) == IDYES;
}

bool CMainFrame::askRetry(HWND owner, const WString& caption, const WString& text)
{
    // Without an owner the box belongs to the frame. Anything but Retry, closing the box included,
    // counts as no.
    return messageBox(owner ? owner : handle(), text, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

LRESULT CMainFrame::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return onCreate() ? 0 : -1;
    case WM_DESTROY:
        onDestroy();
        return 0;
    case WM_SIZE:
        // Moves the screen only when the client size differs from the last one seen, so a repeated
        // WM_SIZE costs no layout.
        if (clientRect().size() != m_lastClientSize) {
            m_lastClientSize = clientRect().size();
            layout();
        }
        return 0;
    // The frame keeps no focus of its own; it passes it on, so that keys reach the shown screen
    // after a box or another window closes.
    case WM_SETFOCUS:
        update();
        if (m_current)
            setFocus(m_current->screenWindow().handle());
        return 0;
    case WM_PAINT:
        paintTitleBand();
        return 0;
    case WM_LBUTTONDOWN: {
        Point p = pointFromLParam(lParam);
        m_menuButton.enabled = m_current == m_reservationList.get();
        // Tracking the press runs messages until the pen is lifted, so the window may be gone by
        // then; isCreated() is tested before the options open.
        if (m_inputEnabled && m_menuButton.trackPress(*this, p.x, p.y, 0, 0) == 1 && isCreated())
            runOptions();
        return 0;
    }
    case WM_TIMER:
        if (wParam == kStartupTimer)
            onStartupCheck();
        else if (wParam == kInputLockTimer)
            pollInputLock();
        else if (wParam == kDueCheckTimer)
            onDueCheck();
        return 0;
    case WM_COMMAND:
        onCommand(uint32_t(loWord(wParam)));
        return 0;
    case WM_COMMANDSTATE: {
        std::optional<bool> enabled = isCommandEnabled(uint32_t(wParam));
        if (!enabled)
            return 0;
        // lParam carries a pointer to the asker's structure, so this message has to be sent, not
        // posted.
        reinterpret_cast<CommandState*>(lParam)->enabled = *enabled;
        return 1;
    }
    case WM_PICK_NOTIFY:
        onPick(uint32_t(lParam));
        return 0;
    case WM_RESERVATION_EDITOR:
        onReservationEditor(uint32_t(wParam), lParam);
        return 0;
    case WM_TELL_UNSENT:
        tellUnsentGroups();
        return 0;
    case WM_SHOW_UPLOAD_DETAIL:
        // The screen is switched first; then, if asked for, the first unsent group is picked, and
        // the refresh comes last.
        switchState(FrameState::FS_UPLOAD_DETAIL);
        if (lParam == kShowFirstUnsent)
            m_uploadDetail->showFirstUnsent();
        m_uploadDetail->refresh();
        return 0;
    case WM_OPEN_RESERVATION:
        onOpenReservation(lParam);
        return 0;
    case WM_RESERVATION_STEP:
        switchState(lParam == 0 ? FrameState::FS_RESERVATION : FrameState::FS_RESERVATION_LIST);
        return 0;
    }
    return Window::windowProc(message, wParam, lParam);
}
