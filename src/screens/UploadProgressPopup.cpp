/*
 * Shows the progress of an upload run or a site-list update in a small popup drawn from bitmaps,
 * with one layout per state and orientation. showUpload() or showSiteListUpdate() sets the state;
 * WM_UPLOAD_NOTIFY messages then reach onNotify(), which moves the bar, the status text and the
 * current file's index. A finished or failed run waits out a pause timer before setState() shows
 * its end, while a stop shows at once. A second timer polls the runner for a run that ended
 * without a closing report. press() maps taps to the runner or the caller's actions.
 */
#include "screens/UploadProgressPopup.h"

#include "data/UploadNotify.h"
#include "engine/UploadRunner.h"
#include "platform/base/Debug.h"
#include "platform/controls/Dialog.h"
#include "platform/gdi/DC.h"
#include "resources/Resources.h"
#include "platform/win/WindowSystem.h"
#include "toolkit/SkinDrawing.h"

#include <algorithm>

namespace {

constexpr char16_t kClassName[] = u"Pictapost Upload";
// Also the fallback in layout() when the background picture did not load.
constexpr Size kInitialSize { 218, 228 };
constexpr int kEmblem = 136;
constexpr int kBarFill = 147;
constexpr int kBarTop = 126;
// Cell height 13 pixels.
constexpr int kButtonTextPoints = 10;

struct ButtonPlace {
    UploadProgressPopup::Button button;
    Rect rect;
    int normal;
    int pressed;
};

// The look of one state. Background and region are resource ids, and a button that is not listed
// is disabled in that state.
struct StateLayout {
    int32_t state;
    int background;
    int region;
    std::vector<ButtonPlace> buttons;
};

using B = UploadProgressPopup;

const std::vector<StateLayout>& portraitLayouts()
{
    static const std::vector<StateLayout> layouts = {
        { UPS_UPLOADING, 1201, 151, { { B::Background, { 6, 157, 109, 188 }, 1203, 143 }, { B::Cancel, { 109, 157, 211, 188 }, 146, 1202 } } },
        { UPS_UPLOADED, 138, 148,
            { { B::GoToSite, { 6, 123, 211, 154 }, 142, 141 }, { B::Details, { 6, 157, 211, 188 }, 142, 141 },
                { B::SiteList, { 6, 191, 211, 222 }, 142, 141 } } },
        { UPS_FAILED, 138, 148,
            { { B::Retry, { 6, 157, 211, 188 }, 142, 141 }, { B::Details, { 6, 191, 109, 222 }, 1203, 143 },
                { B::SiteList, { 109, 191, 211, 222 }, 146, 1202 } } },
        { UPS_STOPPED, 1201, 151, { { B::Ok, { 6, 157, 211, 188 }, 142, 141 } } },
        { UPS_UPDATING, 1201, 151, { { B::Cancel, { 6, 157, 211, 188 }, 142, 141 } } },
    };
    return layouts;
}

// Has to cover the same states as the portrait table, because a turn of the screen looks up the
// current state here.
const std::vector<StateLayout>& landscapeLayouts()
{
    static const std::vector<StateLayout> layouts = {
        { UPS_UPLOADING, 230, 239, { { B::Background, { 6, 145, 125, 176 }, 235, 234 }, { B::Cancel, { 125, 145, 243, 176 }, 237, 236 } } },
        { UPS_UPLOADED, 230, 239,
            { { B::GoToSite, { 6, 111, 243, 142 }, 233, 232 }, { B::Details, { 6, 145, 125, 176 }, 235, 234 },
                { B::SiteList, { 125, 145, 244, 176 }, 237, 236 } } },
        { UPS_FAILED, 230, 239,
            { { B::Retry, { 6, 111, 243, 142 }, 233, 232 }, { B::Details, { 6, 145, 125, 176 }, 235, 234 },
                { B::SiteList, { 125, 145, 243, 176 }, 237, 236 } } },
        { UPS_STOPPED, 230, 239, { { B::Ok, { 6, 145, 243, 176 }, 233, 232 } } },
        { UPS_UPDATING, 230, 239, { { B::Cancel, { 6, 145, 243, 176 }, 233, 233 } } },
    };
    return layouts;
}

// Indexed by the Button value, so the order must match the enumeration.
constexpr int kButtonText[UploadProgressPopup::kButtonCount] = { 6047, 6048, 6049, 6020, 6050, 6055, 136 };

} // namespace

UploadProgressPopup::UploadProgressPopup(UploadRunner& runner, Actions actions)
    : m_runner(runner)
    , m_actions(std::move(actions))
    , m_title(resourceString(6001))
    , m_titleFont(Font::create({ u"Tahoma", -16, FW_BOLD }))
    , m_statusFont(Font::create({ u"Tahoma", -15 }))
{
}

// The window is created without WS_VISIBLE and stays hidden until one of the show methods has
// chosen a state and laid it out.
bool UploadProgressPopup::create(HWND frame)
{
    (void)registerWindowClass({ kClassName, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, 0xFFFFFF }); // taken by an earlier popup
    m_frame = frame;
    return Window::create({ kClassName, resourceString(6046), WS_POPUP, 0, Rect::fromSize(0, 0, kInitialSize.width, kInitialSize.height), frame });
}

void UploadProgressPopup::setState(int32_t state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state == UPS_UPLOADING)
        dropPendingEnd();
    layout();
    invalidate();
}

void UploadProgressPopup::dropPendingEnd()
{
    // A pause of the last run must not end the next one.
    killTimer(handle(), kPauseTimer);
    // A WM_TIMER already in the queue survives killTimer; with no pending state its handler does
    // nothing.
    m_pendingState = UPS_NONE;
}

void UploadProgressPopup::layout()
{
    if (m_state == UPS_NONE)
        return;
    m_portrait = isPortraitScreen();
    const auto& layouts = m_portrait ? portraitLayouts() : landscapeLayouts();
    auto found = std::find_if(layouts.begin(), layouts.end(), [&](const StateLayout& l) { return l.state == m_state; });
    // A state without an entry keeps the picture, region and buttons of the one before.
    if (found == layouts.end())
        return;
    m_background.load(found->background);
    Region region;
    if (loadRegion(region, found->region))
        setRegion(std::move(region));
    // Clears the buttons of the previous state first, as press() would otherwise still react to
    // their places.
    for (int i = 0; i < kButtonCount; ++i) {
        m_buttons[size_t(i)] = SkinButton {};
        m_buttons[size_t(i)].enabled = false;
    }
    for (const auto& place : found->buttons) {
        SkinButton& button = m_buttons[size_t(place.button)];
        const Rect& r = place.rect;
        button.setup(SkinButton::Pictures, r.left, r.top, r.right, r.bottom, place.normal, place.pressed, 0, true);
        button.setText(resourceString(kButtonText[place.button]), 0xFFFFFF, u"Tahoma", kButtonTextPoints, false, 0, true, false, false);
        button.enabled = true;
    }
    Size size = m_background.isEmpty() ? kInitialSize : m_background.size();
    setRect(centredOver(m_frame, size));
}

void UploadProgressPopup::centre()
{
    setRect(centredOver(m_frame, rect().size()));
}

void UploadProgressPopup::resetProgress(const WString& text)
{
    m_status = text;
    m_total = 0;
    m_position = 0;
    invalidate();
}

// The index where a repeated run resumes: with done, done, failed, waiting it is 2. With no jobs,
// or with every job done, it is 0.
int32_t UploadProgressPopup::firstJobNotDone() const
{
    for (int32_t i = 0; i < m_runner.count(); ++i) {
        if (m_runner.job(i)->status() != UFS_DONE)
            return i;
    }
    return 0;
}

// Sets the file that the next notifications are counted for and starts the watch timer, which runs
// until checkRunEnded() stops it.
void UploadProgressPopup::follow(int32_t fileIndex)
{
    m_fileIndex = fileIndex;
    m_following = true;
    setTimer(handle(), kRunWatchTimer, kRunWatchMs);
}

void UploadProgressPopup::showUpload(HWND parent)
{
    if (m_runner.count() == 0)
        return; // an empty run would never end
    // Without a parent the popup stays centred over the frame it already has.
    if (parent)
        m_frame = parent;
    setState(UPS_UPLOADING);
    // setState() returns early when the popup is already in the uploading state, so the pending
    // end and the layout are dealt with here as well.
    dropPendingEnd();
    layout();
    resetProgress(resourceString(6044));
    follow(0);
    centre();
    show();
    raise();
    debugPrint(u"<Pictapost> upload popup : %s\r\n", m_status);
}

void UploadProgressPopup::showSiteListUpdate()
{
    setState(UPS_UPDATING);
    layout();
    resetProgress(resourceString(6045));
    centre();
    show();
    raise();
}

void UploadProgressPopup::hide()
{
    Window::hide();
    debugPrint(u"<Pictapost> upload popup hidden\r\n");
}

// The filled part of the bar in pixels. Two pixels of the track stay free for its edges: on a
// track 200 wide, 50 of 100 bytes give 100 pixels, and a complete file gives 198.
int UploadProgressPopup::fillWidth() const
{
    Bitmap track = loadBitmapResource(m_portrait ? 135 : 229);
    int64_t trackWidth = track.width();
    // An unknown total shows an empty bar and avoids a division by zero; a track under 2 pixels
    // would make the upper limit below negative.
    if (m_total <= 0 || trackWidth < 2)
        return 0;
    if (m_position >= m_total)
        return int(trackWidth - 2);
    // Multiplied in 64 bits: 20,000,000 bytes times 200 pixels is already more than 32 signed bits
    // hold.
    int64_t width = std::max<int64_t>(m_position, 0) * trackWidth / m_total;
    return int(std::clamp<int64_t>(width, 0, trackWidth - 2));
}

void UploadProgressPopup::onNotify(WPARAM code, LPARAM value)
{
    WString uploading = resourceString(6044);
    switch (code) {
    case UN_REQUEST_OPENED:
        if (!m_following)
            follow(firstJobNotDone()); // a run someone else started
        m_total = 0;
        m_position = 0;
        m_status = uploading;
        break;
    case UN_TOTAL_SIZE:
        m_position = 0;
        m_total = value;
        m_status = uploading;
        break;
    case UN_BYTES_SENT:
        m_position = value;
        m_status = uploading;
        break;
    case UN_ANSWER_RECEIVED:
        m_position = m_total;
        m_status = uploading;
        break;
    case UN_BODY_SENT:
    case UN_FILE_DONE:
    case UN_FILE_FAILED:
        m_status = uploading;
        break;
    case UN_TRANSPORT_FAILED:
        m_status = resourceString(6034);
        break;
    case UN_FILE_STOPPED:
        m_status = resourceString(130);
        break;
    case UN_UPDATE_TOTAL:
        m_status = resourceString(6045);
        m_position = 0;
        m_total = value;
        break;
    case UN_UPDATE_PROGRESS:
        m_status = resourceString(6045);
        m_position = value;
        break;
    default:
        break;
    }
    // Relies on the numeric order of the codes: those below UN_UPDATE_TOTAL concern an upload and
    // get the file counter, while the two site-list codes get position and total.
    if (code < UN_UPDATE_TOTAL) {
        if (UploadJob* job = m_runner.job(m_fileIndex)) {
            // The total is stored in the job because the line below reads it back at every upload
            // notification, replacing what the switch set.
            if (code == UN_TOTAL_SIZE)
                job->setTotalSize(value);
            m_total = job->totalSize();
            m_status += WString::format(u"(%s/%s)", job->record().groupItemNum, job->record().groupCnt);
        }
    } else if (code == UN_UPDATE_TOTAL || code == UN_UPDATE_PROGRESS) {
        m_status += WString::format(u"(%d/%d)", int(m_position), int(m_total));
    }
    invalidate();

    // The file the next notifications are about.
    if (code == UN_FILE_DONE) {
        ++m_fileIndex;
        // A value of 1 marks the end of the run, so following stops there. The next
        // UN_REQUEST_OPENED then looks up its file afresh.
        m_following = value != 1 && m_fileIndex < m_runner.count();
    } else if (code == UN_FILE_FAILED || code == UN_FILE_STOPPED) {
        m_following = false;
    }
    // A hidden popup still keeps its numbers and text up to date but does not change state;
    // site-list codes never end an upload.
    if (!isVisible() || code >= UN_UPDATE_TOTAL)
        return;
    if (code == UN_FILE_DONE && (value == 1 || !m_runner.isBusy()))
        endWithPause(UPS_UPLOADED, 6033);
    else if (code == UN_FILE_FAILED)
        endWithPause(UPS_FAILED, 133);
    else if (code == UN_FILE_STOPPED) {
        // Replaces the text built above, so that the stopped state shows no file counter.
        m_status = resourceString(130);
        setState(UPS_STOPPED);
    }
}

// Only notes the end state and its text. The popup changes when the pause timer fires, unless
// dropPendingEnd() comes first; a second call restarts the pause.
void UploadProgressPopup::endWithPause(int32_t state, int textId)
{
    m_pendingState = state;
    m_pendingText = textId;
    setTimer(handle(), kPauseTimer, kPauseMs);
}

// The watch timer's check. It acts only on a visible popup in the uploading state with an idle
// runner and no end pending, and then derives the result from the job states.
void UploadProgressPopup::checkRunEnded()
{
    if (!isVisible() || m_state != UPS_UPLOADING) {
        killTimer(handle(), kRunWatchTimer);
        return;
    }
    if (m_pendingState != UPS_NONE || m_runner.isBusy())
        return;
    // Reports the run posted before it went idle come first.
    MSG pending;
    // The peek leaves the message in the queue; a later tick checks again after onNotify() has had
    // it.
    if (peekMessage(pending, handle(), WM_UPLOAD_NOTIFY, WM_UPLOAD_NOTIFY, PeekRemove::No))
        return;
    killTimer(handle(), kRunWatchTimer);
    m_following = false;
    bool failed = false, stopped = false;
    for (int32_t i = 0; i < m_runner.count(); ++i) {
        FileStatus status = m_runner.job(i)->status();
        failed = failed || status == UFS_FAILED;
        // Files still waiting or marked as running count as stopped, since the runner is idle.
        // Done, done, waiting ends as stopped; done, failed, waiting ends as failed, because a
        // failure is tested first.
        stopped = stopped || status == UFS_STOPPED || status == UFS_BEFORE || status == UFS_NOW;
    }
    if (failed)
        endWithPause(UPS_FAILED, 133);
    else if (stopped) {
        m_status = resourceString(130);
        setState(UPS_STOPPED);
    } else
        endWithPause(UPS_UPLOADED, 6033);
}

void UploadProgressPopup::press(Point at)
{
    auto hit = [&](Button button) { return m_buttons[size_t(button)].enabled && m_buttons[size_t(button)].rect.contains(at); };
    // Only the window goes away; the run is not stopped.
    if (hit(Background)) {
        hide();
    } else if (hit(Cancel)) {
        if (m_state == UPS_UPLOADING) {
            if (m_runner.isBusy())
                m_runner.stop(); // the stopped file's report leads to state 40
        } else {
            hide();
            if (m_actions.siteList)
                m_actions.siteList();
        }
    } else if (hit(Retry)) {
        if (m_runner.isBusy())
            return;
        setState(UPS_UPLOADING);
        resetProgress(resourceString(6044));
        // Files already sent are skipped: the counter resumes at the first that was not.
        follow(firstJobNotDone());
        // Started last, so that its first reports find the state, the cleared progress and the
        // file index in place.
        m_runner.start();
    } else if (hit(Details)) {
        if (m_actions.showDetails)
            m_actions.showDetails();
        hide();
    } else if (hit(GoToSite)) {
        // The site comes from the first job. Without a job or a handler the popup just closes.
        if (UploadJob* first = m_runner.job(0); first && m_actions.openSite)
            m_actions.openSite(first->record().site);
        hide();
    } else if (hit(SiteList)) {
        if (m_actions.siteList)
            m_actions.siteList();
        // With no button hit, a tap anywhere on the popup still closes it in the stopped state.
        hide();
    } else if (hit(Ok) || m_state == UPS_STOPPED) {
        hide();
    }
}

// One line for the files sent and one for the rest, each left out when its number is zero: 2 of 5
// done gives 2 and 5, then 3 and 5. Both resource texts must take the two integers in that order.
WString UploadProgressPopup::stoppedCounts() const
{
    int done = 0, count = m_runner.count();
    for (int32_t i = 0; i < count; ++i)
        done += m_runner.job(i)->status() == UFS_DONE;
    WString counts;
    if (done > 0)
        counts += WString::format(resourceString(6042).view(), done, count);
    if (count - done > 0)
        counts += WString(u"\r\n") + WString::format(resourceString(131).view(), count - done, count);
    return counts;
}

void UploadProgressPopup::paint()
{
    DC dc = DC::beginPaint(*this);
    Rect client = clientRect();
    dc.fillRect(client, 0xFFFFFF);
    m_background.draw(dc, 0, 0);
    dc.setTextColour(0x000000);
    dc.setFont(m_titleFont);
    Rect titleBox { 0, 7, client.right, 7 + 22 };
    dc.drawText(m_title, titleBox, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);

    // The failed layout in landscape has its Retry button at 111, so the emblem is dropped and the
    // status text moves up from 86 to 48, ending at 106.
    bool withEmblem = m_portrait || m_state != UPS_FAILED;
    if (withEmblem) {
        Bitmap emblem = loadBitmapResource(kEmblem);
        dc.bitBlt(Rect::fromSize((client.width() - emblem.width()) / 2, 48, emblem.width(), emblem.height()), emblem, { 0, 0 });
    }
    dc.setFont(m_statusFont);
    Rect statusBox { 4, withEmblem ? 86 : 48, client.right - 4, withEmblem ? 122 : 106 };
    dc.drawText(m_status, statusBox, DT_CENTER | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);

    if (m_state == UPS_STOPPED) {
        Rect countsBox { 4, 88, client.right - 4, 156 };
        dc.drawText(stoppedCounts(), countsBox, DT_CENTER | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    }
    if (m_state == UPS_UPLOADING || m_state == UPS_FAILED || m_state == UPS_UPDATING) {
        Bitmap track = loadBitmapResource(m_portrait ? 135 : 229);
        int left = (client.width() - track.width()) / 2;
        dc.bitBlt(Rect::fromSize(left, kBarTop, track.width(), track.height()), track, { 0, 0 });
        if (int width = fillWidth(); width > 0) {
            // One stretched copy of the one-pixel column.
            Bitmap fill = loadBitmapResource(kBarFill);
            dc.stretchBlt(Rect::fromSize(left + 1, kBarTop + 1, width, fill.height()), fill, { 0, 0, fill.width(), fill.height() });
        }
    }
    // Drawn after the bar, because in the failed landscape layout Retry covers 111 to 142 and the
    // bar starts at 126.
    for (const auto& button : m_buttons)
        button.draw(dc, 0, 0);
}

LRESULT UploadProgressPopup::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_UPLOAD_NOTIFY:
        onNotify(wParam, lParam);
        return 0;
    // The class has CS_DBLCLKS, so the second press of a double click arrives as another message
    // and does not act twice.
    case WM_LBUTTONDOWN:
        press(pointFromLParam(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == kPauseTimer) {
            // Windows timers repeat, so the pause is ended by hand after its first tick.
            killTimer(handle(), kPauseTimer);
            int32_t state = std::exchange(m_pendingState, UPS_NONE);
            if (state != UPS_NONE) {
                m_status = resourceString(m_pendingText);
                setState(state);
                // setState() does not repaint when the state stays the same, but the text has
                // changed in any case.
                invalidate();
                debugPrint(u"<Pictapost> upload popup : %s\r\n", m_status);
            }
        } else if (wParam == kRunWatchTimer) {
            checkRunEnded();
        }
        return 0;
    case WM_SIZE:
        // layout() stores the new orientation before it resizes the window, so the WM_SIZE caused
        // by its own setRect() does not start it again.
        if (m_state != UPS_NONE && isPortraitScreen() != m_portrait)
            layout();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    default:
        return Window::windowProc(message, wParam, lParam);
    }
}
