/*
 * Starts the relay with flags that make it misbehave on purpose and checks that the fault appears
 * as asked and leaves the rest working. A test calls start(), which brings up the relay and logs a
 * handset in, then uploads with send() and looks at the answer, the history and the files on disk.
 * Folder and store belong to the test and not to the relay, so one test can start several relays
 * in turn on the same data.
 */
#include "PostgresServer.h"
#include "RelayProcess.h"

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A relay started with fault flags, and a handset already logged in to lenspool.
class FaultInjectionTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // The store's arguments go after the fault flags. Each call replaces the phone, since a new
    // relay may listen on another port; the caller holds the relay and must keep it for as long as
    // the phone is used.
    std::unique_ptr<RelayProcess> start(std::vector<std::string> flags)
    {
        flags.insert(flags.end(), store.begin(), store.end());
        auto relay = std::make_unique<RelayProcess>(data.path(), std::move(flags));
        EXPECT_NE(relay->port(), 0) << relay->log();
        phone = std::make_unique<HandsetClient>(relay->port(), "+15550200");
        auto login = phone->postForm("/ppst/v1/auth/login", { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } });
        EXPECT_TRUE(login);
        return relay;
    }

    // Site and group key are fixed, so sending a position a second time is a retry of that file
    // and not a new one.
    httplib::Result send(int position, const std::string& bytes = "picture bytes")
    {
        return phone->upload(uploadFields("lenspool", "20261224120000", position, 3), "photo", "/p/a.jpg", "image/jpeg", bytes);
    }

    // Kept files; a file still arriving has a dot name until it is complete.
    size_t storedFiles(bool countIncoming = false) const
    {
        size_t count = 0;
        // The comparison adds 1 or 0. Files with a dot name are left out unless countIncoming asks
        // for them.
        for (const auto& entry : fs::directory_iterator(data.path() / "files"))
            count += countIncoming || !entry.path().filename().string().starts_with(".");
        return count;
    }

    TempFolder data;
    // One database for every start of the test's relay.
    const std::vector<std::string> store = storeArguments(GetParam());
    std::unique_ptr<HandsetClient> phone;
};

TEST_P(FaultInjectionTest, NthUploadFailsWithCodeAndMessageAndItsRetrySucceeds)
{
    // The flag counts uploads: the first passes, the second fails, and the retry below is the
    // third and passes again.
    auto relay = start({ "--fail-upload", "2" });
    auto first = send(1);
    auto second = send(2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(envelopeOf(first->body).status, "ok");
    Envelope failed = envelopeOf(second->body);
    EXPECT_EQ(failed.status, "failure");
    EXPECT_EQ(failed.code, "501");
    EXPECT_FALSE(failed.message.empty());
    EXPECT_NE(second->body.find("<![CDATA["), std::string::npos) << second->body;
    EXPECT_EQ(storedFiles(), 1u);

    auto history = phone->get("/ppst/v1/history", { { "listSize", "1" }, { "listSizeGb", "2" } });
    ASSERT_TRUE(history);
    // Position, site, group key and error are matched as one run of text, which ties the 501 to
    // the second file.
    EXPECT_NE(history->body.find("<groupItemNum>2</groupItemNum><site>lenspool</site><groupkey>20261224120000</groupkey>"
                                 "<result status=\"failure\"><error code=\"501\">"),
        std::string::npos)
        << history->body;

    auto retry = send(2);
    ASSERT_TRUE(retry);
    EXPECT_EQ(envelopeOf(retry->body).status, "ok");
    EXPECT_EQ(storedFiles(), 2u);
    auto healed = phone->get("/ppst/v1/history", { { "listSize", "1" } });
    ASSERT_TRUE(healed);
    // The retry must replace the failed entry; if it were added beside it, the word would still be
    // in the history.
    EXPECT_EQ(healed->body.find("failure"), std::string::npos) << healed->body;
}

TEST_P(FaultInjectionTest, CutConnectionGivesNoAnswerAndStoresNothing)
{
    auto relay = start({ "--cut-upload-after", "300" });
    // The picture is far larger than the flag's 300, so the connection ends while the upload is
    // still under way.
    auto cut = send(1, std::string(100000, 'x'));
    // The message reads the answer only when the check fails, which is just when there is one.
    EXPECT_FALSE(cut) << "an answer arrived: " << cut->status << " " << cut->body;
    EXPECT_EQ(storedFiles(), 0u) << "no partial file is kept";
    auto history = phone->get("/ppst/v1/history", { { "listSize", "1" } });
    ASSERT_TRUE(history) << "the relay goes on after a cut";
    // The cut upload must leave no entry in the history either, not even a failed one.
    EXPECT_EQ(history->body.find("<action>"), std::string::npos);
    // The cut request's own thread removes what had arrived, maybe just after the client saw the cut.
    for (int wait = 0; wait < 100 && storedFiles(true) > 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counts dot names too, unlike the check above. The loop before it gives the relay up to 100
    // times 20 ms, two seconds, to clear up.
    EXPECT_EQ(storedFiles(true), 0u) << "the partial file is removed";
}

TEST_P(FaultInjectionTest, EmptyAndNonXmlBodiesForTheNamedOperationOnly)
{
    // brokenPath is the address of the operation named in the flags, and empty tells which of the
    // two faults to expect.
    struct Case {
        std::vector<std::string> flags;
        const char* brokenPath;
        bool empty;
    };
    const Case cases[] = {
        { { "--empty-body", "sites" }, "/ppst/v1/sites", true },
        { { "--not-xml", "sites" }, "/ppst/v1/sites", false },
        { { "--empty-body", "auth/logincheck" }, "/ppst/v1/auth/logincheck", true },
        { { "--not-xml", "history" }, "/ppst/v1/history", false },
    };
    for (const Case& c : cases) {
        // Lives for one turn of the loop, so each relay is gone before the next one starts on the
        // same folder and store.
        auto relay = start(c.flags);
        auto broken = phone->get(c.brokenPath, { { "site", "lenspool" } });
        // The HTTP answer itself must arrive; what is broken is its body. This sets the fault
        // apart from a cut connection.
        ASSERT_TRUE(broken) << c.brokenPath;
        if (c.empty)
            EXPECT_TRUE(broken->body.empty()) << c.brokenPath;
        else
            EXPECT_EQ(envelopeOf(broken->body).status, "(not xml)") << c.brokenPath << ": " << broken->body;
        // No case names the albums operation, so it shows that the fault stays with the one it was
        // set for.
        auto other = phone->get("/ppst/v1/albums", { { "site", "lenspool" } });
        ASSERT_TRUE(other);
        EXPECT_EQ(envelopeOf(other->body).status, "ok") << "other operations answer normally";
    }

    auto relay = start({ "--empty-body", "upload" });
    auto upload = send(1);
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->body.empty());
}

TEST_P(FaultInjectionTest, DelayHoldsEveryAnswer)
{
    auto relay = start({ "--delay", "700" });
    // Taken after start(), so the time for starting up and logging in does not count towards the
    // 700 ms.
    auto started = std::chrono::steady_clock::now();
    auto answer = phone->get("/ppst/v1/sites", { { "siteVer", "1" } });
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answer);
    EXPECT_EQ(envelopeOf(answer->body).status, "ok");
    // Only a lower bound is checked, since a busy machine may take longer.
    EXPECT_GE(waited, std::chrono::milliseconds(700));
}

TEST_P(FaultInjectionTest, FaultFlagsNeedValidValues)
{
    // The cases are a count of zero, a delay that is not a number, a flag with its value missing
    // and an unknown flag. In each the relay must end without a port and say why in its log.
    for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>> {
             { "--fail-upload", "0" }, { "--delay", "soon" }, { "--cut-upload-after" }, { "--bogus", "1" } }) {
        RelayProcess relay(data.path(), flags);
        EXPECT_EQ(relay.port(), 0) << flags[0];
        EXPECT_NE(relay.log().find("pictapost-relay: "), std::string::npos) << relay.log();
    }
}

// Runs each test for each store kind, so that what happens after a fault is checked on both.
INSTANTIATE_TEST_SUITE_P(Stores, FaultInjectionTest, kBothStores, storeNameOf);

} // namespace
