#pragma once

// The reservations of the reservation folder, in load order followed by those added later
// (never sorted by time). Used on the user-interface thread only.

#include "data/Reservation.h"
#include "data/SettingsStore.h"
#include "data/UploadRecord.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class ReservationStore {
public:
    // The "reservation" folder of the data folder, with the site icons of the user's settings.
    ReservationStore();
    // Reservations read here get no site icon.
    explicit ReservationStore(WString folder);
    // A reservation's site icon is the site's "short icon" setting, in `iconsFolder`.
    ReservationStore(WString folder, const SettingsStore& settings, std::filesystem::path iconsFolder);

    static WString defaultFolder();
    const WString& folder() const { return m_folder; }

    // Replaces the list with every "*.xml" file of the folder. False when at least one file
    // could not be read; those stay on disk and out of the list, the others are loaded.
    [[nodiscard]] bool loadAll();
    // Reads one reservation file and appends it, or puts it in the place of the listed
    // reservation of the same path (a file written over); false when it could not be read.
    [[nodiscard]] bool add(const WString& path);
    // Every reservation whose path equals path ignoring case: its file is deleted and it
    // leaves the list. Taken by value: callers pass the path of a listed reservation. A file
    // already gone counts as deleted; one that cannot be deleted keeps its row, and the
    // result is false.
    [[nodiscard]] bool remove(WString path);
    // Whether this process may hand the reservation over: its file still holds it (the same
    // group key). When another process has handed it over or replaced it meanwhile, false;
    // the reservation leaves the list without its file being touched, and a file that now
    // holds another reservation is listed anew. Call with the data folder's lock held, and
    // remove the reservation under the same hold, so exactly one process wins it.
    [[nodiscard]] bool claim(const Reservation& reservation);
    [[nodiscard]] bool deleteAt(size_t index);
    // Deletes the file of every listed reservation; other files of the folder stay.
    void deleteAll();

    // Writes the group as the reservation file for time and gives its path, "" when it
    // could not be written or the time cannot name a file. When that name is already taken
    // by another reservation, the next free second is used, so a different reservation is
    // never replaced; only the file `replacing` (the one being edited) may be written over.
    WString save(std::span<const UploadRecord> records, int64_t time, const WString& replacing = {}) const;
    // File names hold the time's low 32 bits and are read back signed: 1970 to 2038-01-19.
    static bool isStorableTime(int64_t time) { return time >= 0 && time <= INT32_MAX; }
    // "<folder>/<low 32 bits of time>.xml"
    WString pathForTime(int64_t time) const;

    size_t count() const { return m_reservations.size(); }
    Reservation& at(size_t index) { return *m_reservations.at(index); }
    // The first reservation whose selected flag is set, or null.
    Reservation* selected();
    // The first reservation, in list order, not yet taken whose time is not after now.
    Reservation* findDue(int64_t now);

private:
    std::unique_ptr<Reservation> read(const WString& path) const;
    std::filesystem::path siteIcon(const WString& siteId) const;

    WString m_folder;
    std::optional<SettingsStore> m_settings;
    std::filesystem::path m_iconsFolder;
    std::vector<std::unique_ptr<Reservation>> m_reservations;
};
