// pictapost-send end to end: the built program against the real relay, each test with a
// data and config folder of its own.

#include "data/DataFolderLock.h"
#include "data/SettingsStore.h"
#include "data/UploadQueue.h"
#include "platform/base/Files.h"
#include "platform/registry/Registry.h"
#include "platform/net/RawHttpServer.h"
#include "relay/NginxFront.h"
#include "relay/PostgresRelayStore.h"
#include "relay/PostgresServer.h"
#include "relay/RelayProcess.h"
#include "relay/SqliteRelayStore.h"
#include "relay/TestCertificates.h"
#include "relay/TestRelay.h"
#include "platform/shell/RemoteWindow.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What one finished run left behind. The status is the exit code, or -1 when a signal ended the
// program; the peak is the child's largest resident memory, in KiB on Linux.
struct ProgramRun {
    int status = -1;
    std::string output; // standard output and standard error together
    long peakKilobytes = 0;
};

class SendCommandTest : public ::testing::Test {
protected:
    void startRelay(std::vector<std::string> faults = {})
    {
        ASSERT_TRUE(m_relay.start(std::move(faults)));
        m_server = m_relay.host();
        // The relay the runs use when no --server names one: a --server lasts only for its run.
        m_environment["PICTAPOST_RELAY_HOST"] = m_server;
    }
    struct Started {
        pid_t pid = -1;
        int output = -1;
    };
    // Starts pictapost-send with `input` on its standard input, in the test's folders; under
    // `wrapper` (a program and its arguments, such as strace) when one is given.
    Started start(std::vector<std::string> arguments, const std::string& input = "", const std::vector<std::string>& wrapper = {})
    {
        arguments.insert(arguments.begin(), PICTAPOST_SEND_PROGRAM);
        arguments.insert(arguments.begin(), wrapper.begin(), wrapper.end());
        std::map<std::string, std::string> variables { { "PICTAPOST_DATA_DIR", data().string() },
            { "PICTAPOST_CONFIG_DIR", m_home.path().string() + "/config" }, { "PICTAPOST_RUNTIME_DIR", runtime().string() },
            { "PICTAPOST_KEYRING", "off" }, { "PICTAPOST_DEBUG", "off" }, { "PICTAPOST_BROWSER", "/bin/true" }, { "PATH", "/usr/bin:/bin" } };
        for (const auto& [name, value] : m_environment)
            variables[name] = value;
        std::vector<std::string> environment;
        for (const auto& [name, value] : variables) {
            if (!value.empty())
                environment.push_back(name + "=" + value);
        }
        return startProgram(std::move(arguments), std::move(environment), input);
    }
    // `arguments[0]` (a full path) with exactly `environment`.
    static Started startProgram(std::vector<std::string> arguments, std::vector<std::string> environment, const std::string& input = "")
    {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(in[1]);
            ::close(out[0]);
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
        (void)!::write(in[1], input.data(), input.size()); // a child that reads nothing is judged by its output
        ::close(in[1]);
        return { child, out[0] };
    }
    // Reads a started program's output to its end and waits for it; `watch` sees the output
    // as it comes, with the child's pid.
    ProgramRun finish(const Started& started, const std::function<void(const std::string&, pid_t)>& watch = {})
    {
        ProgramRun run;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(started.output, buffer, sizeof buffer)) > 0) {
            run.output.append(buffer, size_t(got));
            if (watch)
                watch(run.output, started.pid);
        }
        ::close(started.output);
        int status = 0;
        struct rusage usage {};
        ::wait4(started.pid, &status, 0, &usage);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKilobytes = usage.ru_maxrss;
        return run;
    }
    // Runs pictapost-send with `input` on its standard input; `watch` sees the output as it
    // comes, with the child's pid.
    ProgramRun send(std::vector<std::string> arguments, const std::string& input = "",
        const std::function<void(const std::string&, pid_t)>& watch = {})
    {
        return finish(start(std::move(arguments), input), watch);
    }
    fs::path data() const { return m_home.path() / "data"; }
    fs::path runtime() const { return m_home.path() / "run"; }
    // Three real pictures of 1600 x 1200, written as the editor's picker would find them.
    std::vector<std::string> pictures()
    {
        std::vector<std::string> files;
        for (int i = 1; i <= 3; ++i) {
            fs::path file = m_home.path() / ("picture-" + std::to_string(i) + ".bmp");
            writeBmp(file, 160 * i, 120);
            files.push_back(file.string());
        }
        return files;
    }
    static void writeBmp(const fs::path& file, int width, int height)
    {
        int row = (width * 3 + 3) / 4 * 4;
        uint32_t size = 54 + uint32_t(row * height);
        std::string bytes(size, '\0');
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
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes[54 + size_t(y * row + x * 3)] = char(x * 255 / width);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::vector<UploadEntry> received()
    {
        auto store = SqliteRelayStore::open(m_relay.data() / "relay.sqlite");
        EXPECT_TRUE(store.ok());
        return store ? store.value()->gallery() : std::vector<UploadEntry> {};
    }
    // Upload requests the relay has logged so far.
    size_t uploadRequests() const
    {
        std::string log = m_relay->log();
        size_t count = 0;
        for (size_t at = log.find(" POST /ppst/v1/upload "); at != std::string::npos; at = log.find(" POST /ppst/v1/upload ", at + 1))
            ++count;
        return count;
    }
    std::set<std::string> reservationFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(data() / "reservation"))
            names.insert(entry.path().filename().string());
        return names;
    }
    void signIn()
    {
        ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
        ProgramRun login = send({ "login", "lenspool", "--user", "demo" }, "lenspool-demo\n");
        ASSERT_EQ(login.status, 0) << login.output;
    }

    // Set, changed or (empty) removed for the program's runs.
    std::map<std::string, std::string> m_environment;
    TempFolder m_home;
    TestRelay m_relay;
    std::string m_server;
};

} // namespace

TEST_F(SendCommandTest, GroupOfThreePicturesArrivesWithTheEditorsFields)
{
    startRelay();
    signIn();
    auto files = pictures();
    // The & in the title has to survive each encoding on the way to the relay, and the album given
    // as 2 arrives under its title.
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], files[2], "--title", "Trip & more", "--tags", "sea sun", "--album",
        "2", "--private", "--size", "0" });
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_NE(sent.output.find("1/3 picture-1.bmp done"), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("3/3 picture-3.bmp done"), std::string::npos) << sent.output;

    auto entries = received();
    ASSERT_EQ(entries.size(), 3u);
    // The gallery's order is not part of the test; the item number, counted from 1, restores the
    // order of the command line.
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
    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 0) << status.output;
    EXPECT_NE(status.output.find("Status : Uploaded"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("(3/3)"), std::string::npos) << status.output;
    // The group's copies stay for a retry; the editor-style copies went with their rows.
    EXPECT_TRUE(fs::exists(data() / "Upload" / entries[0].groupKey / "picture-2.bmp"));
    EXPECT_FALSE(fs::exists(data() / "Upload" / "picture-2.bmp"));
}

TEST_F(SendCommandTest, ASiteThatTakesPicturesAndClipsTakesBothInOneGroup)
{
    startRelay();
    signIn();
    ProgramRun login = send({ "login", "tagtide", "--user", "demo" }, "tagtide-demo\n");
    ASSERT_EQ(login.status, 0) << login.output;
    std::string clip = (m_home.path() / "clip.mp4").string();
    // Makes a one-second clip with the ffmpeg program, which must be installed; the single quotes
    // keep the path one word for the shell.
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

TEST_F(SendCommandTest, FailedFileIsSentAgainByRetry)
{
    // The relay refuses the second upload. The group stops there: the first file is done, the
    // second failed and the third is not tried, which is what (1/3) in the status stands for.
    startRelay({ "--fail-upload", "2" });
    signIn();
    auto files = pictures();
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], files[2], "--album", "1" });
    EXPECT_EQ(sent.status, 1) << sent.output;
    EXPECT_NE(sent.output.find("2/3 picture-2.bmp failed (the relay refused it: The site refused the file (injected failure))"),
        std::string::npos)
        << sent.output;
    EXPECT_NE(sent.output.find("3/3 picture-3.bmp not sent"), std::string::npos) << sent.output;

    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.output.find("Status : Partially failed"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("(1/3)"), std::string::npos) << status.output;

    // The retry begins with the failed file and goes on with the unsent one; the same relay now
    // takes both.
    ProgramRun retried = send({ "retry" });
    EXPECT_EQ(retried.status, 0) << retried.output;
    EXPECT_EQ(retried.output.find("1/3"), std::string::npos) << "the done file is not sent again:\n" << retried.output;
    EXPECT_NE(retried.output.find("2/3 picture-2.bmp done"), std::string::npos) << retried.output;
    // A refused attempt may be listed as well, so only entries with the status ok are counted.
    size_t ok = 0;
    for (const auto& entry : received())
        ok += entry.status == "ok";
    EXPECT_EQ(ok, 3u);
    EXPECT_NE(send({ "status" }).output.find("Status : Uploaded"), std::string::npos);
}

// A file whose kept copy went missing fails with that reason, and a retry says so, skips it
// and still sends the files after it.
TEST_F(SendCommandTest, RetrySkipsAFileWhoseCopyIsGoneAndSendsTheRest)
{
    // Refusing the first upload leaves all three files unsent, so the retry meets the missing copy
    // between two good ones.
    startRelay({ "--fail-upload", "1" });
    signIn();
    auto files = pictures();
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], files[2], "--album", "1" });
    ASSERT_EQ(sent.status, 1) << sent.output;
    // The group's copies live in the one folder named after its key.
    fs::path copies;
    // Plain files may lie beside the folder, so only a directory replaces the value.
    for (const auto& folder : fs::directory_iterator(data() / "Upload"))
        copies = folder.is_directory() ? folder.path() : copies;
    ASSERT_TRUE(fs::remove(copies / "picture-2.bmp"));

    ProgramRun retried = send({ "retry" });
    EXPECT_EQ(retried.status, 1) << "a skipped file is no success:\n" << retried.output;
    EXPECT_NE(retried.output.find("2 picture-2.bmp skipped: the kept copy is gone"), std::string::npos) << retried.output;
    EXPECT_NE(retried.output.find("1/3 picture-1.bmp done"), std::string::npos) << retried.output;
    EXPECT_NE(retried.output.find("3/3 picture-3.bmp done"), std::string::npos) << retried.output;

    ProgramRun status = send({ "status" });
    EXPECT_NE(status.output.find("picture-2.bmp"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("(the kept copy is gone)"), std::string::npos) << status.output;
    // A reason is printed in brackets and the relay's own text ends in one, hence the two closing
    // brackets in the search.
    EXPECT_EQ(status.output.find("injected failure))"), std::string::npos) << "a file that arrived shows no old reason:\n" << status.output;
}

namespace {

// The 14-digit key on the "Group KEY of ..." line of a status block whose file `name` is.
std::string groupKeyOfFile(const std::string& status, const std::string& name)
{
    size_t file = status.find(" " + name + " ");
    size_t line = file == std::string::npos ? std::string::npos : status.rfind("Group ", file);
    return line == std::string::npos ? "" : status.substr(line + 6, 14);
}

} // namespace

// A group whose files did not all arrive is not dropped by the next one: status lists it with
// the reason of its failed file, a retry of the last group leaves it alone, and a retry of its
// key sends what is missing, after which it leaves the list.
TEST_F(SendCommandTest, AGroupThatDidNotArriveWaitsThroughLaterSendsUntilItsRetry)
{
    startRelay({ "--fail-upload", "2" });
    signIn();
    auto files = pictures();
    ASSERT_EQ(send({ "send", "lenspool", files[0], files[1], "--album", "1" }).status, 1);
    fs::path other = m_home.path() / "other.bmp";
    writeBmp(other, 200, 100);
    ProgramRun later = send({ "send", "lenspool", other.string(), "--album", "1" });
    ASSERT_EQ(later.status, 0) << later.output;
    EXPECT_NE(later.output.find("1 other group(s) not wholly sent"), std::string::npos) << "the send tells of it:\n" << later.output;

    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 1) << "a group waits:\n" << status.output;
    const std::string waiting = groupKeyOfFile(status.output, "picture-2.bmp");
    const std::string last = groupKeyOfFile(status.output, "other.bmp");
    ASSERT_EQ(waiting.size(), 14u) << status.output;
    ASSERT_EQ(last.size(), 14u) << status.output;
    EXPECT_NE(status.output.find("Group " + last + " of " + last.substr(0, 4) + "-"), std::string::npos) << "key and date:\n" << status.output;
    EXPECT_NE(status.output.find("Status : Partially failed\nUpload to lenspool (1/2)"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("2 picture-2.bmp failed"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("(injected failure)"), std::string::npos) << "the reason of the failed file:\n" << status.output;
    EXPECT_TRUE(fs::exists(data() / "Upload" / waiting / "picture-2.bmp")) << "its copy stays";

    ProgramRun lastRetry = send({ "retry" });
    EXPECT_EQ(lastRetry.status, 0) << lastRetry.output;
    EXPECT_NE(lastRetry.output.find("every file of group " + last + " is done"), std::string::npos) << lastRetry.output;
    EXPECT_NE(lastRetry.output.find("1 other group(s)"), std::string::npos) << lastRetry.output;

    ProgramRun retried = send({ "retry", waiting });
    EXPECT_EQ(retried.status, 0) << retried.output;
    EXPECT_NE(retried.output.find("2/2 picture-2.bmp done"), std::string::npos) << retried.output;
    EXPECT_EQ(retried.output.find("1/2"), std::string::npos) << "the file that arrived is not sent again:\n" << retried.output;
    ProgramRun after = send({ "status" });
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output.find(waiting), std::string::npos) << "sent whole, it left the list:\n" << after.output;
    EXPECT_EQ(send({ "retry", "2026" }).status, 2) << "a key is 14 digits";
}

// A file cut off before the relay stored it is unknown to the relay's history; status still
// calls it failed, with the reason its run recorded, not stopped or waiting.
TEST_F(SendCommandTest, AFileThatNeverReachedTheRelayReadsFailedWithItsReason)
{
    startRelay({ "--cut-upload-after", "1000" });
    signIn();
    ProgramRun sent = send({ "send", "lenspool", pictures()[2], "--album", "1" });
    ASSERT_EQ(sent.status, 1) << sent.output;
    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 1) << status.output;
    EXPECT_NE(status.output.find("Status : Failed\nUpload to lenspool (0/1)"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("1 picture-3.bmp failed ("), std::string::npos) << "failed, with why:\n" << status.output;
}

// Nothing but the user's discard takes a waiting group away: not later sends, not run-due,
// not status or retries of other groups.
TEST_F(SendCommandTest, OnlyDiscardTakesAWaitingGroupAway)
{
    startRelay({ "--fail-upload", "1" });
    signIn();
    auto files = pictures();
    ASSERT_EQ(send({ "send", "lenspool", files[0], "--album", "1" }).status, 1);
    const std::string waiting = groupKeyOfFile(send({ "status" }).output, "picture-1.bmp");
    ASSERT_EQ(waiting.size(), 14u);
    for (const std::vector<std::string>& later : std::vector<std::vector<std::string>> {
             { "send", "lenspool", files[1], "--album", "1" }, { "run-due" }, { "retry" }, { "send", "lenspool", files[2], "--album", "1" } })
        ASSERT_NE(send(later).status, -1);
    ProgramRun status = send({ "status" });
    EXPECT_NE(status.output.find("Group " + waiting), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("Status : Failed"), std::string::npos) << status.output;

    EXPECT_EQ(send({ "discard" }).status, 2) << "a key must be named";
    EXPECT_EQ(send({ "discard", "../../etc" }).status, 2) << "only a key names a group";
    ProgramRun discarded = send({ "discard", waiting });
    EXPECT_EQ(discarded.status, 0) << discarded.output;
    ProgramRun after = send({ "status" });
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output.find(waiting), std::string::npos) << after.output;
    EXPECT_FALSE(fs::exists(data() / "Upload" / waiting)) << "its copies went with it";
    EXPECT_EQ(send({ "discard", waiting }).status, 2) << "it waits no more";
}

// run-due killed while it sends a three-picture reservation, a send at that moment: the
// reservation waits with its first file at the relay, and a retry of its key sends the rest.
TEST_F(SendCommandTest, AReservationKilledMidRunWaitsAndIsSentByRetryOfItsKey)
{
    startRelay({ "--delay", "1500" });
    signIn();
    auto files = pictures();
    ASSERT_EQ(send({ "send", "lenspool", files[0], files[1], files[2], "--album", "1", "--title", "reserved", "--at", "2020-01-02 03:04" })
                  .status,
        0);
    bool killed = false;
    // The progress of the second file shows once the first has arrived.
    send({ "run-due" }, "", [&](const std::string& output, pid_t child) {
        if (!killed && output.find("sending 2/3") != std::string::npos) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    });
    ASSERT_TRUE(killed);
    ProgramRun other = send({ "send", "lenspool", files[0], "--album", "1", "--title", "other" });
    ASSERT_EQ(other.status, 0) << other.output;

    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 1) << status.output;
    const std::string reservation = groupKeyOfFile(status.output, "picture-3.bmp");
    ASSERT_EQ(reservation.size(), 14u) << "the reservation's group is listed:\n" << status.output;
    // The second file was on its way when the kill came: the relay may have it or not.
    EXPECT_NE(status.output.find("Status : Not finished\nUpload to lenspool ("), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("1 picture-1.bmp done"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("3 picture-3.bmp not sent"), std::string::npos) << status.output;

    ProgramRun retried = send({ "retry", reservation });
    EXPECT_EQ(retried.status, 0) << retried.output;
    size_t reserved = 0;
    for (const auto& entry : received())
        reserved += entry.title == "reserved" && entry.groupKey == reservation;
    EXPECT_EQ(reserved, 3u) << "every file of the reservation arrived once";
}

// run-due killed at each of its renames in turn (the moments a file of the data folder takes
// its new content) and at each of its connects (the relay's requests: the login check, then
// one upload per file), with a send of another group after it: every time, the reservation still
// waits (as a reservation or in the outbox) unless all its files arrived, and what the user
// is then told to do (run-due again, a retry of each waiting group) sends each file once.
TEST_F(SendCommandTest, RunDueKilledAtAnyRenameOrConnectLosesNoFileOfTheReservation)
{
    startRelay();
    signIn();
    auto files = pictures();
    fs::path other = m_home.path() / "other.bmp";
    writeBmp(other, 200, 100);
    const fs::path outbox = data() / "outbox";
    auto waitingGroups = [&] {
        std::vector<std::string> keys;
        std::error_code error;
        for (fs::directory_iterator it(outbox, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            // A kill may leave a temporary file beside the groups; it names none.
            if (it->path().extension() == ".xml" && it->path().stem().string().size() == 14)
                keys.push_back(it->path().stem().string());
        }
        return keys;
    };
    for (const std::string syscall : { "rename", "connect" }) {
        bool ranThrough = false;
        for (int n = 1; n <= 12 && !ranThrough; ++n) {
            SCOPED_TRACE("killed at " + syscall + " " + std::to_string(n));
            const std::string title = "kill at " + syscall + " " + std::to_string(n);
            ASSERT_EQ(send({ "send", "lenspool", files[0], files[1], files[2], "--album", "1", "--title", title, "--at", "2020-01-02 03:04" })
                          .status,
                0);
            // The leak checker of a sanitizer build cannot run under a tracer. Killed, strace ends
            // by the same signal (no exit status).
            ProgramRun killed = finish(start({ "run-due" }, "",
                { "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=" + syscall, "-e",
                    "inject=" + syscall + ":signal=KILL:when=" + std::to_string(n) }));
            ranThrough = killed.status == 0;
            ProgramRun otherSend = send({ "send", "lenspool", other.string(), "--album", "1", "--title", "other" });
            ASSERT_EQ(otherSend.status, 0) << otherSend.output;

            auto arrived = [&] {
                std::set<int64_t> numbers;
                size_t rows = 0;
                for (const auto& entry : received()) {
                    if (entry.title == title) {
                        numbers.insert(entry.itemNumber);
                        ++rows;
                    }
                }
                return std::make_pair(numbers.size(), rows);
            };
            const bool stillReserved = !reservationFiles().empty();
            EXPECT_TRUE(stillReserved || !waitingGroups().empty() || arrived().first == 3) << "nothing keeps the reservation:\n" << killed.output;

            ProgramRun again = send({ "run-due" });
            EXPECT_NE(again.status, -1) << again.output;
            for (const std::string& key : waitingGroups()) {
                ProgramRun retried = send({ "retry", key });
                EXPECT_EQ(retried.status, 0) << key << "\n" << retried.output;
            }
            EXPECT_EQ(arrived(), std::make_pair(size_t(3), size_t(3))) << "each file of the reservation arrived once";
            EXPECT_TRUE(waitingGroups().empty());
            EXPECT_TRUE(reservationFiles().empty());
        }
        EXPECT_TRUE(ranThrough) << "the last round of " << syscall << " is one run-due without a kill";
    }
}

TEST_F(SendCommandTest, ExitStatusTellsWhatWentWrong)
{
    startRelay();
    ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
    auto files = pictures();
    // A site that requires more than files: the count is still what is refused.
    std::vector<std::string> tooMany { "send", "lenspool" };
    tooMany.insert(tooMany.end(), 129, files[0]);
    // A real picture whose name is not UTF-8: it exists, but could not be kept by its name.
    const std::string notText = (m_home.path() / "photo-\xff.bmp").string();
    fs::copy_file(files[0], notText);
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string says;
    };
    const Case cases[] = {
        { tooMany, "", 2, "An upload holds at most 128 files.\nPlease remove 1." },
        { { "frobnicate" }, "", 2, "unknown command" },
        { { "send", "lenspool", files[0], "--bogus" }, "", 2, "unknown option --bogus" },
        { { "send", "nosuchsite", files[0] }, "", 2, "unknown site" },
        { { "send", "lenspool", files[0] }, "", 2, "No Album\nPlease input data." },
        { { "send", "tagtide", files[0], "--title", "t" }, "", 2, "No Tag\nPlease input data." },
        { { "send", "lenspool", files[0], "--note", "n" }, "", 2, "takes no note" },
        { { "send", "tagtide", files[0], files[0], "--title", "t", "--tags", "x" }, "", 2, "already exists" },
        { { "send", "tagtide", "notes.txt", "--title", "t", "--tags", "x" }, "", 2, "notes.txt is not a picture or clip (*.jpg, *.jpeg, *.heic, *.heif, *.avif, *.png, *.webp, *.gif, *.bmp, *.avi, *.3gp, *.mp4)" },
        { { "send", "lenspool", "clip.mp4", "--album", "1" }, "", 2, "clip.mp4 is not a picture (*.jpg, *.jpeg, *.heic, *.heif, *.avif, *.png, *.webp, *.gif, *.bmp)" },
        { { "send", "tagtide", files[0], "--title", "t", "--tags", "x", "--at", "2099-01-01 00:00" }, "", 2, "between 1970 and 2038" },
        { { "send", "tagtide", files[0], "--title", "t", "--tags", "x", "--at", "tomorrow" }, "", 2, "YYYY-MM-DD HH:MM" },
        { { "send", "tagtide", files[0], "--title", "t", "--tags", "x" }, "", 3, "login to tagtide failed" },
        { { "login", "tagtide", "--user", "demo" }, "wrong\n", 3, "Incorrect password (or ID)" },
        { { "albums", "lenspool", "--server", "127.0.0.1:1" }, "", 4, "could not be reached" },
        { { "send", "tagtide", notText, "--title", "t", "--tags", "x" }, "", 2, "the file name is not valid UTF-8 text" },
        { { "prepare", "--size", "1", notText, "--out", (m_home.path() / "out").string() }, "", 2, "the file name is not valid UTF-8 text" },
    };
    for (const auto& c : cases) {
        ProgramRun run = send(c.arguments, c.input);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << c.says << ":\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_TRUE(received().empty()) << "nothing was sent";
}

TEST_F(SendCommandTest, LoginHeldBackByTheRelaySaysHowLongToWait)
{
    startRelay();
    ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
    // Wrong passwords until the relay holds one back; each wait doubles, so one soon outlasts a start.
    ProgramRun heldBack;
    for (int attempt = 0; attempt < 10 && heldBack.output.find("Too many attempts") == std::string::npos; ++attempt)
        heldBack = send({ "login", "tagtide", "--user", "demo" }, "wrong\n");
    EXPECT_EQ(heldBack.status, 3) << heldBack.output;
    EXPECT_NE(heldBack.output.find("Too many attempts; try again in "), std::string::npos) << heldBack.output;
    EXPECT_EQ(heldBack.output.find("Incorrect password"), std::string::npos) << "a held-back attempt is not called wrong:\n" << heldBack.output;
}

TEST_F(SendCommandTest, ReservationIsStoredListedAndHandedOverWhenDue)
{
    startRelay();
    signIn();
    auto files = pictures();
    // A time in the past is accepted and due at once, while 2037 stays ahead and still keeps below
    // the upper limit of 2038.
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
    // The search minds upper and lower case, so the title Much later does not count as the one
    // that has to be gone.
    EXPECT_EQ(listed.output.find("Later "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Much later"), std::string::npos) << "the future one waits";

    ProgramRun deleted = send({ "reservations", "--delete", "2037-12-31 23:00" });
    EXPECT_EQ(deleted.status, 0) << deleted.output;
    EXPECT_EQ(send({ "reservations" }).output, "");
    // Each group has a folder of copies. The deleted reservation must take its folder along, while
    // the group sent by run-due keeps its own.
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
    // The output grows from call to call and keeps the phrase once it has come, so the flag is
    // needed to send the signal just once.
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], "--album", "1" }, "", [&](const std::string& output, pid_t child) {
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

// The browser posts the relay's login form and keeps its document; a hand-written document
// handed over first is left unread, the relay's ends the wait. Ctrl-C during a wait ends it
// and says so.
TEST_F(SendCommandTest, BrowserLoginEndsWithTheHandOverOfItsOwnTicket)
{
    startRelay();
    ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
    const fs::path browser = m_home.path() / "browser";
    std::ofstream(browser) << R"sh(#!/bin/sh
dir="$(dirname "$0")"
curl -fsS --max-time 10 -o "$dir/login.part" --data-urlencode "ticket=${1##*ticket=}" \
  --data-urlencode confirm=yes --data-urlencode userId=demo --data-urlencode password=inkwell-demo "${1%%/login*}/login" && mv "$dir/login.part" "$dir/login.ppst"
)sh";
    fs::permissions(browser, fs::perms::owner_all);
    m_environment["PICTAPOST_BROWSER"] = browser.string();
    const fs::path forged = m_home.path() / "forged.ppst";
    std::ofstream(forged) << "<?xml version=\"1.0\"?><response status=\"OK\"/>\r\n";
    const fs::path document = m_home.path() / "login.ppst";
    // The hand-over as a second start of the application sends it: the path in UTF-16 with
    // its terminator, to the waiting window's class.
    ::setenv("PICTAPOST_RUNTIME_DIR", runtime().c_str(), 1);
    auto handOver = [](const fs::path& file) {
        for (int i = 0; i < 500; ++i) {
            if (auto window = RemoteWindow::findByClass(u"WCE_Pictapost WaitLogin")) {
                std::u16string path = WString::fromUtf8(file.string()).units();
                std::string bytes(reinterpret_cast<const char*>(path.c_str()), (path.size() + 1) * sizeof(char16_t));
                return window->sendCopyData(0, bytes).ok();
            }
            ::usleep(20000);
        }
        return false;
    };
    int step = 0;
    ProgramRun login = send({ "login", "inkwell" }, "", [&](const std::string& output, pid_t) {
        if (step == 0 && output.find("waiting for the hand-over") != std::string::npos) {
            EXPECT_TRUE(handOver(forged));
            step = 1;
        } else if (step == 1 && output.find("not the hand-over of this login; still waiting") != std::string::npos) {
            for (int i = 0; i < 500 && !fs::exists(document); ++i)
                ::usleep(20000);
            EXPECT_TRUE(handOver(document));
            step = 2;
        }
    });
    EXPECT_EQ(step, 2) << login.output;
    EXPECT_EQ(login.status, 0) << login.output;
    EXPECT_NE(login.output.find("logged in to inkwell"), std::string::npos) << login.output;
    ProgramRun sites = send({ "sites" });
    EXPECT_NE(sites.output.find("preferred logged-in"), std::string::npos) << sites.output;

    m_environment["PICTAPOST_BROWSER"] = "/bin/true";
    bool interrupted = false;
    ProgramRun stopped = send({ "login", "inkwell" }, "", [&](const std::string& output, pid_t pid) {
        if (!interrupted && output.find("waiting for the hand-over") != std::string::npos)
            interrupted = ::kill(pid, SIGINT) == 0;
    });
    ::unsetenv("PICTAPOST_RUNTIME_DIR");
    EXPECT_EQ(stopped.status, 3) << stopped.output;
    EXPECT_NE(stopped.output.find("the browser login to inkwell ended before its hand-over came"), std::string::npos) << stopped.output;
    EXPECT_EQ(stopped.output.find("Incorrect password"), std::string::npos) << stopped.output;
}

namespace {

// A grey gradient JPEG written row by row, so the test never holds the picture itself.
void writeHugeJpeg(const fs::path& file, int width, int height)
{
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct encoder {};
    jpeg_error_mgr errors {};
    // libjpeg wants the error handler in place before jpeg_create_compress, and the colour space
    // before jpeg_set_defaults, which derives its settings from it.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    jpeg_stdio_dest(&encoder, out);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = 1;
    encoder.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 50, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<JSAMPLE> row(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        // One shade for the whole row, from 0 at the top to 19999 * 255 / 20000 = 254 at the
        // bottom for a height of 20000.
        std::fill(row.begin(), row.end(), JSAMPLE(y * 255 / height));
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::fclose(out);
}

} // namespace

// Files that are no pictures fail at once with their reason and bounded memory; a photo far
// larger than the decoder's pixel limit still prepares, decoded at a fraction of its size.
TEST_F(SendCommandTest, PickedFilesAreCheckedBeforeTheyAreRead)
{
    const fs::path folder = m_home.path() / "picked";
    // The names all end in .jpg, so a refusal must come from what the file is. Reading the fifo
    // would wait for a writer that never comes, and reading through the link to /dev/zero would
    // never end.
    fs::create_directories(folder / "folder.jpg");
    ASSERT_EQ(::mkfifo((folder / "fifo.jpg").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.jpg");
    std::ofstream(folder / "empty.jpg").close();
    {
        std::ofstream sparse(folder / "huge.jpg");
        sparse << "\xFF\xD8\xFF";
    }
    // The block above closes the stream, so the three leading JPEG bytes are in the file before it
    // grows to 300 MB. Where the file system supports holes, the added part takes next to no disk
    // space.
    fs::resize_file(folder / "huge.jpg", 300ull * 1024 * 1024);
    // That is 400 million pixels, or as many bytes if decoded whole in grey, against the 64 MiB
    // allowed below.
    writeHugeJpeg(folder / "photo.jpg", 20000, 20000);

    const struct {
        const char* file;
        int status;
        const char* says;
    } cases[] = {
        { "fifo.jpg", 2, "fifo.jpg is not a regular file" },
        { "zero.jpg", 2, "zero.jpg is not a regular file" },
        { "folder.jpg", 2, "folder.jpg is a folder, not a file" },
        { "empty.jpg", 2, "empty.jpg: not a picture" },
        { "huge.jpg", 2, "huge.jpg is too large (300.0 MB; at most 256.0 MB)" },
        { "photo.jpg", 0, "480x480" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramRun run = send({ "prepare", "--size", "1", (folder / c.file).string(), "--out", (m_home.path() / "out").string() });
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_LT(run.peakKilobytes, 64 * 1024) << "peak memory in KiB";
    }

    // send checks the same way before anything goes out.
    startRelay();
    ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);
    ProgramRun run = send({ "send", "tagtide", (folder / "fifo.jpg").string(), "--title", "t", "--tags", "x" });
    // No login was made, which would have ended in status 3; getting 2 shows that the file is
    // checked first.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("cannot prepare"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("is not a regular file"), std::string::npos) << run.output;
    EXPECT_TRUE(received().empty());
}

// A picture whose data is broken, or whose header claims more than the decode budget allows,
// is refused at every size with its reason, before anything is allocated for it: an Original
// is decoded (at the smallest scale) before it is copied. The libraries print nothing.
TEST_F(SendCommandTest, BrokenAndOversizedPicturesAreRefusedAtEverySize)
{
    const fs::path folder = m_home.path() / "picked";
    fs::create_directories(folder);
    auto make = [&](const std::string& arguments) {
        ASSERT_EQ(std::system(("cd '" + folder.string() + "' && convert " + arguments).c_str()), 0) << arguments;
    };
    make("-size 1600x1200 gradient:red-blue -attenuate 0.3 +noise Gaussian -sampling-factor 2x2 -quality 90 photo.jpg");
    make("photo.jpg -sampling-factor 2x2 -interlace JPEG progressive.jpg");
    {
        // 64 megapixels of white: a few hundred kilobytes that decode to 256 MB.
        std::vector<uint8_t> white(size_t(8190) * 8190, 0xFF);
        png_image large {};
        large.version = PNG_IMAGE_VERSION;
        large.width = large.height = 8190;
        large.format = PNG_FORMAT_GRAY;
        ASSERT_TRUE(png_image_write_to_file(&large, (folder / "png-named.jpg").c_str(), 0, white.data(), 0, nullptr));
    }
    const std::string photo = readFile(folder / "photo.jpg").value();
    const std::string progressive = readFile(folder / "progressive.jpg").value();
    auto write = [&](const std::string& name, const std::string& bytes) { ASSERT_TRUE(writeFileAtomically(folder / name, bytes)); };
    // The frame header's height and width, big-endian, after its marker, length and precision.
    auto claiming = [](std::string bytes, char marker, int width, int height) {
        const size_t frame = bytes.find(std::string { '\xFF', marker });
        EXPECT_NE(frame, std::string::npos);
        bytes[frame + 5] = char(height >> 8), bytes[frame + 6] = char(height);
        bytes[frame + 7] = char(width >> 8), bytes[frame + 8] = char(width);
        return bytes;
    };
    const size_t scan = photo.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    write("cut.jpg", photo.substr(0, scan + 200));
    std::string corrupt = photo;
    corrupt.replace(scan + (photo.size() - scan) / 2, 2, "\xFF\xD9");
    write("corrupt.jpg", corrupt);
    write("claims-60000.jpg", claiming(photo, '\xC0', 60000, 60000));
    write("claims-65500.jpg", claiming(photo, '\xC0', 65500, 65500));
    write("progressive-192mp.jpg", claiming(progressive, '\xC2', 16000, 12000));
    write("cut.png", readFile(folder / "png-named.jpg").value().substr(0, 40));

    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        { "cut.jpg", "cut.jpg: cannot decode the JPEG picture" },
        { "corrupt.jpg", "corrupt.jpg: cannot decode the JPEG picture" },
        { "claims-60000.jpg", "picture too large: 60000 x 60000" },
        { "claims-65500.jpg", "picture too large: 65500 x 65500" },
        { "progressive-192mp.jpg", "a progressive picture this large needs 560 MB to shrink" },
        { "png-named.jpg", "picture too large: 8190 x 8190" },
        { "cut.png", "cut.png: unreadable PNG" },
    };
    for (const auto& c : cases) {
        for (const char* size : { "1", "5" }) {
            SCOPED_TRACE(std::string(c.file) + " at size " + size);
            ProgramRun run = send({ "prepare", "--size", size, (folder / c.file).string(), "--out", (m_home.path() / "out").string() });
            EXPECT_EQ(run.status, 2) << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("libpng"), std::string::npos) << run.output;
            // Half of what a decoder without the budget reached (over 256 MB), sanitizers included.
            EXPECT_LT(run.peakKilobytes, 128 * 1024) << "peak memory in KiB";
        }
    }
    // The good ones still prepare, and an Original tells its real size.
    ProgramRun run = send({ "prepare", "--size", "5", (folder / "photo.jpg").string(), (folder / "progressive.jpg").string(),
        "--out", (m_home.path() / "out").string() });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("photo.jpg 1600x1200"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("progressive.jpg 1600x1200"), std::string::npos) << run.output;
}

// The size preset of prepare and send is held in memory: whatever sits at the temporary
// folder (nothing, a plain file, a planted folder or link) is neither needed nor touched.
TEST_F(SendCommandTest, SizePresetNeedsNoTemporaryFolder)
{
    const fs::path picture = m_home.path() / "photo.bmp";
    writeBmp(picture, 320, 240);
    const fs::path plainFile = m_home.path() / "tmp-file";
    std::ofstream(plainFile) << "not a folder";
    const fs::path planted = m_home.path() / "planted";
    fs::create_directories(planted);
    fs::permissions(planted, fs::perms::owner_all);
    const struct {
        const char* what;
        fs::path tmp;
    } cases[] = { { "missing", m_home.path() / "no-such-folder" }, { "a plain file", plainFile }, { "a folder", planted } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_environment["TMPDIR"] = c.tmp.string();
        ProgramRun run = send({ "prepare", "--size", "0", picture.string(), "--out", (m_home.path() / "out").string() });
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("320x240"), std::string::npos) << run.output;
        // Checked in each case, not just when TMPDIR names this folder.
        EXPECT_TRUE(fs::is_empty(planted)) << "nothing lands in the temporary folder";
        EXPECT_EQ(fs::status(planted).permissions(), fs::perms::owner_all) << "its mode is not changed";
    }
}

// What a bad relay or a refusal did is said, with a status that tells it from success.
TEST_F(SendCommandTest, BadAnswersAndRefusalsAreSaid)
{
    const fs::path sites = m_home.path() / "sites.xml";
    fs::copy_file(fs::path(PICTAPOST_SOURCE_DIR) / "relay/sample/sites.xml", sites);
    fs::create_directories(m_home.path() / "icons");
    for (const auto& icon : fs::directory_iterator(fs::path(PICTAPOST_SOURCE_DIR) / "relay/sample/icons"))
        fs::copy_file(icon.path(), m_home.path() / "icons" / icon.path().filename());
    startRelay({ "--sites", sites.string() });
    ASSERT_EQ(send({ "sites", "--yes", "--server", m_server }).status, 0);

    // A newer list, refused at the question: the stored list stays, and the command says so.
    m_relay.stop();
    std::ofstream(sites, std::ios::app) << "<!-- changed -->\n";
    startRelay({ "--sites", sites.string() });
    ProgramRun refused = send({ "sites", "--server", m_server }, "n\n");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("a newer site list was offered and not taken"), std::string::npos) << refused.output;

    // A site list answer past the answer limit.
    RawHttpServer huge(RawHttpServer::ok("<response status=\"ok\">" + std::string(65 * 1024 * 1024, 'x') + "</response>"));
    ProgramRun tooLarge = send({ "sites", "--yes", "--server", huge.host() });
    EXPECT_EQ(tooLarge.status, 4) << tooLarge.output;
    EXPECT_NE(tooLarge.output.find("the relay at " + huge.host() + " sent an answer larger than 32 MB"), std::string::npos) << tooLarge.output;

    // A browser login whose call-back address is no web address ends at once.
    RawHttpServer hostile(RawHttpServer::ok("<response status=\"ok\"><call_back_url>file:///etc/passwd</call_back_url></response>"));
    ProgramRun login = send({ "login", "inkwell", "--server", hostile.host() });
    EXPECT_EQ(login.status, 3) << login.output;
    EXPECT_NE(login.output.find("the relay's login address was not opened: not an http or https address"), std::string::npos)
        << login.output;
}

// A relay whose every answer is junk just under the answer limit, cut short or no HTTP at
// all: each command says what the relay did, keeps its memory bounded and stores nothing of
// it. The peak memory of each run is printed beside the limit.
TEST_F(SendCommandTest, HostileAnswersAreSaidAndCostBoundedMemory)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's shadow memory and quarantine come on top of every allocation.
    constexpr long kPeakMiB = 512;
#else
    constexpr long kPeakMiB = 256;
#endif
    startRelay();
    signIn();
    const std::string storedList = readFile(data() / "sites.xml").value();
    const auto files = pictures();
    ASSERT_EQ(send({ "send", "lenspool", files[1], "--album", "1" }).status, 0) << "a group for status to show";
    // Just under the answer limit, streamed: the test itself never holds it.
    const RawHttpServer::Reply junk = RawHttpServer::okRepeated("<response status=\"ok\"><sites sitever=\"99\">", "<x/>", 8 * 1024 * 1024 - 16, "</sites></response>");
    const RawHttpServer::Reply cutShort = RawHttpServer::ok("<response status=\"ok\"><sites sitever=\"99\"><site id=\"a\"><x/><x/>");
    const RawHttpServer::Reply noSite = RawHttpServer::ok("<response status=\"ok\"><sites sitever=\"99\"><x/><x/></sites></response>");
    struct Case {
        const char* what;
        std::vector<std::string> command;
        RawHttpServer::Reply reply;
        int status;
        const char* says;
    };
    const std::vector<std::string> sendOne { "send", "lenspool", files[0], "--album", "1" };
    const Case cases[] = {
        { "site list of 8 million elements", { "sites", "--yes" }, junk, 4, "sent a site list that is not a readable XML document" },
        { "site list without a site", { "sites", "--yes" }, noSite, 4, "sent a newer site list that declares no usable site" },
        { "site list cut short", { "sites", "--yes" }, cutShort, 4, "not a readable XML document" },
        { "album list of 8 million elements", { "albums", "lenspool" }, junk, 3, "the relay's answer is not an album list" },
        { "history of 8 million elements", { "status" }, junk, 1, "sent an upload history that is not a readable XML document" },
        { "upload answer of 8 million elements", sendOne, junk, 1, "the relay's answer was unreadable" },
        { "garbage status line", { "albums", "lenspool" }, { RawHttpServer::Behaviour::Answer, "SSH-2.0-x\r\n\r\n" }, 4, "sent something that is not an HTTP answer" },
        { "closed without answering", { "albums", "lenspool" }, { RawHttpServer::Behaviour::HangUp, "" }, 4, "closed the connection without answering" },
        { "answer over the limit", { "albums", "lenspool" }, RawHttpServer::okRepeated("", " ", 33 * 1024 * 1024, ""), 4, "sent an answer larger than 32 MB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything the command asks before its own request is answered as the relay would.
        const std::string junkPath = c.command[0] == "sites" ? "/ppst/v1/sites" : c.command[0] == "albums" ? "/ppst/v1/albums"
            : c.command[0] == "status" ? "/ppst/v1/history" : "/ppst/v1/upload";
        const std::string okAnswer = "<response status=\"ok\"><albums><album id=\"1\"><title>A</title></album></albums></response>";
        RawHttpServer hostile([&](const RawHttpServer::Request& request) {
            return request.requestLine().find(" " + junkPath) != std::string::npos ? c.reply : RawHttpServer::ok(okAnswer);
        });
        std::vector<std::string> arguments = c.command;
        arguments.insert(arguments.end(), { "--server", hostile.host() });
        ProgramRun run = send(arguments);
        std::printf("[ peak     ] %-40s %6ld MiB (limit %ld MiB)\n", c.what, run.peakKilobytes / 1024, kPeakMiB);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_LT(run.peakKilobytes, kPeakMiB * 1024) << "peak memory in KiB";
        EXPECT_EQ(readFile(data() / "sites.xml").value(), storedList) << "the stored list stays";
        if (c.command[0] == "sites") {
            EXPECT_NE(run.output.find("lenspool"), std::string::npos) << "the stored list is shown:\n" << run.output;
        }
    }
}

TEST_F(SendCommandTest, PicturesArePreparedWithoutTheMediaLibraryAndClipsAreRefused)
{
    const fs::path photo = m_home.path() / "photo.jpg", clip = m_home.path() / "clip.mp4", out = m_home.path() / "out";
    // The 4:3 shape of this picture shows again in the 480x360 expected below: 480 * 1200 / 1600 =
    // 360.
    writeBmp(m_home.path() / "source.bmp", 1600, 1200);
    ASSERT_EQ(send({ "prepare", "--size", "5", (m_home.path() / "source.bmp").string(), "--out", m_home.path().string() + "/jpeg" }).status, 0);
    fs::rename(m_home.path() / "jpeg" / "source.bmp", photo); // JPEG data under a picture name
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=10 -t 1 -c:v mpeg4 '" + clip.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const fs::path notALibrary = m_home.path() / "libpictapost-media.so";
    std::ofstream(notALibrary) << "not a shared library";

    struct Case {
        std::string library;
        std::string says;
    };
    // Three ways to have no library: no file, a file that is no library, and a library without the
    // expected content. The first two fail to load; the third loads and is turned down afterwards.
    const Case unavailable[] = {
        { (m_home.path() / "missing" / "libpictapost-media.so").string(), "could not be loaded" },
        { notALibrary.string(), "could not be loaded" },
        { "libm.so.6", "libm.so.6 is not the one this program was built with" }, // loads, but holds no clip decoder
    };
    for (const auto& c : unavailable) {
        SCOPED_TRACE(c.library);
        // Removes the results of the pass before, so photo.jpg has to be written anew and clip.mp4
        // cannot be left over.
        fs::remove_all(out);
        m_environment["PICTAPOST_MEDIA_LIBRARY"] = c.library;
        ProgramRun run = send({ "prepare", "--size", "1", photo.string(), clip.string(), "--out", out.string() });
        // One refused clip makes the status 2, yet the photo on the same command line is still
        // prepared.
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find((out / "photo.jpg").string() + " 480x360"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("cannot prepare " + clip.string() + ": clips cannot be read: the media library " + c.says),
            std::string::npos)
            << run.output;
        EXPECT_TRUE(fs::exists(out / "photo.jpg"));
        EXPECT_FALSE(fs::exists(out / "clip.mp4")) << "a refused clip leaves no copy";
    }

    fs::remove_all(out);
    // Without the variable the program looks for its library by itself. The byte count expected
    // below is the source file's, so the clip comes through at its full size.
    m_environment.erase("PICTAPOST_MEDIA_LIBRARY");
    ProgramRun run = send({ "prepare", "--size", "1", photo.string(), clip.string(), "--out", out.string() });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find((out / "clip.mp4").string() + " clip " + std::to_string(fs::file_size(clip)) + " bytes"), std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::exists(out / "clip.mp4"));
}

TEST_F(SendCommandTest, DebugLinesOnlyWhenAsked)
{
    const std::string picture = pictures()[0];
    const std::string out = (m_home.path() / "out").string();
    const std::string line = "<Pictapost> >> Add file : " + out + "/picture-1.bmp";
    struct Case {
        std::string debug; // PICTAPOST_DEBUG, "" for none
        bool verbose;
        bool sized;        // with --size the program prepares without its commands library
        bool printed;
    };
    // The variable wins over the option: off with --verbose prints nothing, and on prints without
    // it. When the variable is absent, --verbose decides. The last three rows repeat this for runs
    // with --size.
    const Case cases[] = {
        { "", false, false, false },
        { "", true, false, true },
        { "on", false, false, true },
        { "off", true, false, false },
        { "", false, true, false },
        { "", true, true, true },
        { "on", false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("PICTAPOST_DEBUG=" + c.debug + (c.verbose ? " --verbose" : "") + (c.sized ? " --size 2" : ""));
        // Set on each pass, even to an empty string: that removes the variable, while a missing
        // entry would leave the default off in place.
        m_environment["PICTAPOST_DEBUG"] = c.debug;
        std::vector<std::string> arguments { "prepare", picture, "--out", out };
        if (c.verbose)
            arguments.push_back("--verbose");
        if (c.sized)
            arguments.insert(arguments.end(), { "--size", "2" });
        ProgramRun run = send(arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(out + "/picture-1.bmp "), std::string::npos) << "the result is always shown:\n" << run.output;
        EXPECT_EQ(run.output.find(line) != std::string::npos, c.printed) << run.output;
    }
}

// Two sends of different pictures started together (so mostly within one second): each
// group gets a key of its own and both arrive at the relay, each exactly as prepared.
TEST_F(SendCommandTest, GroupsSentTogetherGetTheirOwnKeysAndBothArriveWhole)
{
    startRelay();
    signIn();
    fs::path x = m_home.path() / "x.bmp", y = m_home.path() / "y.bmp", expected = m_home.path() / "expected";
    writeBmp(x, 320, 240);
    writeBmp(y, 480, 200);
    ProgramRun prepared = send({ "prepare", "--size", "0", x.string(), y.string(), "--out", expected.string() });
    ASSERT_EQ(prepared.status, 0) << prepared.output;
    constexpr int kRounds = 3;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Started first = start({ "send", "lenspool", x.string(), "--album", "1", "--title", "first", "--size", "0" });
        Started second = start({ "send", "lenspool", y.string(), "--album", "1", "--title", "second", "--size", "0" });
        ProgramRun a = finish(first), b = finish(second);
        EXPECT_EQ(a.status, 0) << a.output;
        EXPECT_EQ(b.status, 0) << b.output;
        EXPECT_NE(a.output.find("1/1 x.bmp done"), std::string::npos) << a.output;
        EXPECT_NE(b.output.find("1/1 y.bmp done"), std::string::npos) << b.output;
        // The relay's newest group may be the other one: status asks for its own by key.
        ProgramRun status = send({ "status" });
        EXPECT_EQ(status.status, 0) << status.output;
        EXPECT_NE(status.output.find("Status : Uploaded\nUpload to lenspool (1/1)"), std::string::npos) << status.output;
        EXPECT_EQ(status.output.find("not sent"), std::string::npos) << status.output;
    }
    auto entries = received();
    ASSERT_EQ(entries.size(), size_t(2 * kRounds));
    std::set<std::string> keys;
    for (const auto& entry : entries) {
        keys.insert(entry.groupKey);
        fs::path source = expected / (entry.title == "first" ? "x.bmp" : "y.bmp");
        EXPECT_EQ(readFile(m_relay.data() / "files" / entry.storedName).value(), readFile(source).value())
            << entry.title << " arrived as another file";
    }
    EXPECT_EQ(keys.size(), entries.size()) << "every group has a key of its own";
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.title == "first"; }), kRounds);
}

// The application's due check and a timer's run-due, or two run-dues, on one data folder:
// every reservation is claimed by one of them and sent once.
TEST_F(SendCommandTest, TwoRunDueTogetherSendEveryReservationExactlyOnce)
{
    startRelay();
    signIn();
    auto files = pictures();
    constexpr int kRounds = 3;
    constexpr int kReservations = 6;
    std::set<std::string> titles;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Six reservations stored at once for the same minute, all due.
        std::vector<Started> makers;
        for (int i = 0; i < kReservations; ++i) {
            std::string title = "round " + std::to_string(round) + " reservation " + std::to_string(i);
            titles.insert(title);
            // Not waited for here, so six programs store at the same time. Names made from the
            // reserved minute alone would collide, and the count of files below would show it.
            makers.push_back(start({ "send", "lenspool", files[size_t(i) % files.size()], "--album", "1", "--title", title, "--at",
                "2020-01-02 03:04" }));
        }
        for (const Started& maker : makers) {
            ProgramRun made = finish(maker);
            EXPECT_EQ(made.status, 0) << made.output;
        }
        ASSERT_EQ(reservationFiles().size(), size_t(kReservations));

        // The relay's log runs over all rounds, so only the difference belongs to this one.
        size_t before = uploadRequests();
        auto began = std::chrono::steady_clock::now();
        Started one = start({ "run-due" });
        Started other = start({ "run-due" });
        ProgramRun a = finish(one), b = finish(other);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // Both must end with 0, even one that finds nothing left to send; how the six are split
        // between them is left open.
        EXPECT_EQ(a.status, 0) << a.output;
        EXPECT_EQ(b.status, 0) << b.output;
        auto doneLines = [](const std::string& output) {
            size_t count = 0;
            for (size_t at = output.find(" done\n"); at != std::string::npos; at = output.find(" done\n", at + 1))
                ++count;
            return count;
        };
        size_t requests = uploadRequests() - before;
        EXPECT_EQ(requests, size_t(kReservations)) << "one upload request per reservation\n" << a.output << b.output;
        EXPECT_EQ(doneLines(a.output) + doneLines(b.output), size_t(kReservations)) << a.output << b.output;
        EXPECT_TRUE(reservationFiles().empty()) << "none is left";
        // After two programs have written upload.xml in turn, it must still hold one whole group
        // with its one file.
        UploadQueue last;
        ASSERT_TRUE(last.loadGroup(WString::fromUtf8((data() / "upload.xml").string()))) << "upload.xml parses";
        EXPECT_EQ(last.files.size(), 1u);
        std::printf("round %d: %zu upload requests for %d reservations; one run-due sent %zu, the other %zu; %.1f s\n", round, requests,
            kReservations, doneLines(a.output), doneLines(b.output), seconds);
    }
    // A multiset keeps duplicates: a title sent twice would give 19 entries against the 18
    // expected, where a set would hide it.
    std::multiset<std::string> sent;
    for (const auto& entry : received())
        sent.insert(entry.title);
    EXPECT_EQ(sent, std::multiset<std::string>(titles.begin(), titles.end())) << "each reservation arrived once";
}

TEST_F(SendCommandTest, LockedDataFolderIsReportedAndNothingChanges)
{
    startRelay();
    signIn();
    auto files = pictures();
    // One reservation is due and one is not, so run-due and the deletion below each have something
    // they would change.
    ASSERT_EQ(send({ "send", "lenspool", files[0], "--album", "1", "--at", "2020-01-02 03:04" }).status, 0);
    ASSERT_EQ(send({ "send", "lenspool", files[1], "--album", "1", "--at", "2037-12-31 23:00" }).status, 0);
    // Collects names, not contents, so it shows files that come or go; the last group key is
    // compared by content beside it.
    auto snapshot = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(data()))
            names.insert(fs::relative(entry.path(), data()).string());
        return names;
    };
    auto lastKey = readFile(data() / "last-group-key").value();
    auto before = snapshot();

    // The test process itself holds the lock, and held has to stay in scope until the checks are
    // done.
    auto held = lockDataFolder(data());
    ASSERT_TRUE(held.ok()) << held.error();
    // Four commands that would change the folder in different ways: send now, store a reservation,
    // delete one, hand over the due one. Each must end with 5 before it reaches the relay with an
    // upload.
    const std::vector<std::string> cases[] = {
        { "send", "lenspool", files[2], "--album", "1" },
        { "send", "lenspool", files[2], "--album", "1", "--at", "2020-01-02 03:05" },
        { "reservations", "--delete", "2037-12-31 23:00" },
        { "run-due" },
    };
    for (const auto& arguments : cases) {
        ProgramRun run = send(arguments);
        EXPECT_EQ(run.status, 5) << arguments[0] << ":\n" << run.output;
        EXPECT_NE(run.output.find("locked by another program"), std::string::npos) << run.output;
    }
    EXPECT_EQ(snapshot(), before) << "no file of the data folder came or went";
    EXPECT_EQ(readFile(data() / "last-group-key").value(), lastKey);
    EXPECT_EQ(uploadRequests(), 0u);
}

// The units are written to a private XDG_CONFIG_HOME; no user instance can be reached there.
TEST_F(SendCommandTest, ScheduleInstallsATimerWhoseServiceSendsDueReservations)
{
    startRelay();
    signIn();
    fs::path config = m_home.path() / "xdg-config", noInstance = m_home.path() / "xdg-runtime";
    fs::create_directories(noInstance);
    fs::permissions(noInstance, fs::perms::owner_all);
    const std::vector<std::string> environment { "HOME=" + m_home.path().string(), "XDG_CONFIG_HOME=" + config.string(),
        "XDG_RUNTIME_DIR=" + noInstance.string() };
    m_environment["HOME"] = m_home.path().string();
    m_environment["XDG_CONFIG_HOME"] = config.string();
    m_environment["XDG_RUNTIME_DIR"] = noInstance.string();
    auto schedule = [&](const char* choice) { return send({ "schedule", choice }); };
    fs::path units = config / "systemd" / "user";

    ProgramRun on = schedule("on");
    EXPECT_EQ(on.status, 6) << on.output;
    EXPECT_NE(on.output.find("no systemd user instance runs"), std::string::npos) << on.output;
    ASSERT_TRUE(fs::exists(units / "pictapost-due.service"));
    std::string timer = readFile(units / "pictapost-due.timer").value();
    for (const char* line : { "OnCalendar=minutely\n", "Persistent=true\n", "WantedBy=timers.target\n" })
        EXPECT_NE(timer.find(line), std::string::npos) << line << timer;
    EXPECT_TRUE(fs::is_symlink(units / "timers.target.wants" / "pictapost-due.timer"));
    if (fs::exists("/usr/bin/systemd-analyze")) {
        std::vector<std::string> analyzeEnvironment = environment;
        analyzeEnvironment.push_back("PATH=/usr/bin:/bin");
        ProgramRun verified = finish(startProgram({ "/usr/bin/systemd-analyze", "--user", "verify", (units / "pictapost-due.timer").string(),
                                                      (units / "pictapost-due.service").string() },
            analyzeEnvironment));
        EXPECT_EQ(verified.status, 0) << "systemd-analyze refuses the units:\n" << verified.output;
    } else {
        std::printf("systemd-analyze is not installed: the units were not verified\n");
    }
    ProgramRun status = schedule("status");
    EXPECT_EQ(status.status, 6) << status.output;
    EXPECT_NE(status.output.find("timer: on"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("no systemd user instance runs"), std::string::npos) << status.output;

    // The service's own command line and environment, as the user's systemd would start it.
    ASSERT_EQ(send({ "send", "lenspool", pictures()[0], "--album", "1", "--title", "timed", "--at", "2020-01-02 03:04" }).status, 0);
    std::vector<std::string> command, serviceEnvironment { "PATH=/usr/bin:/bin" };
    std::string service = readFile(units / "pictapost-due.service").value();
    auto words = [](const std::string& line) {
        std::vector<std::string> out;
        std::string word;
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"')
                quoted = !quoted;
            else if (c == '\\' && quoted && i + 1 < line.size())
                word += line[++i];
            else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%')
                word += line[++i];
            else if (c == ' ' && !quoted) {
                out.push_back(word);
                word.clear();
            } else
                word += c;
        }
        out.push_back(word);
        return out;
    };
    std::istringstream lines(service);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Environment="))
            serviceEnvironment.push_back(words(line.substr(12))[0]);
        else if (line.starts_with("ExecStart="))
            command = words(line.substr(10));
    }
    // The service names the relay the timer was turned on for; its environment names none.
    ASSERT_EQ(command, (std::vector<std::string> { PICTAPOST_SEND_PROGRAM, "run-due", "--server", m_server })) << service;
    ProgramRun timed = finish(startProgram(command, serviceEnvironment));
    EXPECT_EQ(timed.status, 0) << timed.output;
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].title, "timed");
    EXPECT_TRUE(reservationFiles().empty());

    ProgramRun off = schedule("off");
    EXPECT_EQ(off.status, 0) << off.output;
    EXPECT_FALSE(fs::exists(units / "pictapost-due.service"));
    EXPECT_FALSE(fs::exists(units / "pictapost-due.timer"));
    EXPECT_FALSE(fs::is_symlink(units / "timers.target.wants" / "pictapost-due.timer"));
    EXPECT_NE(schedule("status").output.find("timer: off"), std::string::npos);
}

// Where HTTPS ends before the relay's protocol: nginx with the shipped configuration in front
// of the relay, or the relay itself (--tls-cert, --tls-key).
enum class TlsEnd { Nginx, Relay };

// Over HTTPS with the extra CA a picture arrives; a certificate that does not verify stops the
// command with the check that failed, and nothing goes over plain HTTP instead. Every command
// names the https address: none reaches the relay in clear.
TEST_F(SendCommandTest, OverHttpsAPictureArrivesAndACertificateThatDoesNotVerifyIsRefusedWithItsReason)
{
    TestCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << "openssl could not make the test authority";
    const std::string loopback = "DNS:localhost,IP:127.0.0.1";
    const TestCertificates::Pair good = certificates.issue("relay", loopback);
    const TestCertificates::Pair otherHost = certificates.issue("other", "DNS:relay.example");
    const TestCertificates::Pair expired = certificates.issueExpired("expired", loopback);
    ASSERT_FALSE(good.certificate.empty());
    ASSERT_FALSE(otherHost.certificate.empty());
    ASSERT_FALSE(expired.certificate.empty()) << "openssl ca could not sign a certificate of 2020";
    struct Case {
        const char* what;
        TestCertificates::Pair served;
        std::string caFile;
        std::string message;
    };
    const std::string authority = certificates.authority().string();
    const std::string missing = (m_home.path() / "no-such-ca.pem").string();
    const Case cases[] = {
        { "the authority not trusted", good, "", "the server's certificate is from an unknown issuer" },
        { "a certificate for another host", otherHost, authority, "the server's certificate is for another host name" },
        { "an expired certificate", expired, authority, "the server's certificate has expired" },
        { "a CA file that is not there", good, missing, "the CA file " + missing + " could not be read" },
    };
    auto files = pictures();

    for (TlsEnd end : { TlsEnd::Nginx, TlsEnd::Relay }) {
        SCOPED_TRACE(end == TlsEnd::Nginx ? "behind nginx" : "the relay itself");
        std::unique_ptr<NginxFront> front;
        if (end == TlsEnd::Nginx) {
            m_relay.stop();
            startRelay();
        }
        // Serves `pair` over HTTPS; gives the address, "" when the server did not start.
        auto serve = [&](const TestCertificates::Pair& pair) -> std::string {
            if (end == TlsEnd::Relay) {
                m_relay.stop();
                startRelay({ "--tls-cert", pair.certificate.string(), "--tls-key", pair.key.string() });
                return m_relay->port() ? m_relay->baseUrl() : "";
            }
            front = std::make_unique<NginxFront>(m_relay->port(), pair.certificate, pair.key);
            EXPECT_NE(front->port(), 0) << front->errorLog();
            return front->port() ? "https://127.0.0.1:" + std::to_string(front->port()) : "";
        };
        const size_t stored = received().size();
        const std::string https = serve(good);
        ASSERT_FALSE(https.empty());
        m_environment["PICTAPOST_CA_FILE"] = authority;
        ProgramRun sites = send({ "sites", "--yes", "--server", https });
        ASSERT_EQ(sites.status, 0) << sites.output;
        ProgramRun login = send({ "login", "lenspool", "--user", "demo", "--server", https }, "lenspool-demo\n");
        ASSERT_EQ(login.status, 0) << login.output;
        ProgramRun sent = send({ "send", "lenspool", files[0], "--title", "Over TLS", "--album", "2", "--server", https });
        ASSERT_EQ(sent.status, 0) << sent.output;
        auto entries = received();
        ASSERT_EQ(entries.size(), stored + 1);
        EXPECT_EQ(entries[0].title, "Over TLS");

        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string address = serve(c.served);
            ASSERT_FALSE(address.empty());
            m_environment["PICTAPOST_CA_FILE"] = c.caFile;
            const size_t before = uploadRequests();
            for (const std::vector<std::string>& command : { std::vector<std::string> { "sites", "--yes", "--server", address },
                     std::vector<std::string> { "send", "lenspool", files[1], "--album", "2", "--server", address } }) {
                SCOPED_TRACE(command[0]);
                ProgramRun refused = send(command);
                EXPECT_EQ(refused.status, 4) << refused.output;
                EXPECT_NE(refused.output.find("the relay at " + address + " could not be reached: " + c.message), std::string::npos)
                    << refused.output;
            }
            EXPECT_EQ(uploadRequests(), before) << "nothing may reach the relay past a refused certificate";
        }
        EXPECT_EQ(received().size(), stored + 1);
    }
}

namespace {

// Values of the test's settings database, read and written as another program would.
struct StoredSettings {
    explicit StoredSettings(const fs::path& database) : registry(Registry::open(database)) { }
    WString text(const WString& subKey, const WString& name)
    {
        auto value = registry.value()->queryValue(SettingsStore::keyPath(subKey), name);
        return value && value->text() ? *value->text() : WString();
    }
    void set(const WString& subKey, const WString& name, const WString& value)
    {
        ASSERT_TRUE(registry.value()->setValue(SettingsStore::keyPath(subKey), name, value).ok());
    }
    Result<std::unique_ptr<Registry>> registry;
};

// A small file system of its own mounted over a folder for one test, unmounted when it goes.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& folder, const std::string& options) : m_folder(folder)
    {
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            m_problem = std::string("mounting a tmpfs needs root (CAP_SYS_ADMIN): ") + std::strerror(errno);
    }
    ~TmpfsMount()
    {
        if (m_problem.empty())
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    const std::string& problem() const { return m_problem; }
    bool makeReadOnly() { return ::mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    // Frees `bytes` of a full file system again.
    void makeRoom(size_t bytes) { ASSERT_EQ(::truncate((m_folder / "filler").c_str(), off_t(std::max<size_t>(fs::file_size(m_folder / "filler"), bytes) - bytes)), 0); }
    // Writes a filler until the file system has no block left.
    void fill()
    {
        UniqueFd fd(::open((m_folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const std::string block(65536, 'x');
        while (::write(fd.get(), block.data(), block.size()) > 0) { }
        while (::write(fd.get(), block.data(), 1) > 0) { }
    }

private:
    fs::path m_folder;
    std::string m_problem;
};

} // namespace

// The login's ID and password change together: killed at any write of the settings, the
// stored login is the old one or the new one, never the new ID beside the old password.
// Three relays on one PostgreSQL database behind nginx with the shipped configuration for many
// relays: a group sent through it arrives whole and each file once, whichever relays took its
// requests.
TEST_F(SendCommandTest, ThroughNginxToThreeRelaysOnOneDatabaseAGroupArrivesWholeAndEachFileOnce)
{
    TestCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << "openssl could not make the test authority";
    const TestCertificates::Pair served = certificates.issue("relays", "DNS:localhost,IP:127.0.0.1");
    ASSERT_FALSE(served.certificate.empty());
    const std::string database = PostgresServer::shared().freshDatabase();
    ASSERT_FALSE(database.empty());
    TempFolder shared;
    std::vector<std::unique_ptr<TempFolder>> data(3);
    std::vector<std::unique_ptr<RelayProcess>> relays;
    std::vector<int> ports;
    for (auto& folder : data) {
        folder = std::make_unique<TempFolder>();
        relays.push_back(std::make_unique<RelayProcess>(folder->path(),
            std::vector<std::string> { "--database", database, "--files", shared.path().string(), "--key-file",
                (shared.path() / "credentials.key").string() }));
        ASSERT_NE(relays.back()->port(), 0) << relays.back()->log();
        ports.push_back(relays.back()->port());
    }
    NginxFront front(ports, served.certificate, served.key);
    ASSERT_NE(front.port(), 0) << front.errorLog();
    m_server = "https://127.0.0.1:" + std::to_string(front.port());
    m_environment["PICTAPOST_RELAY_HOST"] = m_server;
    m_environment["PICTAPOST_CA_FILE"] = certificates.authority().string();
    signIn();
    auto files = pictures();
    ProgramRun sent = send({ "send", "lenspool", files[0], files[1], files[2], "--title", "Balanced", "--album", "2" });
    ASSERT_EQ(sent.status, 0) << sent.output << front.errorLog();

    auto store = PostgresRelayStore::open(database);
    ASSERT_TRUE(store) << store.error();
    std::set<std::string> named;
    for (const UploadEntry& entry : (*store)->gallery()) {
        EXPECT_EQ(entry.title, "Balanced");
        named.insert(entry.storedName);
    }
    EXPECT_EQ(named.size(), 3u);
    std::set<std::string> onDisk, contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(shared.path() / "files")) {
        onDisk.insert(entry.path().filename().string());
        contents.insert(readFile(entry.path()).value());
    }
    EXPECT_EQ(onDisk, named) << "every file stored once, in the shared folder";
    EXPECT_EQ(contents.size(), 3u) << "three different files";
    for (const auto& relay : relays)
        EXPECT_NE(relay->log().find("/ppst/v1/"), std::string::npos) << "nginx spreads the requests over every relay";
}

TEST_F(SendCommandTest, LoginKilledAtAnyWriteLeavesTheOldOrTheNewLoginWhole)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
    startRelay();
    ASSERT_EQ(send({ "sites", "--yes" }).status, 0);
    const fs::path database = m_home.path() / "config" / "registry.sqlite";
    int killed = 0;
    for (int write = 1; write < 100; ++write) {
        StoredSettings(database).set(u"tagtide", kLoginId, u"old");
        StoredSettings(database).set(u"tagtide", kLoginPassword, u"old-sealed");
        // No leak check under the tracer (a sanitizer build's checker cannot run there).
        ProgramRun run = finish(start({ "login", "tagtide", "--user", "demo" }, "tagtide-demo\n",
            { "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=pwrite64", "-e",
                "inject=pwrite64:signal=KILL:when=" + std::to_string(write) }));
        StoredSettings after(database);
        const WString id = after.text(u"tagtide", kLoginId), sealed = after.text(u"tagtide", kLoginPassword);
        if (id == u"old")
            EXPECT_EQ(sealed, u"old-sealed") << "killed at write " << write << ": the old ID lost its password";
        else
            EXPECT_TRUE(id == u"demo" && sealed != u"old-sealed" && !sealed.empty())
                << "killed at write " << write << ": ID " << id.toUtf8() << " beside the old password: " << (sealed == u"old-sealed");
        if (run.status == 0) {
            EXPECT_EQ(id, u"demo") << run.output;
            break;
        }
        ++killed;
    }
    EXPECT_GE(killed, 2) << "the login was never killed while it wrote";
    ProgramRun sent = send({ "send", "tagtide", pictures()[0], "--title", "after", "--tags", "t" });
    EXPECT_EQ(sent.status, 0) << "the stored login logs in again:\n" << sent.output;
}

// A --server is for its run: it never moves the stored relay, later commands or the timer,
// which names the relay it was turned on for.
TEST_F(SendCommandTest, OneOffServerLastsForItsRunAndTheTimerNamesItsOwnRelay)
{
    startRelay();
    const fs::path database = m_home.path() / "config" / "registry.sqlite";
    const std::string nowhere = "127.0.0.1:" + std::to_string(RawHttpServer::refusingPort());
    // The stored relay is the real one (as the application writes it); the built-in one is not.
    StoredSettings(database).set(u"", kServerUrl, WString::fromUtf8(m_server));
    m_environment["PICTAPOST_RELAY_HOST"] = nowhere;
    const std::vector<std::vector<std::string>> oneOffRuns { { "reservations", "--server", nowhere }, { "sites", "--yes", "--server", nowhere },
        { "status", "--server", nowhere } };
    for (const auto& arguments : oneOffRuns) {
        (void)send(arguments); // nowhere fails; what it stored is the test
        EXPECT_EQ(StoredSettings(database).text(u"", kServerUrl).toUtf8(), m_server) << arguments[0] << " saved its --server";
    }
    ProgramRun sites = send({ "sites", "--yes" });
    EXPECT_EQ(sites.status, 0) << "a later command goes to the stored relay:\n" << sites.output;

    const fs::path config = m_home.path() / "xdg-config";
    m_environment["XDG_CONFIG_HOME"] = config.string();
    m_environment["XDG_RUNTIME_DIR"] = (m_home.path() / "no-instance").string();
    fs::create_directories(m_home.path() / "no-instance");
    const std::string other = "127.0.0.1:9";
    (void)send({ "schedule", "on", "--server", other }); // no manager runs here; the units written are the test
    auto service = readFile(config / "systemd" / "user" / "pictapost-due.service");
    ASSERT_TRUE(service.ok()) << service.error();
    EXPECT_NE(service.value().find(" run-due --server \"" + other + "\"\n"), std::string::npos) << service.value();
    EXPECT_EQ(StoredSettings(database).text(u"", kServerUrl).toUtf8(), m_server);
}

// Two data folders on one relay, sending with the same group key in the same second, are two
// handsets: one's history never marks the other's files as done.
TEST_F(SendCommandTest, TwoDataFoldersWithTheSameGroupKeyKeepTheirHistoriesApart)
{
    startRelay({ "--fail-upload", "5" });
    signIn();
    const fs::path second = m_home.path() / "second-data";
    for (const fs::path& folder : { data(), second }) {
        fs::create_directories(folder);
        // Both issue the key after this one next: the same key, as two sends in one second get.
        ASSERT_TRUE(writeFileAtomically(folder / "last-group-key", "20990101000000").ok());
    }
    const auto files = pictures();
    ProgramRun first = send({ "send", "lenspool", files[0], files[1], files[2], "--album", "1", "--title", "first" });
    ASSERT_EQ(first.status, 0) << first.output;

    m_environment["PICTAPOST_DATA_DIR"] = second.string();
    ASSERT_EQ(send({ "sites", "--yes" }).status, 0);
    ProgramRun secondRun = send({ "send", "lenspool", files[0], files[1], files[2], "--album", "1", "--title", "second" });
    EXPECT_EQ(secondRun.status, 1) << "the relay fails its fifth upload, the second folder's file 2:\n" << secondRun.output;
    std::set<std::string> keys;
    for (const auto& entry : received())
        keys.insert(entry.groupKey);
    EXPECT_EQ(keys, (std::set<std::string> { "20990101000001" })) << "both folders sent with the one key";

    ProgramRun status = send({ "status" });
    EXPECT_EQ(status.status, 1) << status.output;
    EXPECT_EQ(status.output.find("Uploaded"), std::string::npos) << "the other folder's files were taken as this one's:\n" << status.output;
    ProgramRun retry = send({ "retry" });
    EXPECT_EQ(retry.status, 0) << retry.output;
    EXPECT_EQ(retry.output.find("every file of the last group is done"), std::string::npos) << retry.output;
    std::map<std::string, int> titles;
    for (const auto& entry : received())
        ++titles[entry.title];
    EXPECT_EQ(titles, (std::map<std::string, int> { { "first", 3 }, { "second", 3 } }));
}

// What a killed writer leaves is swept at the next start; a live writer's temporary, a young
// empty one and anything not named like our temporaries stay.
TEST_F(SendCommandTest, TemporariesOfKilledWritersAreSweptAtStart)
{
    ASSERT_EQ(send({ "reservations" }).status, 0);
    const std::vector<fs::path> left { data() / ".upload.xml.tmp123", data() / ".sites.xml.tmp4", data() / "reservation" / ".1700000000.xml.tmp55",
        data() / "icons" / ".a.png.tmp9", data() / "Upload" / ".photo.jpg.tmp77", data() / "Upload" / "20990101000001" / ".p.jpg.tmp3",
        data() / ".empty.xml.tmp5", data() / "outbox" / ".20990101000001.xml.tmp2" };
    const std::vector<fs::path> kept { data() / "upload.xml.tmp1", data() / ".notes.tmp", data() / "notes.txt", data() / ".live.xml.tmp8",
        data() / ".young.xml.tmp6" };
    for (const fs::path& file : left) {
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(writeFileAtomically(file, file.filename() == ".empty.xml.tmp5" ? "" : "torn").ok());
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    for (const fs::path& file : kept)
        ASSERT_TRUE(writeFileAtomically(file, file.filename() == ".young.xml.tmp6" ? "" : "keep").ok());
    // A writer that lives holds its temporary's lock.
    UniqueFd live(::open((data() / ".live.xml.tmp8").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);

    ProgramRun run = send({ "reservations" });
    EXPECT_EQ(run.status, 0) << run.output;
    for (const fs::path& file : left)
        EXPECT_FALSE(fs::exists(file)) << file << " stayed";
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file << " was swept";
}

// A data folder that cannot be written is named for what it is, with its own exit status, and
// nothing is changed: not a busy lock, an unreachable relay or a usage error.
TEST_F(SendCommandTest, ReadOnlyAndFullDataFoldersAreNamedForWhatTheyAre)
{
    for (const bool full : { false, true }) {
        SCOPED_TRACE(full ? "full" : "read-only");
        TmpfsMount mount(data(), "size=2m");
        if (!mount.problem().empty())
            GTEST_SKIP() << mount.problem();
        startRelay();
        signIn();
        const auto files = pictures();
        const std::string sitesBefore = readFile(data() / "sites.xml").value();
        if (full)
            mount.fill();
        else
            ASSERT_TRUE(mount.makeReadOnly()) << std::strerror(errno);
        const std::string expected = full ? "no space left on the device holding the data folder " + data().string()
                                          : "the data folder " + data().string() + " is read-only";
        struct Case {
            std::vector<std::string> arguments;
            std::string input;
        };
        const Case cases[] = { { { "sites", "--yes" }, "" }, { { "login", "lenspool", "--user", "demo" }, "lenspool-demo\n" },
            { { "send", "lenspool", files[0], "--album", "1" }, "" }, { { "retry" }, "" }, { { "run-due" }, "" },
            { { "reservations", "--delete", "2020-01-01 00:00" }, "" } };
        for (const Case& c : cases) {
            ProgramRun run = send(c.arguments, c.input);
            EXPECT_EQ(run.status, 7) << c.arguments[0] << ":\n" << run.output;
            EXPECT_NE(run.output.find(expected), std::string::npos) << c.arguments[0] << ":\n" << run.output;
        }
        EXPECT_EQ(readFile(data() / "sites.xml").value(), sitesBefore);
        if (full) {
            // Room for the start's check, not for the prepared copy: the disk fills while the
            // command runs, and it is still named for what it is.
            mount.makeRoom(8192);
            ProgramRun run = send({ "send", "lenspool", files[2], "--album", "1", "--size", "5" });
            EXPECT_EQ(run.status, 7) << run.output;
            EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
        }
        m_relay.stop();
    }
}

// A reservation whose file cannot be deleted is not called deleted: it stays, and is listed.
TEST_F(SendCommandTest, ReservationWhoseFileCannotBeDeletedIsToldAndStaysListed)
{
    startRelay();
    signIn();
    // Mounted only now: under the sanitizers, a first run beside the fresh mount made
    // LeakSanitizer's own tracer crash at the program's exit.
    TmpfsMount mount(data() / "reservation", "size=1m");
    if (!mount.problem().empty())
        GTEST_SKIP() << mount.problem();
    ProgramRun reserved = send({ "send", "lenspool", pictures()[0], "--album", "1", "--title", "Later", "--at", "2037-12-31 23:00" });
    ASSERT_EQ(reserved.status, 0) << reserved.output;
    ASSERT_TRUE(mount.makeReadOnly()) << std::strerror(errno);

    ProgramRun deleted = send({ "reservations", "--delete", "2037-12-31 23:00" });
    EXPECT_EQ(deleted.status, 7) << deleted.output;
    EXPECT_NE(deleted.output.find("the reservation of 2037-12-31 23:00 could not be deleted"), std::string::npos) << deleted.output;
    EXPECT_EQ(deleted.output.find("deleted the reservation"), std::string::npos) << deleted.output;
    EXPECT_NE(send({ "reservations" }).output.find("Later"), std::string::npos) << "the reservation stays listed";
}
