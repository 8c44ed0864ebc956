/*
 * Puts load on one relay from many threads and then checks what it kept. One test sends different
 * pictures from many handsets and compares each history and the stored files with what was sent;
 * the other sends one and the same file many times at once and expects it to be stored once.
 * Threads only note their results in slots of their own, and the checks are made after they have
 * all been joined.
 */
#include "PostgresServer.h"
#include "RelayProcess.h"

#include "platform/base/Files.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr int kHandsets = 24;
constexpr int kFilesEach = 3;

// The text in front makes each picture unique, and the length differs too: handset 2, position 3
// gets 20000 + 194 + 3 = 20197 times the letter "c". Mixed-up or cut-off uploads therefore show as
// contents that were never sent.
std::string pictureOf(int handset, int position)
{
    std::string bytes = "picture " + std::to_string(handset) + "/" + std::to_string(position) + " ";
    return bytes + std::string(size_t(20000 + handset * 97 + position), char('a' + handset % 26));
}

class ConcurrencyTest : public ::testing::TestWithParam<StoreKind> { };

TEST_P(ConcurrencyTest, ManyHandsetsUploadingAtOnceAreStoredCorrectly)
{
    TempFolder data;
    RelayProcess relay(data.path(), storeArguments(GetParam()));
    ASSERT_NE(relay.port(), 0) << relay.log();

    // Sized before the threads start, so each one writes to its own element and no lock is needed;
    // growing the vector meanwhile would move the elements.
    std::vector<std::string> problems(kHandsets);
    std::vector<std::thread> handsets;
    for (int h = 0; h < kHandsets; ++h) {
        // h is captured by value because the loop goes on changing it while the thread runs.
        handsets.emplace_back([&, h] {
            HandsetClient phone(relay.port(), "+1555100" + std::to_string(h));
            auto login = phone.postForm("/ppst/v1/auth/login", kDemoLogin);
            if (envelopeStatus(login) != "ok") {
                problems[h] = "login failed: " + (login ? login->body : httplib::to_string(login.error()));
                return;
            }
            for (int n = 1; n <= kFilesEach; ++n) {
                // All handsets use the same site and group key, so only the handset's number keeps
                // their uploads apart.
                auto answer = phone.upload(uploadFields("lenspool", "20261224130000", n, kFilesEach, "phone " + std::to_string(h)),
                    "photo", "/p/a.jpg", "image/jpeg", pictureOf(h, n));
                if (envelopeStatus(answer) != "ok")
                    problems[h] += "upload " + std::to_string(n) + " failed: " + (answer ? answer->body : httplib::to_string(answer.error())) + "; ";
            }
        });
    }
    for (std::thread& thread : handsets)
        thread.join();
    for (int h = 0; h < kHandsets; ++h)
        EXPECT_EQ(problems[h], "") << "handset " << h;

    // Every handset's history names its own three files, and every stored file is one of
    // the pictures sent, each exactly once.
    std::set<std::string> expected;
    for (int h = 0; h < kHandsets; ++h) {
        for (int n = 1; n <= kFilesEach; ++n)
            expected.insert(pictureOf(h, n));
        // A new client with the same number, and no new login, must see that handset's uploads.
        HandsetClient phone(relay.port(), "+1555100" + std::to_string(h));
        auto history = phone.get("/ppst/v1/history", { { "listSize", "1" } });
        ASSERT_TRUE(history);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(history->body.c_str()));
        std::vector<std::string> positions;
        for (pugi::xml_node action : document.child("response").child("history").children("action"))
            positions.push_back(action.child_value("groupItemNum"));
        // Compares the order as well as the number, so a missing, doubled or foreign entry shows
        // up. One listed group is enough, as the three files share a group key.
        EXPECT_EQ(positions, (std::vector<std::string> { "1", "2", "3" })) << "handset " << h;
    }
    std::set<std::string> stored;
    // insert() reports false for contents already in the set, which is how a picture stored under
    // two names is found.
    for (const auto& entry : fs::directory_iterator(data.path() / "files"))
        EXPECT_TRUE(stored.insert(readFile(entry.path()).value()).second) << "a picture stored twice";
    // The count is compared first because it gives a short message: 24 handsets with 3 files each
    // make 72. The sets are compared inside EXPECT_TRUE so that a failure does not print whole
    // pictures.
    EXPECT_EQ(stored.size(), expected.size());
    EXPECT_TRUE(stored == expected) << "a stored file is not one of the pictures sent";
}

TEST_P(ConcurrencyTest, SimultaneousRetriesOfOneFileStoreItOnce)
{
    TempFolder data;
    RelayProcess relay(data.path(), storeArguments(GetParam()));
    ASSERT_NE(relay.port(), 0) << relay.log();
    HandsetClient phone(relay.port(), "+15551100");
    auto login = phone.postForm("/ppst/v1/auth/login", kDemoLogin);
    ASSERT_TRUE(login);

    std::vector<std::string> statuses(20);
    std::vector<std::thread> retries;
    for (size_t i = 0; i < statuses.size(); ++i) {
        retries.emplace_back([&, i] {
            // Each thread has its own connection but the same number, and sends the same group
            // key, position and bytes, so the relay sees twenty tries at one upload.
            HandsetClient same(relay.port(), "+15551100");
            auto answer = same.upload(uploadFields("lenspool", "20261224140000", 1, 1), "photo", "/p/a.jpg", "image/jpeg", std::string(50000, 'z'));
            statuses[i] = envelopeStatus(answer);
        });
    }
    for (std::thread& thread : retries)
        thread.join();
    // Each retry has to be told "ok", including those that arrive while another is being stored; a
    // handset that got a failure would send the file again.
    for (const std::string& status : statuses)
        EXPECT_EQ(status, "ok");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.path() / "files"))
        ++files;
    EXPECT_EQ(files, 1u);
}

// Both tests run for each store kind, since keeping simultaneous uploads apart depends on the
// store as well.
INSTANTIATE_TEST_SUITE_P(Stores, ConcurrencyTest, kBothStores, storeNameOf);

} // namespace
