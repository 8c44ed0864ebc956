/*
 * Runs the site list check against a relay process and looks at what it leaves in the settings,
 * the sites file, the catalogue and the stored logins. The fixture writes the relay's address into
 * the settings before each test body, so a check fetches its list from there. A later start is
 * played by a fresh SiteCatalogue over the same settings and sites file, which separates what is
 * kept on disk from what one catalogue object holds. The subscriber tests then change just the
 * number in the device identity and follow when the old logins go and the new number is stored.
 */
#include "engine/SiteListCheck.h"

#include "EngineTestSupport.h"
#include "data/DataFolderLock.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "data/UploadNotify.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"
#include "protocol/DeviceIdentity.h"
#include "relay/RelayProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Matched by equality against whole events, so the wording, the number and the line breaks all
// count. If the text drifted from what the shell is asked, asked() would return 0, and the tests
// that expect no question would still pass.
const char kQuestion[] = "ask Snapdeck 4148: Your site lists\r\nhave been updated.\r\nContinue to update?";

class SiteListCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a relay that did not start
        // shows up here with its log instead of as failed requests later.
        ASSERT_NE(m_relay.port(), 0) << m_relay.log();
        ASSERT_TRUE(m_settings.writeText(u"", kServerUrl, WString::format(u"127.0.0.1:%d", m_relay.port())));
    }
    // One FakeShell fills three places of the check, so the calls made through each of them land
    // in a single list in the order they happened.
    SiteListResult check() { return runSiteListCheck({ m_settings, m_identity, m_catalogue, m_shell, m_shell, m_shell }, m_sitesFile); }
    int asked() const { return int(std::count(m_shell.events.begin(), m_shell.events.end(), kQuestion)); }

    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // registry opens a file in it, and the settings and the popup before the catalogue that is
    // given them.
    TempFolder m_folder;
    TempFolder m_relayData;
    RelayProcess m_relay { m_relayData.path() };
    std::unique_ptr<Registry> m_registry = Registry::open(m_folder.path() / "registry.sqlite").value();
    DataProtection m_protection { KeySource { m_folder.path() / "user.key", false } };
    SettingsStore m_settings { *m_registry, m_protection };
    DeviceIdentity m_identity { u"Maker", u"Model", u"PP-1.0", u"356938035643809", u"5550100" };
    FakeShell m_shell;
    FakePopup m_popup;
    SiteCatalogue m_catalogue { m_settings, m_folder.path() / "icons", &m_popup };
    fs::path m_sitesFile = m_folder.path() / "sites.xml";
};

} // namespace

TEST_F(SiteListCheckTest, FirstStartRefusedLeavesTheListEmpty)
{
    m_shell.answer = false;
    EXPECT_EQ(check(), SiteListResult::NotLoaded);
    EXPECT_EQ(asked(), 1) << "without sites.xml any server list is newer than version 0";
    EXPECT_FALSE(fs::exists(m_sitesFile));
    EXPECT_EQ(m_catalogue.siteCount(), 0);
    // The fallback "unset" tells a version that was never written from one stored as an empty
    // text.
    EXPECT_EQ(m_settings.readText(u"", kSiteVersion, u"unset"), u"unset");
    EXPECT_EQ(m_shell.events.front(), "busy");
    EXPECT_EQ(m_shell.events[1], "wait");
}

TEST_F(SiteListCheckTest, AcceptedUpdateIsSavedLoadedAndNotOfferedAgain)
{
    ASSERT_EQ(check(), SiteListResult::Loaded);
    // The order matters: waiting ends and input is enabled again before the question is put, and
    // "sites" follows only after the answer.
    EXPECT_EQ(m_shell.events, (std::vector<std::string> { "busy", "wait", "end wait", "idle", kQuestion, "sites" }));
    ASSERT_TRUE(fs::exists(m_sitesFile));
    WString version = m_settings.readText(u"", kSiteVersion, u"");
    // Without this, two empty versions would satisfy the comparison below.
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(m_catalogue.version(), version);
    // Fatal, so the loop below cannot pass by running over an empty list.
    ASSERT_GE(m_catalogue.siteCount(), 4);
    for (int i = 0; i < m_catalogue.siteCount(); ++i) {
        const SiteInfo& site = *m_catalogue.site(i);
        EXPECT_TRUE(fs::exists(site.listIconPath)) << site.id.toUtf8();
        EXPECT_NE(site.loginKind, kLoginKindNone) << site.id.toUtf8();
        EXPECT_FALSE(site.capabilities.empty()) << site.id.toUtf8();
    }
    EXPECT_EQ(m_popup.events.front(), "site list") << "an accepted update shows its progress";
    // One progress step for each site: a list of 4 sites gives 4 notifications.
    EXPECT_EQ(m_popup.count(UN_UPDATE_PROGRESS), m_catalogue.siteCount());

    // Both logs are emptied so that the counts below belong to the second check alone.
    m_shell.events.clear();
    m_popup.events.clear();
    SiteCatalogue again(m_settings, m_folder.path() / "icons", &m_popup);
    ASSERT_EQ(SiteListResult::Loaded, runSiteListCheck({ m_settings, m_identity, again, m_shell, m_shell, m_shell }, m_sitesFile));
    EXPECT_EQ(asked(), 0) << "the same version is not offered twice";
    EXPECT_EQ(again.siteCount(), m_catalogue.siteCount());
    EXPECT_EQ(std::count(m_popup.events.begin(), m_popup.events.end(), "site list"), 0);
}

TEST_F(SiteListCheckTest, NewSubscriberClearsTheStoredLogins)
{
    ASSERT_EQ(check(), SiteListResult::Loaded);
    WString site = m_catalogue.site(0)->id;
    ASSERT_TRUE(m_settings.storeLogin(site, u"demo", u"pw"));
    // The control run: a login stored after the first check survives another check under the same
    // number, so the clearing below is due to the changed number and not to loading the list
    // again.
    SiteCatalogue same(m_settings, m_folder.path() / "icons");
    ASSERT_EQ(SiteListResult::Loaded, runSiteListCheck({ m_settings, m_identity, same, m_shell, m_shell, m_shell }, m_sitesFile));
    EXPECT_EQ(same.preferredCount(), 1) << "the same subscriber keeps the login";

    // Differs from m_identity in the last argument only, 5550199 instead of 5550100.
    DeviceIdentity newSim { u"Maker", u"Model", u"PP-1.0", u"356938035643809", u"5550199" };
    SiteCatalogue changed(m_settings, m_folder.path() / "icons");
    ASSERT_EQ(SiteListResult::Loaded, runSiteListCheck({ m_settings, newSim, changed, m_shell, m_shell, m_shell }, m_sitesFile));
    EXPECT_EQ(changed.preferredCount(), 0);
    EXPECT_FALSE(m_settings.hasLogin(site));
}

// The new number is stored only with the old subscriber's logins gone: a check that ends
// before it loads the list finds the change again next time.
TEST_F(SiteListCheckTest, NewSubscriberStaysNewUntilItsLoginsAreCleared)
{
    ASSERT_EQ(check(), SiteListResult::Loaded);
    WString site = m_catalogue.site(0)->id;
    ASSERT_TRUE(m_settings.storeLogin(site, u"demo", u"pw"));
    DeviceIdentity newSim { u"Maker", u"Model", u"PP-1.0", u"356938035643809", u"5550199" };
    {
        // A wait of 0 ms takes the lock at once or fails. It is held for this block only, so the
        // first check below meets a busy folder and the one after the block does not.
        auto held = lockDataFolder(m_folder.path(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.ok());
        SiteCatalogue busy(m_settings, m_folder.path() / "icons");
        ASSERT_EQ(SiteListResult::FolderBusy, runSiteListCheck({ m_settings, newSim, busy, m_shell, m_shell, m_shell }, m_sitesFile));
    }
    EXPECT_TRUE(m_settings.hasLogin(site)) << "nothing was loaded, nothing cleared";
    EXPECT_EQ(m_settings.readText(u"", kSubscriberNumber, u""), u"5550100") << "the new number waits for its logins to go";
    SiteCatalogue next(m_settings, m_folder.path() / "icons");
    ASSERT_EQ(SiteListResult::Loaded, runSiteListCheck({ m_settings, newSim, next, m_shell, m_shell, m_shell }, m_sitesFile));
    EXPECT_FALSE(m_settings.hasLogin(site)) << "the old subscriber's login must not stay under the new number";
    EXPECT_EQ(m_settings.readText(u"", kSubscriberNumber, u""), u"5550199");
}

// A login the registry will not clear (a full disk) keeps the change pending: the new number
// is not stored beside the old subscriber's login, and the next check clears it.
TEST_F(SiteListCheckTest, NewSubscriberStaysNewWhileALoginCannotBeCleared)
{
    ASSERT_EQ(check(), SiteListResult::Loaded);
    WString site = m_catalogue.site(0)->id;
    ASSERT_TRUE(m_settings.storeLogin(site, u"demo", u"pw"));
    // A second connection to the file m_registry has open, used to plant a trigger in its table.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_folder.path() / "registry.sqlite").c_str(), &db), SQLITE_OK);
    auto execute = [db](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    // Refuses inserts of rows named 'password' and lets others through, so the subscriber number
    // could still be written. Its old value below is therefore the check's choice and not another
    // failed write. The login has to be stored before this point, as the trigger would refuse it
    // too.
    ASSERT_TRUE(execute("CREATE TRIGGER keep_password BEFORE INSERT ON key_values WHEN NEW.name = 'password'"
                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    DeviceIdentity newSim { u"Maker", u"Model", u"PP-1.0", u"356938035643809", u"5550199" };
    SiteCatalogue refused(m_settings, m_folder.path() / "icons");
    // A login that cannot be cleared does not fail the check: the list is loaded all the same.
    ASSERT_EQ(SiteListResult::Loaded, runSiteListCheck({ m_settings, newSim, refused, m_shell, m_shell, m_shell }, m_sitesFile));
    EXPECT_TRUE(m_settings.hasLogin(site)) << "the registry kept it";
    EXPECT_EQ(m_settings.readText(u"", kSubscriberNumber, u""), u"5550100") << "the new number waits for the old login to go";

    // The trigger lives in the database file, so closing this connection alone would leave it in
    // force for the next check.
    ASSERT_TRUE(execute("DROP TRIGGER keep_password"));
    sqlite3_close(db);
    SiteCatalogue next(m_settings, m_folder.path() / "icons");
    ASSERT_EQ(SiteListResult::Loaded, runSiteListCheck({ m_settings, newSim, next, m_shell, m_shell, m_shell }, m_sitesFile));
    EXPECT_FALSE(m_settings.hasLogin(site));
    EXPECT_EQ(m_settings.readText(u"", kSubscriberNumber, u""), u"5550199");
}

TEST_F(SiteListCheckTest, NoServerOrNoAnswerLoadsNothing)
{
    struct Case {
        const char16_t* server;
        SiteListResult expected;
        const char* what;
    };
    // An empty address ends the check with its own result, while an address nobody answers counts
    // as a failed request.
    const Case cases[] = { { u"", SiteListResult::NoServer, "no server_url" },
        { u"127.0.0.1:1", SiteListResult::RequestFailed, "nothing listening" } };
    for (const auto& c : cases) {
        // Cleared for each case, so back() below is the last event of this case's check.
        m_shell.events.clear();
        // Replaces the relay address written by SetUp.
        ASSERT_TRUE(m_settings.writeText(u"", kServerUrl, c.server));
        EXPECT_EQ(check(), c.expected) << c.what;
        EXPECT_EQ(asked(), 0) << c.what;
        EXPECT_EQ(m_shell.events.back(), "idle") << c.what << ": input is enabled again";
        EXPECT_EQ(m_catalogue.siteCount(), 0) << c.what;
    }
}
