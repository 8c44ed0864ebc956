// pictapost-send end to end: the built program against the real relay, each test with a
// data and config folder of its own.

#include "relay/RelayProcess.h"
#include "relay/RelayStore.h"
#include "platform/shell/RemoteWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What one run left behind. The status is -1 if a signal ended the program and 127 if it could not
// be started.
struct ProgramRun {
    int status = -1;
    std::string output; // standard output and standard error together
};

// Each test gets one temporary folder for the program's home and one for the relay. The runs of
// send() within a test share that home, which is how a login, a queue or a reservation made by one
// process is found by the next. startRelay() has to come first, because signIn() needs the address
// it puts in m_server.
class SendCommandTest : public ::testing::Test {
protected:
    // The faults become arguments of the relay, so they are fixed before the first request. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void startRelay(std::vector<std::string> faults = {})
    {
        m_relay = std::make_unique<RelayProcess>(m_relayData.path(), std::move(faults));
        ASSERT_NE(m_relay->port(), 0) << m_relay->log();
        m_server = "127.0.0.1:" + std::to_string(m_relay->port());
    }
    // Runs pictapost-send with `input` on its standard input; `watch` sees the output as it
    // comes, with the child's pid.
    ProgramRun send(std::vector<std::string> arguments, const std::string& input = "",
        const std::function<void(const std::string&, pid_t)>& watch = {})
    {
        arguments.insert(arguments.begin(), PICTAPOST_SEND_PROGRAM);
        // This is the child's whole environment. execve passes nothing else on, so variables of
        // the session running the tests cannot change a result. With /bin/true as the browser,
        // opening a page ends at once and shows nothing.
        std::vector<std::string> environment { "PICTAPOST_DATA_DIR=" + data().string(), "PICTAPOST_CONFIG_DIR=" + m_home.path().string() + "/config",
            "PICTAPOST_RUNTIME_DIR=" + runtime().string(), "PICTAPOST_KEYRING=off", "PICTAPOST_DEBUG=off", "PICTAPOST_BROWSER=/bin/true", "PATH=/usr/bin:/bin" };
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        pid_t child = ::fork();
        // Each side closes the pipe ends it does not use, since a writing end left open would keep
        // the reader from ever seeing the end. execve returns only on failure; _exit then leaves
        // without running the test process's exit handlers in the copy.
        if (child == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(in[1]);
            ::close(out[0]);
            // execve wants arrays of pointers closed by a null pointer. These point into arguments
            // and environment, which must stay unchanged until the call.
            std::vector<char*> argv, envp;
            for (auto& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto& e : environment)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
        // By now the whole input has been written and its pipe closed, before any output is read.
        // Input must therefore be short enough for the pipe's buffer, as the one-line passwords
        // here are.
        ProgramRun run;
        char buffer[4096];
        ssize_t got;
        // The output is drained before the child is waited for; the other way round, a long output
        // could fill the pipe and block both sides.
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) {
            // The watcher gets all output so far, since a phrase may be split over two reads. It
            // sees the same text again on later calls and must remember for itself that it has
            // acted.
            run.output.append(buffer, size_t(got));
            if (watch)
                watch(run.output, child);
        }
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    fs::path data() const { return m_home.path() / "data"; }
    fs::path runtime() const { return m_home.path() / "run"; }
    // Three real pictures of 1600 x 1200, written as the editor's picker would find them.
    std::vector<std::string> pictures()
    {
        std::vector<std::string> files;
        // The pictures are 160, 320 and 480 pixels wide and 120 high, so they differ in size as
        // well as in name.
        for (int i = 1; i <= 3; ++i) {
            fs::path file = m_home.path() / ("picture-" + std::to_string(i) + ".bmp");
            writeBmp(file, 160 * i, 120);
            files.push_back(file.string());
        }
        return files;
    }
    // Writes an uncompressed 24-bit BMP: 14 bytes of file header, 40 of info header, then the
    // pixels from offset 54.
    static void writeBmp(const fs::path& file, int width, int height)
    {
        // BMP rows are padded to a multiple of 4 bytes. A width of 160 needs 480 bytes and no
        // padding; a width of 5 would need 15 and get 16.
        int row = (width * 3 + 3) / 4 * 4;
        uint32_t size = 54 + uint32_t(row * height);
        std::string bytes(size, '\0');
        // Stores the low byte first, as BMP requires, whatever the byte order of the machine.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(2, size);
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(width));
        put32(22, uint32_t(height));
        bytes[26] = 1;
        bytes[28] = 24;
        // Only the blue byte of each pixel is set. For a width of 160 it rises from 0 at the left
        // to 253 at the right; the rest keeps the zeros the string was filled with.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes[54 + size_t(y * row + x * 3)] = char(x * 255 / width);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Reads the relay's database instead of asking the program, so the tests compare with what
    // really arrived. A store that cannot be opened fails the test and gives an empty list.
    std::vector<UploadEntry> received()
    {
        auto store = RelayStore::open(m_relayData.path() / "relay.sqlite");
        EXPECT_TRUE(store.ok());
        return store ? store.value()->gallery() : std::vector<UploadEntry> {};
    }
    void signIn()
    {
        ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
        ProgramRun login = send({ "login", "lenspool", "--user", "demo" }, "lenspool-demo\n");
        ASSERT_EQ(login.status, 0) << login.output;
    }

    TempFolder m_home;
    // Declared before m_relay and so destroyed after it: the relay object is gone before its
    // folder is deleted.
    TempFolder m_relayData;
    std::unique_ptr<RelayProcess> m_relay;
    std::string m_server;
};

} // namespace

TEST_F(SendCommandTest, GroupOfThreePicturesArrivesWithTheEditorsFields)
{
    startRelay();
    signIn();
    auto files = pictures();
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], files[2], "--title", "Trip & more", "--tags", "sea sun", "--album",
        "2", "--private", "--size", "0" });
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_NE(sent.output.find("1/3 picture-1.bmp done"), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("3/3 picture-3.bmp done"), std::string::npos) << sent.output;

    auto entries = received();
    ASSERT_EQ(entries.size(), 3u);
    // Sorted by item number so that the checks do not depend on the order in which the gallery
    // returns its entries.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.itemNumber < b.itemNumber; });
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i + 1));
        EXPECT_EQ(entries[i].site, "lenspool");
        EXPECT_EQ(entries[i].itemNumber, int64_t(i + 1));
        EXPECT_EQ(entries[i].groupCount, 3);
        EXPECT_EQ(entries[i].groupKey, entries[0].groupKey);
        EXPECT_EQ(entries[i].groupKey.size(), 14u);
        EXPECT_EQ(entries[i].type, "P");
        EXPECT_EQ(entries[i].title, "Trip & more");
        EXPECT_EQ(entries[i].tags, "sea sun");
        EXPECT_EQ(entries[i].content, "") << "lenspool offers no note";
        EXPECT_EQ(entries[i].collectionTitle, "Family");
        EXPECT_EQ(entries[i].privacy, "Private");
        EXPECT_EQ(entries[i].isDraft, "false");
        EXPECT_EQ(entries[i].contentType, "image/bmp") << "the copy keeps its picked name, holding JPEG data";
    }
    // This is a new process, so it can know the result only from what the sending run stored.
    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 0) << status.output;
    EXPECT_NE(status.output.find("Status : Uploaded"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("(3/3)"), std::string::npos) << status.output;
    // The group's copies stay for a retry; the editor-style copies went with their rows.
    EXPECT_TRUE(fs::exists(data() / "Upload" / entries[0].groupKey / "picture-2.bmp"));
    EXPECT_FALSE(fs::exists(data() / "Upload" / "picture-2.bmp"));
}

// Needs ffmpeg, which makes a clip of one second. Item numbers follow the order of the arguments,
// so the picture is expected first and the clip second.
TEST_F(SendCommandTest, ASiteThatTakesPicturesAndClipsTakesBothInOneGroup)
{
    startRelay();
    signIn();
    ProgramRun login = send({ "login", "tagtide", "--user", "demo" }, "tagtide-demo\n");
    ASSERT_EQ(login.status, 0) << login.output;
    std::string clip = (m_home.path() / "clip.mp4").string();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:size=64x48:rate=10 -t 1 -c:v mpeg4 '" + clip + "'").c_str()),
        0);
    ProgramRun sent = send({ "send", "tagtide", pictures()[0], clip, "--title", "Both", "--tags", "mixed" });
    ASSERT_EQ(sent.status, 0) << sent.output;
    auto entries = received();
    ASSERT_EQ(entries.size(), 2u);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.itemNumber < b.itemNumber; });
    EXPECT_EQ(entries[0].type, "P");
    EXPECT_EQ(entries[1].type, "V") << "the clip went as a clip";
}

// The relay fails the second upload and the program stops the group there: file 1 is done, file 2
// failed, file 3 is not tried. That gives (1/3) and exit status 1, and retry goes on from file 2.
TEST_F(SendCommandTest, FailedFileIsSentAgainByRetry)
{
    startRelay({ "--fail-upload", "2" });
    signIn();
    auto files = pictures();
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], files[2], "--album", "1" });
    EXPECT_EQ(sent.status, 1) << sent.output;
    EXPECT_NE(sent.output.find("2/3 picture-2.bmp failed"), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("3/3 picture-3.bmp not sent"), std::string::npos) << sent.output;

    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.output.find("Status : Partially failed"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("(1/3)"), std::string::npos) << status.output;

    ProgramRun retried = send({ "retry" });
    EXPECT_EQ(retried.status, 0) << retried.output;
    EXPECT_EQ(retried.output.find("1/3"), std::string::npos) << "the done file is not sent again:\n" << retried.output;
    EXPECT_NE(retried.output.find("2/3 picture-2.bmp done"), std::string::npos) << retried.output;
    // Counting by status keeps an entry left by the failed attempt, if there is one, out of the
    // total.
    size_t ok = 0;
    for (const auto& entry : received())
        ok += entry.status == "ok";
    EXPECT_EQ(ok, 3u);
    EXPECT_NE(send({ "status" }).output.find("Status : Uploaded"), std::string::npos);
}

// Status 2 is for a command or input that is refused, 3 for a failed login, 4 for a server that
// cannot be reached. Nobody is logged in here, so the cases with status 2 also show that input is
// checked before a login is needed.
TEST_F(SendCommandTest, ExitStatusTellsWhatWentWrong)
{
    startRelay();
    ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
    auto files = pictures();
    // A site that requires more than files: the count is still what is refused.
    std::vector<std::string> tooMany { "send", "lenspool" };
    // One file over the limit of 128, hence the request to remove 1. The album is missing too,
    // which in a later case gives a message of its own.
    tooMany.insert(tooMany.end(), 129, files[0]);
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string says;
    };
    // No test file is made for notes.txt or clip.mp4; their extensions are enough to refuse them.
    // What is accepted depends on the site: tagtide lists clips, lenspool only pictures.
    const Case cases[] = {
        { tooMany, "", 2, "An upload holds at most 128 files.\nPlease remove 1." },
        { { "frobnicate" }, "", 2, "unknown command" },
        { { "send", "lenspool", files[0], "--bogus" }, "", 2, "unknown option --bogus" },
        { { "send", "nosuchsite", files[0] }, "", 2, "unknown site" },
        { { "send", "lenspool", files[0] }, "", 2, "No Album\nPlease input data." },
        { { "send", "tagtide", files[0], "--title", "t" }, "", 2, "No Tag\nPlease input data." },
        { { "send", "lenspool", files[0], "--note", "n" }, "", 2, "takes no note" },
        { { "send", "tagtide", files[0], files[0], "--title", "t", "--tags", "x" }, "", 2, "already exists" },
        { { "send", "tagtide", "notes.txt", "--title", "t", "--tags", "x" }, "", 2, "notes.txt is not a picture or clip (*.jpg, *.bmp, *.avi, *.3gp, *.mp4)" },
        { { "send", "lenspool", "clip.mp4", "--album", "1" }, "", 2, "clip.mp4 is not a picture (*.jpg, *.bmp)" },
        { { "send", "tagtide", files[0], "--title", "t", "--tags", "x", "--at", "2099-01-01 00:00" }, "", 2, "between 1970 and 2038" },
        { { "send", "tagtide", files[0], "--title", "t", "--tags", "x", "--at", "tomorrow" }, "", 2, "YYYY-MM-DD HH:MM" },
        { { "send", "tagtide", files[0], "--title", "t", "--tags", "x" }, "", 3, "login to tagtide failed" },
        { { "login", "tagtide", "--user", "demo" }, "wrong\n", 3, "Incorrect password (or ID)" },
        { { "albums", "lenspool", "--server", "127.0.0.1:1" }, "", 4, "could not be reached" },
    };
    for (const auto& c : cases) {
        ProgramRun run = send(c.arguments, c.input);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << c.says << ":\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_TRUE(received().empty()) << "nothing was sent";
}

// The first time is in the past, so run-due finds it due without any waiting. The second is far
// off but still inside the range --at accepts, which ends in 2038.
TEST_F(SendCommandTest, ReservationIsStoredListedAndHandedOverWhenDue)
{
    startRelay();
    signIn();
    auto files = pictures();
    ProgramRun reserved = send({ "send", "lenspool", files[0], files[1], "--album", "1", "--title", "Later", "--at", "2020-01-02 03:04" });
    ASSERT_EQ(reserved.status, 0) << reserved.output;
    ProgramRun future = send({ "send", "lenspool", files[2], "--album", "1", "--title", "Much later", "--at", "2037-12-31 23:00" });
    ASSERT_EQ(future.status, 0) << future.output;
    EXPECT_TRUE(received().empty()) << "a reservation sends nothing yet";

    ProgramRun listed = send({ "reservations" });
    EXPECT_NE(listed.output.find("2020-01-02 03:04  lenspool  Later  2 files"), std::string::npos) << listed.output;

    ProgramRun due = send({ "run-due" });
    EXPECT_EQ(due.status, 0) << due.output;
    EXPECT_EQ(received().size(), 2u);
    listed = send({ "reservations" });
    // The search is case-sensitive, so the capital L keeps "Much later" from matching.
    EXPECT_EQ(listed.output.find("Later "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Much later"), std::string::npos) << "the future one waits";

    ProgramRun deleted = send({ "reservations", "--delete", "2037-12-31 23:00" });
    EXPECT_EQ(deleted.status, 0) << deleted.output;
    EXPECT_EQ(send({ "reservations" }).output, "");
    size_t groupFolders = 0;
    for (const auto& entry : fs::directory_iterator(data() / "Upload"))
        groupFolders += entry.is_directory();
    EXPECT_EQ(groupFolders, 1u) << "only the folder upload.xml names is left";
}

TEST_F(SendCommandTest, InterruptStopsTheFileBeingSent)
{
    // Answers wait long enough that the interrupt always lands during the upload.
    startRelay({ "--delay", "1500" });
    signIn();
    auto files = pictures();
    bool interrupted = false;
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], "--album", "1" }, "", [&](const std::string& output, pid_t child) {
        // The flag prevents a second signal when further output brings the same text again.
        if (!interrupted && output.find("sending 1/2") != std::string::npos) {
            ::kill(child, SIGINT);
            interrupted = true;
        }
    });
    ASSERT_TRUE(interrupted) << sent.output;
    EXPECT_EQ(sent.status, 1) << sent.output;
    EXPECT_NE(sent.output.find("1/2 picture-1.bmp stopped"), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("2/2 picture-2.bmp not sent"), std::string::npos) << sent.output;
}

// The test process plays the second start of the application. It sets the child's runtime folder
// for itself so that the window lookup searches the same place, and unsets it afterwards for the
// tests that follow.
TEST_F(SendCommandTest, BrowserLoginEndsWithTheHandOver)
{
    startRelay();
    ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
    fs::path document = m_home.path() / "login.ppst";
    std::ofstream(document) << "<?xml version=\"1.0\"?><response status=\"OK\"/>\r\n";
    // The hand-over as a second start of the application sends it: the path in UTF-16 with
    // its terminator, to the waiting window's class.
    ::setenv("PICTAPOST_RUNTIME_DIR", runtime().c_str(), 1);
    bool handedOver = false;
    ProgramRun login = send({ "login", "inkwell" }, "", [&](const std::string& output, pid_t) {
        if (handedOver || output.find("waiting for the hand-over") == std::string::npos)
            return;
        // The message may appear before the window can be found, so the search is repeated up to
        // 500 times with pauses of 20 ms, about 10 seconds in all.
        for (int i = 0; i < 500 && !handedOver; ++i) {
            if (auto window = RemoteWindow::findByClass(u"WCE_Pictapost WaitLogin")) {
                std::u16string path = WString::fromUtf8(document.string()).units();
                // The + 1 takes the terminating zero along: a path of 10 units gives 22 bytes.
                std::string bytes(reinterpret_cast<const char*>(path.c_str()), (path.size() + 1) * sizeof(char16_t));
                handedOver = window->sendCopyData(0, bytes).ok();
            } else {
                ::usleep(20000);
            }
        }
    });
    ::unsetenv("PICTAPOST_RUNTIME_DIR");
    ASSERT_TRUE(handedOver) << login.output;
    EXPECT_EQ(login.status, 0) << login.output;
    EXPECT_NE(login.output.find("logged in to inkwell"), std::string::npos) << login.output;
    ProgramRun sites = send({ "sites" });
    EXPECT_NE(sites.output.find("preferred logged-in"), std::string::npos) << sites.output;
}
