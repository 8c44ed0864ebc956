#include "RelayProcess.h"

#include "platform/base/Files.h"
#include "relay/RelayOptions.h"
#include "relay/SiteConfig.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Both names match files that SetUp writes, so a site using this pair has valid icons.
constexpr const char* kIcons = "<icon file=\"a.png\"/><wideicon file=\"a-wide.png\"/>";

class SiteConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeFileAtomically(folder.path() / "a.png", "small"));
        ASSERT_TRUE(writeFileAtomically(folder.path() / "a-wide.png", "wide"));
    }

    // Wraps the given sites in the root element and overwrites the same sites.xml on each call, so
    // one test can load several versions. EXPECT is used because a gtest ASSERT returns without a
    // value and does not compile in a function that returns one.
    Result<SiteConfig> load(const std::string& sites)
    {
        fs::path path = folder.path() / "sites.xml";
        EXPECT_TRUE(writeFileAtomically(path, "<relay>" + sites + "</relay>"));
        return SiteConfig::load(path);
    }

    TempFolder folder;
};

TEST_F(SiteConfigTest, ReadsSitesIconsFieldsAndAccounts)
{
    auto config = load(std::string("<site id=\"b-1\" name=\"Blog\" login=\"browser\">") + kIcons
        + "<item><blog draft=\"T\"/><title required=\"M\"/></item>"
          "<account user=\"u\" password=\"p\"><blog title=\"One\"/><album title=\"Two\"/></account></site>");
    ASSERT_TRUE(config) << config.error();
    ASSERT_EQ(config->sites().size(), 1u);
    const ConfiguredSite& site = config->sites()[0];
    EXPECT_TRUE(site.browserLogin);
    EXPECT_EQ(site.collectionKind, "blog");
    EXPECT_EQ(site.icon.name, "a.png");
    EXPECT_EQ(site.icon.bytes, "small");
    EXPECT_EQ(site.wideIcon.bytes, "wide");
    EXPECT_STREQ(site.items.child("item").child("title").attribute("required").value(), "M");
    ASSERT_EQ(site.accounts.size(), 1u);
    EXPECT_EQ(site.accounts[0].collections.size(), 2u);
    EXPECT_EQ(config->site("b-1"), &site);
    EXPECT_EQ(config->site("B-1"), nullptr);
    EXPECT_EQ(site.destination.kind, "") << "a site without a destination is the relay's gallery";
}

TEST_F(SiteConfigTest, ReadsWhereASitesUploadsGo)
{
    auto config = load(std::string("<site id=\"cloud\" name=\"My Photos\" login=\"password\">")
        + "<destination kind=\"webdav\" url=\"http://127.0.0.1:8082/dav/\"/>" + kIcons + "</site>");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->sites()[0].destination.kind, "webdav");
    EXPECT_EQ(config->sites()[0].destination.url, "http://127.0.0.1:8082/dav/");
}

// A destination the relay cannot use stops its start, naming the site.
TEST_F(SiteConfigTest, ARelayRefusesToStartWithADestinationItCannotUse)
{
    const std::pair<const char*, const char*> cases[] = {
        { "<destination kind=\"ftp\" url=\"http://127.0.0.1/\"/>", "unknown destination kind \"ftp\"" },
        { "<destination kind=\"webdav\" url=\"ftp://127.0.0.1/dav/\"/>", "http:// or https://" },
        { "<destination kind=\"webdav\" url=\"http://alice:secret@127.0.0.1/dav/\"/>", "no user" },
    };
    for (const auto& [destination, mentions] : cases) {
        ASSERT_TRUE(writeFileAtomically(folder.path() / "sites.xml",
            std::string("<relay><site id=\"cloud\" name=\"A\" login=\"password\">") + destination + kIcons + "</site></relay>"));
        TempFolder data;
        RelayProcess relay(data.path(), { "--sites", (folder.path() / "sites.xml").string() });
        EXPECT_EQ(relay.port(), 0);
        relay.waitForExit(SIGTERM); // it ends by itself; the signal only names it in a failure
        EXPECT_NE(relay.log().find(mentions), std::string::npos) << relay.log();
        EXPECT_NE(relay.log().find("site cloud"), std::string::npos) << relay.log();
    }
}

TEST_F(SiteConfigTest, RefusesBrokenFilesWithAClearMessage)
{
    struct Case {
        std::string sites;
        const char* mentions;
    };
    const std::string icons = kIcons;
    const Case cases[] = {
        { "", "no site" },
        { "<site id=\"a b\" name=\"A\" login=\"password\">" + icons + "</site>", "site id" },
        { "<site id=\"../x\" name=\"A\" login=\"password\">" + icons + "</site>", "site id" },
        { "<site id=\"a\" login=\"password\">" + icons + "</site>", "no name" },
        { "<site id=\"a\" name=\"A\" login=\"magic\">" + icons + "</site>", "login must be" },
        { "<site id=\"a\" name=\"A\" login=\"password\"><icon file=\"a.png\"/></site>", "wideicon" },
        { "<site id=\"a\" name=\"A\" login=\"password\"><icon file=\"missing.png\"/><wideicon file=\"a-wide.png\"/></site>", "missing.png" },
        { "<site id=\"a\" name=\"A\" login=\"password\"><icon file=\"a.png\"/><wideicon file=\"a.png\"/></site>", "used twice" },
        { "<site id=\"a\" name=\"A\" login=\"password\">" + icons + "</site><site id=\"a\" name=\"B\" login=\"password\">" + icons + "</site>",
            "appears twice" },
        { "<site id=\"a\" name=\"A\" login=\"password\">" + icons + "<account user=\"u\"/></site>", "user and password" },
        { "<site id=\"a\" name=\"A\" login=\"password\"><destination kind=\"webdav\"/>" + icons + "</site>", "needs a kind and a url" },
        { "<site id=\"a\" name=\"A\" login=\"password\">" + icons, "" }, // not well-formed
    };
    for (const Case& c : cases) {
        auto config = load(c.sites);
        ASSERT_FALSE(config) << c.sites;
        EXPECT_NE(config.error().find(c.mentions), std::string::npos) << config.error();
    }
}

TEST_F(SiteConfigTest, DigestFollowsTheFileAndTheIcons)
{
    const std::string site = std::string("<site id=\"a\" name=\"A\" login=\"password\">") + kIcons + "</site>";
    std::string first = load(site).value().digest();
    EXPECT_EQ(load(site).value().digest(), first);
    // The XML is the same as before, so only the icon's bytes can change the digest.
    ASSERT_TRUE(writeFileAtomically(folder.path() / "a-wide.png", "wider"));
    std::string afterIcon = load(site).value().digest();
    EXPECT_NE(afterIcon, first);
    // Compared with afterIcon, not with first: the icon already differs from the first load, so a
    // comparison with first would pass even if the XML had no effect.
    EXPECT_NE(load(site + "<!-- edited -->").value().digest(), afterIcon);
}

TEST(RelayOptionsTest, DefaultsAndFlags)
{
    auto defaults = RelayOptions::parse({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->host, "127.0.0.1");
    EXPECT_EQ(defaults->port, 8780);
    EXPECT_EQ(defaults->sitesFile, fs::path(PICTAPOST_SOURCE_DIR) / "relay/sample/sites.xml");
    EXPECT_EQ(defaults->dataFolder.filename(), "pictapost-relay");
    EXPECT_EQ(defaults->emptyIdentity, EmptyIdentity::LocalOnly);
    EXPECT_FALSE(defaults->servesTls());

    auto options = RelayOptions::parse(
        { "--listen", "0.0.0.0:9000", "--data", "/d", "--fail-upload", "3", "--empty-body", "upload", "--empty-identity", "refuse",
            "--die-after-publish", "2", "--destination-wait", "5", "--insecure-plain-http" });
    ASSERT_TRUE(options) << options.error();
    EXPECT_TRUE(options->insecurePlainHttp);
    EXPECT_TRUE(options->gallery);
    EXPECT_FALSE(RelayOptions::parse({ "--gallery", "off" }).value().gallery);
    EXPECT_EQ(options->emptyIdentity, EmptyIdentity::Refused);
    EXPECT_EQ(options->host, "0.0.0.0");
    EXPECT_EQ(options->port, 9000);
    EXPECT_EQ(options->dataFolder, "/d");
    EXPECT_EQ(options->faults.failUpload, 3);
    EXPECT_EQ(options->faults.dieAfterPublish, 2);
    EXPECT_EQ(options->destinationWaitSeconds, 5);
    EXPECT_EQ(options->keyFile, fs::path("/d/credentials.key"));
    EXPECT_EQ(RelayOptions::parse({ "--key-file", "/k" }).value().keyFile, fs::path("/k"));
    EXPECT_EQ(defaults->gateLimits.headDeadline, GateLimits {}.headDeadline);
    auto deadlines = RelayOptions::parse({ "--head-deadline", "1500", "--body-idle", "2500" });
    ASSERT_TRUE(deadlines) << deadlines.error();
    EXPECT_EQ(deadlines->gateLimits.headDeadline, std::chrono::milliseconds(1500));
    EXPECT_EQ(deadlines->gateLimits.bodyIdle, std::chrono::milliseconds(2500));
    EXPECT_EQ(deadlines->gateLimits.bodyGrace, GateLimits {}.bodyGrace) << "only the deadlines named change";
    EXPECT_TRUE(FaultPlan::names(options->faults.emptyBodyFor, "upload"));
    EXPECT_FALSE(FaultPlan::names(options->faults.emptyBodyFor, "sites"));
    EXPECT_FALSE(FaultPlan::names(options->faults.notXmlFor, "upload"));

    auto account = RelayOptions::parse({ "--data", "/d", "account", "add", "lenspool", "alice" });
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->addAccount);
    EXPECT_EQ(account->accountSite, "lenspool");
    EXPECT_EQ(account->accountUser, "alice");

    // The shared store and its files folder; the files stay in the data folder unless named.
    EXPECT_EQ(defaults->databaseUrl, "");
    EXPECT_EQ(defaults->filesFolder, defaults->dataFolder);
    auto shared = RelayOptions::parse({ "--data", "/d", "--database", "postgresql://relay@db/pictapost", "--files", "/srv/f" });
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(shared->databaseUrl, "postgresql://relay@db/pictapost");
    EXPECT_EQ(shared->filesFolder, fs::path("/srv/f"));
    auto migrate = RelayOptions::parse({ "--database", "postgres://db/pictapost", "migrate-from", "/old" });
    ASSERT_TRUE(migrate) << migrate.error();
    EXPECT_EQ(migrate->migrateFrom, fs::path("/old"));

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {
             { "--listen", "8780" }, { "--listen", "host:99999" }, { "--listen", ":80" }, { "--max-body", "-1" },
             { "--delay" }, { "account", "add", "x" }, { "serve" }, { "--empty-identity", "anyone" }, { "--destination-wait", "0" },
             { "--gallery", "maybe" }, { "--head-deadline", "0" }, { "--body-idle", "2s" }, { "--tls-cert", "/c.pem" }, { "--tls-key", "/k.pem" }, { "--database", "/var/lib/relay.sqlite" },
             { "--database", "mysql://db/x" }, { "migrate-from", "/old" }, { "--database", "postgresql://db/x", "migrate-from" } })
        EXPECT_FALSE(RelayOptions::parse(bad)) << bad[0];
}

// Plain HTTP stays on this machine unless the operator says otherwise; HTTPS goes anywhere.
TEST(RelayOptionsTest, ListeningBeyondLoopbackOverPlainHttpNeedsToBeSaid)
{
    struct Case {
        const char* listen;
        bool alone; // taken without --insecure-plain-http
    };
    for (const Case& c : { Case { "127.0.0.1:80", true }, Case { "127.5.6.7:80", true }, Case { "[::1]:80", true },
             Case { "0.0.0.0:80", false }, Case { "192.168.1.5:80", false }, Case { "[::]:80", false }, Case { "localhost:80", true },
             Case { "relay.example:80", false } }) {
        SCOPED_TRACE(c.listen);
        auto alone = RelayOptions::parse({ "--listen", c.listen });
        EXPECT_EQ(alone.ok(), c.alone);
        if (!alone) {
            EXPECT_NE(alone.error().find("--insecure-plain-http"), std::string::npos) << alone.error();
        }
        auto said = RelayOptions::parse({ "--listen", c.listen, "--insecure-plain-http" });
        EXPECT_TRUE(said.ok());
        auto encrypted = RelayOptions::parse({ "--listen", c.listen, "--tls-cert", "/c.pem", "--tls-key", "/k.pem" });
        ASSERT_TRUE(encrypted.ok()) << encrypted.error();
        EXPECT_TRUE(encrypted->servesTls());
        EXPECT_EQ(encrypted->tlsCertificate, fs::path("/c.pem"));
        EXPECT_EQ(encrypted->tlsKey, fs::path("/k.pem"));
    }
}

} // namespace

#include "relay/Answer.h"

namespace {

TEST(AnswerTest, FailureMessageSurvivesAnyTextInItsCdata)
{
    // A CDATA section ends at the first "]]>", so a message holding that text cannot simply be
    // pasted into one. The rows try it once, twice in a row and not at all, along with markup
    // characters and an empty message.
    for (const std::string message : { "plain", "a ]]> inside", "<tag> & \"quotes\"", "]]>]]>", "" }) {
        Envelope envelope = envelopeOf(Answer::failure("42", message).text());
        EXPECT_EQ(envelope.status, "failure");
        EXPECT_EQ(envelope.code, "42");
        EXPECT_EQ(envelope.message, message);
    }
}

TEST(AnswerTest, Base64LinesAreAtMost76Characters)
{
    struct Case {
        size_t bytes;
        size_t lines;
    };
    // 57 bytes make exactly one full line of 76 characters.
    for (Case c : { Case { 0, 0 }, Case { 1, 1 }, Case { 57, 1 }, Case { 58, 2 }, Case { 570, 10 } }) {
        std::string text = base64Lines(std::string(c.bytes, '\x7f'));
        // Line breaks stand between lines and not after the last, so there is one line more than
        // there are breaks.
        size_t lines = text.empty() ? 0 : size_t(std::count(text.begin(), text.end(), '\n')) + 1;
        EXPECT_EQ(lines, c.lines) << c.bytes;
        // Every 3 bytes begun give 4 characters, plus one for each break: 58 bytes make 20 groups,
        // 80 characters and 1 break, 81 in all.
        EXPECT_EQ(text.size(), (c.bytes + 2) / 3 * 4 + (lines ? lines - 1 : 0)) << c.bytes;
    }
}

} // namespace
