/*
 * Lists the stored reservations, or deletes the first one whose time matches --delete. Both ways
 * use the same time format, so a time copied from the list can be handed back as it stands. Only
 * the deletion takes the folder lock.
 */
#include "cli/ReservationsCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "data/ReservationStore.h"
#include "engine/PreparedCopies.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Local time, cut to the minute: two reservations seconds apart get the same text.
std::string formatTime(int64_t time)
{
    std::time_t t = std::time_t(time);
    std::tm local {};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
    return buffer;
}

} // namespace

int ReservationsCommand::run(const CommandLine& line)
{
    ReservationStore store;
    if (auto when = line.value("--delete")) {
        // Taken before the list is loaded and held until the return, so the list searched is the
        // one deleted from.
        auto folderLock = m_context.lockFolder();
        if (!folderLock)
            return kExitFolderBusy;
        (void)store.loadAll(); // an unreadable file stays on disk and out of the list
        for (size_t i = 0; i < store.count(); ++i) {
            // The plain number of the stored time is accepted too, which can tell apart two
            // reservations that share a minute.
            if (formatTime(store.at(i).time) == *when || std::to_string(store.at(i).time) == *when) {
                if (!store.deleteAt(i)) {
                    fail(text("the reservation of " + *when + " could not be deleted: its file " + toPath(store.at(i).path).string() + " stays"));
                    return kExitFolderUnwritable;
                }
                // Has to follow the deletion: until then the reservation's file still names its
                // copies.
                preparedCopies::removeUnnamed(preparedCopies::uploadFolder(), paths::dataFolder() / "upload.xml", toPath(store.folder()));
                std::printf("deleted the reservation of %s\n", when->c_str());
                return kExitDone;
            }
        }
        fail(text("no reservation at " + *when));
        return kExitUsage;
    }
    (void)store.loadAll(); // an unreadable file stays on disk and out of the list
    for (size_t i = 0; i < store.count(); ++i) {
        const Reservation& reservation = store.at(i);
        std::printf("%s  %s  %s  %zu files\n", formatTime(reservation.time).c_str(), reservation.texts.site.toUtf8().c_str(),
            reservation.texts.title.toUtf8().c_str(), reservation.files.size());
        for (const auto& file : reservation.files)
            std::printf("    %s %s\n", file.typeLetter().toUtf8().c_str(), file.path().toUtf8().c_str());
    }
    return kExitDone;
}
