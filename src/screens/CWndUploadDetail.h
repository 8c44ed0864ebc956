#pragma once

// The upload detail screen: the last group of upload.xml with a status line, the site's
// wide icon and a file counter, a progress bar for the file being sent and one row per file
// with its state icon (and, for a failed file, why it failed). When other groups wait in the
// outbox, a band above the rows names the shown one ("2 of 3") with arrows to the others;
// "Delete" takes a waiting group out after the user confirms it. What a group's rows say and
// what Retry sends follow KeptGroups, as pictapost-send does.
//
// Opened while the runner is idle it asks the relay for the history and merges it into the
// group. Opened while the runner is busy (or by its own Retry) it follows the run: it becomes
// the listener of every job and applies each WM_UPLOAD_NOTIFY on the UI thread as it comes,
// reading the runner's jobs at that moment and keeping no pointer to one. Byte counts only
// change numbers; the bar is repainted by the follow timer, at most ten times a second,
// while status codes repaint at once, in the order they came. The follow timer also ends
// the follow once the runner is idle and no report for this screen is left in the queue, so
// a lost or never-sent last report cannot leave the screen "Uploading".

#include "data/UploadQueue.h"
#include "engine/KeptGroups.h"
#include "platform/gdi/Font.h"
#include "screens/FrameScreens.h"
#include "toolkit/CWndScroll.h"
#include "toolkit/SkinImage.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

class DeviceIdentity;
class ScreenFrame;
class UploadJob;
class UploadRunner;

class CWndUploadDetail final : public CWndScroll, public UploadDetailScreen {
public:
    static constexpr uint32_t kFollowTimer = 1;
    static constexpr uint32_t kFollowMs = 100;

    struct Files {
        std::filesystem::path queueFile; // upload.xml; the failure reasons lie beside it
        std::filesystem::path iconsFolder;
    };

    CWndUploadDetail(ScreenFrame& frame, UploadRunner& runner, const DeviceIdentity& identity, Files files);
    ~CWndUploadDetail() override;

    // FrameScreen and UploadDetailScreen. refresh() is the screen's open.
    Window& screenWindow() override { return *this; }
    void refresh() override;
    bool onCommand(uint32_t command) override;
    std::optional<bool> isCommandEnabled(uint32_t command) const override;

    DetailState state() const { return m_state; }
    WString statusText() const;
    int32_t uploadCount() const { return m_uploadCount; }
    int32_t groupCount() const { return m_groupCount; }
    int64_t progressTotal() const { return m_total; }
    int64_t progressPosition() const { return m_position; }
    // The bar's fill in pixels.
    int fillWidth() const;
    bool isFollowing() const { return m_following; }
    // The soft-key menu of the state.
    int stateMenu() const;
    const UploadQueue& group() const { return m_group; }
    // Why a file failed, by its number; empty when it did not or nobody knows.
    WString failureReason(int64_t number) const;
    int rowHeight() const;
    // A row's rectangle in content coordinates (the page scrolls by scrollY()).
    Rect rowRect(int64_t number) const;
    // The text of the Stop message box for the job statuses of now.
    WString stopMessage() const;
    // The groups the arrows step through (the last one, then the outbox's others) and the
    // index of the shown one; the band shows when there is more than one.
    const std::vector<WString>& shownKeys() const { return m_keys; }
    size_t shownIndex() const { return m_shownIndex; }
    bool showsGroupBand() const { return m_keys.size() > 1; }
    void showFirstUnsent() override; // the last group when none waits
    // Shows the group `steps` away in shownKeys(), while no run is followed.
    void stepGroup(int steps);
    // The arrows in content coordinates.
    Rect previousArrowRect() const;
    Rect nextArrowRect() const;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void openIdle();
    void openBusy();
    // False when there is no readable group file (no rows then).
    bool loadGroup();
    void beginFollow();
    // With the rows already taken from the jobs.
    void endFollow(DetailState state);
    void checkFollowEnded();
    void onNotify(WPARAM code, LPARAM value);
    // The row of the job's number takes its status; as the current file it also sets the
    // counter and the bar's scale.
    void updateFileStatus(const UploadJob& job, bool current);
    void updateFromJobs();
    DetailState aggregate() const { return KeptGroups::stateOf(m_group); }
    int32_t doneCount() const;
    void showStateMenu();
    void retry();
    void stopRun();
    void deleteGroup();
    // Opens on the group of `key`; empty: the last group. By value: callers pass a key of
    // m_keys, which this rebuilds.
    void show(WString key);
    int rowsTop() const;
    void tap(Point at);
    void layout();
    void paint();
    void drawRow(DC& dc, int64_t number, const UploadFileEntry& entry, int dy) const;

    ScreenFrame& m_frame;
    UploadRunner& m_runner;
    const DeviceIdentity& m_identity;
    Files m_files;

    KeptGroups m_kept;
    std::vector<WString> m_keys; // see shownKeys()
    size_t m_shownIndex = 0;
    WString m_shownKey; // empty: the last group
    WString m_nextKey; // the group the next refresh opens on; empty: the last group
    bool m_shownWaits = false; // the shown group is in the outbox
    bool m_pressed = false; // a press that may end in a tap on an arrow
    Point m_pressAt;

    UploadQueue m_group;
    std::map<int64_t, WString> m_reasons; // why files failed, by number
    DetailState m_state = UDS_NONE;
    int32_t m_groupCount = 0;
    int32_t m_uploadCount = 0;
    std::set<int32_t> m_countLineFiles; // the files of this run with their count line written
    int64_t m_total = 0;
    int64_t m_position = 0;
    bool m_following = false;
    bool m_barChanged = false; // a byte count came since the last repaint
    bool m_portrait = true;

    SkinImage m_siteIcon;
    std::array<SkinImage, 4> m_stateIcons; // by FileStatus, UFS_BEFORE to UFS_FAILED
    Font m_screenFont;
    Font m_counterFont;
    Font m_reasonFont;
    CCtrlScrollbar m_scrollbar;
};
