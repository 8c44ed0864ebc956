// Every store that writes atomically, under every disk fault: the write is told as failed and
// the file it would have replaced is still there, whole and readable; a read error is never
// taken for an empty store that a write may then replace.

#include "data/InstallationSerial.h"
#include "data/Outbox.h"
#include "data/Reservation.h"
#include "data/ReservationStore.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "data/TempFolder.h"
#include "data/UploadFailures.h"
#include "data/UploadQueue.h"
#include "engine/GroupKeys.h"
#include "platform/base/FaultyFileSystem.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char16_t kKey[] = u"20270314092653";
constexpr char16_t kOtherKey[] = u"20270314100000";
// Used for both saves of a reservation, so that the second one lands on the path of the first.
constexpr int64_t kReservationTime = 1900000000;

// One upload whose fields are fixed except for the title, so reading back the title tells which of
// two saves the file holds.
std::vector<UploadRecord> group(const WString& title)
{
    UploadRecord record;
    record.setFields(u"lenspool", u"", u"a1", u"Holiday", u"/data/Upload/p1.jpg", u"", title, u"A note", u"sea", kKey, u"1",
        u"1", u"P", u"false", u"Public");
    return { record };
}

// The placeholder matches neither "old" nor "new", so a damaged file fails the comparison instead
// of looking like one of the two states.
WString titleOf(const fs::path& file)
{
    UploadQueue queue;
    return queue.loadGroup(WString::fromUtf8(file.string())) ? queue.texts.title : WString(u"<unreadable>");
}

// The lists differ only in their version, which is enough for a list with 4 to be offered as newer
// than one with 3.
std::string siteList(const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response status=\"ok\"><sites sitever=\"" + version
        + "\"><site id=\"lenspool\" name=\"Lenspool\"></site></sites></response>";
}

// The catalogue of a data folder, with settings of its own.
struct Catalogue {
    // Members are built in the order of their declaration, and each needs those before it:
    // settings use the registry and the protection, and sites use the settings. Reordering the
    // fields would hand out references to objects not yet built.
    explicit Catalogue(const fs::path& folder)
        : registry(Registry::open(folder / "registry.sqlite").value())
        , protection(KeySource { folder / "user.key", false })
        , settings(*registry, protection)
        , sites(settings, folder / "icons")
    {
    }
    std::unique_ptr<Registry> registry;
    DataProtection protection;
    SettingsStore settings;
    SiteCatalogue sites;
};

// One store: what it holds before, the change, and what it holds as read by its own reader.
struct Store {
    const char* name;
    // Runs with the ordinary file system and leaves the state described by `before`.
    std::function<void(const fs::path& folder)> prepare;
    // Nothing on success, else what the store said.
    std::function<std::optional<std::string>(const fs::path& folder)> change;
    // Reads from disk through new objects, so a value still in memory cannot hide a damaged file.
    std::function<std::string(const fs::path& folder)> holds;
    std::string before;
    std::string after; // as `before` for a store whose change writes nothing
    // False for a store whose change only reads. Such a store has no write to fail, so it may
    // succeed under the write faults.
    bool writes = true;
    bool tellsWhy = false; // answers with the system's words, not only false
};

// For stores that answer only yes or no; the word stands in for a reason and is not compared with
// the system's message.
std::optional<std::string> told(bool ok)
{
    return ok ? std::nullopt : std::optional<std::string>("false");
}

// Keeps the error text, so that the test can look for the system's own words in it.
std::optional<std::string> told(const Status& status)
{
    return status ? std::nullopt : std::optional<std::string>(status.error());
}

// Set by `prepare` for each run and read by the two later steps. It lives outside the table
// because the lambdas capture nothing and the serial is not known beforehand.
std::string serialBefore;

std::string contentsOf(const fs::path& file)
{
    auto bytes = readFile(file);
    return bytes ? bytes.value() : std::string("<unreadable>");
}

// Each entry changes a file that already exists, so a fault has something to damage. A new store
// belongs here with a `holds` that can tell the old state, the new state and an unreadable file
// apart.
const Store kStores[] = {
    { "upload.xml", [](const fs::path& folder) { ASSERT_TRUE(UploadQueue::save(group(u"old"), WString::fromUtf8((folder / "upload.xml").string()))); },
        [](const fs::path& folder) { return told(UploadQueue::save(group(u"new"), WString::fromUtf8((folder / "upload.xml").string()))); },
        [](const fs::path& folder) { return titleOf(folder / "upload.xml").toUtf8(); }, "old", "new" },
    { "outbox", [](const fs::path& folder) { ASSERT_TRUE(Outbox(folder / "outbox").save(group(u"old")).ok()); },
        [](const fs::path& folder) { return told(Outbox(folder / "outbox").save(group(u"new"))); },
        [](const fs::path& folder) { return titleOf(Outbox(folder / "outbox").fileOf(kKey)).toUtf8(); }, "old", "new", true, true },
    { "reservation",
        [](const fs::path& folder) { ASSERT_FALSE(ReservationStore(WString::fromUtf8(folder.string())).save(group(u"old"), kReservationTime).empty()); },
        [](const fs::path& folder) {
            // Saves for the time used in `prepare` and passes the path belonging to it, the same
            // path that `holds` reads.
            ReservationStore store(WString::fromUtf8(folder.string()));
            return told(!store.save(group(u"new"), kReservationTime, store.pathForTime(kReservationTime)).empty());
        },
        [](const fs::path& folder) {
            Reservation reservation;
            return reservation.read(ReservationStore(WString::fromUtf8(folder.string())).pathForTime(kReservationTime))
                ? reservation.texts.title.toUtf8() : std::string("<unreadable>");
        },
        "old", "new" },
    { "upload failures",
        [](const fs::path& folder) { ASSERT_TRUE(UploadFailures::recordHeld(folder / "upload-failures.xml", kKey, 1, u"old")); },
        [](const fs::path& folder) { return told(UploadFailures::recordHeld(folder / "upload-failures.xml", kOtherKey, 2, u"new")); },
        [](const fs::path& folder) {
            // Both keys are reported, because the second record goes into the file that holds the
            // first. If a read error were taken for an empty file, the write would lose the first
            // record and show "-,new" instead of "old,new".
            auto first = UploadFailures::load(folder / "upload-failures.xml", kKey);
            auto second = UploadFailures::load(folder / "upload-failures.xml", kOtherKey);
            return (first.contains(1) ? first[1].toUtf8() : std::string("-")) + "," + (second.contains(2) ? second[2].toUtf8() : std::string("-"));
        },
        "old,-", "old,new" },
    { "installation id", [](const fs::path& folder) { serialBefore = installationSerial(folder).value(); },
        [](const fs::path& folder) {
            // Under a read fault this may answer with an error or with the same serial. A
            // different serial means the existing one was taken for missing, and is turned into an
            // error text here; `holds` then shows whether the file was replaced.
            auto serial = installationSerial(folder);
            if (!serial)
                return std::optional<std::string>(serial.error());
            return serial.value() == serialBefore ? std::nullopt : std::optional<std::string>("another serial: " + serial.value());
        },
        [](const fs::path& folder) { return contentsOf(folder / "installation-id") == serialBefore + "\n" ? std::string("the same serial") : std::string("another serial"); },
        "the same serial", "the same serial", false },
    { "sites.xml", [](const fs::path& folder) { ASSERT_TRUE(writeFileAtomically(folder / "sites.xml", siteList("3")).ok()); },
        [](const fs::path& folder) {
            Catalogue catalogue(folder);
            // Holding the answer only offers the newer list; acceptUpdate is the step that writes
            // it. The offer is expected under every fault, since the write to sites.xml has not
            // begun.
            EXPECT_EQ(catalogue.sites.holdAnswer(WString::fromUtf8(siteList("4")), u"3"), SiteListOffer::Newer);
            return told(catalogue.sites.acceptUpdate(folder / "sites.xml"));
        },
        [](const fs::path& folder) {
            // A second catalogue over the same folder, so the version comes from the file and not
            // from the answer held in memory.
            Catalogue catalogue(folder);
            return catalogue.sites.load(folder / "sites.xml") ? catalogue.sites.version().toUtf8() : std::string("<unreadable>");
        },
        "3", "4" },
    { "last group key", [](const fs::path& folder) { ASSERT_EQ(issueGroupKey(folder, kKey).value(), kKey); },
        [](const fs::path& folder) {
            // The same second again: only the stored key makes it the next one.
            auto key = issueGroupKey(folder, kKey);
            // If a read error passed for an absent key, the same key would be issued again with no
            // error. The file would then end in 53 where the table expects 54, and the check would
            // fail.
            return key ? std::nullopt : std::optional<std::string>(key.error());
        },
        [](const fs::path& folder) { return contentsOf(folder / "last-group-key"); }, "20270314092653", "20270314092654",
        true, true },
};

// Four faults that break a write at different steps, and one that breaks reading.
const DiskFault kFaults[] = { DiskFault::WriteHalfWay, DiskFault::DiskFull, DiskFault::SyncFails, DiskFault::RenameFails, DiskFault::ReadFails };

size_t temporariesIn(const fs::path& folder)
{
    size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found += entry.path().filename().string().find(".tmp") != std::string::npos;
    return found;
}

} // namespace

TEST(DiskFaultTest, EveryStoreTellsAFaultAndKeepsItsFileWhole)
{
    for (const Store& store : kStores) {
        for (DiskFault fault : kFaults) {
            SCOPED_TRACE(std::string(store.name) + " under " + faultName(fault));
            // A new folder for each pair of store and fault, so damage from one run cannot reach
            // the next.
            TempFolder folder;
            store.prepare(folder.path());
            // Checked before the fault is set up; otherwise a broken fixture could be mistaken for
            // damage done by the fault.
            ASSERT_EQ(store.holds(folder.path()), store.before) << "the fixture";
            FaultyFileSystem faulty(fault);
            std::optional<std::string> error;
            {
                // The fault covers the change alone. The inner block ends before `holds` is
                // called, so the check reads what is really on disk.
                ScopedFileSystem injected(faulty);
                error = store.change(folder.path());
            }
            // A read fault need not produce an error, because a store may not have to read before
            // it writes. It is judged only by the comparison below.
            const bool writeFault = fault != DiskFault::ReadFails;
            if (writeFault && store.writes) {
                // Must stop the test, since the next check dereferences the error.
                ASSERT_TRUE(error) << "a write that did not happen is told";
                if (store.tellsWhy) {
                    EXPECT_NE(error->find(faulty.systemWords()), std::string::npos) << *error;
                }
            }
            // The store's own answer picks the expected state: an error demands the old content
            // and success demands the new. This also catches a store that reports failure after it
            // has replaced the file, or success without having written.
            EXPECT_EQ(store.holds(folder.path()), error ? store.before : store.after)
                << (error ? "told as failed, the old file must be whole: " + *error : std::string("told as done, the change must be whole"));
            EXPECT_EQ(temporariesIn(folder.path()), 0u) << "a failed write leaves no temporary";
        }
    }
}
