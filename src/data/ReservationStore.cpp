/*
 * Keeps reservation files and their in-memory list in step. loadAll(), add() and claim() build
 * rows through read(), while remove() and deleteAt() drop a row only once its file is gone. save()
 * touches the disk alone; the new file enters the list through add() or the next loadAll(). The
 * list owns its reservations, so a pointer from selected() or findDue() ends with its row.
 */
#include "data/ReservationStore.h"

#include "data/SiteCatalogue.h"
#include "data/UploadQueue.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/locale/WallClock.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

// Enough for any burst of saves within the same minute; bounds the search all the same.
constexpr int kMaxSecondsAhead = 3600;

// A file already gone counts as deleted.
bool deleteFile(const WString& path)
{
    return fileSystem().remove(toPath(path)) == 0 || errno == ENOENT;
}

}

ReservationStore::ReservationStore() : ReservationStore(defaultFolder(), SettingsStore(), SiteCatalogue::defaultIconsFolder())
{
}

ReservationStore::ReservationStore(WString folder) : m_folder(std::move(folder)) { }

ReservationStore::ReservationStore(WString folder, const SettingsStore& settings, std::filesystem::path iconsFolder)
    : m_folder(std::move(folder))
    , m_settings(settings)
    , m_iconsFolder(std::move(iconsFolder))
{
}

WString ReservationStore::defaultFolder() { return WString::fromUtf8((paths::dataFolder() / "reservation").string()); }

std::unique_ptr<Reservation> ReservationStore::read(const WString& path) const
{
    auto reservation = std::make_unique<Reservation>();
    if (!reservation->read(path))
        return nullptr;
    // The due time comes from the file name, not the content: "/a/reservation/1700000000.xml"
    // gives 1700000000. A path without a slash is taken as the name itself.
    size_t slash = path.rfind(u'/');
    reservation->time = Reservation::timeFromFileName(slash == WString::npos ? path : path.substr(slash + 1), wallclock::now());
    if (!reservation->texts.site.empty())
        reservation->siteIcon = siteIcon(reservation->texts.site);
    return reservation;
}

// The setting comes from the server's catalogue: only a plain name inside the icons folder.
std::filesystem::path ReservationStore::siteIcon(const WString& siteId) const
{
    if (!m_settings)
        return {};
    WString name = m_settings->readText(siteId, kShortIcon, u"");
    if (!isPlainFileName(name.view()))
        return {};
    std::filesystem::path file = m_iconsFolder / name.toUtf8();
    std::error_code error;
    // A setting that names a file not there gives the same empty path as no setting.
    return std::filesystem::is_regular_file(file, error) ? file : std::filesystem::path();
}

bool ReservationStore::loadAll()
{
    m_reservations.clear();
    bool allRead = true;
    std::error_code error;
    // A folder that cannot be opened leaves the list empty and the result true, since no
    // reservation file failed to read.
    std::filesystem::directory_iterator it(toPath(m_folder), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        WString name = WString::fromUtf8(it->path().filename().string());
        if (!name.lower().endsWith(u".xml") || it->is_directory(error))
            continue;
        if (auto reservation = read(m_folder + u"/" + name))
            m_reservations.push_back(std::move(reservation));
        else
            allRead = false;
    }
    return allRead;
}

bool ReservationStore::add(const WString& path)
{
    auto reservation = read(path);
    if (!reservation)
        return false;
    // Replacing in place keeps the row's position, but destroys the old object, so pointers to it
    // must not be used afterwards.
    for (auto& listed : m_reservations) {
        if (listed->path.equalsNoCase(path)) {
            listed = std::move(reservation);
            return true;
        }
    }
    m_reservations.push_back(std::move(reservation));
    return true;
}

bool ReservationStore::remove(WString path)
{
    bool allDeleted = true;
    // The predicate deletes the file as it goes and returns whether that worked, so a row whose
    // file remains is kept. A path that matches no row leaves the result true.
    std::erase_if(m_reservations, [&](const std::unique_ptr<Reservation>& reservation) {
        if (!reservation->path.equalsNoCase(path))
            return false;
        bool deleted = deleteFile(reservation->path);
        allDeleted = allDeleted && deleted;
        return deleted;
    });
    return allDeleted;
}

bool ReservationStore::claim(const Reservation& reservation)
{
    // The file is read afresh because the listed copy may be out of date; the group key tells
    // whether it is still the same reservation.
    auto onDisk = read(reservation.path);
    if (onDisk && onDisk->texts.groupKey == reservation.texts.groupKey)
        return true;
    // Rows are compared by address, so just this one leaves. If it was listed, `reservation` is
    // destroyed here, and the caller must not use it after a false result.
    std::erase_if(m_reservations, [&](const std::unique_ptr<Reservation>& listed) { return listed.get() == &reservation; });
    if (onDisk)
        m_reservations.push_back(std::move(onDisk));
    return false;
}

bool ReservationStore::deleteAt(size_t index)
{
    // The index is checked first, and the row is erased only after its file is gone.
    if (index >= m_reservations.size() || !deleteFile(m_reservations[index]->path))
        return false;
    m_reservations.erase(m_reservations.begin() + index);
    return true;
}

void ReservationStore::deleteAll()
{
    for (const auto& reservation : m_reservations)
        deleteFile(reservation->path);
    m_reservations.clear();
}

WString ReservationStore::pathForTime(int64_t time) const
{
    return WString::format(u"%s/%u.xml", m_folder, static_cast<uint32_t>(time));
}

WString ReservationStore::save(std::span<const UploadRecord> records, int64_t time, const WString& replacing) const
{
    // If 1700000000 is taken, 1700000001 is tried next, up to and including 1700003600. A time
    // outside the storable range ends the loop at once and gives "".
    for (int64_t candidate = time; candidate <= time + kMaxSecondsAhead && isStorableTime(candidate); ++candidate) {
        WString path = pathForTime(candidate);
        std::error_code error;
        bool isEdited = !replacing.empty() && path.equalsNoCase(replacing);
        // A failed existence check counts as taken, so a file that could not be examined is not
        // written over. The edited reservation's own name is accepted although its file exists.
        if (!isEdited && (std::filesystem::exists(toPath(path), error) || error))
            continue;
        // A failed write ends the search; later seconds are not tried.
        return UploadQueue::save(records, path) ? path : WString();
    }
    return {};
}

Reservation* ReservationStore::selected()
{
    for (const auto& reservation : m_reservations)
        if (reservation->selected)
            return reservation.get();
    return nullptr;
}

Reservation* ReservationStore::findDue(int64_t now)
{
    // List order decides, not the earliest time: with times 300 and 100 listed in that order and
    // now at 400, the one for 300 is returned. A time equal to now is due. The taken flag keeps a
    // reservation that is still listed from being returned again.
    for (const auto& reservation : m_reservations)
        if (!reservation->taken && reservation->time <= now)
            return reservation.get();
    return nullptr;
}
