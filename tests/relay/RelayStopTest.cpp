// Ctrl-C and SIGTERM end the relay cleanly whenever they come: at once after it announced its
// port (before its accept loop may have started) and while an upload is arriving.

#include "RelayProcess.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

bool exitedCleanly(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

bool hasIncomingFile(const fs::path& folder)
{
    for (const std::string& name : namesIn(folder)) {
        if (name.starts_with(".incoming-"))
            return true;
    }
    return false;
}

// A stop that came before the accept loop ran was once lost now and then, and the relay ran on.
TEST(RelayStopTest, AStopAtOnceAfterThePortIsAnnouncedEndsTheRelayEveryTime)
{
    TempFolder data;
    for (int run = 0; run < 50; ++run) {
        const int signal = run % 2 ? SIGTERM : SIGINT;
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        int status = relay.interrupt(signal);
        ASSERT_TRUE(exitedCleanly(status)) << "run " << run << ", SIG" << sigabbrev_np(signal) << ", wait status " << status << "\n"
                                           << relay.log();
        ASSERT_NE(relay.log().find("pictapost-relay: stopped"), std::string::npos) << relay.log();
    }
}

// The upload that is arriving when the stop comes is received to its end and stored, or
// dropped whole when its client gives up; the relay ends after it either way.
TEST(RelayStopTest, AStopDuringAnUploadStoresItOrDropsItWholeThenEnds)
{
    enum class Ending { Whole, ClientGivesUp };
    struct Case {
        const char* name;
        Ending ending;
    };
    for (const Case& test : { Case { "complete upload", Ending::Whole }, Case { "upload its client gives up", Ending::ClientGivesUp } }) {
        SCOPED_TRACE(test.name);
        TempFolder data;
        RelayProcess relay(data.path());
        ASSERT_NE(relay.port(), 0) << relay.log();
        HandsetClient phone(relay.port(), "+15550310");
        auto login = phone.postForm("/ppst/v1/auth/login", { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } });
        ASSERT_TRUE(login) << relay.log();
        ASSERT_EQ(envelopeOf(login->body).status, "ok") << login->body;

        const std::string clip(256 * 1024, 'c');
        const std::string body = uploadBody(uploadFields("lenspool", "20261224160000", 1, 1), "video", "/v/clip.mp4", "video/mp4", clip);
        constexpr size_t kPiece = 4096;
        // Half the body goes before the stop, the rest (or a little of it) after.
        const size_t stopAt = body.size() / 2;
        const size_t givenUpAt = stopAt + 4 * kPiece;
        std::atomic<bool> stopSent { false };
        std::string answer;
        std::thread client([&] {
            httplib::Client http("127.0.0.1", relay.port());
            http.set_read_timeout(30, 0);
            auto result = http.Post("/ppst/v1/upload", phone.identity(), body.size(), [&](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset >= stopAt) {
                    for (int waited = 0; !stopSent && waited < 1000; ++waited)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (test.ending == Ending::ClientGivesUp && offset >= givenUpAt)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return sink.write(body.data() + offset, std::min(kPiece, body.size() - offset));
            }, "multipart/form-data; boundary=" + kUploadBoundary);
            if (result)
                answer = result->body;
        });
        // The stop comes while the file is being written.
        for (int waited = 0; !hasIncomingFile(data.path() / "files") && waited < 1000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(hasIncomingFile(data.path() / "files")) << "the upload did not start";
        ::kill(relay.pid(), SIGINT);
        stopSent = true;
        int status = relay.waitForExit(SIGINT);
        client.join();

        EXPECT_TRUE(exitedCleanly(status)) << "wait status " << status << "\n" << relay.log();
        std::vector<std::string> files = namesIn(data.path() / "files");
        if (test.ending == Ending::ClientGivesUp) {
            EXPECT_TRUE(files.empty()) << files.front();
        } else {
            EXPECT_EQ(envelopeOf(answer).status, "ok") << answer;
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(fs::file_size(data.path() / "files" / files.front()), clip.size());
        }
    }
}

} // namespace
