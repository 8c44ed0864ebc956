/*
 * Drives a ReservationForm through the visits a user can make and checks which sites it offers,
 * which one is chosen, what time it holds and when saving is allowed. The fixture loads a real
 * catalogue from a small XML file in a temporary folder. The tests hand that catalogue and a fixed
 * clock value to openNew or openExisting before they ask the form anything. The process runs in
 * Tokyo's zone, so the expected local times are nine hours ahead of UTC.
 */
#include "screens/ReservationForm.h"

#include "data/ReservationStore.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "data/TempFolder.h"
#include "platform/base/Files.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// A catalogue of sites A, B and C with A and C preferred, in Tokyo's time zone.
class ReservationFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // tzset makes the C library take over the changed TZ, so both calls come before the form
        // converts a time.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        m_registry = std::move(Registry::open(m_folder.path() / "registry.sqlite")).value();
        m_protection = std::make_unique<DataProtection>(KeySource { m_folder.path() / "user.key", false });
        m_settings = std::make_unique<SettingsStore>(*m_registry, *m_protection);
        m_catalogue = std::make_unique<SiteCatalogue>(*m_settings, m_folder.path() / "icons");
        std::string sites = "<?xml version=\"1.0\"?><response status=\"ok\"><sites sitever=\"1\">"
                            "<site id=\"A\" name=\"Site A\"/><site id=\"B\" name=\"Site B\"/><site id=\"C\" name=\"Site C\"/>"
                            "</sites></response>";
        // A failed ASSERT ends SetUp and the test body is then skipped, so no test runs on a
        // half-built catalogue.
        ASSERT_TRUE(writeFileAtomically(m_folder.path() / "sites.xml", sites).ok());
        ASSERT_TRUE(m_catalogue->load(m_folder.path() / "sites.xml"));
        // toggle flips a preference, so one call each turns A and C on; the count below confirms
        // that nothing was preferred before. B stays in the catalogue without being preferred.
        m_catalogue->toggle(*m_catalogue->findSite(u"A"));
        m_catalogue->toggle(*m_catalogue->findSite(u"C"));
        ASSERT_EQ(m_catalogue->preferredCount(), 2);
    }
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
    }

    std::vector<std::string> siteIds() const
    {
        std::vector<std::string> ids;
        for (const SiteInfo& site : m_form.sites())
            ids.push_back(site.id.toUtf8());
        return ids;
    }

    // Destruction runs in reverse order: the catalogue goes before the settings it was built from,
    // the settings before the registry and protection, and the folder last, after the database
    // inside it.
    TempFolder m_folder;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<DataProtection> m_protection;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<SiteCatalogue> m_catalogue;
    ReservationForm m_form;
};

constexpr int64_t kNewYear = 1230768000; // 2009-01-01 09:00 in Tokyo

TEST_F(ReservationFormTest, ANewReservationStartsNowAtThePreferredSites)
{
    // The 30 extra seconds fall away, because the form holds whole minutes: 9:00 is expected
    // below.
    m_form.openNew(*m_catalogue, kNewYear + 30);
    EXPECT_TRUE(m_form.isNew());
    EXPECT_EQ(siteIds(), (std::vector<std::string> { "A", "C" }));
    EXPECT_EQ(m_form.chosenSite()->id.toUtf8(), "A");
    EXPECT_EQ(m_form.time(), ScheduledTime::at(2009, 1, 1, 9, 0));
    EXPECT_FALSE(m_form.canSave()) << "nothing was composed yet";
}

TEST_F(ReservationFormTest, AnOpenedReservationKeepsItsOwnSiteEvenWhenNoLongerPreferred)
{
    struct Case {
        const char* site;
        std::vector<std::string> sites;
        const char* name;
    } cases[] = {
        { "C", { "A", "C" }, "Site C" },
        { "B", { "A", "C", "B" }, "Site B" },      // in the catalogue, no longer preferred
        { "gone", { "A", "C", "gone" }, "gone" },  // no longer offered at all
    };
    for (const Case& c : cases) {
        // kNewYear + 3600 is 1230771600, the number in the file name, and 10:00 in Tokyo. The same
        // form is reopened for the three cases, so a site added for one visit must not linger:
        // "gone" expects A, C, gone, without the B of the case before.
        m_form.openExisting(*m_catalogue, u"/r/1230771600.xml", WString::fromUtf8(c.site), kNewYear + 3600);
        EXPECT_FALSE(m_form.isNew());
        EXPECT_EQ(siteIds(), c.sites) << c.site;
        ASSERT_NE(m_form.chosenSite(), nullptr);
        EXPECT_EQ(m_form.chosenSite()->id.toUtf8(), c.site);
        EXPECT_EQ(m_form.chosenSite()->name.toUtf8(), c.name);
        EXPECT_EQ(m_form.time(), ScheduledTime::at(2009, 1, 1, 10, 0));
    }
}

TEST_F(ReservationFormTest, SaveNeedsTheEditorOpenedForTheChosenSiteInThisVisit)
{
    m_form.openExisting(*m_catalogue, u"/r/1.xml", u"C", kNewYear);
    EXPECT_EQ(m_form.openEditor(), ReservationForm::EditorStart::FromReservation);
    EXPECT_TRUE(m_form.canSave());
    EXPECT_EQ(m_form.openEditor(), ReservationForm::EditorStart::KeepRows) << "a second visit keeps what was composed";

    // The list is A, C with C chosen, so index 0 moves the choice to A.
    m_form.choose(0);
    EXPECT_FALSE(m_form.canSave()) << "another destination needs the editor again";
    m_form.openEditor();
    EXPECT_TRUE(m_form.canSave());
    m_form.choose(1);
    EXPECT_FALSE(m_form.canSave()) << "back to the first site: the editor now holds the other one's content";

    m_form.openNew(*m_catalogue, kNewYear);
    EXPECT_FALSE(m_form.canSave()) << "a new visit starts over";
    EXPECT_EQ(m_form.openEditor(), ReservationForm::EditorStart::Empty);
    m_form.choose(7);
    EXPECT_EQ(m_form.chosenSite()->id.toUtf8(), "A") << "an index outside the list changes nothing";
}

TEST_F(ReservationFormTest, WithoutAPreferredSiteThereIsNoDestination)
{
    // A second toggle undoes the one in SetUp, which leaves three sites in the catalogue and none
    // preferred.
    m_catalogue->toggle(*m_catalogue->findSite(u"A"));
    m_catalogue->toggle(*m_catalogue->findSite(u"C"));
    m_form.openNew(*m_catalogue, kNewYear);
    EXPECT_EQ(m_form.chosenSite(), nullptr);
    // Opening the editor is not enough by itself: without a chosen site the form still refuses to
    // save.
    m_form.openEditor();
    EXPECT_FALSE(m_form.canSave());
}

TEST_F(ReservationFormTest, ConfirmedTimesAreCheckedAgainstNowAndWhatAFileNameHolds)
{
    m_form.openNew(*m_catalogue, kNewYear);
    struct Case {
        int year, month, day, hour, minute;
        ReservationForm::TimeCheck check;
    } cases[] = {
        { 2009, 1, 1, 9, 1, ReservationForm::TimeCheck::Ok },
        { 2009, 1, 1, 9, 0, ReservationForm::TimeCheck::NotAfterNow },
        { 2008, 12, 31, 23, 59, ReservationForm::TimeCheck::NotAfterNow },
        { 2038, 1, 19, 12, 14, ReservationForm::TimeCheck::Ok },          // 03:14 UTC
        { 2038, 1, 19, 12, 15, ReservationForm::TimeCheck::NotStorable }, // past 03:14:07 UTC
        { 2040, 6, 1, 12, 0, ReservationForm::TimeCheck::NotStorable },
    };
    // The upper limit is the largest signed 32-bit second, 2147483647. 12:14 in Tokyo on that day
    // is 2147483640 and fits, while 12:15 is 2147483700 and does not. At the lower end, 9:00
    // equals the given now and is refused, since a time has to be later.
    for (const Case& c : cases) {
        m_form.confirmDate(c.year, c.month, c.day);
        m_form.confirmTime(c.hour, c.minute);
        EXPECT_EQ(m_form.checkTime(kNewYear), c.check) << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
    }
    // The loop left the form in June 2040, so this changes year, month and day together. 2009 is
    // not a leap year, hence 28.
    m_form.confirmDate(2009, 2, 31);
    EXPECT_EQ(m_form.time().local.day, 28) << "a day past the month's end is clamped";
}

}
