/*
 * Checks how reservations are kept as group files in a folder, each file's name giving the time it
 * is due, and how the store's list stays in step with that folder. Tests build records, write them
 * through the upload queue or the store's own save, and then call add or loadAll, because writing
 * a file does not list it. Removing works on both sides, the file and its row. The later tests
 * cover names already taken, times that fit no name, site icons and two stores competing for one
 * file.
 */
#include "data/ReservationStore.h"

#include "data/UploadQueue.h"
#include "platform/locale/WallClock.h"
#include "platform/protect/DataProtection.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The type letter follows the video argument: a non-empty video gives V, even when a photo is
// named too, and otherwise it is P. The remaining texts are fixed, so records differ just in what
// a test passes, and a test that needs another group key has to set it afterwards.
UploadRecord record(const char* site, const char* photo, const char* video, const char* title = "Trip")
{
    UploadRecord r;
    r.setFields(WString::fromUtf8(site), u"", u"a9", u"Album", WString::fromUtf8(photo), WString::fromUtf8(video),
        WString::fromUtf8(title), u"note", u"tags", u"20260101120000", u"3", u"1", video[0] ? u"V" : u"P", u"true",
        u"Private");
    return r;
}

class ReservationStoreTest : public ::testing::Test {
protected:
    // Writes past the store, so m_store learns of the file at the next add or loadAll. The check
    // is an EXPECT because an ASSERT returns without a value and cannot be used in a function that
    // returns one.
    WString saveFile(const char* name, std::vector<UploadRecord> records)
    {
        WString path = m_folder.file(name);
        EXPECT_TRUE(UploadQueue::save(records, path));
        return path;
    }
    // Names of subfolders are included as well as files. The set makes comparisons independent of
    // the order in which the directory is walked, which is unspecified.
    std::set<std::string> filesOnDisk() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Must stay declared before m_store: members are initialized in declaration order, and the
    // store's initializer reads this folder's path.
    TempFolder m_folder;
    ReservationStore m_store { WString::fromUtf8(m_folder.path().string()) };
};

}

TEST(ReservationTest, ReadsSharedTextsFromTheFirstSiteAndOneFilePerRecord)
{
    TempFolder folder;
    WString path = folder.file("1230768000.xml");
    // Five records give four files. The one without a site still adds its photo though its texts
    // are passed over, the one with neither photo nor video adds nothing, and the one with both
    // adds just the video.
    ASSERT_TRUE(UploadQueue::save(std::vector { record("", "/up/skip.jpg", "", "no site"), record("flickr", "/up/a.jpg", ""),
                                      record("other", "", "/up/clip.3gp", "later"), record("x", "", ""),
                                      record("y", "/up/b.jpg", "/up/b.3gp") },
        path));
    Reservation reservation;
    ASSERT_TRUE(reservation.read(path));
    EXPECT_EQ(reservation.texts.site.toUtf8(), "flickr");
    EXPECT_EQ(reservation.texts.title.toUtf8(), "Trip") << "texts of later records are not read";
    EXPECT_EQ(reservation.texts.privacy.toUtf8(), "Private");
    std::vector<std::string> files;
    for (const ReservationFile& file : reservation.files)
        files.push_back(file.typeLetter().toUtf8() + " " + file.folder.toUtf8() + "|" + file.name.toUtf8());
    EXPECT_EQ(files, (std::vector<std::string> { "P /up/|skip.jpg", "P /up/|a.jpg", "V /up/|clip.3gp", "V /up/|b.3gp" }));
    EXPECT_EQ(reservation.files[2].path().toUtf8(), "/up/clip.3gp");
    EXPECT_EQ(reservation.path, path);
}

TEST(ReservationTest, TimeComesFromTheFileName)
{
    const int64_t now = 1700000000;
    // The fallback time is used when there is nothing before the dot or no dot at all. A stem that
    // is present but not a number gives 0 instead, and 12.5.xml gives 12.
    struct {
        const char16_t* name;
        int64_t time;
    } cases[] = {
        { u"1230768000.xml", 1230768000 },
        { u"abc.xml", 0 },
        { u"12.5.xml", 12 },
        { u"4294967295.xml", -1 }, // the low 32 bits read back as a signed number
        { u".xml", now },
        { u"noextension", now },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reservation::timeFromFileName(c.name, now), c.time) << WString(c.name).toUtf8();
}

TEST_F(ReservationStoreTest, AFileNamedWithoutATimeIsDueAtTheReplaceableClocksNow)
{
    WString path = saveFile("noextension", { record("s", "/up/a.jpg", "") });
    // Has to be in place before add, since the due time is settled when the file is taken into the
    // list.
    ScopedWallClock clock(int64_t(1230768000));
    ASSERT_TRUE(m_store.add(path));
    ASSERT_EQ(m_store.count(), 1u);
    EXPECT_EQ(m_store.at(0).time, 1230768000) << "the time came from the system clock, not the replaced one";
}

TEST_F(ReservationStoreTest, LoadAllSkipsUnreadableFilesAndKeepsThemOnDisk)
{
    saveFile("1230768000.xml", { record("s", "/up/a.jpg", "") });
    saveFile("1230768060.XML", { record("t", "", "/up/b.3gp") });
    // Broken XML makes loadAll return false without stopping it from listing the good files. An
    // empty root element is readable and becomes a reservation with no files. The text file and
    // the folder named like a reservation are passed over and do not count as failures, as the
    // second loadAll shows by succeeding with both still there.
    m_folder.write("1230768120.xml", "<uploads><upload>");
    m_folder.write("1230768180.xml", "<uploads/>");
    m_folder.write("notes.txt", "not a reservation");
    fs::create_directory(m_folder.path() / "folder.xml");

    EXPECT_FALSE(m_store.loadAll()) << "one file could not be read";
    std::map<int64_t, std::string> loaded;
    for (size_t i = 0; i < m_store.count(); ++i)
        loaded[m_store.at(i).time] = m_store.at(i).texts.site.toUtf8() + std::to_string(m_store.at(i).files.size());
    // The value is the site followed by the file count, so the empty group reads as "0": no site,
    // no files. The upper-case extension of the second file is accepted.
    EXPECT_EQ(loaded, (std::map<int64_t, std::string> { { 1230768000, "s1" }, { 1230768060, "t1" }, { 1230768180, "0" } }));
    EXPECT_TRUE(fs::exists(m_folder.path() / "1230768120.xml"));

    fs::remove(m_folder.path() / "1230768120.xml");
    EXPECT_TRUE(m_store.loadAll());
    EXPECT_EQ(m_store.count(), 3u) << "loading again replaces the list";
}

TEST_F(ReservationStoreTest, RemoveDeleteAndDeleteAllTouchOnlyListedFiles)
{
    WString a = saveFile("100.xml", { record("a", "/up/a.jpg", "") });
    WString b = saveFile("200.xml", { record("b", "/up/b.jpg", "") });
    WString c = saveFile("300.xml", { record("c", "/up/c.jpg", "") });
    ASSERT_TRUE(m_store.loadAll());
    // Written after loadAll and not added, so the store does not know it. It has to survive
    // deleteAll at the end, which works from the list and not from the folder's contents.
    saveFile("400.xml", { record("d", "/up/d.jpg", "") });
    m_folder.write("keep.txt", "x");
    EXPECT_FALSE(m_store.add(m_folder.file("missing.xml")));
    EXPECT_EQ(m_store.count(), 3u);

    ASSERT_TRUE(m_store.remove(WString::fromUtf8(m_folder.path().string() + "/200.XML")));
    EXPECT_EQ(m_store.count(), 2u) << "paths compare without regard to case";
    EXPECT_FALSE(fs::exists(b.toUtf8()));

    fs::remove(a.toUtf8());
    // Looks up the row instead of assuming that loadAll lists files in the order of their names.
    size_t indexOfA = m_store.at(0).path == a ? 0 : 1;
    ASSERT_TRUE(m_store.deleteAt(indexOfA));
    EXPECT_EQ(m_store.count(), 1u) << "a file already gone is still removed from the list";
    EXPECT_EQ(m_store.at(0).path, c);

    ASSERT_TRUE(m_store.add(b = saveFile("200.xml", { record("b", "/up/b.jpg", "") })));
    ASSERT_TRUE(m_store.add(saveFile("250.xml", { record("e", "/up/e.jpg", "") })));
    ASSERT_TRUE(m_store.add(saveFile("260.xml", { record("f", "/up/f.jpg", "") })));
    // The list is now c, b, e, f, and the argument is the path held by row 1 itself. The path must
    // stay usable while that row is erased, and exactly one row may go, leaving c, e, f.
    ASSERT_TRUE(m_store.remove(m_store.at(1).path));
    ASSERT_EQ(m_store.count(), 3u) << "the path of a listed reservation may be passed itself";
    EXPECT_EQ(m_store.at(0).path, c);
    EXPECT_EQ(m_store.at(1).texts.site.toUtf8(), "e");
    EXPECT_EQ(m_store.at(2).texts.site.toUtf8(), "f");
    EXPECT_FALSE(fs::exists(b.toUtf8()));

    m_store.deleteAll();
    EXPECT_EQ(m_store.count(), 0u);
    EXPECT_EQ(filesOnDisk(), (std::set<std::string> { "400.xml", "keep.txt" }));
    EXPECT_EQ(m_store.selected(), nullptr);
}

TEST_F(ReservationStoreTest, SelectedAndFindDueFollowListOrder)
{
    // Loading this file first and adding the others afterwards fixes the list as 500, 100, 200,
    // because add appends. List order and time order therefore differ, which the checks below
    // depend on.
    saveFile("500.xml", { record("late", "/up/a.jpg", "") });
    ASSERT_TRUE(m_store.loadAll());
    ASSERT_TRUE(m_store.add(saveFile("100.xml", { record("early", "/up/b.jpg", "") })));
    ASSERT_TRUE(m_store.add(saveFile("200.xml", { record("second", "/up/c.jpg", "") })));

    EXPECT_EQ(m_store.findDue(99), nullptr);
    EXPECT_EQ(m_store.findDue(100)->texts.site.toUtf8(), "early") << "a time equal to now is due";
    // findDue gives the first row in the list whose time is not after now and which is not taken.
    // At 1000 all three are due, so row 0 wins with time 500; once it is marked taken, row 1 with
    // time 100 is next.
    EXPECT_EQ(m_store.findDue(1000)->texts.site.toUtf8(), "late") << "store order, not time order";
    m_store.at(0).taken = true;
    EXPECT_EQ(m_store.findDue(1000)->texts.site.toUtf8(), "early");
    EXPECT_TRUE(m_store.at(0).taken);
    EXPECT_FALSE(m_store.at(1).taken) << "finding changes nothing";

    EXPECT_EQ(m_store.selected(), nullptr);
    m_store.at(2).selected = true;
    m_store.at(1).selected = true;
    // Row 2 was marked first, yet row 1 is found, since the search goes by position. The result
    // points at the row in the list and is no copy.
    EXPECT_EQ(m_store.selected(), &m_store.at(1));
}

TEST_F(ReservationStoreTest, SavingAnEditedReservationReplacesOnlyIt)
{
    const int64_t time = 1230768000;
    WString first = m_store.save(std::vector { record("s", "/up/old.jpg", "", "old") }, time);
    ASSERT_EQ(first, m_store.pathForTime(time));
    ASSERT_TRUE(m_store.add(first));

    // Same time: the edited one is deleted first, then written again under its own name.
    m_store.at(0).selected = true;
    // Removing comes before saving here because save avoids a name that is in use: with the old
    // file still present and no path given as replaceable, the edit would land on the next second.
    ASSERT_TRUE(m_store.remove(m_store.selected()->path));
    WString edited = m_store.save(std::vector { record("s", "/up/new.jpg", "", "new") }, time);
    ASSERT_TRUE(m_store.add(edited));
    EXPECT_EQ(edited, first);
    ASSERT_EQ(m_store.count(), 1u);
    EXPECT_EQ(m_store.at(0).texts.title.toUtf8(), "new");
    EXPECT_EQ(filesOnDisk(), (std::set<std::string> { "1230768000.xml" }));

    // Another time: the old file goes, the new name appears.
    ASSERT_TRUE(m_store.remove(m_store.at(0).path));
    ASSERT_TRUE(m_store.add(m_store.save(std::vector { record("s", "/up/new.jpg", "", "moved") }, time + 3600)));
    EXPECT_EQ(filesOnDisk(), (std::set<std::string> { "1230771600.xml" }));
    EXPECT_EQ(m_store.at(0).time, time + 3600);
}

TEST_F(ReservationStoreTest, SavingAtATakenTimeUsesTheNextFreeSecond)
{
    const int64_t time = 1230768000;
    // Each save looks for a free name starting from the time asked for: the second finds
    // 1230768000 in use and takes 1230768001, the third passes both and takes 1230768002. The
    // row's time follows the name actually used, not the time requested.
    ASSERT_TRUE(m_store.add(m_store.save(std::vector { record("one", "/up/1.jpg", "") }, time)));
    ASSERT_TRUE(m_store.add(m_store.save(std::vector { record("two", "/up/2.jpg", "") }, time)));
    ASSERT_TRUE(m_store.add(m_store.save(std::vector { record("three", "/up/3.jpg", "") }, time)));
    std::vector<std::string> saved;
    for (size_t i = 0; i < m_store.count(); ++i)
        saved.push_back(std::to_string(m_store.at(i).time) + " " + m_store.at(i).texts.site.toUtf8());
    EXPECT_EQ(saved, (std::vector<std::string> { "1230768000 one", "1230768001 two", "1230768002 three" }));

    ReservationStore unwritable(m_folder.file("missing-folder"));
    // Failure is reported as an empty path; save does not create the missing folder.
    EXPECT_EQ(unwritable.save(std::vector { record("x", "/up/x.jpg", "") }, time), WString());
}

TEST_F(ReservationStoreTest, AnEditedReservationIsWrittenOverOnlyByItsOwnEdit)
{
    const int64_t time = 1230768000;
    ASSERT_TRUE(m_store.add(m_store.save(std::vector { record("edited", "/up/1.jpg", "") }, time)));
    ASSERT_TRUE(m_store.add(m_store.save(std::vector { record("other", "/up/2.jpg", "") }, time + 60)));
    // The third argument of save names the one file that may be overwritten. Without it, saving at
    // the same time would move on to the next second, as in the test above.
    WString edited = m_store.at(0).path;

    // The new version is written before the old one goes, under the same name.
    WString again = m_store.save(std::vector { record("edited", "/up/1.jpg", "", "new title") }, time, edited);
    EXPECT_EQ(again, edited);
    // Moved onto the other reservation's minute: the other one is never written over.
    WString moved = m_store.save(std::vector { record("edited", "/up/1.jpg", "") }, time + 60, edited);
    // The exemption covers the edited file's own path alone. At time + 60 the name belongs to the
    // other reservation, so the search goes on to time + 61.
    EXPECT_EQ(moved, m_store.pathForTime(time + 61));
    Reservation other;
    ASSERT_TRUE(other.read(m_store.at(1).path));
    EXPECT_EQ(other.texts.site.toUtf8(), "other");
}

TEST_F(ReservationStoreTest, TimesAFileNameCannotHoldAreRefused)
{
    // Times from 0 to 2147483647 can be stored. A larger one would not survive being read back
    // from its name as a signed 32-bit number: 2208988800 would return as -2085978496. The check
    // and save have to agree on every case.
    struct Case {
        int64_t time;
        bool storable;
    } cases[] = { { -1, false }, { 0, true }, { INT32_MAX, true }, { int64_t(INT32_MAX) + 1, false }, { 2208988800, false } };
    for (const Case& c : cases) {
        EXPECT_EQ(ReservationStore::isStorableTime(c.time), c.storable) << c.time;
        WString path = m_store.save(std::vector { record("s", "/up/1.jpg", "") }, c.time);
        EXPECT_EQ(path.empty(), !c.storable) << c.time;
    }
    // The last storable second is taken: the next free one would not fit a name.
    EXPECT_EQ(m_store.save(std::vector { record("s", "/up/1.jpg", "") }, INT32_MAX), WString());
}

TEST_F(ReservationStoreTest, AFileThatCannotBeDeletedKeepsItsRow)
{
    ASSERT_TRUE(m_store.add(saveFile("100.xml", { record("a", "/up/a.jpg", "") })));
    ASSERT_TRUE(m_store.add(saveFile("200.xml", { record("b", "/up/b.jpg", "") })));
    // A non-empty folder in the file's place cannot be removed (whoever runs the test).
    fs::remove(m_folder.path() / "100.xml");
    fs::create_directories(m_folder.path() / "100.xml" / "inside");
    // The row may go only when the file is gone. Dropping it after a failed delete would leave a
    // reservation on disk that the list no longer shows and that the next loadAll would bring
    // back.
    EXPECT_FALSE(m_store.deleteAt(0));
    EXPECT_EQ(m_store.count(), 2u);
    EXPECT_FALSE(m_store.remove(m_store.at(0).path));
    EXPECT_EQ(m_store.count(), 2u);

    fs::remove(m_folder.path() / "200.xml");
    EXPECT_TRUE(m_store.deleteAt(1)) << "a file already gone counts as deleted";
    EXPECT_EQ(m_store.count(), 1u);
}

TEST(ReservationStoreIcons, SiteIconIsTheShortIconSettingOfTheFirstSiteInTheIconsFolder)
{
    TempFolder folder;
    fs::create_directory(folder.path() / "icons");
    folder.write("icons/flickr.png", "png");
    auto registry = std::move(Registry::open(folder.path() / "registry.sqlite")).value();
    DataProtection protection(KeySource { folder.path() / "user.key", false });
    SettingsStore settings(*registry, protection);
    ASSERT_TRUE(settings.writeText(u"flickr", kShortIcon, u"flickr.png"));
    ASSERT_TRUE(settings.writeText(u"gone", kShortIcon, u"gone.png"));
    // This path leads to a file that does exist, the registry opened above. An empty icon in that
    // case therefore comes from leaving the icons folder, not from a missing file as with
    // gone.png.
    ASSERT_TRUE(settings.writeText(u"escape", kShortIcon, u"../registry.sqlite"));

    struct Case {
        std::vector<UploadRecord> records;
        fs::path icon;
        const char* why;
    } cases[] = {
        { { record("", "/up/a.jpg", ""), record("flickr", "/up/b.jpg", "") }, folder.path() / "icons" / "flickr.png",
            "the first record that names a site gives the icon" },
        { { record("blog", "/up/a.jpg", "") }, {}, "a site without an icon setting" },
        { { record("gone", "/up/a.jpg", "") }, {}, "an icon file that is not there" },
        { { record("escape", "/up/a.jpg", "") }, {}, "a setting that names a file outside the icons folder" },
        { { record("", "/up/a.jpg", "") }, {}, "no site at all" },
    };
    ReservationStore store(WString::fromUtf8(folder.path().string()), settings, folder.path() / "icons");
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets its own minute so that no save is shifted to another second, and add
        // appends, so row i belongs to case i. The icon is already set once the row is listed.
        ASSERT_TRUE(store.add(store.save(cases[i].records, 1230768000 + int64_t(i) * 60)));
        EXPECT_EQ(store.at(i).siteIcon, cases[i].icon) << cases[i].why;
    }
    // The same files read by a store that was given neither settings nor an icons folder load
    // normally and just have no icon.
    ReservationStore withoutSettings(WString::fromUtf8(folder.path().string()));
    ASSERT_TRUE(withoutSettings.loadAll());
    ASSERT_EQ(withoutSettings.count(), std::size(cases));
    for (size_t i = 0; i < withoutSettings.count(); ++i)
        EXPECT_TRUE(withoutSettings.at(i).siteIcon.empty());
}

// Two processes list the same reservation; the one whose claim comes second finds its file
// gone or holding another group and lets the reservation go without touching the file.
TEST_F(ReservationStoreTest, ClaimIsWonOnlyWhileTheFileStillHoldsTheReservation)
{
    saveFile("1900000000.xml", { record("lenspool", "/p/a.jpg", "") });
    saveFile("1900000060.xml", { record("lenspool", "/p/b.jpg", "") });
    ASSERT_TRUE(m_store.loadAll());
    ReservationStore other { WString::fromUtf8(m_folder.path().string()) };
    ASSERT_TRUE(other.loadAll());
    // Gives a pointer into the store's own list, or null when no row has that file name. The row
    // is looked up afresh for each claim, since a claim can drop or replace rows.
    auto find = [](ReservationStore& store, const char* name) -> Reservation* {
        for (size_t i = 0; i < store.count(); ++i) {
            if (store.at(i).path.endsWith(WString::fromUtf8(name).view()))
                return &store.at(i);
        }
        return nullptr;
    };

    // Winning a claim does not delete the file; the remove that follows does, and that is what
    // makes the other store's later claim fail.
    ASSERT_TRUE(m_store.claim(*find(m_store, "1900000000.xml")));
    ASSERT_TRUE(m_store.remove(m_folder.file("1900000000.xml")));
    EXPECT_FALSE(other.claim(*find(other, "1900000000.xml"))) << "the file is gone: handed over elsewhere";
    EXPECT_EQ(find(other, "1900000000.xml"), nullptr);
    EXPECT_EQ(other.count(), 1u);

    // The other file now holds another group (its reservation was replaced meanwhile).
    UploadRecord replaced = record("lenspool", "/p/c.jpg", "", "Replaced");
    replaced.groupKey = u"20260101120500";
    // Same file name, different group key and title. The name alone cannot show that the listed
    // reservation is out of date, so claim has to compare the file's content with the row.
    saveFile("1900000060.xml", { replaced });
    EXPECT_FALSE(m_store.claim(*find(m_store, "1900000060.xml")));
    ASSERT_EQ(m_store.count(), 1u) << "the new content is listed instead";
    EXPECT_EQ(m_store.at(0).texts.title, u"Replaced");
    // The lost claim refreshed the row from disk, so row and file agree again and a second attempt
    // succeeds.
    EXPECT_TRUE(m_store.claim(m_store.at(0)));
    EXPECT_EQ(filesOnDisk(), (std::set<std::string> { "1900000060.xml" })) << "a lost claim deletes nothing";
}
