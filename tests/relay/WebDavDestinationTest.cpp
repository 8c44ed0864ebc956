/*
 * Uploads from a handset client pass through a running relay to a WebDAV destination, and the
 * outcome is checked at both ends: in the answer and history the phone gets, and in the files or
 * requests that reached the server. The destination is either a real Apache server, whose folders
 * are read straight from disk, or a small socket peer that plays back prepared answers. A test
 * starts the relay with a sites file naming its destinations, then logs the phone in to a site
 * before uploading there. Each published file is expected together with an XMP sidecar, and the
 * two share a name.
 */
#include "RelayProcess.h"
#include "TestRelay.h"
#include "WebDavServer.h"

#include "platform/base/Files.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A missing file yields a text with its path instead of an error, so a failed comparison shows at
// once which file was not there.
std::string fileBytes(const fs::path& path)
{
    auto bytes = readFile(path);
    return bytes ? *bytes : "(missing " + path.string() + ")";
}

// The content is repeatable but does not simply repeat every 256 bytes, so a lost or swapped block
// shows. With seed 'a', byte 0 is 'a' and byte 256 is 'b': 256 * 7 wraps to 0 in a char, and 256 /
// 251 adds 1.
std::string bytesOfSize(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

// What each file of an upload group reads in the relay's history answer, by position.
std::map<std::string, Envelope> historyOf(HandsetClient& phone)
{
    // Without an answer the map stays empty. Looking up an absent key with [] gives an Envelope
    // with empty strings, so a test that expects a status fails and a polling loop goes on
    // waiting.
    std::map<std::string, Envelope> results;
    auto answer = phone.get("/ppst/v1/history", { { "listSize", "5" } });
    if (!answer)
        return results;
    pugi::xml_document document;
    document.load_string(answer->body.c_str());
    for (pugi::xml_node action : document.child("response").child("history").children("action")) {
        pugi::xml_node result = action.child("result");
        // The key joins group and position, as in "20270103-101500/2", and the value holds status,
        // error code and error text in that order. A file without an error has an empty code and
        // text.
        results[action.child("groupkey").text().get() + std::string("/") + action.child("groupItemNum").text().get()] = {
            result.attribute("status").value(), result.child("error").attribute("code").value(), result.child("error").text().get()
        };
    }
    return results;
}

// The names in a folder of the WebDAV server's disk.
std::set<std::string> namesIn(const fs::path& folder)
{
    // The error_code overload gives an empty set for a folder that cannot be opened, where the
    // plain iterator would throw.
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// The server runs from construction on, but the relay starts only when a test calls startRelay, so
// that a test can place files or choose flags first. "cloud" and "small" are two folders of the
// same server, offered to the phone as two sites.
class WebDavDestinationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(apache.port(), 0) << apache.errorLog();
        sitesFile = writeWebDavSites(data.path() / "config",
            { { "cloud", apache.baseUrl() + "/dav/" }, { "small", apache.baseUrl() + "/small/" } });
    }

    ::testing::AssertionResult startRelay(std::vector<std::string> arguments = {})
    {
        // The short wait keeps the tests of a destination that does not answer from running long.
        // The caller's own flags come first.
        arguments.insert(arguments.end(), { "--sites", sitesFile.string(), "--destination-wait", "3" });
        return relay.start(std::move(arguments));
    }

    // A request without any answer becomes the status "(no answer)", so callers can compare the
    // result without testing for null.
    static Envelope logIn(HandsetClient& phone, const std::string& site, const std::string& password)
    {
        auto answer = phone.postForm("/ppst/v1/auth/login", { { "site", site }, { "userId", "alice" }, { "password", password } });
        return answer ? envelopeOf(answer->body) : Envelope { "(no answer)", "", "" };
    }

    // Tests overwrite entries by index, [1] for the album id and [2] for its name, so a new field
    // belongs at the end. The title decides the file names expected at the server, and the content
    // holds characters that XML must escape.
    static std::vector<std::pair<std::string, std::string>> fields(const std::string& site, const std::string& groupKey, int position,
        int count, const std::string& type = "P")
    {
        return { { "site", site }, { "albumId", "Holidays" }, { "albumName", "Holidays" }, { "title", "Beach day" },
            { "content", "Sun & <sea>, all day" }, { "tags", "sea, sand, summer 2026" }, { "groupKey", groupKey },
            { "groupCnt", std::to_string(count) }, { "groupItemNum", std::to_string(position) }, { "type", type },
            { "isDraft", "false" }, { "privacy", "Public" } };
    }

    // `clip` only chooses the form field, file name and media type; the "type" field must be set
    // to "V" separately. The extension of the name sent here is the one the published file gets.
    static Envelope send(HandsetClient& phone, const std::vector<std::pair<std::string, std::string>>& fields, const std::string& bytes,
        bool clip = false)
    {
        auto answer = clip ? phone.upload(fields, "video", "\\My Documents\\clip.mp4", "video/mp4", bytes)
                           : phone.upload(fields, "photo", "\\My Documents\\beach.jpg", "image/jpeg", bytes);
        return answer ? envelopeOf(answer->body) : Envelope { "(no answer)", "", "" };
    }

    fs::path holidays() const { return server.dav() / "Holidays"; }

    // Members are destroyed from last to first, so the relay goes while its server and folders
    // still exist. `apache` refers into `server` and must stay below it.
    TempFolder data;
    WebDavServer server;
    ApacheServer& apache = server.apache();
    fs::path sitesFile;
    TestRelay relay;
};

TEST_F(WebDavDestinationTest, LoginIsTheWebDavAccountAndAlbumsAreItsFolders)
{
    // Two files lie in Holidays, but the album is expected to count one photo: the sidecar does
    // not count.
    ASSERT_TRUE(writeFileAtomically(holidays() / "old.jpg", "old picture"));
    ASSERT_TRUE(writeFileAtomically(holidays() / "old.jpg.xmp", "<x:xmpmeta/>"));
    ASSERT_TRUE(startRelay());
    HandsetClient phone(relay->port(), "+15550101");

    Envelope refused = logIn(phone, "cloud", "wrong");
    EXPECT_EQ(refused.status, "failure");
    EXPECT_EQ(refused.code, "103");
    EXPECT_NE(refused.message.find("refused the ID or password"), std::string::npos) << refused.message;
    // The refused login must leave nothing behind that would let this phone list the albums.
    auto notLoggedIn = phone.get("/ppst/v1/albums", { { "site", "cloud" } });
    ASSERT_TRUE(notLoggedIn);
    EXPECT_EQ(envelopeOf(notLoggedIn->body).code, "102");

    ASSERT_EQ(logIn(phone, "cloud", "alice-secret").status, "ok");
    auto albums = phone.get("/ppst/v1/albums", { { "site", "cloud" } });
    ASSERT_TRUE(albums);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(albums->body.c_str())) << albums->body;
    std::map<std::string, std::string> counts;
    for (pugi::xml_node album : document.child("response").child("albums").children("album"))
        counts[album.attribute("id").value()] = album.child("photoCount").text().get();
    // The whole map is compared, so an album too many fails the test as well as a wrong count.
    EXPECT_EQ(counts, (std::map<std::string, std::string> { { "Family", "0" }, { "Holidays", "1" } })) << albums->body;

    // A typed album name without an id is a new folder.
    auto typed = fields("cloud", "20270103-100000", 1, 1);
    // Indexes 1 and 2 are the album id and the album name in the list made by fields().
    typed[1].second = "";
    typed[2].second = "New Year";
    EXPECT_EQ(send(phone, typed, "new year picture").status, "ok");
    EXPECT_EQ(fileBytes(server.dav() / "New Year/Beach day.jpg"), "new year picture");

    // The password is kept sealed, under a key only the relay's user reads.
    std::string database = fileBytes(relay.data() / "relay.sqlite") + fileBytes(relay.data() / "relay.sqlite-wal");
    // SQLite may hold recent writes only in the write-ahead log, so that file is searched along
    // with the database. If it is absent, fileBytes adds just its placeholder text.
    EXPECT_EQ(database.find("alice-secret"), std::string::npos);
    struct stat key {};
    ASSERT_EQ(::stat((relay.data() / "credentials.key").c_str(), &key), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(relay->log().find("alice-secret"), std::string::npos);
}

// The sidecar the relay writes beside each file, with its document id.
std::string expectedSidecar(const std::string& documentId)
{
    // The sidecar is compared byte for byte, with only the document id varying. It follows the
    // values in fields(): "&", "<" and ">" are escaped, and the tags are split at the commas with
    // the spaces around them dropped, so "summer 2026" stays one tag.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "    <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">\n"
           "      <dc:title>\n"
           "        <rdf:Alt>\n"
           "          <rdf:li xml:lang=\"x-default\">Beach day</rdf:li>\n"
           "        </rdf:Alt>\n"
           "      </dc:title>\n"
           "      <dc:description>\n"
           "        <rdf:Alt>\n"
           "          <rdf:li xml:lang=\"x-default\">Sun &amp; &lt;sea&gt;, all day</rdf:li>\n"
           "        </rdf:Alt>\n"
           "      </dc:description>\n"
           "      <dc:subject>\n"
           "        <rdf:Bag>\n"
           "          <rdf:li>sea</rdf:li>\n"
           "          <rdf:li>sand</rdf:li>\n"
           "          <rdf:li>summer 2026</rdf:li>\n"
           "        </rdf:Bag>\n"
           "      </dc:subject>\n"
           "      <xmpMM:DocumentID>xmp.did:"
        + documentId
        + "</xmpMM:DocumentID>\n"
          "    </rdf:Description>\n"
          "  </rdf:RDF>\n"
          "</x:xmpmeta>\n"
          "<?xpacket end=\"w\"?>\n";
}

// Takes the 32 characters after the marker, or an empty string when there is no marker. Comparing
// with expectedSidecar afterwards also proves the length, since the closing tag must follow the id
// directly.
std::string documentIdOf(const std::string& sidecar)
{
    const std::string start = "<xmpMM:DocumentID>xmp.did:";
    size_t at = sidecar.find(start);
    return at == std::string::npos ? std::string() : sidecar.substr(at + start.size(), 32);
}

// A number is used only if both the file and its sidecar are free under it. The first picture
// finds "Beach day.jpg" taken and the sidecar of "-2" taken, so it becomes "-3" and the second
// "-4". The clip has another extension, so its plain name is still free.
TEST_F(WebDavDestinationTest, AGroupOfPicturesAndAClipArePublishedWithEveryFieldAndNothingIsOverwritten)
{
    // Someone else's file, and someone else's sidecar, under the names the group would take first.
    ASSERT_TRUE(writeFileAtomically(holidays() / "Beach day.jpg", "not ours"));
    // Only the sidecar exists for this number, not the picture, so a relay that looked at picture
    // names alone would choose it and run into the foreign sidecar.
    ASSERT_TRUE(writeFileAtomically(holidays() / "Beach day-2.jpg.xmp", "not ours either"));
    server.handOver();
    ASSERT_TRUE(startRelay());
    HandsetClient phone(relay->port(), "+15550102");
    ASSERT_EQ(logIn(phone, "cloud", "alice-secret").status, "ok");

    // Three different seeds and sizes make a mix-up between the files visible, and the 17 extra
    // bytes keep the clip from ending on a round block size.
    const std::string first = bytesOfSize(70000, 'a'), second = bytesOfSize(90000, 'b'), clip = bytesOfSize(3 * 1024 * 1024 + 17, 'c');
    const std::string group = "20270103-101500";
    EXPECT_EQ(send(phone, fields("cloud", group, 1, 3), first).status, "ok");
    EXPECT_EQ(send(phone, fields("cloud", group, 2, 3), second).status, "ok");
    EXPECT_EQ(send(phone, fields("cloud", group, 3, 3, "V"), clip, true).status, "ok");
    // A retry of a file the destination took makes nothing new.
    EXPECT_EQ(send(phone, fields("cloud", group, 2, 3), second).status, "ok");

    // Two foreign files and three pairs make eight names. A second copy from the retry would add a
    // ninth and a tenth.
    EXPECT_EQ(namesIn(holidays()), (std::set<std::string> { "Beach day.jpg", "Beach day-2.jpg.xmp", "Beach day-3.jpg", "Beach day-3.jpg.xmp",
                                       "Beach day-4.jpg", "Beach day-4.jpg.xmp", "Beach day.mp4", "Beach day.mp4.xmp" }));
    EXPECT_EQ(fileBytes(holidays() / "Beach day.jpg"), "not ours");
    EXPECT_EQ(fileBytes(holidays() / "Beach day-2.jpg.xmp"), "not ours either");
    // Compared inside EXPECT_TRUE, so a failure does not print tens of thousands of binary bytes.
    EXPECT_TRUE(fileBytes(holidays() / "Beach day-3.jpg") == first);
    EXPECT_TRUE(fileBytes(holidays() / "Beach day-4.jpg") == second);
    EXPECT_TRUE(fileBytes(holidays() / "Beach day.mp4") == clip);
    std::set<std::string> ids;
    for (const char* name : { "Beach day-3.jpg.xmp", "Beach day-4.jpg.xmp", "Beach day.mp4.xmp" }) {
        std::string sidecar = fileBytes(holidays() / name);
        std::string id = documentIdOf(sidecar);
        // The id is read from the sidecar itself, so this checks everything around it; the next
        // lines check that it is made of hex digits and differs between the files.
        EXPECT_EQ(sidecar, expectedSidecar(id)) << name;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3u) << "each file has an identifier of its own";
    for (const auto& [file, result] : historyOf(phone))
        EXPECT_EQ(result.status, "ok") << file << ": " << result.message;
}

// The relay is made to die after the server has stored the second picture but before the phone
// hears of it. The next start and the phone's retry must then agree on one copy.
TEST_F(WebDavDestinationTest, ARetryAfterTheRelayDiedBetweenTheServersAnswerAndItsRecordMakesNoSecondFile)
{
    const std::string group = "20270103-103000";
    const std::string picture = bytesOfSize(50000, 'r');
    {
        // The second upload request is the picture: the relay dies once the server has it.
        ASSERT_TRUE(startRelay({ "--die-after-publish", "2" }));
        HandsetClient phone(relay->port(), "+15550103");
        ASSERT_EQ(logIn(phone, "cloud", "alice-secret").status, "ok");
        EXPECT_EQ(send(phone, fields("cloud", group, 1, 2), "the first").status, "ok");
        // The relay dies during this request, so the phone gets no answer at all, neither a
        // success nor a failure.
        EXPECT_EQ(send(phone, fields("cloud", group, 2, 2), picture).status, "(no answer)");
        EXPECT_TRUE(fileBytes(holidays() / "Beach day-2.jpg") == picture) << "the server took the file before the relay died";
    }
    ASSERT_TRUE(startRelay());
    HandsetClient phone(relay->port(), "+15550103");
    std::map<std::string, Envelope> before = historyOf(phone);
    // The first file was finished before the relay died and keeps its result. The second was still
    // open, so the phone is told it failed although the server has it, and that is what makes the
    // phone send it again.
    EXPECT_EQ(before[group + "/1"].status, "ok");
    EXPECT_EQ(before[group + "/2"].status, "failure");
    EXPECT_EQ(before[group + "/2"].code, "513");

    EXPECT_EQ(send(phone, fields("cloud", group, 2, 2), picture).status, "ok");
    // The retry must recognise the copy already there. Publishing without that check would have
    // found "-2" taken and added "Beach day-3.jpg" with its sidecar.
    EXPECT_EQ(namesIn(holidays()), (std::set<std::string> { "Beach day.jpg", "Beach day.jpg.xmp", "Beach day-2.jpg", "Beach day-2.jpg.xmp" }));
    EXPECT_EQ(historyOf(phone)[group + "/2"].status, "ok");
}

// Every file under a folder of the server's disk, with its path below it. The server's own
// temporary files may go while the folder is read: one gone is simply not counted.
std::set<std::string> filesUnder(const fs::path& folder)
{
    // Only regular files are listed, as paths like "Holidays/Beach day.mp4", so an album folder
    // that is empty does not count as something left behind.
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (std::error_code gone; entry.is_regular_file(gone))
            files.insert(entry.path().lexically_relative(folder).string());
    return files;
}

// The relay sends a file while it arrives; one that does not arrive as its body declared never
// stands at the server as a file: not when the phone is cut off half-way, nor when the body
// does not end in its closing delimiter. A part after the file only makes the relay send it
// again, whole.
TEST_F(WebDavDestinationTest, AFileThatDoesNotArriveWholeIsNeverLeftAtTheServer)
{
    ASSERT_TRUE(startRelay());
    HandsetClient phone(relay->port(), "+15550107");
    ASSERT_EQ(logIn(phone, "cloud", "alice-secret").status, "ok");
    const std::string clip = bytesOfSize(6 * 1024 * 1024 + 3, 'w');
    // Builds the complete body, closing delimiter included, so that each part of the test can
    // damage it in its own way before sending it.
    auto bodyOf = [&](const std::string& group) {
        return uploadBody(fields("cloud", group, 1, 1, "V"), "video", "\\My Documents\\clip.mp4", "video/mp4", clip);
    };

    const std::string cutGroup = "20270103-111000";
    const std::string cut = bodyOf(cutGroup);
    // The form fields are small beside a clip of 6 MiB, so half of the body ends in the middle of
    // the file's own bytes.
    phone.uploadCutOff(cut, cut.size() / 2);
    Envelope afterCut;
    // A phone that was cut off gets no answer, so the history is the only place to see the
    // outcome. It is asked every 100 ms, for about 10 s at most.
    for (int wait = 0; wait < 100 && afterCut.status != "failure"; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        afterCut = historyOf(phone)[cutGroup + "/1"];
    }
    EXPECT_EQ(afterCut.status, "failure") << "the relay noticed the phone was cut off";
    EXPECT_NE(afterCut.message.find("did not arrive whole"), std::string::npos) << afterCut.message;
    // The server drops its temporary file once it sees the request broken off.
    auto settled = [&] {
        // Waits up to 5 s for the folder to become empty, then returns whatever is still there, so
        // a failed comparison names the files left behind.
        std::set<std::string> files = filesUnder(server.dav());
        for (int wait = 0; wait < 50 && !files.empty(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            files = filesUnder(server.dav());
        }
        return files;
    };
    EXPECT_EQ(settled(), std::set<std::string> {}) << "nothing of a file cut off stays at the server";

    std::string malformed = bodyOf("20270103-111100");
    // The body ends in "--" and CRLF, so the two dashes begin four characters before the end.
    // Replacing two characters by two keeps the length, and only the delimiter is wrong.
    malformed.replace(malformed.size() - 4, 2, "xx"); // "--" of the closing delimiter
    auto refused = phone.uploadBody(malformed);
    ASSERT_TRUE(refused);
    EXPECT_EQ(envelopeOf(refused->body).code, "100") << refused->body;
    EXPECT_EQ(settled(), std::set<std::string> {}) << "nothing of a malformed upload stays at the server";

    // This must be exactly the ending that uploadBody writes, leading CRLF included, because its
    // length is cut off the body below before another part is added.
    const std::string closing = "\r\n--" + kUploadBoundary + "--\r\n";
    std::string partAfter = bodyOf("20270103-111200");
    partAfter.resize(partAfter.size() - closing.size());
    partAfter += "\r\n--" + kUploadBoundary + "\r\nContent-Disposition: form-data; name=\"late\"\r\n\r\nafter the file" + closing;
    auto taken = phone.uploadBody(partAfter);
    ASSERT_TRUE(taken);
    EXPECT_EQ(envelopeOf(taken->body).status, "ok") << taken->body;
    // One pair and no more: the copy sent while the upload was arriving must not remain beside the
    // one sent again.
    EXPECT_EQ(filesUnder(server.dav()), (std::set<std::string> { "Holidays/Beach day.mp4", "Holidays/Beach day.mp4.xmp" }));
    EXPECT_TRUE(fileBytes(holidays() / "Beach day.mp4") == clip) << "the file sent again whole is the one received";
}

// A peer that speaks HTTP badly on purpose, or races with another writer: it lists one empty
// folder for PROPFIND and answers the other requests with `answers` in turn, the last one
// again and again ("" keeps the connection open and silent).
class BrokenDav {
public:
    // The socket is listening before the thread starts and before the constructor returns, so a
    // relay can connect at once. `answers` must hold at least one entry, because serve() falls
    // back on the last one.
    explicit BrokenDav(std::vector<std::string> answers) : m_answers(std::move(answers))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        // No port was set in the address, so the system chose a free one at bind and getsockname
        // wrote it back. Tests can thus run side by side without competing for a fixed port.
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BrokenDav()
    {
        // The order matters: the flag ends the loop in serve(), join waits for that, and only then
        // is the listener closed, since the thread polls it until it ends. The accepted sockets
        // are closed by serve() itself.
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // The request heads that were not PROPFIND, in order.
    std::vector<std::string> requests()
    {
        // The thread may be adding a request at this moment, so the list is copied while the lock
        // is held.
        std::lock_guard guard(m_lock);
        return m_requests;
    }

private:
    // Takes one connection at a time and one request from each. The accepted sockets are kept
    // until the end, because closing one early would turn a silent peer into one that hangs up.
    void serve()
    {
        std::vector<int> open;
        while (!m_stopping) {
            // The 50 ms limit lets the loop look at m_stopping even when nobody connects.
            pollfd waiting { m_listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            open.push_back(fd);
            std::string head = readHead(fd);
            bool propfind = head.starts_with("PROPFIND ");
            std::string reply = listing();
            if (!propfind) {
                std::lock_guard guard(m_lock);
                // The number of requests recorded so far is the index of the next answer, held at
                // the last one. With a single answer, the third request takes min(2, 0), which is
                // answer 0 again. PROPFIND requests are not recorded and so use up no answer.
                reply = m_answers[std::min(m_requests.size(), m_answers.size() - 1)];
                m_requests.push_back(head);
            }
            // A body is read only as far as the answer needs none of it.
            if (head.find("Expect: 100-continue") != std::string::npos && !propfind && reply.starts_with("HTTP/1.1 2"))
                (void)!::write(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25); // the peer under test may have closed
            // Only a success needs the body taken first. A refusal goes out while the body is
            // still unread, as a server that rejects an upload early would do it.
            if (reply.starts_with("HTTP/1.1 2"))
                readBody(fd, head);
            if (!reply.empty())
                (void)!::write(fd, reply.data(), reply.size()); // the peer under test may have closed
            // Only the sending side is closed. The relay sees the end of the answer, while a full
            // close with unread data could reset the connection and destroy the answer on its way.
            // The garbage and silent peers do not start with "HTTP/", so they stay fully open.
            if (reply.starts_with("HTTP/"))
                ::shutdown(fd, SHUT_WR);
        }
        for (int fd : open)
            ::close(fd);
    }
    // Reads one byte at a time so that nothing after the blank line is taken: readBody counts the
    // body from exactly there. If the peer closes early, the part read so far is returned.
    static std::string readHead(int fd)
    {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1)
            head += c;
        return head;
    }
    // The header is looked for in this exact spelling, and 16 is the length of "Content-Length: ".
    // Without it the body counts as empty. No read asks for more than is left, so the loop does
    // not wait for bytes beyond the body.
    static void readBody(int fd, const std::string& head)
    {
        size_t at = head.find("Content-Length: ");
        size_t left = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
        char buffer[65536];
        while (left > 0) {
            ssize_t got = ::read(fd, buffer, std::min(left, sizeof buffer));
            if (got <= 0)
                break;
            left -= size_t(got);
        }
    }
    // Lists the folder itself and nothing in it, so every name looks free to the relay and any
    // conflict has to come from the prepared answers.
    static std::string listing()
    {
        std::string body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/</D:href><D:propstat><D:prop>"
                           "<D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                           "</D:response></D:multistatus>";
        return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
    }

    std::vector<std::string> m_answers;
    std::mutex m_lock;
    std::vector<std::string> m_requests; // guarded by m_lock
    int m_listener = -1;
    int m_port = 0;
    // Set by the thread that destroys the object and read by the serving one, hence atomic.
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

// First come four scripted peers, each with a relay and data folder of its own, then the real
// server with three faults in turn. Every failure must carry its own code and a message that names
// the cause.
TEST_F(WebDavDestinationTest, AServerThatRefusesFailsOrMisbehavesGivesThatFileAClearFailureInBoundedTime)
{
    struct Case {
        const char* name;
        std::string answer;
        const char* code;
        const char* says;
    };
    // The expected codes form groups: 511 when the server refuses the file, 512 when its answer
    // cannot be used, 510 when none comes. The redirect must be reported with its target and not
    // followed.
    const std::vector<Case> brokenPeers {
        { "quota", "HTTP/1.1 507 Insufficient Storage\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "511", "507 Insufficient Storage" },
        { "garbage", "SURPRISE\r\n\r\nthis is no HTTP\r\n", "512", "did not answer in HTTP" },
        { "redirect", "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/elsewhere/\r\nContent-Length: 0\r\n\r\n", "512",
            "towards http://192.0.2.1/elsewhere/" },
        { "silent", "", "510", "did not answer" },
    };
    for (const Case& peer : brokenPeers) {
        SCOPED_TRACE(peer.name);
        // Declared before the relay of this round, so the peer is still there when that relay is
        // destroyed.
        BrokenDav broken({ peer.answer });
        TempFolder relayData;
        fs::path sites = writeWebDavSites(relayData.path() / "config", { { "broken", "http://127.0.0.1:" + std::to_string(broken.port()) + "/dav/" } });
        RelayProcess relay(relayData.path() / "relay", { "--sites", sites.string(), "--destination-wait", "2" });
        ASSERT_NE(relay.port(), 0) << relay.log();
        HandsetClient phone(relay.port(), "+15550104");
        // This peer answers PROPFIND with its listing whatever the credentials are, so any
        // password logs in and the fault appears only at the upload.
        ASSERT_EQ(logIn(phone, "broken", "any").status, "ok");
        auto plain = fields("broken", "20270103-104500", 1, 1);
        // With neither album id nor name the file goes straight into the site's folder, the one
        // folder this peer lists.
        plain[1].second = plain[2].second = "";
        Envelope answer = send(phone, plain, "a picture");
        EXPECT_EQ(answer.status, "failure");
        EXPECT_EQ(answer.code, peer.code);
        EXPECT_NE(answer.message.find(peer.says), std::string::npos) << answer.message;
        // The history must keep the same code the phone was given in the answer.
        EXPECT_EQ(historyOf(phone)["20270103-104500/1"].code, peer.code);
    }

    // The real server: a file above its body limit, a password changed since the login, the server down.
    ASSERT_TRUE(startRelay());
    HandsetClient phone(relay->port(), "+15550105");
    // Both logins have to come before the password change and the stop below, since those are
    // meant to strike an account already logged in.
    ASSERT_EQ(logIn(phone, "small", "alice-secret").status, "ok");
    ASSERT_EQ(logIn(phone, "cloud", "alice-secret").status, "ok");
    auto small = fields("small", "20270103-105000", 1, 1);
    small[1].second = small[2].second = "";
    // The server's own 413 must show in the message, while the code is the one used for a refusal,
    // as with the quota.
    Envelope tooLarge = send(phone, small, bytesOfSize(20000, 's'));
    EXPECT_EQ(tooLarge.code, "511");
    EXPECT_NE(tooLarge.message.find("413"), std::string::npos) << tooLarge.message;
    EXPECT_EQ(namesIn(server.small()), std::set<std::string> {}) << "a refused file leaves no sidecar behind";

    // The phone is still logged in at the relay, but the password kept there no longer opens the
    // server, so the upload ends with the same code as a refused login.
    server.setPassword("alice", "changed");
    Envelope stale = send(phone, fields("cloud", "20270103-105100", 1, 1), "a picture");
    EXPECT_EQ(stale.code, "103");
    EXPECT_NE(stale.message.find("401"), std::string::npos) << stale.message;

    apache.stop();
    Envelope down = send(phone, fields("cloud", "20270103-105200", 1, 1), "a picture");
    EXPECT_EQ(down.code, "510");
    EXPECT_NE(down.message.find("could not be reached"), std::string::npos) << down.message;
    // Neither the upload with the old password nor the one to the stopped server may have left a
    // file or a sidecar.
    EXPECT_EQ(namesIn(holidays()), std::set<std::string> {});
}

// Another writer takes a name between the relay's listing and its PUT: the relay moves on to the next name.
TEST_F(WebDavDestinationTest, ANameTakenAfterTheListingIsLeftAloneAndTheNextNameIsUsed)
{
    const std::string created = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string taken = "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The first sidecar's name is taken; then the second file's (after its sidecar went in), whose sidecar goes again.
    BrokenDav racing({ taken, created, taken, created, created, created });
    TempFolder relayData;
    fs::path sites = writeWebDavSites(relayData.path() / "config", { { "racing", "http://127.0.0.1:" + std::to_string(racing.port()) + "/dav/" } });
    RelayProcess relay(relayData.path() / "relay", { "--sites", sites.string(), "--destination-wait", "2" });
    ASSERT_NE(relay.port(), 0) << relay.log();
    HandsetClient phone(relay.port(), "+15550106");
    ASSERT_EQ(logIn(phone, "racing", "any").status, "ok");
    auto plain = fields("racing", "20270103-110000", 1, 1);
    plain[1].second = plain[2].second = "";
    EXPECT_EQ(send(phone, plain, "a picture").status, "ok");

    std::vector<std::string> lines;
    // Only the method and path are kept, by cutting each head at " HTTP/1.1". The listings do not
    // appear, as the peer does not record PROPFIND.
    for (const std::string& head : racing.requests()) {
        lines.push_back(head.substr(0, head.find(" HTTP/1.1")));
        // With this header the server refuses the PUT if the name already exists. Without it, a
        // file written by someone else after the listing would be overwritten.
        if (head.starts_with("PUT ")) {
            EXPECT_NE(head.find("If-None-Match: *"), std::string::npos) << head;
        }
    }
    // The sidecar goes first and its file second, one line for each of the six answers. The plain
    // name fails at the sidecar, so nothing has to be removed. For "-2" the sidecar is stored but
    // the file is refused, so that sidecar is deleted before both are written as "-3".
    EXPECT_EQ(lines, (std::vector<std::string> { "PUT /dav/Beach%20day.jpg.xmp", "PUT /dav/Beach%20day-2.jpg.xmp", "PUT /dav/Beach%20day-2.jpg",
                         "DELETE /dav/Beach%20day-2.jpg.xmp", "PUT /dav/Beach%20day-3.jpg.xmp", "PUT /dav/Beach%20day-3.jpg" }));
}

} // namespace
