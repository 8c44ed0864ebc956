/*
 * Shows one upload group with a row for each file, follows a run while it sends, and offers retry,
 * stop or delete as the state allows. show() picks the group and opens it through openIdle(),
 * which looks the result up over the relay, or through openBusy(), which takes it from the
 * runner's jobs. During a follow, posted reports reach onNotify(), while a timer calls
 * checkFollowEnded() to repaint the bar and to catch a run that went idle without a last report.
 * m_group holds the rows, m_state decides the status line and the soft keys, and m_following
 * blocks stepping, retry and delete until the follow has ended.
 */
#include "screens/CWndUploadDetail.h"

#include "data/SettingsStore.h"
#include "data/UploadFailures.h"
#include "data/UploadNotify.h"
#include "engine/UploadRunner.h"
#include "engine/WaitCursor.h"
#include "platform/base/Debug.h"
#include "platform/base/Files.h"
#include "platform/controls/MessageBoxWindow.h"
#include "platform/gdi/DC.h"
#include "platform/win/WindowSystem.h"
#include "protocol/HistoryReader.h"
#include "protocol/ServiceClient.h"
#include "protocol/SiteLogin.h"
#include "resources/Resources.h"
#include "screens/CDlgMsgbox.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kBandHeight = 51;
// The status line takes the first band, the target site with the counter and the bar the next two,
// so this one starts at 153.
constexpr int kGroupBandTop = 3 * kBandHeight;
constexpr int kArrowWidth = 40;
constexpr int kArrowRightMargin = 10;
constexpr int kPortraitRowHeight = 51;
constexpr int kLandscapeRowHeight = 47;
constexpr int kScrollStep = 51;
constexpr int kTextLeft = 10;
constexpr int kIconLeft = 109;
constexpr int kIconTop = 63;
constexpr int kCounterRightMargin = 17;
constexpr int kCounterHeight = 17;
constexpr int kBarLeft = 21;
constexpr int kBarTop = 122;
constexpr int kFillPortrait = 196;
constexpr int kFillLandscape = 358;
constexpr int kStateIconSize = 28;
constexpr int kRowIconLeft = 6;
constexpr int kRowTextLeft = 39;
constexpr Colour kLineColour = 0xCCCCCC;
constexpr Colour kReasonColour = 0x9A2A2A;

// Pictures.
constexpr int kStateIcon[] = { 187, 188, 190, 189 }; // by FileStatus UFS_BEFORE..UFS_FAILED
constexpr int kBarPortrait = 191;
constexpr int kBarLandscape = 249;
constexpr int kBarFill = 192;

// Strings.
constexpr int kAppTitle = 6000;
constexpr int kUploadTo = 6002;
constexpr int kStatusLine = 6032;
constexpr int kUploadStopped = 130;
constexpr int kCanceledLine = 131;
constexpr int kSiteNotPreferred = 132;
constexpr int kSucceededLine = 6042;
constexpr int kDeleteQuestion = 6168;
constexpr int kGroupOfGroups = 6169;
constexpr int kNotChanged = 6170;

// 0 stands for "no text"; statusText() tests for it before it loads a string.
int stateTextId(DetailState state)
{
    switch (state) {
    case UDS_FAILED:
        return 6034;
    case UDS_PARTIALLY_FAILED:
        return 6035;
    case UDS_UPLOADING:
        return 6036;
    case UDS_UPLOADED:
        return 6033;
    case UDS_STOPPED:
        return 6037;
    case UDS_NONE:
        break;
    }
    return 0;
}

// What a row shows for a job's status: a stopped file waits again.
FileStatus shownStatus(FileStatus status)
{
    switch (status) {
    case UFS_NOW:
    case UFS_DONE:
    case UFS_FAILED:
        return status;
    default:
        return UFS_BEFORE;
    }
}

// For the debug lines only. It is given results of shownStatus(), so the default case can only be
// UFS_BEFORE.
const char16_t* statusName(FileStatus status)
{
    switch (status) {
    case UFS_NOW:
        return u"UFS_NOW";
    case UFS_DONE:
        return u"UFS_DONE";
    case UFS_FAILED:
        return u"UFS_FAILED";
    default:
        return u"UFS_BEFORE";
    }
}

} // namespace

// m_kept takes the folder from m_files because the parameter has been moved from by then. This
// needs m_files to be declared before m_kept in the class.
CWndUploadDetail::CWndUploadDetail(ScreenFrame& frame, UploadRunner& runner, const DeviceIdentity& identity, Files files)
    : m_frame(frame)
    , m_runner(runner)
    , m_identity(identity)
    , m_files(std::move(files))
    , m_kept(m_files.queueFile.parent_path())
    , m_screenFont(Font::create({ u"Tahoma", -17 }))
    , m_counterFont(Font::create({ u"Tahoma", -15 }))
    , m_reasonFont(Font::create({ u"Tahoma", -12 }))
{
    // m_stateIcons must not have more entries than kStateIcon, which holds four.
    for (size_t i = 0; i < m_stateIcons.size(); ++i)
        m_stateIcons[i].load(kStateIcon[i]);
    setLineStep(kScrollStep);
    setElastic(false);
}

CWndUploadDetail::~CWndUploadDetail()
{
    // Destroyed here, while the members still exist: the WM_DESTROY handler uses them, and from
    // the base destructor this class's windowProc() would no longer be reached.
    if (isCreated())
        destroy();
}

// Opening.

void CWndUploadDetail::refresh()
{
    // The key left by showFirstUnsent() is good for one refresh; the exchange empties it, so the
    // next one does not jump back to that group.
    show(std::exchange(m_nextKey, WString()));
}

void CWndUploadDetail::show(WString key)
{
    // Read afresh each time, so that m_shownIndex and the arrows fit the groups that exist now. A
    // busy runner then overrides whichever key was asked for.
    m_keys = m_kept.shownKeys();
    m_shownKey = std::move(key);
    if (m_runner.isBusy() && m_runner.job(0))
        m_shownKey = m_runner.job(0)->record().groupKey; // the group being sent
    // A shown group that went (sent or deleted elsewhere) gives way to the first of the list:
    // the last group, or without one the oldest that waits.
    auto shown = std::find(m_keys.begin(), m_keys.end(), m_shownKey);
    if (shown == m_keys.end())
        m_shownKey = m_keys.empty() ? WString() : m_keys.front();
    // The search result still refers to the key asked for, even where m_shownKey has just been
    // replaced. The fallback is the front of the list, hence index 0.
    m_shownIndex = shown == m_keys.end() ? 0 : size_t(shown - m_keys.begin());
    if (m_runner.isBusy())
        openBusy();
    else
        openIdle();
    // Has to wait until the group is open, since its key comes from m_group, and has to precede
    // showStateMenu(), which chooses between Delete and Retry by it.
    m_shownWaits = m_kept.waits(m_group.texts.groupKey);
    // Emptied first, so that a site without an icon does not keep the one of the group shown
    // before.
    m_siteIcon = SkinImage();
    WString icon = m_frame.settings().readText(m_group.texts.site, kLongIcon, u"");
    if (!icon.empty())
        (void)m_siteIcon.loadFile(m_files.iconsFolder / toPath(icon)); // a missing icon leaves the place empty
    showStateMenu();
    layout();
    invalidate(Erase::No);
}

bool CWndUploadDetail::loadGroup()
{
    // Cleared before the read, so a group that cannot be read does not inherit the reasons of the
    // previous one.
    m_reasons.clear();
    if (!m_kept.readGroup(m_shownKey, m_group))
        return false; // no group yet: no rows
    m_reasons = UploadFailures::load(m_kept.failureFile(), m_group.texts.groupKey);
    return true;
}

void CWndUploadDetail::openIdle()
{
    ServiceClient client(m_identity);
    client.connect(m_frame.window(), kNoWindow, m_frame.settings().relayHost(), UploadRunner::kServerPort);
    m_frame.waitCursor().show();
    GroupLook look = m_kept.look(m_shownKey, m_group, client);
    m_frame.waitCursor().hide();
    // If the relay could not be reached, the reasons, the counts and the bar keep their former
    // values; only the state is worked out again.
    const bool answered = look.outcome != GroupLook::Outcome::Unreachable;
    if (answered) {
        m_reasons = std::move(look.reasons);
        if (look.historyFailed) {
            messageBox(m_frame.window(), WString::format(u"Failed to get history\n%s\n[errcode : %s", m_group.message, m_group.code),
                resourceString(kAppTitle), MB_OK);
        }
        // The counter now comes from the rows instead of from a run, and a total of 0 makes
        // fillWidth() draw no bar.
        m_groupCount = int32_t(m_group.files.size());
        m_uploadCount = doneCount();
        m_total = 0;
        m_position = 0;
    }
    // Also after a failed request: a follow whose end was not seen yet takes the rows from
    // the run's jobs, and a screen left "Uploading" must not offer Stop.
    if (m_following && !answered)
        updateFromJobs();
    // Dropped only now, because the test above still needs to know whether a follow was open.
    m_following = false;
    killTimer(handle(), kFollowTimer);
    m_state = aggregate();
}

void CWndUploadDetail::openBusy()
{
    (void)loadGroup(); // no group file: no rows to follow
    // Taken from the runner because the group may have no readable file. A current job replaces it
    // with the count in its own record.
    m_groupCount = m_runner.count();
    m_total = 0;
    m_position = 0;
    // Registered before beginFollow() reads the jobs: a change after that reading then arrives as
    // a report. The other way round, one in between could be missed.
    m_runner.setListener(handle());
    beginFollow();
    // The report with the total may have gone out before this screen listened. The bar stays empty
    // until the next byte count supplies a position.
    if (UploadJob* current = m_runner.currentJob())
        m_total = current->totalSize();
    // The run may have ended before this screen was its listener: then no report comes.
    checkFollowEnded();
}

// Following a run.

void CWndUploadDetail::beginFollow()
{
    m_following = true;
    // Set before showStateMenu(), which puts up Stop because of it.
    m_state = UDS_UPLOADING;
    // Each follow logs its files anew; without this a file sent again would count as already
    // logged.
    m_countLineFiles.clear();
    setTimer(handle(), kFollowTimer, kFollowMs);
    updateFromJobs();
    showStateMenu();
    invalidate(Erase::No);
}

// Callers bring the rows up to date first, since doneCount() reads them. The state is passed in
// because a stop cannot be read off the rows.
void CWndUploadDetail::endFollow(DetailState state)
{
    killTimer(handle(), kFollowTimer);
    m_following = false;
    // Read again before the menu is chosen, as the run may have changed whether the group still
    // waits.
    m_shownWaits = m_kept.waits(m_group.texts.groupKey);
    m_state = state;
    // The counter changes its meaning here. During a run it shows the number of the current file,
    // afterwards how many are done: with file 3 of 5 failing after two successes it goes from
    // (3/5) to (2/5).
    m_uploadCount = doneCount();
    m_groupCount = int32_t(m_group.files.size());
    showStateMenu();
    invalidate(Erase::No);
}

void CWndUploadDetail::checkFollowEnded()
{
    // Byte counts only set this flag, so however many arrive between two ticks, they cost one
    // repaint.
    if (m_barChanged) {
        m_barChanged = false;
        invalidate(Erase::No);
    }
    if (!m_following || m_runner.isBusy())
        return;
    // The reports the run posted before it went idle come first.
    MSG pending;
    // The message is only looked at and stays in the queue. onNotify() will get it, and a later
    // tick tries again if the follow is still open then.
    if (peekMessage(pending, handle(), WM_UPLOAD_NOTIFY, WM_UPLOAD_NOTIFY, PeekRemove::No))
        return;
    // No report is left that could bring the final states, so they are read from the jobs
    // directly.
    updateFromJobs();
    endFollow(aggregate());
}

void CWndUploadDetail::onNotify(WPARAM code, LPARAM value)
{
    // Relies on the order of the codes: those from UN_UPDATE_TOTAL upwards are not for this
    // screen.
    if (code >= UN_UPDATE_TOTAL)
        return; // the site-list update is the popup's
    if (!m_following) {
        if (!m_runner.isBusy())
            return; // a late report of a run this screen has already ended
        beginFollow(); // a run of jobs that still name this screen (the popup's Retry)
    }
    // Two passes over the code: this one moves the bar, the one below reacts to the file's end,
    // and the current row is updated in between.
    switch (code) {
    case UN_REQUEST_OPENED:
        m_total = 0;
        m_position = 0;
        break;
    case UN_TOTAL_SIZE:
        m_position = 0;
        m_total = value;
        break;
    case UN_BYTES_SENT:
        m_position = value;
        break;
    case UN_ANSWER_RECEIVED:
        // Fills the bar even if the last byte count fell short of the total.
        m_position = m_total;
        break;
    default:
        break;
    }
    // There may be no current job any more, which is why the cases for a file's end below go
    // through updateFromJobs() as well.
    if (UploadJob* current = m_runner.currentJob())
        updateFileStatus(*current, true);
    switch (code) {
    // Returns ahead of the invalidate at the end, which would otherwise repaint for each byte
    // count.
    case UN_BYTES_SENT:
        m_barChanged = true; // painted by the follow timer
        return;
    case UN_FILE_DONE:
        updateFromJobs();
        // The follow goes on only if the value is not 1 and the runner is still busy with further
        // files.
        if (value == 1 || !m_runner.isBusy())
            endFollow(aggregate());
        break;
    case UN_FILE_FAILED:
        updateFromJobs();
        // Ends the follow without asking whether the runner is busy. If it is, its next report
        // opens a new follow through the test at the top.
        endFollow(aggregate());
        break;
    case UN_FILE_STOPPED:
        updateFromJobs();
        // Passed explicitly, because shownStatus() turns a stopped file into UFS_BEFORE and its
        // row then looks like one that was never tried.
        endFollow(UDS_STOPPED);
        break;
    default:
        break;
    }
    invalidate(Erase::No);
}

// With `current` set the job also moves the counter; otherwise only its row and its reason change.
void CWndUploadDetail::updateFileStatus(const UploadJob& job, bool current)
{
    const UploadRecord& record = job.record();
    const int32_t uploadCount = int32_t(record.groupItemNum.toInt());
    const int32_t groupCount = int32_t(record.groupCnt.toInt());
    auto countLine = [&] {
        debugPrint(u"<Pictapost> CWndUploadDetail::UpdateFileStatus(%d), upload_cnt(%d), grp_cnt(%d)\r\n", -1, uploadCount, groupCount);
        // Remembers which files have had their line, so that a report read late does not log the
        // same file again.
        m_countLineFiles.insert(uploadCount);
    };
    // The debug lines only for a change: a clip gives thousands of byte counts.
    if (current) {
        if (uploadCount != m_uploadCount || groupCount != m_groupCount)
            countLine();
        m_uploadCount = uploadCount;
        m_groupCount = groupCount;
    }
    // Rows are found by the file's number within the group. A job without a row is left out here,
    // but as the current one it has already moved the counter.
    auto row = m_group.files.find(record.groupItemNum.toInt());
    if (row == m_group.files.end())
        return;
    FileStatus status = job.status();
    FileStatus shown = shownStatus(status);
    // A file whose reports were read only after it ended was the current one all the same.
    if (!current && shown != row->second.status && (shown == UFS_DONE || shown == UFS_FAILED) && !m_countLineFiles.contains(uploadCount))
        countLine();
    if (shown != row->second.status)
        debugPrint(u"<Pictapost> file_status : %s\r\n", statusName(shown));
    row->second.status = shown;
    // A failed job has finished writing its reason; a rerun clears it before it sends.
    if (status == UFS_FAILED)
        m_reasons[row->first] = job.failureReason();
    else
        m_reasons.erase(row->first);
}

// The current job is visited twice: the loop refreshes its row like the others, the last call also
// sets the counter from it.
void CWndUploadDetail::updateFromJobs()
{
    for (int32_t i = 0; i < m_runner.count(); ++i) {
        if (UploadJob* job = m_runner.job(i))
            updateFileStatus(*job, false);
    }
    if (UploadJob* current = m_runner.currentJob())
        updateFileStatus(*current, true);
}

// Counts rows rather than jobs, so files already done before a retry are included.
int32_t CWndUploadDetail::doneCount() const
{
    return int32_t(std::count_if(m_group.files.begin(), m_group.files.end(), [](const auto& row) { return row.second.status == UFS_DONE; }));
}

// A group that still waits gets the Delete menu, under which isCommandEnabled() allows Retry too.
// An uploaded group and one without a state offer no command.
int CWndUploadDetail::stateMenu() const
{
    switch (m_state) {
    case UDS_FAILED:
    case UDS_PARTIALLY_FAILED:
    case UDS_STOPPED:
        return m_shownWaits ? kMenuDetailDelete : kMenuDetailRetry;
    case UDS_UPLOADING:
        return kMenuDetailStop;
    default:
        return kMenuNoCommand;
    }
}

void CWndUploadDetail::showStateMenu()
{
    // Only the shown screen owns the soft keys, and a Stop box holds them until it closes.
    if (isCreated() && isVisible() && !m_frame.isBusy())
        m_frame.setMenuBar(stateMenu());
}

// Commands.

std::optional<bool> CWndUploadDetail::isCommandEnabled(uint32_t command) const
{
    // The runner may be busy although this screen follows nothing, so both are asked before
    // another run may start.
    if (command == ID_DETAIL_RETRY)
        return !m_following && !m_runner.isBusy() && (stateMenu() == kMenuDetailRetry || stateMenu() == kMenuDetailDelete);
    // A busy runner is no obstacle here; discard() is handed the runner, and deleteGroup() checks
    // its result.
    if (command == ID_DETAIL_DELETE)
        return !m_following && stateMenu() == kMenuDetailDelete;
    // Between the end of a run and its last report the follow is still open, but there is nothing
    // left to stop.
    if (command == ID_DETAIL_STOP)
        return m_following && m_runner.isBusy();
    // Neither yes nor no: the command is none of the three handled here.
    return std::nullopt;
}

bool CWndUploadDetail::onCommand(uint32_t command)
{
    // The state is tested again because it may have changed since the menu was put up. A refused
    // command still returns true, as it belongs to this screen.
    if (command == ID_DETAIL_RETRY) {
        if (isCommandEnabled(command).value_or(false))
            retry();
        return true;
    }
    if (command == ID_DETAIL_STOP) {
        if (isCommandEnabled(command).value_or(false))
            stopRun();
        return true;
    }
    if (command == ID_DETAIL_DELETE) {
        if (isCommandEnabled(command).value_or(false))
            deleteGroup();
        return true;
    }
    return false;
}

void CWndUploadDetail::retry()
{
    const WString site = m_group.texts.site;
    SettingsStore& settings = m_frame.settings();
    // Without a stored login id no login is tried.
    if (settings.readText(site, kLoginId, u"").empty()) {
        messageBox(m_frame.window(), resourceString(kSiteNotPreferred), resourceString(kAppTitle), MB_OK);
        return;
    }
    // Kept in a local so that isWindow() can tell after the login whether the screen still exists.
    HWND self = handle();
    m_frame.waitCursor().show();
    bool loggedIn = siteLogin(m_frame.window(), site, std::nullopt, std::nullopt, settings, m_identity);
    m_frame.waitCursor().hide();
    if (!loggedIn || !isWindow(self))
        return;
    // A browser login runs the loop: a reservation may have started meanwhile.
    if (m_runner.isBusy()) {
        // The runner is taken, so instead of retrying the screen turns to the group now being
        // sent.
        refresh();
        return;
    }
    JobWindows windows { self, self, m_frame.progressPopupWindow() };
    RetryStart started = m_kept.startRetry(m_group, m_runner, windows, settings.relayHost());
    // A file whose kept copy went is failed now, and its row says why.
    for (int64_t number : started.gone) {
        // at() throws for a number without a row, so startRetry() may report only numbers that
        // m_group holds.
        m_group.files.at(number).status = UFS_FAILED;
        m_reasons[number] = KeptGroups::kCopyGone;
    }
    if (started.outcome == RetryStart::Outcome::FolderBusy || started.outcome == RetryStart::Outcome::SaveFailed)
        messageBox(m_frame.window(), resourceString(kNotChanged), resourceString(kAppTitle), MB_OK);
    // Files found gone may have changed rows even though no run started, hence the new state and
    // menu.
    if (started.outcome != RetryStart::Outcome::Started) {
        m_state = aggregate();
        showStateMenu();
        invalidate(Erase::No);
        return;
    }
    // stopRun() may choose a menu before endFollow() reads this flag again, so it has to be right
    // from the start.
    m_shownWaits = true;
    m_total = 0;
    m_position = 0;
    beginFollow();
}

// Works from the rows, so they must be current. With 2 of 5 done the first line gets 2 and 5, the
// second 3 and 5; a line whose number would be 0 is left out.
WString CWndUploadDetail::stopMessage() const
{
    int32_t done = doneCount();
    WString message = resourceString(kUploadStopped);
    if (done > 0)
        message += WString::format(resourceString(kSucceededLine).view(), done, m_groupCount);
    if (m_groupCount - done > 0)
        message += WString(u"\r\n") + WString::format(resourceString(kCanceledLine).view(), m_groupCount - done, m_groupCount);
    return message;
}

void CWndUploadDetail::stopRun()
{
    m_runner.stop();
    // The rows as the jobs are now, not as the reports so far have them.
    updateFromJobs();
    // Set at once, without waiting for the report. m_following stays on, so the report or the
    // timer still closes the follow through endFollow().
    m_state = UDS_STOPPED;
    HWND self = handle();
    // Put up directly and before the busy flag is set, because showStateMenu() does nothing while
    // the box is open. Once it closes, the proper menu is chosen.
    if (isVisible())
        m_frame.setMenuBar(kMenuDetailRetry);
    invalidate(Erase::No);
    // Built before the box opens, so the numbers are those at the moment of the stop.
    WString message = stopMessage();
    m_frame.setBusy(true);
    CDlgMsgbox::Show(m_frame.window(), message, resourceString(kAppTitle), kMsgboxNotice);
    m_frame.setBusy(false);
    if (isWindow(self))
        showStateMenu();
}

void CWndUploadDetail::deleteGroup()
{
    // Failed files count as not sent, like waiting ones: with 2 of 5 done the question gets 3 and
    // 5.
    const int32_t count = int32_t(m_group.files.size()), notSent = count - doneCount();
    HWND self = handle();
    m_frame.setBusy(true);
    int answer = CDlgMsgbox::Show(m_frame.window(), WString::format(resourceString(kDeleteQuestion).view(), notSent, count),
        resourceString(kAppTitle), kMsgboxQuestion);
    m_frame.setBusy(false);
    if (answer != IDYES || !isWindow(self))
        return showStateMenu();
    // With any other result than Deleted the group stays on screen and the soft keys are restored.
    if (m_kept.discard(m_group.texts.groupKey, &m_runner) != KeptGroups::Discarded::Deleted) {
        messageBox(m_frame.window(), resourceString(kNotChanged), resourceString(kAppTitle), MB_OK);
        return showStateMenu();
    }
    // The last group stays shown as the record of what was sent last; another one goes.
    show(m_group.texts.groupKey == m_kept.lastKey() ? m_shownKey : WString());
}

// Only notes the key; the group appears with the next refresh(). With nothing unsent, show() falls
// back to the front of the list.
void CWndUploadDetail::showFirstUnsent()
{
    std::vector<WString> unsent = m_kept.unsentKeys();
    m_nextKey = unsent.empty() ? WString() : unsent.front();
}

void CWndUploadDetail::stepGroup(int steps)
{
    if (m_following || m_keys.size() < 2)
        return;
    // Signed, so that a step back from index 0 gives -1 and is refused instead of wrapping round
    // to a huge index.
    const int64_t index = int64_t(m_shownIndex) + steps;
    if (index < 0 || index >= int64_t(m_keys.size()))
        return;
    // The next group may have fewer rows, so it starts from the top.
    resetScroll();
    // show() must go on taking its key by value: it refills m_keys before it uses the key, and a
    // reference to this element would dangle.
    show(m_keys[size_t(index)]);
}

Rect CWndUploadDetail::nextArrowRect() const
{
    const int width = m_portrait ? 240 : 400;
    // In content coordinates. In portrait it runs from 240 - 10 - 40 = 190 to 230, and the
    // previous arrow adjoins it from 150 to 190.
    return Rect::fromSize(width - kArrowRightMargin - kArrowWidth, kGroupBandTop, kArrowWidth, kBandHeight);
}

Rect CWndUploadDetail::previousArrowRect() const
{
    return nextArrowRect().translated(-kArrowWidth, 0);
}

void CWndUploadDetail::tap(Point at)
{
    // The arrows scroll with the content, so the touch point is moved into the same coordinates
    // before the comparison.
    Point content { at.x, at.y + scrollY() };
    if (!showsGroupBand())
        return;
    if (previousArrowRect().contains(content))
        stepGroup(-1);
    else if (nextArrowRect().contains(content))
        stepGroup(1);
}

// Layout and painting.

int CWndUploadDetail::rowsTop() const
{
    // 153 without the group band, 204 with it.
    return kGroupBandTop + (showsGroupBand() ? kBandHeight : 0);
}

int CWndUploadDetail::rowHeight() const
{
    return m_portrait ? kPortraitRowHeight : kLandscapeRowHeight;
}

// The number is the key of a file, not its position, so the rows are counted up to it and gaps
// take no space: with files 2 and 5 alone, 5 is the second row. An unknown number gives an empty
// rectangle.
Rect CWndUploadDetail::rowRect(int64_t number) const
{
    int index = 0;
    for (const auto& [rowNumber, entry] : m_group.files) {
        if (rowNumber == number)
            return Rect::fromSize(0, rowsTop() + index * rowHeight(), m_portrait ? 240 : 400, rowHeight());
        ++index;
    }
    return {};
}

void CWndUploadDetail::layout()
{
    if (!isCreated())
        return;
    // Refreshed first, since rowHeight() and with it the content height depend on it.
    m_portrait = isPortraitScreen();
    Rect client = clientRect();
    int contentHeight = rowsTop() + rowHeight() * int(m_group.files.size());
    setContentSize(client.width(), contentHeight);
    m_scrollbar.setRect(Rect::fromSize(client.width() - kScrollbarWidth, 0, kScrollbarWidth, client.height()));
    m_scrollbar.setLineSize(1);
    m_scrollbar.setRange(contentHeight);
    m_scrollbar.setPosition(scrollY());
    invalidate(Erase::No);
}

WString CWndUploadDetail::statusText() const
{
    int id = stateTextId(m_state);
    return WString::format(resourceString(kStatusLine).view(), id ? resourceString(id) : WString());
}

// Only a failed row has a reason. The one from the job or the failure file goes before the text of
// the entry, and an empty result makes drawRow() use a single line.
WString CWndUploadDetail::failureReason(int64_t number) const
{
    auto row = m_group.files.find(number);
    if (row == m_group.files.end() || row->second.status != UFS_FAILED)
        return {};
    if (auto reason = m_reasons.find(number); reason != m_reasons.end() && !reason->second.empty())
        return reason->second;
    return row->second.errorText; // what the relay said, from the history
}

int CWndUploadDetail::fillWidth() const
{
    if (m_total <= 0 || m_position <= 0)
        return 0;
    const int64_t barWidth = m_portrait ? kFillPortrait : kFillLandscape;
    // Whole percents first, then pixels: 500 of 1500 is 33 percent, and 33 * 196 / 100 gives 64 in
    // portrait.
    int64_t width = std::min(barWidth, (m_position * 100 / m_total) * barWidth / 100);
    // The smallest progress still shows one pixel: 5 of 1000 comes to 0 percent and is raised to
    // 1. A position beyond the total stops at the full width.
    return int(std::clamp<int64_t>(width, 1, barWidth));
}

void CWndUploadDetail::drawRow(DC& dc, int64_t number, const UploadFileEntry& entry, int dy) const
{
    Rect row = rowRect(number).translated(0, dy);
    // Clamped so that an unexpected status cannot index past the icons.
    const SkinImage& icon = m_stateIcons[size_t(std::clamp<int>(entry.status, UFS_BEFORE, UFS_FAILED))];
    icon.draw(dc, row.left + kRowIconLeft, row.top + (row.height() - kStateIconSize) / 2);
    WString reason = failureReason(number);
    Rect name { row.left + kRowTextLeft, row.top, row.right, row.bottom };
    // Set again for each row, because a failed row drawn before leaves the reason's font and
    // colour in the DC.
    dc.setFont(m_screenFont);
    dc.setTextColour(0x000000);
    uint32_t line = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (reason.empty()) {
        dc.drawText(entry.fileName, name, line | DT_VCENTER);
    } else {
        // The name above, why it failed on a short second line.
        int middle = row.top + row.height() / 2 + 2;
        // Name and reason meet at the middle: in a portrait row of 51 the name sits at the bottom
        // of 0 to 27 and the reason at the top of 27 to 49.
        Rect upper { name.left, row.top, name.right, middle };
        dc.drawText(entry.fileName, upper, line | DT_BOTTOM);
        Rect lower { name.left, middle, name.right - 8, row.bottom - 2 };
        dc.setFont(m_reasonFont);
        dc.setTextColour(kReasonColour);
        dc.drawText(reason, lower, line | DT_TOP);
    }
    dc.fillRect({ row.left, row.bottom - 1, row.right, row.bottom }, kLineColour);
}

void CWndUploadDetail::paint()
{
    DC target = DC::beginPaint(*this);
    Rect client = clientRect();
    BufferedPaint buffer(target, client);
    DC& dc = buffer.dc();
    // Added to everything drawn, the upper bands included, so they scroll away together with the
    // rows.
    const int dy = -scrollY();
    const int width = client.width();
    dc.fillRect(client, 0xFFFFFF);
    dc.setFont(m_screenFont);
    dc.setTextColour(0x000000);
    const uint32_t line = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

    Rect status { kTextLeft, dy, width, kBandHeight + dy };
    dc.drawText(statusText(), status, line);
    dc.fillRect(Rect::fromSize(0, kBandHeight - 1 + dy, width, 1), kLineColour);

    WString uploadTo = resourceString(kUploadTo);
    Rect uploadToRect { kTextLeft, kBandHeight + dy, width, 2 * kBandHeight + dy };
    dc.drawText(uploadTo, uploadToRect, line);
    m_siteIcon.draw(dc, kIconLeft, kIconTop + dy);
    // The caption has to be measured while m_screenFont is still selected; the counter's font is
    // set afterwards.
    int counterTop = kBandHeight + dc.measureText(uploadTo).height + 20 + dy;
    Rect counter { kIconLeft, counterTop, width - kCounterRightMargin, counterTop + kCounterHeight };
    dc.setFont(m_counterFont);
    dc.drawText(WString::format(u"(%d/%d)", m_uploadCount, m_groupCount), counter, DT_RIGHT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);

    dc.fillRect(Rect::fromSize(0, kGroupBandTop - 1 + dy, width, 1), kLineColour);
    drawBitmapResource(dc, m_portrait ? kBarPortrait : kBarLandscape, kBarLeft, kBarTop + dy);
    if (int fill = fillWidth(); fill > 0)
        drawBitmapStretched(loadBitmapResource(kBarFill), dc, kBarLeft + 1, kBarTop + 1 + dy, fill, 0);

    if (showsGroupBand()) {
        // The counter's smaller font is still selected at this point.
        dc.setFont(m_screenFont);
        dc.setTextColour(0x000000);
        Rect band { kTextLeft, kGroupBandTop + dy, previousArrowRect().left, kGroupBandTop + kBandHeight + dy };
        dc.drawText(WString::format(resourceString(kGroupOfGroups).view(), int(m_shownIndex + 1), int(m_keys.size())), band,
            line | DT_END_ELLIPSIS);
        // An arrow is black only where stepGroup() would accept the step, and grey at the ends of
        // the list or during a follow.
        const bool canStep = !m_following;
        const std::pair<Rect, bool> arrows[] = { { previousArrowRect(), canStep && m_shownIndex > 0 },
            { nextArrowRect(), canStep && m_shownIndex + 1 < m_keys.size() } };
        const char16_t* glyphs[] = { u"<", u">" };
        for (size_t i = 0; i < 2; ++i) {
            dc.setTextColour(arrows[i].second ? 0x000000 : kLineColour);
            Rect arrow = arrows[i].first.translated(0, dy);
            dc.drawText(glyphs[i], arrow, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        dc.fillRect(Rect::fromSize(0, kGroupBandTop + kBandHeight - 1 + dy, width, 1), kLineColour);
    }

    for (const auto& [number, entry] : m_group.files) {
        // Rows outside the window are skipped.
        if (rowRect(number).translated(0, dy).intersects(client))
            drawRow(dc, number, entry, dy);
    }
}

LRESULT CWndUploadDetail::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (!m_scrollbar.create(handle(), {}))
            return -1;
        m_scrollbar.setColours(kScrollbarThumb, kScrollbarTrack);
        // Attached only once it exists; WM_DESTROY detaches it again.
        setScrollbar(&m_scrollbar);
        return 0;
    case WM_DESTROY:
        // Reports still posted to this screen are dropped with it.
        killTimer(handle(), kFollowTimer);
        m_following = false;
        setScrollbar(nullptr);
        return 0;
    case WM_UPLOAD_NOTIFY:
        onNotify(wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        m_pressed = true;
        m_pressAt = pointFromLParam(lParam);
        // The press is only noted; the base class still gets it, because a drag may begin
        // anywhere.
        return CWndScroll::windowProc(message, wParam, lParam);
    case WM_LBUTTONUP: {
        // A tap is a press and a release on one arrow; a drag that scrolled is none.
        Point at = pointFromLParam(lParam);
        const bool wasPress = m_pressed;
        // Read before the base class handles the release, so that a scroll caused by the release
        // also rules out a tap.
        const int scrolledFrom = scrollY();
        m_pressed = false;
        HWND self = handle();
        LRESULT result = CWndScroll::windowProc(message, wParam, lParam);
        // Up to 5 pixels in each direction still make a tap: pressed at (200, 160), a release at
        // (204, 163) counts and one at (206, 160) does not. The window is tested first because the
        // base class has run in between.
        if (wasPress && isWindow(self) && scrollY() == scrolledFrom && std::abs(at.y - m_pressAt.y) <= 5
            && std::abs(at.x - m_pressAt.x) <= 5)
            tap(at);
        return result;
    }
    case WM_CAPTURECHANGED:
        m_pressed = false;
        return CWndScroll::windowProc(message, wParam, lParam);
    case WM_TIMER:
        if (wParam == kFollowTimer)
            checkFollowEnded();
        return 0;
    case WM_SIZE:
        layout();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // paint() fills the whole client area itself, so erasing first would only flicker.
        return 1;
    default:
        return CWndScroll::windowProc(message, wParam, lParam);
    }
}
