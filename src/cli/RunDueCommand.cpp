#include "cli/RunDueCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/TerminalProgress.h"
#include "data/ReservationStore.h"
#include "engine/ReservationScheduler.h"
#include "engine/UploadRunner.h"
#include "platform/base/Paths.h"
#include "platform/locale/WallClock.h"
#include "platform/win/Message.h"

#include <algorithm>
#include <chrono>

int RunDueCommand::run(const CommandLine&)
{
    ReservationStore store;
    (void)store.loadAll(); // an unreadable file stays on disk and is not sent
    UploadRunner runner;
    TerminalProgress progress(runner, stdout);
    CommandFrame& frame = m_context.frame();
    ReservationScheduler scheduler({ store, runner, m_context.settings(), m_context.identity(), frame, progress, frame }, paths::dataFolder());
    int result = kExitDone;
    bool folderBusy = false;
    // A group may be sent before the loop below sees the runner busy; it is reported all the same.
    bool handedOver = false;
    frame.onTimer = [&](uint32_t timer) {
        if (timer != ReservationScheduler::kDueCheckTimer)
            return;
        DueCheckResult checked = scheduler.dueCheck();
        handedOver = handedOver || checked == DueCheckResult::HandedOver;
        if (checked == DueCheckResult::LoginFailed)
            result = std::max(result, m_context.unreachableOr(kExitLoginFailed));
        else if (checked == DueCheckResult::SaveFailed)
            result = std::max(result, m_context.unwritableOr(kExitFileFailed));
        else if (checked == DueCheckResult::FolderBusy && !folderBusy) {
            // The next run of the timer tries again; this one ends once its run has ended.
            fail(text("the data folder " + paths::dataFolder().string() + " stayed locked by another program"));
            result = std::max(result, int(kExitFolderBusy));
            folderBusy = true;
        }
    };
    scheduler.arm();
    // One group after the other: the tick after a run has ended hands over the next one.
    while (!CommandContext::interrupted() && (runner.isBusy() || (!folderBusy && store.findDue(wallclock::now())))) {
        waitForMessage(std::chrono::milliseconds(100));
        pumpPendingMessages();
        if (handedOver) {
            // No tick may start the next group before this one's results are read.
            killTimer(frame.handle(), ReservationScheduler::kDueCheckTimer);
            handedOver = false;
            if (m_context.waitForRun(runner) != kExitDone)
                result = std::max(result, int(kExitFileFailed));
            (void)runner.clear(); // cannot fail: the run has ended
            scheduler.arm();
        }
    }
    killTimer(frame.handle(), ReservationScheduler::kDueCheckTimer);
    return result;
}
