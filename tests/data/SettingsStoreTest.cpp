#include "data/SettingsStore.h"

#include "platform/base/Files.h"
#include "platform/protect/DataProtection.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
protected:
    // The store is built from the registry and the protection object, so both must exist first.
    // The members are declared in the same order and are therefore destroyed in reverse, the store
    // going before what it was given.
    void SetUp() override
    {
        m_registry = std::move(Registry::open(m_dir / "registry.sqlite")).value();
        m_protection = std::make_unique<DataProtection>(KeySource { m_dir / "user.key", false });
        m_store = std::make_unique<SettingsStore>(*m_registry, *m_protection);
    }
    WString storedPassword(const WString& site)
    {
        auto value = m_registry->queryValue(SettingsStore::keyPath(site), kLoginPassword);
        return value && value->text() ? *value->text() : WString(u"<none>");
    }

    TempFolder m_temp;
    // A reference into m_temp, so m_temp has to stay declared above it.
    const fs::path& m_dir = m_temp.path();
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<DataProtection> m_protection;
    std::unique_ptr<SettingsStore> m_store;
};

TEST_F(SettingsStoreTest, FreshDeviceReadsDefaultsAndLeavesTheKeyBehind)
{
    EXPECT_EQ(m_store->readNumber(kOptionsKey, kImageSize, 1), 1u);
    EXPECT_EQ(m_store->readText(u"", kSiteVersion, u"1"), u"1");
    EXPECT_EQ(m_store->readText(u"", kServerUrl, u""), u"");
    EXPECT_TRUE(m_registry->keyExists(u"Software\\Corvane\\Pictapost\\options")) << "a read creates its key";
    // An empty site name leaves the trailing backslash on the path.
    EXPECT_EQ(SettingsStore::keyPath(u""), u"Software\\Corvane\\Pictapost\\");
    EXPECT_EQ(SettingsStore::keyPath(u"flickr"), u"Software\\Corvane\\Pictapost\\flickr");
}

TEST_F(SettingsStoreTest, ValuesRoundTripUnderTheProductKey)
{
    ASSERT_TRUE(m_store->writeText(u"", kServerUrl, u"relay.example:8780"));
    ASSERT_TRUE(m_store->writeNumber(kOptionsKey, kImageSize, 4));
    EXPECT_EQ(m_store->readText(u"", kServerUrl, u""), u"relay.example:8780");
    EXPECT_EQ(m_store->readNumber(kOptionsKey, kImageSize, 1), 4u);
    // The path here has no trailing backslash, unlike keyPath(u""), yet both must lead to the same
    // key.
    auto raw = m_registry->queryValue(u"Software\\Corvane\\Pictapost", kServerUrl);
    ASSERT_TRUE(raw.ok()) << "the product key itself holds server_url";
    EXPECT_EQ(*raw.value().text(), u"relay.example:8780");
}

// The write succeeds at each length; the limit applies on reading. 255 characters come back whole,
// while 256 give the default rather than a shortened text.
TEST_F(SettingsStoreTest, TextLongerThanTheReadBufferReadsAsDefault)
{
    struct Case {
        size_t length;
        bool readable;
    } cases[] = { { 0, true }, { 254, true }, { 255, true }, { 256, false }, { 1000, false } };
    for (const Case& c : cases) {
        WString text(std::u16string(c.length, u'x'));
        ASSERT_TRUE(m_store->writeText(u"site", kShortIcon, text));
        EXPECT_EQ(m_store->readText(u"site", kShortIcon, u"dflt"), c.readable ? text : WString(u"dflt")) << c.length;
    }
}

TEST_F(SettingsStoreTest, ValueOfTheWrongTypeReadsAsDefault)
{
    // Written past the store, which would pair each name with its proper type: here a number's
    // name holds the text "3" and a text's name holds the number 7. Neither is converted on
    // reading.
    ASSERT_TRUE(m_registry->setValue(SettingsStore::keyPath(kOptionsKey), kImageSize, WString(u"3")).ok());
    ASSERT_TRUE(m_registry->setValue(SettingsStore::keyPath(u""), kSiteVersion, 7u).ok());
    EXPECT_EQ(m_store->readNumber(kOptionsKey, kImageSize, 1), 1u);
    EXPECT_EQ(m_store->readText(u"", kSiteVersion, u"1"), u"1");
}

TEST_F(SettingsStoreTest, SubKeyNamingAnotherKeyIsRefused)
{
    EXPECT_FALSE(m_store->writeText(u"..\\options", kLoginId, u"x"));
    EXPECT_FALSE(m_store->storeLogin(u"a\\b", u"user", u"pw"));
    // A refused write must not leave an empty key behind either.
    EXPECT_FALSE(m_registry->keyExists(SettingsStore::keyPath(u"..")));
    // The real options key now holds 2. Were the ".." in the next path resolved, the read would
    // give 2; getting 9 shows the sub-key was turned down and the default returned.
    ASSERT_TRUE(m_store->writeNumber(kOptionsKey, kImageSize, 2));
    EXPECT_EQ(m_store->readNumber(u"x\\..\\options", kImageSize, 9), 9u);
}

TEST_F(SettingsStoreTest, LoginRoundTripsWithTheStoredPasswordProtected)
{
    // Two accented letters and a character outside the 16-bit range, which takes two code units,
    // check that sealing and unsealing keep the full text.
    const WString password = u"s3cr\u00e9t p\u00e4ss \U0001F511";
    EXPECT_FALSE(m_store->hasLogin(u"flickr"));
    ASSERT_TRUE(m_store->storeLogin(u"flickr", u"alice", password));
    EXPECT_TRUE(m_store->hasLogin(u"flickr"));
    SiteLogin login = m_store->readLogin(u"flickr");
    EXPECT_EQ(login.loginName, u"alice");
    EXPECT_EQ(login.password, password);

    WString stored = storedPassword(u"flickr");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(password.view()), WString::npos) << "the password must never be stored in the clear";
    // The plain ASCII start is searched for separately, since it would still show up if only part
    // of the password were left readable.
    EXPECT_EQ(stored.find(u"s3cr"), WString::npos);
    ASSERT_TRUE(m_store->storeLogin(u"flickr", u"alice", password));
    EXPECT_NE(storedPassword(u"flickr"), stored) << "each store seals afresh";

    ASSERT_TRUE(m_store->clearLogin(u"flickr"));
    EXPECT_FALSE(m_store->hasLogin(u"flickr"));
    login = m_store->readLogin(u"flickr");
    EXPECT_EQ(login.loginName, u"");
    EXPECT_EQ(login.password, u"");
    EXPECT_EQ(storedPassword(u"flickr"), u"");
}

TEST_F(SettingsStoreTest, PasswordThatCannotBeUnprotectedReadsEmpty)
{
    ASSERT_TRUE(m_store->storeLogin(u"site", u"bob", u"hunter2"));
    WString sealed = storedPassword(u"site");
    // Three texts that do not unseal: a clear password, plain rubbish, and a genuine sealed text
    // short of its last four characters. In each case the login name must still be read, and only
    // the password comes back empty.
    for (const WString& bad : { WString(u"hunter2"), WString(u"garbage!"), sealed.substr(0, sealed.length() - 4) }) {
        ASSERT_TRUE(m_store->writeText(u"site", kLoginPassword, bad));
        SiteLogin login = m_store->readLogin(u"site");
        EXPECT_EQ(login.loginName, u"bob");
        EXPECT_EQ(login.password, u"") << bad.toUtf8();
    }
    // Sealed under another user's key.
    DataProtection other(KeySource { m_dir / "other.key", false });
    // The second store shares the registry but seals with its own key, so m_store finds a
    // well-formed sealed text that it cannot open.
    ASSERT_TRUE(SettingsStore(*m_registry, other).storeLogin(u"site", u"bob", u"hunter2"));
    EXPECT_EQ(m_store->readLogin(u"site").password, u"");
}

TEST_F(SettingsStoreTest, StoreLoginWithoutUsableKeyNeverStoresTheClearPassword)
{
    ASSERT_TRUE(writeFileAtomically(m_dir / "broken.key", "not a key").ok());
    DataProtection broken(KeySource { m_dir / "broken.key", false });
    SettingsStore store(*m_registry, broken);
    ASSERT_TRUE(m_store->storeLogin(u"site", u"old", u"oldpass"));
    const WString oldSealed = storedPassword(u"site");
    EXPECT_FALSE(store.storeLogin(u"site", u"carol", u"pa55word"));
    EXPECT_EQ(storedPassword(u"site"), oldSealed) << "a login that cannot be stored leaves the old one whole";
    EXPECT_EQ(m_store->readLogin(u"site").loginName, u"old") << "never the new ID beside the old password";
    EXPECT_EQ(store.readLogin(u"site").password, u"") << "an unreadable key file gives the empty password";

    // A password whose sealed text would not fit the read buffer would be lost on reading.
    WString longPassword(std::u16string(200, u'p'));
    EXPECT_FALSE(m_store->storeLogin(u"site", u"carol", longPassword));
    EXPECT_EQ(m_store->readLogin(u"site").password, u"oldpass");
    WString longest(std::u16string(148, u'p'));
    ASSERT_TRUE(m_store->storeLogin(u"site", u"carol", longest));
    EXPECT_EQ(m_store->readLogin(u"site").password, longest);
}

// The comparison is exact: other letter case, a trailing space or an empty text all give kind 2.
// The kind is both returned and stored, and the default of 0 in the read cannot be mistaken for
// either kind.
TEST_F(SettingsStoreTest, LoginKindIsBrowserOnlyForExactOAuth)
{
    struct Case {
        const char16_t* loginType;
        uint32_t kind;
    } cases[] = { { u"oAuth", 1 }, { u"oauth", 2 }, { u"OAUTH", 2 }, { u"oAuth ", 2 }, { u"", 2 }, { u"idpw", 2 } };
    for (const Case& c : cases) {
        EXPECT_EQ(m_store->setLoginKind(u"site", c.loginType), c.kind) << WString(c.loginType).toUtf8();
        EXPECT_EQ(m_store->readNumber(u"site", kAuthType, 0), c.kind);
    }
}

TEST_F(SettingsStoreTest, SubscriberCheckStoresOnlyAChangedNumberAndOnlyWhenAsked)
{
    int writes = 0;
    RegistryWatch watch = m_store->watch(kProductKey, [&writes] { ++writes; });
    EXPECT_TRUE(m_store->subscriberChanged(u"+4912345"));
    EXPECT_EQ(writes, 0) << "telling a change stores nothing";
    ASSERT_TRUE(m_store->storeSubscriber(u"+4912345"));
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(m_store->subscriberChanged(u"+4912345"));
    ASSERT_TRUE(m_store->storeSubscriber(u"+4912345"));
    EXPECT_EQ(writes, 1) << "an unchanged number writes nothing";
    EXPECT_TRUE(m_store->subscriberChanged(u"+4999999"));
    ASSERT_TRUE(m_store->storeSubscriber(u"+4999999"));
    EXPECT_EQ(m_store->readText(u"", kSubscriberNumber, u""), u"+4999999");
}

TEST_F(SettingsStoreTest, WatchFollowsItsKeyOnly)
{
    int haptics = 0;
    // watch takes a full registry path, not one below the product key, so it can follow a key that
    // belongs to another part of the system.
    RegistryWatch watch = m_store->watch(u"ControlPanel\\VibeTonz", [&haptics] { ++haptics; });
    ASSERT_TRUE(m_store->writeNumber(kOptionsKey, kImageSize, 2));
    EXPECT_EQ(haptics, 0);
    ASSERT_TRUE(m_registry->setValue(u"ControlPanel\\VibeTonz", u"Strength", 5u).ok());
    EXPECT_EQ(haptics, 1);
}

// Each thread has its own site, so whatever it reads back must be what it has just written,
// although all of them go through the same store, registry and key. Misses are counted in an
// atomic and judged once after the joins.
TEST_F(SettingsStoreTest, ThreadsShareTheStore)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            WString site = WString::format(u"site%d", t);
            for (int i = 0; i < 20; ++i) {
                WString name = WString::format(u"user%d", i);
                if (!m_store->storeLogin(site, name, name + u"pw"))
                    ++wrong;
                SiteLogin login = m_store->readLogin(site);
                if (login.loginName != name || login.password != name + u"pw")
                    ++wrong;
                // No thread writes this value, so anything but the empty default would mean a read
                // picked up another thread's data.
                if (m_store->readText(u"", kServerUrl, u"") != u"")
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
