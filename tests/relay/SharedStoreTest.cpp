/*
 * Runs several real relay processes against one PostgreSQL database and one shared files folder,
 * and checks that they behave as a single service. State is made through one relay over HTTP and
 * looked for through another, so whatever a relay kept to itself would show up as a failed check.
 * The fixture gives each test a fresh database and folder, and the helpers reduce answers, stored
 * files and table rows to strings and sets that can be compared directly. The last test starts
 * from a relay with its own SQLite store, copies it with migrate-from and compares both stores row
 * by row before going on with the same handset.
 */
#include "PostgresServer.h"
#include "RelayProcess.h"

#include "platform/base/Files.h"
#include "relay/SqliteRelayStore.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pugixml.hpp>

#include <future>
#include <latch>
#include <set>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The value of the sites answer's version attribute.
std::string catalogueVersion(int port)
{
    HandsetClient phone(port, "+15550900");
    auto answer = phone.get("/ppst/v1/sites", { { "siteVer", "0" } });
    pugi::xml_document document;
    // Failures come back as text instead of being asserted, so in the caller's set of versions a
    // relay that failed stands out as one more version, with its reason in it.
    if (!answer)
        return "(no answer: " + httplib::to_string(answer.error()) + ")";
    if (!document.load_string(answer->body.c_str()))
        return "(not xml: " + answer->body.substr(0, 200) + ")";
    // A missing element or attribute gives an empty string here, not a crash, because pugixml's
    // null handles can be chained. The caller's check for 14 characters then fails on it.
    return document.child("response").child("sites").attribute("sitever").value();
}

// Results of the history answer, one "groupKey/position:status" per file, in its order.
std::vector<std::string> historyOf(HandsetClient& phone)
{
    // No test here lists more than three files, well below the ten asked for.
    auto answer = phone.get("/ppst/v1/history", { { "listSize", "10" } });
    pugi::xml_document document;
    std::vector<std::string> files;
    // One marker entry, not an empty list, so a failed request cannot pass for a handset without
    // history.
    if (!answer || !document.load_string(answer->body.c_str()))
        return { "(no answer)" };
    for (pugi::xml_node action : document.child("response").child("history").children("action"))
        files.push_back(std::string(action.child_value("groupkey")) + "/" + action.child_value("groupItemNum") + ":"
            + action.child("result").attribute("status").value());
    return files;
}

// Received files in a files folder (a file still arriving has a dot name), with their bytes.
std::multiset<std::string> storedBytes(const fs::path& folder)
{
    // A multiset keeps equal contents apart: a picture stored twice gives two entries and fails a
    // comparison with one. Contents are compared because the tests do not know the names the relay
    // stores files under.
    std::multiset<std::string> files;
    std::error_code error;
    // With the error_code form a folder that does not exist gives an empty result instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
            files.insert(readFile(entry.path()).value());
    }
    return files;
}

// Relays on one PostgreSQL database, sharing one folder of received files and one sealing
// key; each has a data folder of its own.
class SharedStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no relay is started with an
    // empty --database value.
    void SetUp() override { ASSERT_FALSE(database.empty()); }

    // Appends the shared database, files folder and key to the caller's flags and gives the relay
    // a data folder of its own. The pointer is never null: a relay that did not start is recorded
    // as a non-fatal failure and has port() 0, so a test that depends on the port still has to
    // check it.
    std::unique_ptr<RelayProcess> startRelay(std::vector<std::string> flags = {})
    {
        flags.insert(flags.end(), { "--database", database, "--files", shared.path().string(), "--key-file",
                                      (shared.path() / "credentials.key").string() });
        fs::path data;
        {
            std::lock_guard guard(foldersLock); // relays may be started from several threads at once
            // The path is copied while the lock is held, because another thread's emplace_back may
            // move the vector's elements. The folder itself stays put behind its pointer and lasts
            // as long as the fixture.
            data = dataFolders.emplace_back(std::make_unique<TempFolder>())->path();
        }
        auto relay = std::make_unique<RelayProcess>(data, flags);
        EXPECT_NE(relay->port(), 0) << relay->log();
        return relay;
    }

    // The relay keeps received files in "files" below the folder given with --files, so this is
    // one level deeper than the flag's value.
    fs::path filesFolder() const { return shared.path() / "files"; }

    // GoogleTest builds a new fixture for each test, so neither this folder nor the database
    // carries anything over from one test to the next.
    TempFolder shared;
    std::string database = PostgresServer::shared().freshDatabase();
    std::mutex foldersLock;
    std::vector<std::unique_ptr<TempFolder>> dataFolders; // guarded by foldersLock
};

// Three threads each start a relay and then block, which keeps their relays running while the main
// thread asks every one for its version.
TEST_F(SharedStoreTest, RelaysStartingAtOnceOnANewDatabaseMakeItOnceAndAgreeOnTheCatalogueVersion)
{
    // A relay dies with the thread that started it: each starting thread lives until the checks are done.
    constexpr int kRelays = 3;
    std::vector<int> ports(kRelays);
    // Counts the relays that have finished starting. Each thread writes only its own element of
    // ports before counting down, so after the wait the main thread can read them all without a
    // lock.
    std::latch started(kRelays);
    std::promise<void> checked;
    // Several threads wait for the same signal, so each captures its own copy of a shared_future.
    std::shared_future<void> done = checked.get_future().share();
    std::vector<std::thread> starts;
    for (int i = 0; i < kRelays; ++i)
        starts.emplace_back([this, i, &ports, &started, done] {
            auto relay = startRelay();
            ports[i] = relay->port();
            started.count_down();
            done.wait();
        });
    started.wait();
    std::set<std::string> versions;
    for (int port : ports) {
        ASSERT_NE(port, 0);
        versions.insert(catalogueVersion(port));
    }
    // This relay finds the database already filled and has to take over the version in it, not
    // make a new one.
    auto later = startRelay();
    versions.insert(catalogueVersion(later->port()));
    // Must come after the last request to the three relays, which end with their threads, and
    // before the joins, which would otherwise wait forever.
    checked.set_value();
    for (std::thread& start : starts)
        start.join();
    EXPECT_EQ(versions.size(), 1u) << "every relay on the database tells one catalogue version: " << *versions.begin() << " "
                                   << *versions.rbegin();
    // One common value is not enough: an empty version from every relay would also leave a single
    // entry in the set.
    EXPECT_EQ(versions.begin()->size(), 14u) << *versions.begin();
}

TEST_F(SharedStoreTest, ABrowserLoginStartedThroughOneRelayIsFinishedThroughAnotherAndHoldsOnAThird)
{
    auto first = startRelay(), second = startRelay(), third = startRelay();
    HandsetClient phone(first->port(), "+15550901");
    auto started = phone.get("/ppst/v1/oauth/login", { { "site", "inkwell" } });
    ASSERT_EQ(envelopeStatus(started), "ok") << started->body;
    pugi::xml_document document;
    document.load_string(started->body.c_str());
    const std::string callBack = document.child("response").child_value("call_back_url");
    // Skips the 7 characters of "ticket=" and takes all that follows, so "...?ticket=abc" gives
    // "abc". This relies on the ticket being the last parameter of the address.
    const std::string token = callBack.substr(callBack.find("ticket=") + 7);
    ASSERT_FALSE(token.empty()) << callBack;

    // A plain client without the userNo and imeiNo headers, as a browser would be. Only the ticket
    // ties this login to the handset that asked for it.
    httplib::Client browser("127.0.0.1", second->port());
    auto page = browser.Get("/login?ticket=" + token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << "the ticket one relay made is known to another";
    auto accepted = browser.Post("/login", httplib::Params { { "ticket", token }, { "confirm", "yes" }, { "userId", "demo" }, { "password", "inkwell-demo" } });
    ASSERT_TRUE(accepted);
    EXPECT_EQ(envelopeOf(accepted->body).status, "ok") << accepted->body;

    // Carries the same user number and the same default imeiNo as the first client, so to the
    // third relay it is the same handset.
    HandsetClient sameThroughThird(third->port(), "+15550901");
    EXPECT_EQ(envelopeStatus(sameThroughThird.get("/ppst/v1/auth/logincheck", { { "site", "inkwell" } })), "ok");
    // Spent on the second relay, the ticket is spent on the first too.
    httplib::Client firstBrowser("127.0.0.1", first->port());
    // The form is the one accepted above, so the spent ticket is the only reason left to refuse
    // it.
    auto reused = firstBrowser.Post("/login", httplib::Params { { "ticket", token }, { "confirm", "yes" }, { "userId", "demo" }, { "password", "inkwell-demo" } });
    ASSERT_TRUE(reused);
    EXPECT_EQ(envelopeOf(reused->body).code, "105") << reused->body;
}

TEST_F(SharedStoreTest, FailedPasswordsCountedByOneRelayHoldTheNextAttemptBackOnAnother)
{
    auto first = startRelay(), second = startRelay();
    // Both clients present one identity, so the failures counted at the first relay apply to the
    // attempt at the second.
    HandsetClient guesserAtFirst(first->port(), "+15550902"), guesserAtSecond(second->port(), "+15550902");
    const httplib::Params guess { { "site", "lenspool" }, { "userId", "demo" }, { "password", "guess" } };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(envelopeOf(guesserAtFirst.postForm("/ppst/v1/auth/login", guess)->body).message, "Incorrect ID or password") << i;
    // The password is right this time. A refusal with code 107 therefore comes from the four
    // earlier failures, which the second relay can only know through the database.
    auto held = guesserAtSecond.postForm("/ppst/v1/auth/login", kDemoLogin);
    ASSERT_TRUE(held);
    EXPECT_EQ(envelopeOf(held->body).code, "107") << "the other relay holds the handset back too: " << held->body;
}

TEST_F(SharedStoreTest, ARetryThroughAnotherRelayIsARepeatAndEveryRelayServesTheFileAndItsThumbnail)
{
    auto first = startRelay(), second = startRelay(), third = startRelay();
    HandsetClient phone(first->port(), "+15550903");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    const std::string picture = solidPng(64, 48, 200, 30, 30);
    auto fields = uploadFields("lenspool", "20270103090000", 1, 1, "Shared");
    ASSERT_EQ(envelopeStatus(phone.upload(fields, "photo", "/p/a.png", "image/png", picture)), "ok");

    HandsetClient retrying(second->port(), "+15550903");
    // Same handset, group key, position and bytes as before. The "ok" alone would also fit a
    // second store; the single history entry and single stored file below show that it was taken
    // as a repeat.
    ASSERT_EQ(envelopeStatus(retrying.upload(fields, "photo", "/p/a.png", "image/png", picture)), "ok");
    HandsetClient asking(third->port(), "+15550903");
    EXPECT_EQ(historyOf(asking), (std::vector<std::string> { "20270103090000/1:ok" }));
    EXPECT_EQ(storedBytes(filesFolder()), (std::multiset<std::string> { picture })) << "the retry stored nothing twice";

    httplib::Client viewer("127.0.0.1", third->port());
    auto gallery = viewer.Get("/");
    ASSERT_TRUE(gallery);
    const size_t link = gallery->body.find("/files/");
    ASSERT_NE(link, std::string::npos) << gallery->body;
    // Cuts the digits out of the first file link. With "/files/" at 100 and id 12, the digits
    // start at 107, the first other character is at 109, and the length is 109 - 100 - 7 = 2.
    const std::string id = gallery->body.substr(link + 7, gallery->body.find_first_not_of("0123456789", link + 7) - link - 7);
    auto file = httplib::Client("127.0.0.1", second->port()).Get("/files/" + id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, picture);
    std::string thumbnailType;
    // The thumbnail may not be ready at once, so it is asked for up to 200 times, 50 ms apart,
    // about ten seconds in all. The content type decides, since an answer of another type is not
    // the thumbnail yet.
    for (int tries = 0; tries < 200 && thumbnailType != "image/jpeg"; ++tries) {
        if (auto thumbnail = viewer.Get("/thumbs/" + id))
            thumbnailType = thumbnail->get_header_value("Content-Type");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(thumbnailType, "image/jpeg") << "the thumbnail one relay made is served by another";
}

TEST_F(SharedStoreTest, ARelayKilledMidUploadLosesNothingAcknowledgedAndTheRetryThroughAnotherCompletes)
{
    auto first = startRelay(), second = startRelay();
    HandsetClient phone(first->port(), "+15550904");
    ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
    const std::string group = "20270103091000";
    // Each position gets its own bytes, so the stored files can be told apart: position 1 gives
    // "picture 1" followed by 300000 times 'b'.
    auto bytesOf = [](int position) { return "picture " + std::to_string(position) + std::string(300000, char('a' + position)); };
    for (int position : { 1, 2 })
        ASSERT_EQ(envelopeStatus(phone.upload(uploadFields("lenspool", group, position, 3), "photo", "/p/a.jpg", "image/jpeg", bytesOf(position))), "ok");

    // The third file is half sent when its relay dies.
    const std::string body = uploadBody(uploadFields("lenspool", group, 3, 3), "photo", "/p/c.jpg", "image/jpeg", bytesOf(3));
    // Written by hand on a raw socket, because the head has to announce the whole length while
    // only half of the body follows.
    RawConnection connection(first->port());
    ASSERT_TRUE(connection.send("POST /ppst/v1/upload HTTP/1.1\r\nHost: relay\r\nuserNo: +15550904\r\nimeiNo: 356938035643809\r\n"
                                "Content-Type: multipart/form-data; boundary=" + kUploadBoundary + "\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2)));
    // Gives the relay time to take in the half that was sent, so the kill lands in the middle of
    // receiving it.
    std::this_thread::sleep_for(200ms);
    first->kill();

    // The phone sends the whole group again, now reaching the other relay.
    HandsetClient retrying(second->port(), "+15550904");
    // Positions 1 and 2 were acknowledged and are repeats here; position 3 never was, so this is
    // its first complete arrival.
    for (int position : { 1, 2, 3 })
        EXPECT_EQ(envelopeStatus(retrying.upload(uploadFields("lenspool", group, position, 3), "photo", "/p/a.jpg", "image/jpeg", bytesOf(position))),
            "ok") << position;
    EXPECT_EQ(historyOf(retrying), (std::vector<std::string> { group + "/1:ok", group + "/2:ok", group + "/3:ok" }));
    // A part file left behind under a dot name would not be counted, as storedBytes skips those.
    EXPECT_EQ(storedBytes(filesFolder()), (std::multiset<std::string> { bytesOf(1), bytesOf(2), bytesOf(3) }))
        << "each file is stored once, the acknowledged ones as they were";
}

// Every row of the relay's tables, in one text per row, as SQLite and PostgreSQL hold them.
struct ComparedTable {
    // The two statements must name matching columns in the same order and sort the same way,
    // because rows are compared by position as text.
    const char* sqlite;
    const char* postgres;
};
// The texts differ only where the stores do: the user column is user_name in PostgreSQL, and
// IFNULL becomes COALESCE, both turning a null collection into 0. A new column has to be added to
// both texts to be compared, except in destination_groups, whose SELECT * needs the same column
// order in both stores.
const ComparedTable kComparedTables[] = {
    { "SELECT id, digest, version FROM catalogue ORDER BY id", "SELECT id, digest, version FROM catalogue ORDER BY id" },
    { "SELECT id, site, user, password_hash FROM accounts ORDER BY id", "SELECT id, site, user_name, password_hash FROM accounts ORDER BY id" },
    { "SELECT id, account, kind, title FROM collections ORDER BY id", "SELECT id, account, kind, title FROM collections ORDER BY id" },
    { "SELECT user_no, imei_no, site, account, logged_in_at FROM logins ORDER BY 1, 2, 3",
        "SELECT user_no, imei_no, site, account, logged_in_at FROM logins ORDER BY 1, 2, 3" },
    { "SELECT digest, user_no, imei_no, site, model, address, created_at FROM tickets ORDER BY 1",
        "SELECT digest, user_no, imei_no, site, model, address, created_at FROM tickets ORDER BY 1" },
    { "SELECT user_no, imei_no, site, sealed FROM credentials ORDER BY 1, 2, 3",
        "SELECT user_no, imei_no, site, sealed FROM credentials ORDER BY 1, 2, 3" },
    { "SELECT * FROM destination_groups ORDER BY 1, 2, 3, 4", "SELECT * FROM destination_groups ORDER BY 1, 2, 3, 4" },
    { "SELECT id, user_no, imei_no, site, account, group_key, group_cnt, item_num, type, title, content, tags, IFNULL(collection, 0), "
      "album_name, privacy, is_draft, status, error_code, error_message, stored_name, content_type, size, received_at, file_digest, "
      "destination_ref, destination_memo FROM uploads ORDER BY id",
        "SELECT id, user_no, imei_no, site, account, group_key, group_cnt, item_num, type, title, content, tags, COALESCE(collection, 0), "
        "album_name, privacy, is_draft, status, error_code, error_message, stored_name, content_type, size, received_at, file_digest, "
        "destination_ref, destination_memo FROM uploads ORDER BY id" },
};

// Ends every value with a bar, so the row 7, lenspool becomes "7|lenspool|" and an empty value
// still leaves its mark.
std::vector<std::string> joined(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line;
        for (const std::string& value : row)
            line += value + "|";
        lines.push_back(line);
    }
    return lines;
}

// Does not assert: a failed connection or query returns one row holding the error text, which then
// appears in the caller's comparison. libpq reports a null result as a fatal error, so that case
// takes the same path.
std::vector<std::string> postgresRows(const std::string& url, const char* select)
{
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, select);
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; PQresultStatus(result) == PGRES_TUPLES_OK && row < PQntuples(result); ++row) {
        auto& values = rows.emplace_back();
        for (int column = 0; column < PQnfields(result); ++column)
            values.push_back(PQgetvalue(result, row, column));
    }
    // The message belongs to the connection and has to be copied before PQfinish frees it.
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        rows.push_back({ PQerrorMessage(connection) });
    PQclear(result);
    PQfinish(connection);
    return joined(rows);
}

TEST_F(SharedStoreTest, MigrateFromCopiesEveryRowAndFileOfASqliteRelayAndItsHandsetsGoOn)
{
    TempFolder old;
    const std::string group = "20270103092000";
    // Filled inside the block below and kept outside it, for comparison once the old relay is
    // gone.
    std::vector<std::string> oldHistory;
    {
        // The block ends this relay before the copy starts, so nothing writes to the SQLite file
        // while it is read.
        RelayProcess relay(old.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        HandsetClient phone(relay.port(), "+15550905");
        ASSERT_EQ(envelopeStatus(phone.postForm("/ppst/v1/auth/login", kDemoLogin)), "ok");
        auto intoAlbum = uploadFields("lenspool", group, 1, 2, "Into a new album");
        // Names an album, so the copy has a collection to carry over as well as plain uploads.
        intoAlbum.emplace_back("albumName", "Winter");
        ASSERT_EQ(envelopeStatus(phone.upload(intoAlbum, "photo", "/p/a.png", "image/png", solidPng(32, 32, 0, 0, 255))), "ok");
        ASSERT_EQ(envelopeStatus(phone.upload(uploadFields("lenspool", group, 2, 2), "video", "/p/b.mp4", "video/mp4", "clip bytes")), "ok");
        // Started and never finished, so that a ticket is still waiting in the old store when it
        // is copied.
        ASSERT_EQ(envelopeStatus(phone.get("/ppst/v1/oauth/login", { { "site", "inkwell" } })), "ok");
        oldHistory = historyOf(phone);
    }
    // Uses the same database, files folder and key file as startRelay, so the relay started later
    // opens exactly what was copied. Its own data folder is a new, empty one.
    ASSERT_EQ(runRelay({ "--data", dataFolders.emplace_back(std::make_unique<TempFolder>())->path().string(), "--database", database,
                  "--files", shared.path().string(), "--key-file", (shared.path() / "credentials.key").string(), "migrate-from",
                  old.path().string() }),
        0);

    auto source = SqliteRelayStore::open(old.path() / "relay.sqlite");
    ASSERT_TRUE(source) << source.error();
    for (const ComparedTable& table : kComparedTables) {
        auto rows = (*source)->rows(table.sqlite);
        ASSERT_TRUE(rows) << rows.error();
        // What only destinations of other kinds keep stays empty here; the rest is filled.
        const bool destinationsOnly = std::string_view(table.sqlite).find("FROM destination_groups") != std::string_view::npos
            || std::string_view(table.sqlite).find("FROM credentials") != std::string_view::npos;
        // Two empty tables would compare equal and prove nothing, so each table the old relay can
        // fill must have rows.
        EXPECT_TRUE(destinationsOnly || !rows->empty()) << "the fixture fills " << table.sqlite;
        EXPECT_EQ(postgresRows(database, table.postgres), joined(*rows)) << table.postgres;
    }
    EXPECT_EQ(storedBytes(filesFolder()), storedBytes(old.path() / "files"));
    // The key file is compared only if the old relay made one. Copied sealed credentials can be
    // opened only with the key they were sealed with.
    if (fs::exists(old.path() / "credentials.key")) {
        EXPECT_EQ(readFile(shared.path() / "credentials.key").value(), readFile(old.path() / "credentials.key").value());
    }

    // A relay on the database knows the handset's login, its history and its files: a retry
    // of an old file is a repeat, a new one is numbered after the copied ones.
    auto relay = startRelay();
    HandsetClient phone(relay->port(), "+15550905");
    EXPECT_EQ(historyOf(phone), oldHistory);
    EXPECT_EQ(envelopeStatus(phone.upload(uploadFields("lenspool", group, 2, 2), "video", "/p/b.mp4", "video/mp4", "clip bytes")), "ok");
    EXPECT_EQ(envelopeStatus(phone.upload(uploadFields("lenspool", "20270103092100", 1, 1), "video", "/p/c.mp4", "video/mp4", "new clip")), "ok");
    // The repeat of item 2 adds no entry and the new clip adds one, so the two old entries become
    // three.
    EXPECT_EQ(historyOf(phone).size(), oldHistory.size() + 1);
    // The picture and clip from the old relay plus the new clip; the repeat left no fourth file.
    EXPECT_EQ(storedBytes(filesFolder()).size(), 3u);

    // A second copy into the filled database is refused and changes nothing.
    EXPECT_NE(runRelay({ "--data", dataFolders.back()->path().string(), "--database", database, "--files", shared.path().string(),
                  "migrate-from", old.path().string() }),
        0);
    // Still the count from before the refused copy: no entry was doubled and none was lost.
    EXPECT_EQ(historyOf(phone).size(), oldHistory.size() + 1);
}

} // namespace
