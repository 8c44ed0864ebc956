#include "RelayProcess.h"

#include "platform/base/Files.h"
#include "relay/Database.h"

#include <fstream>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const fs::path kSampleFolder = fs::path(PICTAPOST_SOURCE_DIR) / "relay/sample";

// Two different failures, no reply and a reply that is not XML, give the same marker text. A reply
// that parses but lacks the element or attribute gives an empty string, because pugixml hands out
// null nodes that read as empty.
std::string versionOf(HandsetClient& phone)
{
    auto answer = phone.get("/ppst/v1/sites", { { "siteVer", "1" } });
    pugi::xml_document document;
    if (!answer || !document.load_string(answer->body.c_str()))
        return "(no answer)";
    return document.child("response").child("sites").attribute("sitever").value();
}

class PersistenceTest : public ::testing::Test {
protected:
    // Logs in, uploads one picture into a new album; gives the catalogue version.
    std::string fill(RelayProcess& relay)
    {
        HandsetClient phone(relay.port(), "+15550300");
        EXPECT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
        EXPECT_EQ(envelopeStatus(phone.upload(keptFields(), "photo", "/p/kept.png", "image/png", "kept bytes")), "ok");
        return versionOf(phone);
    }
    static std::vector<std::pair<std::string, std::string>> keptFields()
    {
        auto fields = uploadFields("lenspool", "20261224150000", 1, 1, "kept");
        fields.emplace_back("albumName", "Kept album");
        return fields;
    }

    // Everything fill() left, as a restarted relay reports it.
    void expectKept(RelayProcess& relay, const std::string& version)
    {
        HandsetClient phone(relay.port(), "+15550300");
        EXPECT_EQ(versionOf(phone), version) << "an unchanged catalogue keeps its version";
        EXPECT_EQ(envelopeStatus(phone.get("/ppst/v1/auth/logincheck", { { "site", "lenspool" } })), "ok");
        auto albums = phone.get("/ppst/v1/albums", { { "site", "lenspool" } });
        ASSERT_TRUE(albums);
        EXPECT_NE(albums->body.find("<title>Kept album</title><photoCount>1</photoCount>"), std::string::npos) << albums->body;
        auto history = phone.get("/ppst/v1/history", { { "listSize", "1" } });
        ASSERT_TRUE(history);
        EXPECT_NE(history->body.find("<groupkey>20261224150000</groupkey><result status=\"ok\"/>"), std::string::npos) << history->body;
        // The gallery still serves the file itself, and a retry is still known.
        auto gallery = httplib::Client("127.0.0.1", relay.port()).Get("/");
        ASSERT_TRUE(gallery);
        EXPECT_NE(gallery->body.find("kept"), std::string::npos);
        auto file = httplib::Client("127.0.0.1", relay.port()).Get("/files/1");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->body, "kept bytes");
        EXPECT_EQ(envelopeStatus(phone.upload(keptFields(), "photo", "/p/kept.png", "image/png", "kept bytes")), "ok");
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.path() / "files"))
            ++files;
        EXPECT_EQ(files, 1u);
    }

    // Belongs to the fixture, so it outlives the relay objects, which are locals of the test
    // bodies.
    TempFolder data;
};

TEST_F(PersistenceTest, RestartWithTheSameDataKeepsEverything)
{
    std::string version;
    {
        // The block ends this process object before the second relay opens the same folder.
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        version = fill(relay);
        EXPECT_EQ(relay.interrupt(), 0) << "Ctrl-C ends the relay cleanly";
    }
    RelayProcess again(data.path());
    ASSERT_NE(again.port(), 0) << again.log();
    expectKept(again, version);
}

TEST_F(PersistenceTest, KillBetweenRequestsLosesNothingReceived)
{
    std::string version;
    {
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        version = fill(relay);
        // The relay gets no orderly shutdown here, so anything it had answered "ok" to must
        // already be on disk by then.
        relay.kill();
    }
    RelayProcess again(data.path());
    ASSERT_NE(again.port(), 0) << again.log();
    expectKept(again, version);
}

TEST_F(PersistenceTest, KillDuringAnUploadLeavesNoHalfFile)
{
    {
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        HandsetClient phone(relay.port(), "+15550301");
        ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
        // Send a picture in slow pieces and kill the relay while they arrive.
        httplib::Client client("127.0.0.1", relay.port());
        std::thread slow([&] {
            const std::string head = "----B\r\nContent-Disposition: form-data; name=\"site\"\r\n\r\nlenspool\r\n"
                                     "----B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a.jpg\"\r\n\r\n";
            client.Post("/ppst/v1/upload", phone.identity(), 1 << 20, [&](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write(head.data(), head.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::string chunk(4096, 'p');
                return sink.write(chunk.data(), chunk.size());
            }, "multipart/form-data; boundary=--B");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        relay.kill();
        slow.join();
    }
    bool halfWritten = false;
    for (const auto& entry : fs::directory_iterator(data.path() / "files"))
        halfWritten = halfWritten || entry.path().filename().string().starts_with(".incoming-");
    EXPECT_TRUE(halfWritten) << "the upload was cut while its file was arriving";

    RelayProcess again(data.path());
    ASSERT_NE(again.port(), 0) << again.log();
    EXPECT_TRUE(fs::is_empty(data.path() / "files")) << "the restart clears what was half received";
}

TEST_F(PersistenceTest, ChangedCatalogueGetsAHigherVersionOnRestart)
{
    // A copy of the sample whose file and icons the test may change.
    fs::path sites = data.path() / "config";
    // The copy is recursive so that the icons folder comes along, as the last run changes one of
    // its files.
    fs::copy(kSampleFolder, sites, fs::copy_options::recursive);
    fs::path relayData = data.path() / "relay";
    std::vector<std::string> versions;
    // Each call is one full life of a relay: the process starts, its version is noted, and it ends
    // with the lambda, so the next call has to read the catalogue and icons afresh.
    auto run = [&] {
        RelayProcess relay(relayData, { "--sites", (sites / "sites.xml").string() });
        EXPECT_NE(relay.port(), 0) << relay.log();
        HandsetClient phone(relay.port(), "+15550302");
        versions.push_back(versionOf(phone));
    };
    run();
    // Nothing changed since the first run, so this one shows that a restart alone does not raise
    // the version.
    run();
    std::string text = readFile(sites / "sites.xml").value();
    // The search text is 8 characters, seven letters and the closing quote, and the quote ties the
    // match to the end of an attribute value. If the sample no longer held it, find() would give
    // npos and replace() would throw.
    text.replace(text.find("Tagtide\""), 8, "Tagtide Two\"");
    ASSERT_TRUE(writeFileAtomically(sites / "sites.xml", text));
    run();
    // The temporary stream is closed at the end of this statement, so the seven added bytes are in
    // the file before the next run reads it. The catalogue text stays as it was, so only the icon
    // can raise the version.
    std::ofstream(sites / "icons/reelbox.png", std::ios::app) << "changed";
    run();
    ASSERT_EQ(versions.size(), 4u);
    EXPECT_EQ(versions[1], versions[0]);
    // The handset compares versions as plain text.
    EXPECT_GT(versions[2], versions[1]);
    EXPECT_GT(versions[3], versions[2]);
    // Text order agrees with number order only at equal length: "9" sorts after "10", but "09"
    // sorts before it.
    EXPECT_EQ(versions[3].size(), versions[0].size());
}

} // namespace

// A data folder from before the relay kept the digest of each file: its rows move over, and
// a retry of what it holds is still a repeat while another file is stored beside it.
TEST_F(PersistenceTest, FilesStoredBeforeDigestsAreKeptAndRecognised)
{
    fs::create_directories(data.path() / "files");
    ASSERT_TRUE(writeFileAtomically(data.path() / "files" / "old.png", "kept bytes").ok());
    {
        auto database = Database::open(data.path() / "relay.sqlite");
        ASSERT_TRUE(database.ok()) << database.error();
        Status made = database->execute(R"sql(
            CREATE TABLE uploads (
                id INTEGER PRIMARY KEY, user_no TEXT NOT NULL, imei_no TEXT NOT NULL, site TEXT NOT NULL,
                account INTEGER NOT NULL, group_key TEXT NOT NULL, group_cnt INTEGER NOT NULL,
                item_num INTEGER NOT NULL, type TEXT NOT NULL, title TEXT NOT NULL, content TEXT NOT NULL,
                tags TEXT NOT NULL, collection INTEGER, album_name TEXT NOT NULL,
                privacy TEXT NOT NULL, is_draft TEXT NOT NULL, status TEXT NOT NULL, error_code TEXT NOT NULL,
                error_message TEXT NOT NULL, stored_name TEXT NOT NULL, content_type TEXT NOT NULL,
                size INTEGER NOT NULL, received_at INTEGER NOT NULL,
                UNIQUE (user_no, imei_no, group_key, item_num));
            INSERT INTO uploads VALUES (7, '+15550300', '356938035643809', 'lenspool', 1, '20261224150000', 1, 1, 'P',
                'kept', 'A note', 'one two', NULL, '', 'Public', 'false', 'ok', '', '', 'old.png', 'image/png', 10, 0);
        )sql");
        ASSERT_TRUE(made.ok()) << made.error();
    }
    RelayProcess relay(data.path());
    ASSERT_NE(relay.port(), 0) << relay.log();
    HandsetClient phone(relay.port(), "+15550300");
    EXPECT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    auto fields = uploadFields("lenspool", "20261224150000", 1, 1, "kept");
    EXPECT_EQ(envelopeStatus(phone.upload(fields, "photo", "/p/kept.png", "image/png", "kept bytes")), "ok");
    auto file = httplib::Client("127.0.0.1", relay.port()).Get("/files/7");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "kept bytes") << "the old row keeps its id and file";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.path() / "files"))
        ++files;
    EXPECT_EQ(files, 1u) << "the retry of the old file is a repeat";

    EXPECT_EQ(envelopeStatus(phone.upload(fields, "photo", "/p/kept.png", "image/png", "new bytes")), "ok");
    files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.path() / "files"))
        ++files;
    EXPECT_EQ(files, 2u) << "another file under the old key and position is stored";
}

namespace {

size_t storedFileCount(const fs::path& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

} // namespace

// A database that cannot be read whole must never decide which received files are nobody's.
TEST_F(PersistenceTest, DamagedOrMissingDatabaseRemovesNoFile)
{
    constexpr int kFiles = 300;
    {
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        EXPECT_EQ(relay.interrupt(), 0);
    }
    {
        auto database = Database::open(data.path() / "relay.sqlite");
        ASSERT_TRUE(database.ok()) << database.error();
        ASSERT_TRUE(database->execute("BEGIN").ok());
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "kept" + std::to_string(i) + ".png";
            ASSERT_TRUE(writeFileAtomically(data.path() / "files" / name, "bytes " + std::to_string(i)).ok());
            Status added = database->prepare("INSERT INTO uploads (user_no, imei_no, site, account, group_key, group_cnt, item_num, type, "
                                             "title, content, tags, album_name, privacy, is_draft, status, error_code, error_message, "
                                             "stored_name, content_type, size, received_at, file_digest) VALUES ('+15550310', '1', "
                                             "'lenspool', 1, ?1, 1, 1, 'P', ?2, '', '', '', '', '', 'ok', '', '', ?3, 'image/png', 7, 0, 'd')")
                                  .bind(1, "2026122415" + std::to_string(1000 + i))
                                  .bind(2, std::string(300, 't'))
                                  .bind(3, name)
                                  .run();
            ASSERT_TRUE(added.ok()) << added.error();
        }
        ASSERT_TRUE(database->execute("COMMIT").ok());
    }
    // Scramble one leaf page of the uploads table from the middle of the file.
    int64_t pageSize = 0, page = 0;
    {
        auto database = Database::open(data.path() / "relay.sqlite");
        ASSERT_TRUE(database.ok());
        auto size = database->prepare("PRAGMA page_size");
        ASSERT_TRUE(size.step());
        pageSize = size.integer(0);
        std::vector<int64_t> leaves;
        for (auto row = database->prepare("SELECT pageno FROM dbstat WHERE name = 'uploads' AND pagetype = 'leaf' ORDER BY pageno"); row.step();)
            leaves.push_back(row.integer(0));
        ASSERT_GT(leaves.size(), 10u);
        page = leaves[leaves.size() / 2];
    }
    {
        std::fstream file(data.path() / "relay.sqlite", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * pageSize);
        std::string noise(size_t(pageSize), '\0');
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        file.write(noise.data(), std::streamsize(noise.size()));
    }
    {
        RelayProcess relay(data.path());
        EXPECT_EQ(relay.port(), 0) << "a relay on a damaged database does not start";
        EXPECT_NE(relay.log().find("is damaged"), std::string::npos) << relay.log();
    }
    EXPECT_EQ(storedFileCount(data.path() / "files"), size_t(kFiles)) << "no file goes on a partial view of its rows";

    fs::remove(data.path() / "relay.sqlite");
    {
        RelayProcess relay(data.path());
        EXPECT_EQ(relay.port(), 0) << "a missing database while files are kept is not a fresh start";
        EXPECT_NE(relay.log().find("was missing"), std::string::npos) << relay.log();
    }
    EXPECT_EQ(storedFileCount(data.path() / "files"), size_t(kFiles));
}

// The database names each handset's logins: only the relay's user may read it.
TEST_F(PersistenceTest, DataFolderIsPrivateAndRefusedWhenOthersMayWrite)
{
    fs::path folder = data.path() / "relay";
    {
        RelayProcess relay(folder);
        ASSERT_NE(relay.port(), 0) << relay.log();
        HandsetClient phone(relay.port(), "+15550320");
        ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
        ASSERT_EQ(envelopeStatus(phone.upload(keptFields(), "photo", "/p/kept.png", "image/png", "kept bytes")), "ok");
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder / "relay.sqlite"), 0600u);
        EXPECT_EQ(modeOf(folder / "files"), 0700u);
        for (const auto& entry : fs::directory_iterator(folder / "files"))
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        EXPECT_EQ(relay.interrupt(), 0);
    }
    // What an earlier relay left readable is closed on the next start.
    fs::permissions(folder / "relay.sqlite", fs::perms(0644));
    fs::permissions(folder / "files", fs::perms(0755));
    {
        RelayProcess relay(folder);
        ASSERT_NE(relay.port(), 0) << relay.log();
        EXPECT_EQ(modeOf(folder / "relay.sqlite"), 0600u);
        EXPECT_EQ(modeOf(folder / "files"), 0700u);
    }
    for (mode_t open : { 0770, 0757 }) {
        fs::permissions(folder, fs::perms(open));
        RelayProcess relay(folder);
        EXPECT_EQ(relay.port(), 0) << "a data folder others may write is refused (mode " << std::oct << open << ")";
        EXPECT_NE(relay.log().find("may be written by other users"), std::string::npos) << relay.log();
    }
}

// A disk that fills up under an upload is the relay's failure, not a bad request.
TEST_F(PersistenceTest, FileThatCannotBeWrittenIsAServerFailure)
{
    RelayProcess relay(data.path());
    ASSERT_NE(relay.port(), 0) << relay.log();
    HandsetClient phone(relay.port(), "+15550330");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    // Files stop growing at 256 KiB, as on a full disk.
    rlimit small { 256 * 1024, 256 * 1024 };
    ASSERT_EQ(::prlimit(relay.pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    auto answer = phone.upload(keptFields(), "photo", "/p/big.jpg", "image/jpeg", std::string(1 << 20, 'x'));
    ASSERT_TRUE(answer) << relay.log();
    Envelope envelope = envelopeOf(answer->body);
    EXPECT_EQ(envelope.status + " " + envelope.code, "failure 500") << answer->body;
    EXPECT_EQ(storedFileCount(data.path() / "files"), 0u) << "nothing half written stays";
}
