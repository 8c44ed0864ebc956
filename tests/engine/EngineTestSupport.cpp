/*
 * Gives the engine tests a private pair of folders, fakes that log what the engine asks of them,
 * and helpers to run uploads to their end. The folders are made and put into the environment
 * during static start-up and removed when the process exits. Tests build records with
 * pictureGroup(), start a runner, wait in pumpUntilIdle() and then read jobStatuses().
 */
#include "EngineTestSupport.h"

#include "data/UploadNotify.h"
#include "engine/UploadRunner.h"
#include "platform/base/Files.h"
#include "protocol/ServiceClient.h"
#include "protocol/StatusAnswer.h"

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TestFolders {
    // The process id keeps test programs that run at the same time apart. The root has to be
    // declared before the two folders, because their initialisers use it.
    fs::path root = fs::temp_directory_path() / ("pp-engine-test-" + std::to_string(::getpid()));
    fs::path data = root / "data";
    fs::path config = root / "config";

    TestFolders()
    {
        fs::create_directories(data);
        fs::create_directories(config);
        ::setenv("PICTAPOST_DATA_DIR", data.c_str(), 1);
        ::setenv("PICTAPOST_CONFIG_DIR", config.c_str(), 1);
        ::setenv("PICTAPOST_KEYRING", "off", 1);
        ::setenv("PICTAPOST_BROWSER", "/bin/true", 1);
    }
    ~TestFolders()
    {
        // The overload with an error code does not throw, so a failed removal cannot end the
        // process from within a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Made during static start-up, before any test reads a setting or the identity.
const TestFolders& folders()
{
    // A local static is built on the first call, so code in another source file that asks for a
    // folder during its own start-up still finds it ready.
    static TestFolders instance;
    return instance;
}
[[maybe_unused]] const TestFolders& kMadeAtStart = folders();

} // namespace

const fs::path& testDataFolder()
{
    return folders().data;
}

const fs::path& testConfigFolder()
{
    return folders().config;
}

bool FakeShell::askToUpdate(const WString& text, const WString& caption, uint32_t style)
{
    // An entry reads "ask <caption> <style>: <text>", so one string comparison checks all three
    // arguments.
    events.push_back("ask " + caption.toUtf8() + " " + std::to_string(style) + ": " + text.toUtf8());
    return answer;
}

LRESULT FakeShell::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // An empty std::function throws when called, hence the second test. The tick goes on to the
    // base class in either case.
    if (message == WM_TIMER && onTimer)
        onTimer(uint32_t(wParam));
    return Window::windowProc(message, wParam, lParam);
}

bool pumpUntilIdle(const UploadRunner& runner, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (runner.isBusy()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The wait is bounded to 20 ms so the deadline is looked at again even when no message
        // arrives.
        waitForMessage(std::chrono::milliseconds(20));
        pumpPendingMessages();
    }
    // The worker posts its last report before it goes idle.
    pumpPendingMessages();
    return true;
}

std::vector<FileStatus> jobStatuses(const UploadRunner& runner)
{
    std::vector<FileStatus> result;
    for (int i = 0; i < runner.count(); ++i)
        result.push_back(runner.job(i)->status());
    return result;
}

bool loginToRelay(const std::string& server, const std::string& site, const std::string& user, const std::string& password)
{
    ServiceClient client;
    client.connect(kNoWindow, kNoWindow, WString::fromUtf8(server), 80);
    // Two things can fail separately: the request itself, and the relay's answer to it. The status
    // is read only after the answer parsed.
    if (client.authLogin(WString::fromUtf8(site), WString::fromUtf8(user), WString::fromUtf8(password)) != HTTPERROR_NONE)
        return false;
    StatusAnswer answer;
    return answer.parseSource(client.answer(), XmlSource::Text) == 1 && answer.status == u"ok";
}

std::vector<UploadRecord> pictureGroup(const fs::path& folder, int count, const std::string& groupKey, const std::string& site)
{
    fs::create_directories(folder);
    std::vector<UploadRecord> records;
    for (int i = 1; i <= count; ++i) {
        // Each file has its own length and letter: photo-1.jpg is 5001 bytes of 'b', photo-2.jpg
        // 5002 bytes of 'c'. They are not decodable pictures.
        fs::path file = folder / ("photo-" + std::to_string(i) + ".jpg");
        (void)writeFileAtomically(file, std::string(5000 + i, char('a' + i))); // the test's fixture: a failed write shows in its checks
        UploadRecord record;
        record.setFields(WString::fromUtf8(site), {}, {}, {}, WString::fromUtf8(file.string()), {}, u"Title", u"A note", u"tag",
            WString::fromUtf8(groupKey), WString::format(u"%d", count), WString::format(u"%d", i), u"P", u"false", u"Public");
        records.push_back(record);
    }
    return records;
}
