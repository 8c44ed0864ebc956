/*
 * Checks the relay's HTTP protocol from the outside: each test starts a relay as a child process
 * on a temporary folder and talks to it as a handset would. The fixture starts the relay, SetUp()
 * stops a test whose relay has no port, and logIn() opens the account that uploads and albums
 * need. Answers are XML envelopes with a status and, for a failure, a code, so most checks compare
 * those two, then look at the folder "files" for what was really stored. The suite runs once per
 * store kind and expects the same answers from both.
 */
#include "PostgresServer.h"
#include "RelayProcess.h"

#include "platform/base/Files.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sodium.h>

#include <set>

namespace fs = std::filesystem;

namespace {

// The relay's sample data in the source tree; the icon files compared with the site list are read
// from here.
const fs::path kSampleFolder = fs::path(PICTAPOST_SOURCE_DIR) / "relay/sample";

class ProtocolTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // A port of 0 means the relay did not announce itself. Failing with ASSERT in SetUp() keeps
    // the test body from running, and the log tells why the start failed.
    void SetUp() override { ASSERT_NE(relay.port(), 0) << relay.log(); }

    // Logs the account "demo" in on that handset only. A failed ASSERT leaves just this helper,
    // not the calling test, so later checks of that test may fail as a consequence; read the first
    // failure first.
    void logIn(HandsetClient& handset, const std::string& site, const std::string& password)
    {
        auto answer = handset.postForm("/ppst/v1/auth/login", { { "site", site }, { "userId", "demo" }, { "password", password } });
        ASSERT_TRUE(answer) << "no answer";
        ASSERT_EQ(envelopeOf(answer->body).status, "ok") << answer->body;
    }

    // The order of these members matters. The folder is made before the relay that writes into it
    // and removed after the relay has stopped; the phone needs the port that the relay has
    // announced by then. For PostgreSQL, storeArguments() makes a fresh database per test, so no
    // test sees another's logins or uploads.
    TempFolder data;
    RelayProcess relay { data.path(), storeArguments(GetParam()) };
    HandsetClient phone { relay.port(), "+15550001" };
};

// Joins the lines of a base64 text and decodes it strictly: with no characters to ignore and no
// end pointer, sodium refuses any other character and anything left over. Bad input gives a text
// that no icon equals, so the comparison fails instead of the test crashing.
std::string decodeBase64Lines(const std::string& text)
{
    std::string compact;
    for (char c : text) {
        if (c != '\r' && c != '\n')
            compact += c;
    }
    // The encoded length is more than enough room, as four characters give at most three bytes:
    // "QUJD" needs 3 of its 4 bytes, and the resize below cuts the rest.
    std::string bytes(compact.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), compact.data(), compact.size(), nullptr,
            &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return "(bad base64)";
    bytes.resize(length);
    return bytes;
}

TEST_P(ProtocolTest, SiteListCarriesEverySiteWithIconsLoginKindAndFields)
{
    auto answer = phone.get("/ppst/v1/sites", { { "siteVer", "0" } });
    ASSERT_TRUE(answer);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(answer->body.c_str())) << answer->body;
    pugi::xml_node sites = document.child("response").child("sites");
    EXPECT_STREQ(document.child("response").attribute("status").value(), "ok");
    // Versions are compared as text on the handset: fixed width, after its first "0" and "1".
    std::string version = sites.attribute("sitever").value();
    // As text, "1" is a prefix of any longer version that starts with "1" and so sorts before it;
    // a version padded with a leading zero would sort before "1" and fail here.
    EXPECT_EQ(version.size(), 14u);
    EXPECT_GT(version, std::string("1"));

    // The nodes are handles into the document, which must outlive this map. Two sites with the
    // same id would share one entry and miss the count of 5. An id that is absent gives a null
    // node, whose values read as empty, so the checks below fail without a crash.
    std::map<std::string, pugi::xml_node> byId;
    for (pugi::xml_node site : sites.children("site"))
        byId[site.attribute("id").value()] = site;
    ASSERT_EQ(byId.size(), 5u);

    pugi::xml_node inkwell = byId["inkwell"];
    EXPECT_STREQ(inkwell.child_value("loginType"), "oAuth");
    EXPECT_STREQ(byId["lenspool"].child_value("loginType"), "idPassword");
    EXPECT_STREQ(inkwell.child("item").child("blog").attribute("draft").value(), "T");
    EXPECT_STREQ(byId["tagtide"].child("item").child("tag").attribute("required").value(), "M");
    EXPECT_STREQ(byId["lenspool"].child("item").child("album").attribute("generatable").value(), "T");

    // Names before files, files decode to exactly the icon's bytes, lines of at most 76.
    std::vector<std::string> order;
    // Collects the child elements in document order, because the order itself is part of what the
    // handset relies on: each name has to come before its file.
    for (pugi::xml_node child : inkwell.children())
        order.push_back(child.name());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
        (std::vector<std::string> { "iconname", "iconfile", "icon2name", "icon2file" }));
    for (const char* element : { "iconfile", "icon2file" }) {
        std::string text = inkwell.child_value(element);
        size_t lineStart = 0;
        // Runs one step past the last character so that a final line without a line break is
        // measured too. For "AAAA\nBB" the break at 4 gives a length of 4, then the end at 7 gives
        // 7 - 5 = 2.
        for (size_t at = 0; at <= text.size(); ++at) {
            if (at == text.size() || text[at] == '\n') {
                EXPECT_LE(at - lineStart, 76u);
                lineStart = at + 1;
            }
        }
        EXPECT_NE(text.find('\n'), std::string::npos) << "an icon of this size spans several lines";
    }
    // The name sent in the answer is also the file's name in the sample folder, so the name and
    // the bytes are checked against the same icon.
    auto icon = readFile(kSampleFolder / "icons" / inkwell.child_value("iconname"));
    auto wide = readFile(kSampleFolder / "icons" / inkwell.child_value("icon2name"));
    ASSERT_TRUE(icon && wide);
    EXPECT_EQ(decodeBase64Lines(inkwell.child_value("iconfile")), *icon);
    EXPECT_EQ(decodeBase64Lines(inkwell.child_value("icon2file")), *wide);
}

TEST_P(ProtocolTest, PasswordLoginAnswersPerCase)
{
    struct Case {
        const char* site;
        const char* user;
        const char* password;
        const char* status;
        const char* code;
    };
    // The codes tell the reasons apart: 101 for an unknown site, 103 for a refused name or
    // password, 106 for a site without password login. An unknown user gets the same 103 as a
    // wrong password, so the answer does not tell which of the two was wrong.
    const Case cases[] = {
        { "lenspool", "demo", "lenspool-demo", "ok", "" },
        { "lenspool", "demo", "wrong", "failure", "103" },
        { "lenspool", "nobody", "lenspool-demo", "failure", "103" },
        { "lenspool", "demo", "", "failure", "103" },
        { "reelbox", "demo", "lenspool-demo", "failure", "103" }, // another site's password
        { "nosuchsite", "demo", "x", "failure", "101" },
        { "inkwell", "demo", "inkwell-demo", "failure", "106" }, // logs in through the browser
    };
    for (const Case& c : cases) {
        httplib::Params params { { "site", c.site }, { "userId", c.user } };
        // An empty password in the table means that the field is left out of the form altogether,
        // not sent empty.
        if (*c.password)
            params.emplace("password", c.password);
        auto answer = phone.postForm("/ppst/v1/auth/login", params);
        ASSERT_TRUE(answer);
        Envelope envelope = envelopeOf(answer->body);
        EXPECT_EQ(envelope.status, c.status) << c.site << " " << c.user << " " << c.password;
        EXPECT_EQ(envelope.code, c.code) << c.site << " " << c.user << " " << c.password;
        // Holds in both directions: a failure must carry a message and a success must carry none.
        EXPECT_EQ(envelope.message.empty(), envelope.status == "ok") << "a failure explains itself";
    }
}

// A login is tied to the phone number, the serial and the site together. Each check after the
// login changes one of these and expects the answer for "not logged in".
TEST_P(ProtocolTest, LoginBelongsToOneHandsetAndOneSite)
{
    HandsetClient otherPhone(relay.port(), "+15550002");
    HandsetClient sameNumberOtherSerial(relay.port(), "+15550001", "000000000000000");
    // Joins status and code into one text, so a single comparison covers both: "failure" and "102"
    // become "failure102", while a success has no code and stays "ok".
    auto check = [](HandsetClient& handset, const char* site) {
        auto answer = handset.get("/ppst/v1/auth/logincheck", { { "site", site } });
        return answer ? envelopeOf(answer->body).status + envelopeOf(answer->body).code : "(no answer)";
    };
    EXPECT_EQ(check(phone, "lenspool"), "failure102");
    logIn(phone, "lenspool", "lenspool-demo");
    EXPECT_EQ(check(phone, "lenspool"), "ok");
    EXPECT_EQ(check(phone, "reelbox"), "failure102");
    EXPECT_EQ(check(otherPhone, "lenspool"), "failure102");
    EXPECT_EQ(check(sameNumberOtherSerial, "lenspool"), "failure102");
    // An unknown site is reported as such, with 101, and not as a missing login.
    EXPECT_EQ(check(phone, "nosuchsite"), "failure101");
}

TEST_P(ProtocolTest, AlbumsAndBlogsListTheAccountsCollectionsWithCounts)
{
    auto before = phone.get("/ppst/v1/albums", { { "site", "lenspool" }, { "type", "P" } });
    ASSERT_TRUE(before);
    EXPECT_EQ(envelopeOf(before->body).code, "102") << "albums need a login";

    logIn(phone, "lenspool", "lenspool-demo");
    auto albums = phone.get("/ppst/v1/albums", { { "site", "lenspool" }, { "type", "P" } });
    ASSERT_TRUE(albums);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(albums->body.c_str()));
    std::vector<std::string> titles;
    std::string holidaysId;
    // Gathers the titles in the order sent, which the comparison below fixes too, and remembers
    // the id of "Holidays" for the upload.
    for (pugi::xml_node album : document.child("response").child("albums").children("album")) {
        titles.push_back(album.child_value("title"));
        EXPECT_STREQ(album.child_value("photoCount"), "0");
        if (titles.back() == "Holidays")
            holidaysId = album.attribute("id").value();
    }
    EXPECT_EQ(titles, (std::vector<std::string> { "Holidays", "Family" }));

    auto fields = uploadFields("lenspool", "20261224101500", 1, 1);
    fields.emplace_back("albumId", holidaysId);
    auto uploaded = phone.upload(fields, "photo", "/home/me/Pictures/Upload/a.jpg", "image/jpeg", "jpeg bytes");
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(envelopeOf(uploaded->body).status, "ok") << uploaded->body;
    auto after = phone.get("/ppst/v1/albums", { { "site", "lenspool" }, { "type", "P" } });
    ASSERT_TRUE(after);
    // Searching the raw text ties the count to its title: an upload counted in "Family" would not
    // match. It also fixes that the count directly follows the title.
    EXPECT_NE(after->body.find("<title>Holidays</title><photoCount>1</photoCount>"), std::string::npos) << after->body;

    // A blog site answers its blogs on either path (the phone asks "albums" when it sends pictures).
    HandsetClient blogger(relay.port(), "+15550003");
    // This handset has not logged in, so 102 is the right answer on both paths. It shows that the
    // blog site is recognised on either path and asks for a login there.
    for (const char* path : { "/ppst/v1/blogs", "/ppst/v1/albums" }) {
        auto none = blogger.get(path, { { "site", "inkwell" }, { "type", "B" } });
        ASSERT_TRUE(none);
        EXPECT_EQ(envelopeOf(none->body).code, "102");
    }
}

TEST_P(ProtocolTest, UploadIsStoredUnderARelayMadeNameAndReportedInHistory)
{
    logIn(phone, "lenspool", "lenspool-demo");
    // The lengths are given because a plain literal would end at the zero byte. The tail looks
    // like the start of a multipart boundary, so a parser that stops at the first line break and
    // dashes would lose the last bytes. The whole file is 4 + 5000 + 5 = 5009 bytes.
    const std::string bytes = std::string("\xff\xd8\xff\xe0", 4) + std::string(5000, 'x') + std::string("\0\r\n--", 5);
    // Announces a group of two but sends only its first item, so the history below must list what
    // has arrived and not what was promised.
    auto fields = uploadFields("lenspool", "20261224101500", 1, 2, "Caf\xc3\xa9 at dusk");
    fields.emplace_back("albumName", "New trip");
    auto answer = phone.upload(fields, "photo", "../../etc/evil.jpg", "image/jpeg", bytes);
    ASSERT_TRUE(answer);
    ASSERT_EQ(envelopeOf(answer->body).status, "ok") << answer->body;

    // Exactly one file, named by the relay, holding exactly the bytes sent.
    std::vector<fs::path> stored;
    for (const auto& entry : fs::directory_iterator(data.path() / "files"))
        stored.push_back(entry.path());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].extension(), ".jpg");
    EXPECT_EQ(stored[0].filename().string().find("evil"), std::string::npos);
    // Seen from the folder "files", the path "../../etc/evil.jpg" leads to "etc" beside the data
    // folder. That is where a relay using the sent name would have written.
    EXPECT_FALSE(fs::exists(data.path().parent_path() / "etc"));
    EXPECT_EQ(readFile(stored[0]).value(), bytes);

    // The album named without an id was created for the account.
    auto albums = phone.get("/ppst/v1/albums", { { "site", "lenspool" } });
    ASSERT_TRUE(albums);
    EXPECT_NE(albums->body.find("<title>New trip</title><photoCount>1</photoCount>"), std::string::npos) << albums->body;

    auto history = phone.get("/ppst/v1/history", { { "listSize", "1" }, { "listSizeGb", "2" } });
    ASSERT_TRUE(history);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(history->body.c_str()));
    pugi::xml_node action = document.child("response").child("history").child("action");
    EXPECT_STREQ(action.child_value("groupItemNum"), "1");
    EXPECT_STREQ(action.child_value("site"), "lenspool");
    EXPECT_STREQ(action.child_value("groupkey"), "20261224101500");
    EXPECT_STREQ(action.child("result").attribute("status").value(), "ok");
    // A group announced with two items has one action here, as only one item was uploaded.
    EXPECT_FALSE(action.next_sibling("action"));

    // Another handset sees none of it.
    HandsetClient stranger(relay.port(), "+15550009");
    auto empty = stranger.get("/ppst/v1/history", { { "listSize", "1" }, { "listSizeGb", "2" } });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body.find("<action>"), std::string::npos) << empty->body;
}

// The history answers for the newest groups, or with groupKey for that group alone whatever
// came after it; another handset's group of the same key stays its own.
TEST_P(ProtocolTest, HistoryByGroupKeyAnswersForThatGroupAlone)
{
    logIn(phone, "lenspool", "lenspool-demo");
    const std::string older = "20261224101500", newer = "20261224101501";
    // The older group has two items and the newer one has one. The first item of both groups has
    // the same bytes, so only the group key and the title built from it keep the two apart.
    for (const auto& [key, count] : { std::pair { older, 2 }, std::pair { newer, 1 } }) {
        for (int item = 1; item <= count; ++item) {
            auto answer = phone.upload(uploadFields("lenspool", key, item, count, "t " + key), "photo", "/p/a.jpg", "image/jpeg",
                std::string("\xff\xd8\xff\xe0", 4) + std::string(100 + item, char('a' + item)));
            ASSERT_TRUE(answer);
            ASSERT_EQ(envelopeOf(answer->body).status, "ok") << answer->body;
        }
    }
    // Turns a history answer into "groupkey/position" texts, so that one comparison covers which
    // items are listed and in which order.
    auto keysOf = [](const std::string& body) {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(body.c_str())) << body;
        std::vector<std::string> keys;
        for (pugi::xml_node action : document.child("response").child("history").children("action"))
            keys.push_back(std::string(action.child_value("groupkey")) + "/" + action.child_value("groupItemNum"));
        return keys;
    };
    struct Case {
        httplib::Params query;
        std::vector<std::string> keys;
    };
    // listSize counts groups, not items: with 1 the newest group comes back, and with a group key
    // both items of the older one do. Groups are listed newest first, the items inside a group by
    // rising position. An unknown key gives an empty list, not a failure.
    const Case cases[] = {
        { { { "listSize", "1" }, { "listSizeGb", "2" } }, { newer + "/1" } },
        { { { "listSize", "1" }, { "listSizeGb", "2" }, { "groupKey", older } }, { older + "/1", older + "/2" } },
        { { { "listSize", "1" }, { "groupKey", "20200101000000" } }, {} },
        { { { "listSize", "5" } }, { newer + "/1", older + "/1", older + "/2" } },
    };
    for (const Case& c : cases) {
        auto history = phone.get("/ppst/v1/history", c.query);
        ASSERT_TRUE(history);
        EXPECT_EQ(keysOf(history->body), c.keys) << history->body;
    }
    HandsetClient stranger(relay.port(), "+15550009");
    auto none = stranger.get("/ppst/v1/history", { { "listSize", "1" }, { "groupKey", older } });
    ASSERT_TRUE(none);
    EXPECT_EQ(keysOf(none->body), std::vector<std::string> {}) << "another handset's group of that key";
}

// A phone that got no answer sends the same upload again, which must be accepted without storing
// it twice. A difference in either the bytes or the title makes it a new file, even under the same
// group key and position.
TEST_P(ProtocolTest, OnlyTheSameFileWithTheSameTextsIsARepeat)
{
    logIn(phone, "lenspool", "lenspool-demo");
    const auto fields = uploadFields("lenspool", "20261224101500", 1, 1);
    auto withTitle = [&](const std::string& title) {
        auto changed = fields;
        for (auto& [name, value] : changed) {
            if (name == "title")
                value = title;
        }
        return changed;
    };
    // Letters that do not compress into a short index entry.
    std::string longTitle;
    // A fixed start value gives the same letters on every run, and the unsigned arithmetic wraps
    // by definition. The first state is 1103527590; its upper half is 16838, which leaves 16 when
    // divided by 26, so the title starts with 'q'.
    for (uint32_t state = 1; longTitle.size() < 6000;) {
        state = state * 1103515245u + 12345u;
        longTitle += char('a' + (state >> 16) % 26);
    }
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string bytes;
        size_t storedAfter; // files on disk after this upload
    };
    // The cases build on each other, so their order matters. "A retry of the other file" comes
    // after a different upload, which shows that a repeat is looked for among the earlier uploads
    // and not just in the latest one. The last title differs from the one before it only in its
    // final character, after 6000 equal ones, so comparing a shortened text would take it for a
    // repeat.
    const Case cases[] = {
        { "the first upload", fields, "picture 0", 1 },
        { "a retry of it", fields, "picture 0", 1 },
        { "another retry of it", fields, "picture 0", 1 },
        { "another file under the same key and position", fields, "picture 1", 2 },
        { "the same file with another title", withTitle("Another title"), "picture 0", 3 },
        { "a retry of the other file", fields, "picture 1", 3 },
        // Texts longer than an index entry may hold are told apart all the same.
        { "the same file with a long title", withTitle(longTitle), "picture 0", 4 },
        { "a retry of that", withTitle(longTitle), "picture 0", 4 },
        { "the same file with another long title", withTitle(longTitle + "!"), "picture 0", 5 },
    };
    // A multiset, because files with equal bytes count separately: "picture 0" is stored once for
    // each of its four titles. It is refilled after each upload and keeps the last state for the
    // check after the loop.
    std::multiset<std::string> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = phone.upload(c.fields, "photo", "/p/a.jpg", "image/jpeg", c.bytes);
        ASSERT_TRUE(answer);
        EXPECT_EQ(envelopeOf(answer->body).status, "ok") << answer->body;
        stored.clear();
        for (const auto& entry : fs::directory_iterator(data.path() / "files"))
            stored.insert(readFile(entry.path()).value());
        EXPECT_EQ(stored.size(), c.storedAfter);
    }
    EXPECT_EQ(stored, (std::multiset<std::string> { "picture 0", "picture 0", "picture 0", "picture 0", "picture 1" }));

    // The history and the gallery list every stored file, the repeats once.
    auto history = phone.get("/ppst/v1/history", { { "listSize", "5" } });
    ASSERT_TRUE(history);
    size_t actions = 0;
    for (size_t at = history->body.find("<action>"); at != std::string::npos; at = history->body.find("<action>", at + 1))
        ++actions;
    EXPECT_EQ(actions, 5u) << history->body;
    // Fetches the page without the handset's headers. "Another title" does not contain "A title",
    // so neither search can succeed through the other's text.
    auto gallery = httplib::Client("127.0.0.1", relay.port()).Get("/");
    ASSERT_TRUE(gallery);
    EXPECT_NE(gallery->body.find("Another title"), std::string::npos);
    EXPECT_NE(gallery->body.find("A title"), std::string::npos);
}

TEST_P(ProtocolTest, BadUploadsGetAFailureAnswerAndStoreNothing)
{
    logIn(phone, "lenspool", "lenspool-demo");
    // Gives a copy of the fields with one replaced, or removed when the value is empty. A replaced
    // field moves to the end of the list, still ahead of the file in the body. The copy leaves the
    // good fields untouched for the next case.
    auto withField = [](std::vector<std::pair<std::string, std::string>> fields, const std::string& name, const std::string& value) {
        std::erase_if(fields, [&](const auto& field) { return field.first == name; });
        if (!value.empty())
            fields.emplace_back(name, value);
        return fields;
    };
    const auto good = uploadFields("lenspool", "20261224101500", 1, 1);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* code;
    };
    // Each case spoils one field of an upload that is otherwise complete, so the code names that
    // field's fault. An album id that is no number gets the same 104 as an id that does not exist.
    const Case cases[] = {
        { "unknown site", withField(good, "site", "nosuchsite"), "101" },
        { "site not logged in", withField(good, "site", "reelbox"), "102" },
        { "no group key", withField(good, "groupKey", ""), "100" },
        { "group key with a path", withField(good, "groupKey", "../x"), "100" },
        { "position not a number", withField(good, "groupItemNum", "first"), "100" },
        { "album of nobody", withField(good, "albumId", "999"), "104" },
        { "album id not a number", withField(good, "albumId", "1 OR 1=1"), "104" },
    };
    for (const Case& c : cases) {
        auto answer = phone.upload(c.fields, "photo", "/p/a.jpg", "image/jpeg", "bytes");
        ASSERT_TRUE(answer) << c.what;
        Envelope envelope = envelopeOf(answer->body);
        EXPECT_EQ(envelope.status, "failure") << c.what;
        EXPECT_EQ(envelope.code, c.code) << c.what << ": " << answer->body;
    }

    // Not multipart at all, and a multipart body without a file.
    auto form = phone.postForm("/ppst/v1/upload", { { "site", "lenspool" } });
    ASSERT_TRUE(form);
    EXPECT_EQ(envelopeOf(form->body).code, "100");
    // The boundary parameter is "--B" and a delimiter puts two more dashes before it, hence the
    // four dashes in the body.
    auto noFile = phone.http().Post("/ppst/v1/upload", phone.identity(),
        "----B\r\nContent-Disposition: form-data; name=\"site\"\r\n\r\nlenspool\r\n----B--\r\n", "multipart/form-data; boundary=--B");
    ASSERT_TRUE(noFile);
    EXPECT_EQ(envelopeOf(noFile->body).status, "failure");

    // Checked once after all the cases: a file sent along with refused fields must not stay behind
    // either.
    EXPECT_TRUE(fs::is_empty(data.path() / "files"));
}

// Uses a second relay with a body limit of 4096 bytes, so a small upload is enough to pass it.
// That relay gets no store arguments and so runs on its own SQLite file, whichever store the suite
// is run for.
TEST_P(ProtocolTest, MalformedAndOversizedRequestsGetAnErrorAndTheRelayGoesOn)
{
    TempFolder smallData;
    RelayProcess small(smallData.path(), { "--max-body", "4096" });
    ASSERT_NE(small.port(), 0) << small.log();
    HandsetClient handset(small.port(), "+15550004");
    auto big = handset.upload(uploadFields("lenspool", "20261224101500", 1, 1), "photo", "/p/a.jpg", "image/jpeg", std::string(10000, 'x'));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(envelopeOf(big->body).status, "failure") << big->body;

    // Raw garbage on the socket, then a request line with no end.
    for (const std::string& garbage : { std::string("\x01\x02 nonsense\r\n\r\n"), std::string("GET /") + std::string(20000, 'a') + "\r\n\r\n" }) {
        // A plain socket, because an HTTP client would not send such a request.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(small.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_GT(::write(fd, garbage.data(), garbage.size()), 0);
        char reply[64] = {};
        // Both endings are accepted: the relay may close without a word, or answer with a 4xx
        // status. One byte of the zeroed buffer is left out of the read so that the reply stays a
        // terminated text.
        ssize_t got = ::read(fd, reply, sizeof reply - 1);
        ::close(fd);
        EXPECT_TRUE(got <= 0 || std::string(reply).starts_with("HTTP/1.1 4")) << reply;
    }
    auto unknown = handset.get("/ppst/v1/nothing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(envelopeOf(unknown->body).status, "failure");

    // The real point of the test: after all of the above, the same relay process still serves an
    // ordinary request.
    auto still = handset.get("/ppst/v1/sites", { { "siteVer", "1" } });
    ASSERT_TRUE(still) << "the relay no longer answers";
    EXPECT_EQ(envelopeOf(still->body).status, "ok");
}

// Runs every test above once per store, with the store's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, ProtocolTest, kBothStores, storeNameOf);

} // namespace
