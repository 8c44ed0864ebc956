/*
 * Turns a reservation that has fallen due into a running upload. Once a tick finds one and the
 * runner is idle, dueCheck stops the timer, marks the reservation taken, sees to the site login
 * and passes it to handOver, which does the claim, start and removal under one lock. From there
 * the paths out run through armWhilePending, which restarts the timer only if the store still
 * holds a reservation not taken. The taken flag thus decides whether a failed one keeps the timer
 * going.
 */
#include "engine/ReservationScheduler.h"

#include "data/DataFolderLock.h"
#include "data/ProgressPopup.h"
#include "data/ReservationStore.h"
#include "data/SettingsStore.h"
#include "engine/FrameHost.h"
#include "engine/PreparedCopies.h"
#include "engine/UploadRunner.h"
#include "engine/WaitCursor.h"
#include "platform/locale/WallClock.h"
#include "protocol/SiteLogin.h"

#include <vector>

namespace fs = std::filesystem;

ReservationScheduler::ReservationScheduler(const SchedulerParts& parts, fs::path dataFolder, std::function<int64_t()> now)
    : m_parts(parts)
    , m_dataFolder(std::move(dataFolder))
    , m_now(now ? std::move(now) : [] { return wallclock::now(); })
{
}

void ReservationScheduler::arm()
{
    setTimer(m_parts.frame.window(), kDueCheckTimer, kDueCheckPeriodMs);
}

DueCheckResult ReservationScheduler::dueCheck()
{
    Reservation* reservation = m_parts.store.findDue(m_now());
    if (!reservation)
        return DueCheckResult::NothingDue;
    // Nothing has been changed yet and the timer still runs, so the next tick simply tries again.
    if (m_parts.runner.isBusy())
        return DueCheckResult::RunnerBusy;

    HWND frame = m_parts.frame.window();
    // Stopped so that no further tick can start a second check while the login or the hand-over is
    // in progress.
    killTimer(frame, kDueCheckTimer);
    reservation->taken = true;
    m_parts.frame.bringToFront();
    m_parts.waitCursor.show();

    const WString& site = reservation->texts.site;
    if (!siteLoginCheck(frame, site, m_parts.settings, m_parts.identity)
        && !siteLogin(frame, site, std::nullopt, std::nullopt, m_parts.settings, m_parts.identity)) {
        m_parts.waitCursor.hide();
        armWhilePending();
        return DueCheckResult::LoginFailed;
    }

    // A successful hand-over removes the reservation from the store, so neither it nor `site` may
    // be used after this call.
    DueCheckResult result = handOver(*reservation);
    if (result == DueCheckResult::HandedOver)
        m_parts.frame.reservationsChanged();
    m_parts.waitCursor.hide();
    armWhilePending();
    return result;
}

DueCheckResult ReservationScheduler::handOver(Reservation& reservation)
{
    // Held until the return, which also covers removeUnnamed at the end.
    auto folderLock = lockDataFolder(m_dataFolder);
    if (!folderLock) {
        // Lets armWhilePending count it again and restart the timer; the other failures leave the
        // flag set.
        reservation.taken = false;
        return DueCheckResult::FolderBusy;
    }
    if (!m_parts.store.claim(reservation))
        return DueCheckResult::ClaimedElsewhere;
    HWND frame = m_parts.frame.window();
    const UploadGroupTexts& texts = reservation.texts;
    std::vector<UploadRecord> records;
    // Exactly one of the two path fields is filled, by kind. Numbers start at 1, so three files
    // become 1, 2 and 3.
    for (size_t i = 0; i < reservation.files.size(); ++i) {
        const ReservationFile& file = reservation.files[i];
        bool picture = file.kind == ReservationFile::Kind::Picture;
        UploadRecord record;
        record.setFields(texts.site, texts.blogId, texts.albumId, texts.albumName, picture ? file.path() : WString(),
            picture ? WString() : file.path(), texts.title, texts.content, texts.tags, texts.groupKey, texts.groupCnt,
            WString::format(u"%d", int(i + 1)), file.typeLetter(), texts.isDraft, texts.privacy);
        records.push_back(std::move(record));
    }
    WString server = m_parts.settings.relayHost();
    JobWindows windows { frame, frame, m_parts.popup.window() };
    fs::path queueFile = m_dataFolder / "upload.xml";
    // The reservation file is removed only after a successful start, so a failure here leaves it
    // on disk.
    if (m_parts.runner.startGroup(records, windows, server, queueFile) != StartResult::Started)
        return DueCheckResult::SaveFailed;

    // Only a run that started brings the popup to an end.
    m_parts.popup.showUpload(frame);
    (void)m_parts.store.remove(reservation.path); // a file that stays is handed over again, its files taken as repeats
    // Comes after the removal, so the reservation file no longer counts as naming copies; the
    // group just started is named by upload.xml.
    preparedCopies::removeUnnamed(preparedCopies::uploadFolder(m_dataFolder), queueFile, fs::path(m_parts.store.folder().toUtf8()));
    return DueCheckResult::HandedOver;
}

void ReservationScheduler::armWhilePending()
{
    for (size_t i = 0; i < m_parts.store.count(); ++i) {
        if (!m_parts.store.at(i).taken) {
            arm();
            return;
        }
    }
}
