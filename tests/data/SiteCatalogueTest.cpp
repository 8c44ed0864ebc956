#include "data/SiteCatalogue.h"

#include "data/ProgressPopup.h"
#include "data/SettingsStore.h"
#include "data/UploadNotify.h"
#include "platform/base/Files.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Records what the catalogue tells the progress popup, in order.
class RecordingPopup : public Window, public ProgressPopup {
public:
    // Gives out the popup's own handle, so messages sent to that window arrive in windowProc below
    // and land in the same list as the direct calls.
    HWND window() const override { return handle(); }
    void showSiteListUpdate() override { events.push_back("show"); }
    void showUpload(HWND) override { events.push_back("upload"); }
    void hide() override { events.push_back("hide"); }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // Any notification code other than UN_UPDATE_TOTAL is recorded as progress; lParam carries
        // the number in both cases.
        if (message == WM_UPLOAD_NOTIFY)
            events.push_back((wParam == UN_UPDATE_TOTAL ? "total " : "progress ") + std::to_string(lParam));
        return Window::windowProc(message, wParam, lParam);
    }
    std::vector<std::string> events;
};

// Stands for some other window of the program with messages waiting during a load. It counts an
// ordinary posted message and a stylus press separately, because a load treats the two
// differently.
class CountingWindow : public Window {
public:
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 1)
            ++handled;
        if (message == WM_LBUTTONDOWN)
            ++stylus;
        return Window::windowProc(message, wParam, lParam);
    }
    int handled = 0;
    int stylus = 0;
};

// Both texts are pasted in unescaped. A caller can therefore pass child elements, or a character
// reference inside the id, but must escape anything meant literally.
std::string siteXml(const std::string& id, const std::string& children)
{
    return "<site id=\"" + id + "\" name=\"Name " + id + "\">" + children + "</site>";
}

// Wraps the sites in the response envelope the catalogue expects: a status on the outer element
// and the list's version on the inner one.
std::string answer(const std::string& version, const std::string& sites, const std::string& status = "ok")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response status=\"" + status + "\"><sites sitever=\"" + version + "\">"
        + sites + "</sites></response>";
}

// The ids in the list's current order, so a single comparison checks both content and order.
std::vector<std::string> ids(const SiteCatalogue& catalogue)
{
    std::vector<std::string> result;
    for (int i = 0; i < catalogue.siteCount(); ++i)
        result.push_back(catalogue.site(i)->id.toUtf8());
    return result;
}

class SiteCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's folders. A folder left over under the same name
        // is emptied first.
        m_dir = fs::temp_directory_path() / ("pp-catalogue-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        auto registry = Registry::open(m_dir / "registry.sqlite");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with the
        // pointers below unset.
        ASSERT_TRUE(registry.ok()) << registry.error();
        m_registry = std::move(registry).value();
        m_protection = std::make_unique<DataProtection>(KeySource { m_dir / "user.key", false });
        m_settings = std::make_unique<SettingsStore>(*m_registry, *m_protection);
        m_catalogue = std::make_unique<SiteCatalogue>(*m_settings, m_dir / "icons", &m_popup);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes `text` as sites.xml and loads it.
    bool loadText(const std::string& text)
    {
        EXPECT_TRUE(writeFileAtomically(sitesFile(), text).ok());
        return m_catalogue->load(sitesFile());
    }
    fs::path sitesFile() const { return m_dir / "sites.xml"; }

    fs::path m_dir;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<DataProtection> m_protection;
    std::unique_ptr<SettingsStore> m_settings;
    // Declared before the catalogue, which is given its address, so it is destroyed after it.
    RecordingPopup m_popup;
    std::unique_ptr<SiteCatalogue> m_catalogue;
};

} // namespace

TEST_F(SiteCatalogueTest, OffersAnUpdateOnlyForAGoodAnswerWithALaterVersionInCodeUnitOrder)
{
    const std::string one = siteXml("a", "");
    std::string tooMany;
    for (int i = 0; i <= SiteCatalogue::kMaxSites; ++i)
        tooMany += "<site id=\"s" + std::to_string(i) + "\"/>";
    struct Case {
        const char* stored;
        std::string text;
        SiteListOffer offered;
    };
    const Case cases[] = {
        { "20", answer("21", one), SiteListOffer::Newer },
        { "9", answer("10", one), SiteListOffer::NotNewer },
        { "1", answer("1", one), SiteListOffer::NotNewer },
        { "0", answer("1", one, "OK"), SiteListOffer::Newer },
        { "0", answer("5", one, "failure"), SiteListOffer::Refused },
        { "0", "<response status=\"ok\"><sites sitever=\"5\"></response>", SiteListOffer::Unreadable },
        { "0", "<RESPONSE STATUS=\"ok\"><SITES SITEVER=\"2\"><SITE ID=\"a\"/></SITES></RESPONSE>", SiteListOffer::Newer },
        { "0", answer("2", ""), SiteListOffer::NoUsableSite },
        { "0", answer("2", "<site id=\"..\"/><site name=\"no id\"/>" + std::string(1000, ' ')), SiteListOffer::NoUsableSite },
        { "0", answer("2", "<x/><x/><x/>"), SiteListOffer::NoUsableSite },
        { "0", answer("2", tooMany), SiteListOffer::TooManySites },
        { "0", answer("2", tooMany.substr(tooMany.find("/>") + 2)), SiteListOffer::Newer },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_catalogue->holdAnswer(WString::fromUtf8(c.text), WString::fromUtf8(c.stored)), c.offered)
            << "stored " << c.stored << ", answer " << c.text.substr(0, 200);
    }
}

TEST_F(SiteCatalogueTest, AcceptedUpdateWritesTheVersionAndTheAnswerAsReceived)
{
    std::string text = answer("7", siteXml("a", "<loginType>x</loginType>"));
    ASSERT_EQ(m_catalogue->holdAnswer(WString::fromUtf8(text), u"3"), SiteListOffer::Newer);
    ASSERT_TRUE(m_catalogue->acceptUpdate(sitesFile()));
    EXPECT_EQ(m_settings->readText(u"", kSiteVersion, u"1"), u"7");
    EXPECT_EQ(readFile(sitesFile()).value(), text);

    // A save that fails still moves the version on, so the same list is not offered again.
    ASSERT_EQ(m_catalogue->holdAnswer(WString::fromUtf8(answer("8", siteXml("b", ""))), u"7"), SiteListOffer::Newer);
    EXPECT_FALSE(m_catalogue->acceptUpdate(m_dir / "missing" / "sites.xml"));
    EXPECT_EQ(m_settings->readText(u"", kSiteVersion, u"1"), u"8");
    EXPECT_EQ(readFile(sitesFile()).value(), text) << "the old list stays whole";
}

TEST_F(SiteCatalogueTest, PreferredSitesComeFirstAndTheListOperationsKeepThatOrder)
{
    // A stored login is what makes a site preferred on loading, so C, last in the file, is
    // expected at the front.
    ASSERT_TRUE(m_settings->storeLogin(u"C", u"carol", u"pw"));
    ASSERT_TRUE(loadText(answer("2", siteXml("A", "") + siteXml("B", "") + siteXml("C", ""))));
    EXPECT_EQ(ids(*m_catalogue), (std::vector<std::string> { "C", "A", "B" }));
    EXPECT_EQ(m_catalogue->preferredCount(), 1);
    EXPECT_EQ(m_catalogue->version(), u"2");
    EXPECT_TRUE(m_catalogue->site(0)->preferred && m_catalogue->site(0)->loggedIn);
    EXPECT_EQ(m_catalogue->filteredCount(SiteFilter::NotPreferred), 2);
    // The index counts within the filter: entry 0 of the sites that are not preferred is A,
    // although A stands at position 1 of the full list. Past the end of a filter the result is
    // null.
    EXPECT_EQ(m_catalogue->filteredSite(SiteFilter::NotPreferred, 0)->id, u"A");
    EXPECT_EQ(m_catalogue->filteredSite(SiteFilter::Preferred, 1), nullptr);

    // A joins the end of the preferred block, directly behind C. It stood there already, so the
    // count changes but the order does not.
    m_catalogue->toggle(*m_catalogue->findSite(u"A"));
    EXPECT_EQ(ids(*m_catalogue), (std::vector<std::string> { "C", "A", "B" }));
    EXPECT_EQ(m_catalogue->preferredCount(), 2);
    EXPECT_FALSE(m_catalogue->findSite(u"A")->loggedIn) << "A has no stored login";

    // C leaves the block and goes behind B, so only A is still in front.
    m_catalogue->toggle(*m_catalogue->findSite(u"C"));
    EXPECT_EQ(ids(*m_catalogue), (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_EQ(m_catalogue->preferredCount(), 1);
    EXPECT_FALSE(m_settings->hasLogin(u"C")) << "leaving the preferred list clears the login";

    m_catalogue->addAll();
    EXPECT_EQ(m_catalogue->preferredCount(), 3);
    EXPECT_TRUE(m_registry->keyExists(SettingsStore::keyPath(u"B")));
    // Of the three sites now preferred, only C has a login. It is therefore the one that stays,
    // and it moves from last to first, with A and B keeping their order behind it.
    ASSERT_TRUE(m_settings->storeLogin(u"C", u"carol", u"pw"));
    m_catalogue->dropSitesWithoutLogin();
    EXPECT_EQ(ids(*m_catalogue), (std::vector<std::string> { "C", "A", "B" })) << "the kept site moves ahead of the dropped";
    EXPECT_EQ(m_catalogue->preferredCount(), 1);

    m_catalogue->removeAll();
    EXPECT_EQ(m_catalogue->preferredCount(), 0);
    EXPECT_FALSE(m_settings->hasLogin(u"C"));
}

// setClearLogins only marks the catalogue; the logins go when the next load runs, and that load
// uses up the mark. The login stored afterwards survives a second load of the same file and makes
// its site preferred again.
TEST_F(SiteCatalogueTest, ChangedSubscriberClearsEveryLoginDuringTheLoad)
{
    ASSERT_TRUE(m_settings->storeLogin(u"A", u"ann", u"pw"));
    ASSERT_TRUE(m_settings->storeLogin(u"B", u"bob", u"pw"));
    m_catalogue->setClearLogins();
    ASSERT_TRUE(loadText(answer("2", siteXml("A", "") + siteXml("B", ""))));
    EXPECT_EQ(m_catalogue->preferredCount(), 0);
    EXPECT_FALSE(m_settings->hasLogin(u"A"));
    EXPECT_FALSE(m_settings->hasLogin(u"B"));

    ASSERT_TRUE(m_settings->storeLogin(u"A", u"ann", u"pw"));
    ASSERT_TRUE(m_catalogue->load(sitesFile()));
    EXPECT_EQ(m_catalogue->preferredCount(), 1) << "only the one load after the change clears";
}

TEST_F(SiteCatalogueTest, LoginTypeSetsTheLoginKindAndTheStoredAuthType)
{
    // Planted before the load, so the last check can tell a value left alone from one the load
    // wrote.
    ASSERT_TRUE(m_settings->writeNumber(u"none", kAuthType, 2));
    ASSERT_TRUE(loadText(answer("2",
        siteXml("browser", "<loginType>oAuth</loginType>") + siteXml("lower", "<LOGINTYPE>oauth</LOGINTYPE>")
            + siteXml("none", ""))));
    // The element name matches in any letter case but its text does not: "oAuth" means the browser
    // login, and "oauth" falls to the password login.
    EXPECT_EQ(m_catalogue->findSite(u"browser")->loginKind, kLoginKindBrowser);
    EXPECT_EQ(m_settings->readNumber(u"browser", kAuthType, 0), 1u);
    EXPECT_EQ(m_catalogue->findSite(u"lower")->loginKind, kLoginKindPassword);
    EXPECT_EQ(m_settings->readNumber(u"lower", kAuthType, 0), 2u);
    EXPECT_EQ(m_catalogue->findSite(u"none")->loginKind, kLoginKindNone);
    EXPECT_EQ(m_settings->readNumber(u"none", kAuthType, 0), 2u) << "a site without loginType keeps its stored auth_type";
}

TEST_F(SiteCatalogueTest, IconsAreDecodedToExactlyTheirBytes)
{
    std::string bytes;
    // Since 7 and 256 share no factor, the first 256 of these bytes already cover each possible
    // byte value once, zero and those above 127 included.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(char(i * 7));
    // Base64 of `bytes`, broken every 76 characters as the relay sends it.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte matters where char is signed, as a negative value would
        // otherwise set the bits above its own place. Three bytes make a 24-bit number that is cut
        // into four 6-bit letters: the first three, 0, 7 and 14, give 1806, which splits into 0,
        // 0, 28 and 14, or "AAcO".
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= uint8_t(bytes[i + 2]);
        encoded += kAlphabet[(n >> 18) & 63];
        encoded += kAlphabet[(n >> 12) & 63];
        // Missing bytes of the last group become '='. With 300 bytes the groups come out even and
        // no padding arises; the short "SGk=" below covers that case.
        encoded += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        encoded += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    std::string wrapped;
    // The 400 letters become five lines of 76 and one of 20, each ended by a line break that the
    // decoder has to skip.
    for (size_t i = 0; i < encoded.size(); i += 76)
        wrapped += encoded.substr(i, 76) + "\r\n";

    ASSERT_TRUE(loadText(answer("2",
        siteXml("a",
            "<iconname>a.png</iconname><iconfile>" + wrapped + "</iconfile><icon2name>a-wide.png</icon2name>"
                "<icon2file>SGk=</icon2file>")
            + siteXml("b", "<iconname>b.png</iconname><iconfile>not*base64</iconfile><iconfile></iconfile>"))));
    EXPECT_EQ(readFile(m_dir / "icons" / "a.png").value(), bytes);
    EXPECT_EQ(readFile(m_dir / "icons" / "a-wide.png").value(), "Hi");
    // The path shown in the list comes from the first icon; the second one is written to disk and
    // its name stored under kLongIcon.
    EXPECT_EQ(m_catalogue->findSite(u"a")->listIconPath, m_dir / "icons" / "a.png");
    EXPECT_EQ(m_settings->readText(u"a", kShortIcon, u""), u"a.png");
    EXPECT_EQ(m_settings->readText(u"a", kLongIcon, u""), u"a-wide.png");
    EXPECT_FALSE(fs::exists(m_dir / "icons" / "b.png")) << "a damaged or empty icon text writes nothing";
    EXPECT_TRUE(m_catalogue->findSite(u"b")->listIconPath.empty());
}

// A site list can carry an icon of any size; one past 1 MiB decoded is skipped and its site
// still loads.
TEST_F(SiteCatalogueTest, OversizedIconIsSkippedAndItsSiteLoads)
{
    // "AAAA" is three zero bytes: 349525 of them are 3 bytes under 1 MiB, one more is 2 over.
    std::string underLimit, overLimit;
    // 349525 groups of three bytes are 1048575 bytes, one short of 1048576. One more group gives
    // 1048578, so the two icons fall on either side of the limit.
    for (int i = 0; i < 349525; ++i)
        underLimit += "AAAA";
    overLimit = underLimit + "AAAA";
    ASSERT_TRUE(loadText(answer("2",
        siteXml("fits", "<iconname>fits.png</iconname><iconfile>" + underLimit + "</iconfile>")
            + siteXml("huge", "<iconname>huge.png</iconname><iconfile>" + overLimit + "</iconfile>"))));
    // Both sites are listed; going over the limit costs a site its icon, not its entry.
    EXPECT_EQ(ids(*m_catalogue), (std::vector<std::string> { "fits", "huge" }));
    EXPECT_EQ(fs::file_size(m_dir / "icons" / "fits.png"), 1024u * 1024u - 1u);
    EXPECT_FALSE(fs::exists(m_dir / "icons" / "huge.png"));
    EXPECT_TRUE(m_catalogue->findSite(u"huge")->listIconPath.empty());
}

TEST_F(SiteCatalogueTest, HostileIconNamesAndSiteIdsAreSkippedAndTheRestLoads)
{
    // An icon name that would lead out of the icon folder costs the site only that icon, so "evil"
    // stays in the list. An id that is empty or holds a slash, a backslash or a control character
    // drops the whole site, as the id also names a registry key.
    ASSERT_TRUE(loadText(answer("2",
        siteXml("evil", "<iconname>../outside.png</iconname><iconfile>SGk=</iconfile>"
                        "<icon2name>..</icon2name><icon2file>SGk=</icon2file>")
            + siteXml("sub/dir", "") + siteXml("back\\slash", "") + siteXml("", "") + siteXml("ctl&#x7F;", "")
            + siteXml("good", "<iconname>ok.png</iconname><iconfile>SGk=</iconfile>"))));
    EXPECT_EQ(ids(*m_catalogue), (std::vector<std::string> { "evil", "good" }));
    // This is where "../outside.png" would end up when joined to the icon folder.
    EXPECT_FALSE(fs::exists(m_dir / "outside.png"));
    // Getting the default back shows that the refused name did not reach the settings either.
    EXPECT_EQ(m_settings->readText(u"evil", kShortIcon, u"unset"), u"unset");
    EXPECT_TRUE(m_catalogue->findSite(u"evil")->iconName.empty());
    EXPECT_EQ(readFile(m_dir / "icons" / "ok.png").value(), "Hi");
    std::vector<fs::path> icons(fs::directory_iterator(m_dir / "icons"), fs::directory_iterator());
    EXPECT_EQ(icons.size(), 1u) << "only the plain name was written";
}

TEST_F(SiteCatalogueTest, CapabilitiesAreReadInOrderWithTheirLetters)
{
    // Nine elements stand inside item, and the unknown one is passed over, which leaves eight; the
    // element before item adds nothing. Repeated kinds are kept as separate entries in file order.
    ASSERT_TRUE(loadText(answer("2",
        siteXml("s",
            "<other/><item>"
            "<Title required=\"M\" maxlenth=\"40\"/>"
            "<content required=\"m\" maxlenth=\"x\"/>"
            "<unknown required=\"M\"/>"
            "<blog required=\"T\" draft=\"M\"/>"
            "<blog/>"
            "<album required=\"F\" type=\"V\" generatable=\"T\"/>"
            "<album type=\"P\" generatable=\"t\"/>"
            "<album type=\"x\"/>"
            "<privacy required=\"T\" maxlenth=\"9\"/>"
            "</item>"))));
    const auto& caps = m_catalogue->findSite(u"s")->capabilities;
    ASSERT_EQ(caps.size(), 8u);
    struct Expected {
        CapabilityKind kind;
        int32_t required, maxLength, draft, albumType;
        bool generatable;
    };
    // Element names ignore letter case, but the letters do not: required "m" counts as other and
    // generatable "t" as false. A missing required gives other, whereas a missing draft gives F. A
    // maxlenth that is not a number gives 0, and so does the 9 on privacy.
    const Expected expected[] = {
        { CapabilityKind::Title, kLetterM, 40, kLetterF, kAlbumTypeOther, false },
        { CapabilityKind::Content, kLetterOther, 0, kLetterF, kAlbumTypeOther, false },
        { CapabilityKind::Blog, kLetterT, 0, kLetterM, kAlbumTypeOther, false },
        { CapabilityKind::Blog, kLetterOther, 0, kLetterF, kAlbumTypeOther, false },
        { CapabilityKind::Album, kLetterF, 0, kLetterF, kAlbumTypeVideo, true },
        { CapabilityKind::Album, kLetterOther, 0, kLetterF, kAlbumTypePhoto, false },
        { CapabilityKind::Album, kLetterOther, 0, kLetterF, kAlbumTypeOther, false },
        { CapabilityKind::Privacy, kLetterT, 0, kLetterF, kAlbumTypeOther, false },
    };
    for (size_t i = 0; i < caps.size(); ++i) {
        SCOPED_TRACE("capability " + std::to_string(i));
        EXPECT_EQ(caps[i].kind, expected[i].kind);
        EXPECT_EQ(caps[i].required, expected[i].required);
        EXPECT_EQ(caps[i].maxLength, expected[i].maxLength);
        EXPECT_EQ(caps[i].draft, expected[i].draft);
        EXPECT_EQ(caps[i].albumType, expected[i].albumType);
        EXPECT_EQ(caps[i].generatable, expected[i].generatable);
    }
}

TEST_F(SiteCatalogueTest, LoadReportsProgressAndKeepsWaitingMessagesForTheLoop)
{
    std::string text = answer("3", siteXml("a", "") + "<note/>" + siteXml("b", ""));
    ASSERT_EQ(m_catalogue->holdAnswer(WString::fromUtf8(text), u"1"), SiteListOffer::Newer);
    ASSERT_TRUE(m_catalogue->acceptUpdate(sitesFile()));
    CountingWindow other;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(postMessage(other.handle(), WM_USER + 1));
    ASSERT_TRUE(postMessage(other.handle(), WM_LBUTTONDOWN));
    ASSERT_TRUE(m_catalogue->load(sitesFile()));
    EXPECT_EQ(other.handled, 0) << "posted messages wait for the loop instead of running inside the load";
    pumpPendingMessages();
    EXPECT_EQ(other.handled, 6) << "none of the waiting messages was lost";
    EXPECT_EQ(other.stylus, 0) << "input that came during the load is dropped";
    const std::vector<std::string> expected { "total 1", "show", "total 3", "progress 1", "total 0", "hide", "progress 3", "hide", "hide" };
    EXPECT_EQ(m_popup.events, expected);

    m_popup.events.clear();
    ASSERT_TRUE(m_catalogue->load(sitesFile()));
    EXPECT_EQ(std::count(m_popup.events.begin(), m_popup.events.end(), "show"), 0) << "progress shows only after an accepted update";
}

TEST_F(SiteCatalogueTest, MissingOrMalformedFileLoadsNothing)
{
    EXPECT_FALSE(m_catalogue->load(m_dir / "absent.xml"));
    // A second root element after the response makes the file malformed. The site in front of it
    // is complete, yet it must not be kept.
    EXPECT_FALSE(loadText(answer("2", siteXml("a", "")) + "<second/>"));
    EXPECT_FALSE(m_catalogue->loaded());
    EXPECT_EQ(m_catalogue->siteCount(), 0);
}

TEST_F(SiteCatalogueTest, LoadingTheSameListAgainRewritesNothing)
{
    std::string text = answer("4", siteXml("a", "<iconname>a.png</iconname><iconfile>SGk=</iconfile><loginType>oAuth</loginType>"));
    ASSERT_TRUE(loadText(text));
    ASSERT_TRUE(fs::exists(m_dir / "icons" / "a.png"));
    // Replacing a file by renaming a new one over it changes its inode even when the bytes are
    // equal, so this notices a rewrite that comparing contents would miss.
    auto inode = [&] {
        struct stat info {};
        ::stat((m_dir / "icons" / "a.png").c_str(), &info);
        return info.st_ino;
    };
    auto before = inode();
    int writes = 0;
    // Set up after the first load, so it counts just the writes made by the later ones, and only
    // those under this site's key.
    RegistryWatch watch = m_settings->watch(SettingsStore::keyPath(u"a"), [&] { ++writes; });
    ASSERT_TRUE(m_catalogue->load(sitesFile()));
    EXPECT_EQ(writes, 0) << "the icon name and the login kind are stored already";
    EXPECT_EQ(inode(), before) << "the same icon is not written anew";
    EXPECT_EQ(m_settings->readNumber(u"a", kAuthType, 0), kAuthTypeBrowser);

    // The new icon text decodes to "Hey" in place of "Hi" under the same file name, so only the
    // content can reveal the change.
    ASSERT_TRUE(loadText(answer("5", siteXml("a", "<iconname>a.png</iconname><iconfile>SGV5</iconfile><loginType>x</loginType>"))));
    EXPECT_EQ(readFile(m_dir / "icons" / "a.png").value(), "Hey") << "a changed icon is written";
    EXPECT_EQ(m_settings->readNumber(u"a", kAuthType, 0), kAuthTypePassword);
    // The login kind has changed, which takes at least one write; the exact number is left open.
    EXPECT_GE(writes, 1);
}

// A command that only looks a site up reads the list and writes nothing: no icon, no setting,
// no login cleared, while the site and its fields are all there.
TEST_F(SiteCatalogueTest, LookupReadsTheSitesAndWritesNothing)
{
    ASSERT_TRUE(m_settings->storeLogin(u"b", u"bob", u"pw"));
    ASSERT_TRUE(writeFileAtomically(sitesFile(), answer("4", siteXml("a", "<iconname>a.png</iconname><iconfile>SGk=</iconfile><loginType>oAuth</loginType>"
        "<item><title required=\"T\"/></item>") + siteXml("b", "<loginType>x</loginType>"))).ok());
    m_catalogue->setClearLogins();
    int writes = 0;
    RegistryWatch watchA = m_settings->watch(SettingsStore::keyPath(u"a"), [&] { ++writes; });
    RegistryWatch watchB = m_settings->watch(SettingsStore::keyPath(u"b"), [&] { ++writes; });
    ASSERT_TRUE(m_catalogue->load(sitesFile(), SiteLoad::Lookup));
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(fs::exists(m_dir / "icons")) << "no icon folder, no icon";
    EXPECT_EQ(m_settings->readLogin(u"b").loginName, u"bob") << "no login is cleared";
    const SiteInfo* a = m_catalogue->findSite(u"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->loginKind, int32_t(kAuthTypeBrowser));
    EXPECT_EQ(a->iconName, u"a.png");
    EXPECT_EQ(a->capabilities.size(), 1u);
    ASSERT_NE(m_catalogue->findSite(u"b"), nullptr);
    EXPECT_EQ(m_catalogue->findSite(u"b")->loginKind, int32_t(kAuthTypePassword));
}
