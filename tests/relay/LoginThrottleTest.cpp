// The rules that slow password guessing, on a clock the test moves.

#include "relay/LoginThrottle.h"

#include "data/TempFolder.h"
#include "relay/SqliteRelayStore.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

using Key = LoginThrottle::Key;
using KeyKind = LoginThrottle::KeyKind;
using Outcome = LoginThrottle::Outcome;

// Gives each test a throttle on a fresh store, and a clock, `now`, that is handed to every admit()
// and finish(), so waits of minutes pass without sleeping.
class LoginThrottleTest : public ::testing::Test {
protected:
    // One attempt at `now`: what admit() said (0: it was checked, with `outcome`).
    int64_t attempt(const std::vector<Key>& keys, Outcome outcome = Outcome::Failed)
    {
        int64_t wait = throttle().admit(keys, now);
        // A held-back attempt has nothing to finish: only an admitted one reports its outcome, so
        // a wait leaves the failure count as it was.
        if (wait == 0)
            throttle().finish(keys, outcome, now);
        return wait;
    }
    // `count` failures that were checked, each after the wait it met.
    void fail(const std::vector<Key>& keys, int count)
    {
        for (int i = 0; i < count; ++i) {
            // The loop ends when the attempt is checked, so each round adds exactly one failure.
            // For a handset, the first four pass at once, then the clock moves 1 s before the
            // fifth and 2 s before the sixth.
            while (int64_t wait = attempt(keys))
                now += std::chrono::seconds(wait);
        }
    }
    LoginThrottle& throttle() { return *m_throttle; }
    // A throttle on a store of its own, with no record of any key.
    void startAfresh()
    {
        // The throttle goes first, since it was built on the store that is replaced below.
        m_throttle.reset();
        // The counter gives every store a new file name in the same folder, so no earlier case's
        // failures are read back.
        auto store = SqliteRelayStore::open(m_folder.path() / ("relay" + std::to_string(++m_stores) + ".sqlite"));
        ASSERT_TRUE(store) << store.error();
        m_store = std::move(store).value();
        m_throttle = std::make_unique<LoginThrottle>(*m_store);
    }
    void SetUp() override { startAfresh(); }

    // Members are destroyed in reverse order: throttle, store, then the folder that holds the
    // store's file.
    TempFolder m_folder;
    int m_stores = 0;
    std::unique_ptr<SqliteRelayStore> m_store;
    std::unique_ptr<LoginThrottle> m_throttle;
    // startAfresh() leaves the clock where it is; a new store alone makes the keys unknown again.
    LoginThrottle::Clock::time_point now = LoginThrottle::Clock::time_point {} + std::chrono::seconds(1'800'000'000);
};

const char* kindName(KeyKind kind)
{
    return kind == KeyKind::Handset ? "handset" : kind == KeyKind::Address ? "address" : "account";
}

TEST_F(LoginThrottleTest, FailuresPastTheFreeOnesWaitADoublingDelayUpToAMinute)
{
    struct Case {
        KeyKind kind;
        int freeFailures;
    };
    for (const Case& c : { Case { KeyKind::Handset, 3 }, Case { KeyKind::Account, 3 }, Case { KeyKind::Address, 20 } }) {
        SCOPED_TRACE(kindName(c.kind));
        startAfresh();
        const std::vector<Key> keys { { c.kind, "guesser" } };
        // `<=` makes one failure more than the free ones: with 3 free, the fourth is still checked
        // at once, and it starts the first delay.
        for (int i = 0; i <= c.freeFailures; ++i)
            ASSERT_EQ(attempt(keys), 0) << "failure " << i + 1 << " is checked at once";
        // Doubling 32 would give 64, so the first 60 shows the cap and the second that it stays
        // there.
        for (int64_t delay : { 1, 2, 4, 8, 16, 32, 60, 60 }) {
            EXPECT_EQ(attempt(keys), delay) << "announced at once after the failure";
            now += std::chrono::seconds(delay) - 500ms;
            // The wait is rounded up: 0 would mean the attempt was admitted half a second early.
            EXPECT_EQ(attempt(keys), 1) << "the half second left, in whole seconds";
            now += 500ms;
            EXPECT_EQ(attempt(keys), 0) << "after its wait of " << delay << " s a guess is checked again";
        }
        EXPECT_EQ(attempt({ { c.kind, "someone else" } }), 0) << "other keys are not held back";
    }
}

// A key that has failed is checked one attempt at a time; an address only after most of its
// free failures, as many handsets may share it.
TEST_F(LoginThrottleTest, AFailedKeyIsCheckedOneAttemptAtATime)
{
    struct Case {
        KeyKind kind;
        int failures;
        int64_t secondWaits;
    };
    // All these counts are within the free failures, so a wait of 1 can only come from the attempt
    // still under way. For an address the change lies between 17 and 18.
    for (const Case& c : { Case { KeyKind::Handset, 0, 0 }, Case { KeyKind::Handset, 1, 1 }, Case { KeyKind::Account, 1, 1 },
             Case { KeyKind::Address, 17, 0 }, Case { KeyKind::Address, 18, 1 } }) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " after " + std::to_string(c.failures) + " failures");
        startAfresh();
        const std::vector<Key> keys { { c.kind, "shared" } };
        for (int i = 0; i < c.failures; ++i)
            ASSERT_EQ(attempt(keys), 0);
        // admit() is called directly, as attempt() would finish at once and leave nothing under
        // way for the second to meet.
        ASSERT_EQ(throttle().admit(keys, now), 0) << "the first attempt is checked";
        int64_t second = throttle().admit(keys, now);
        EXPECT_EQ(second, c.secondWaits) << "an attempt beside it";
        throttle().finish(keys, Outcome::Succeeded, now);
        // Every admitted attempt gets its own finish(), otherwise the second would still be open
        // at the check below.
        if (second == 0)
            throttle().finish(keys, Outcome::Succeeded, now);
        EXPECT_EQ(throttle().admit(keys, now), 0) << "once the first is finished";
        throttle().finish(keys, Outcome::Succeeded, now);
    }
}

TEST_F(LoginThrottleTest, ASuccessOrAQuarterHourLeftAloneStartsAfresh)
{
    struct Case {
        const char* what;
        Outcome outcome;
        std::chrono::seconds gap;
        int64_t nextWaits; // after one more failure
    };
    // The six failures below leave a wait of 4 s, which each gap outlasts. A seventh within the
    // quarter hour doubles it to 8; after the longer gap the failure counts as a first one, which
    // is free.
    for (const Case& c : { Case { "a failure within the quarter hour", Outcome::Failed, 14min, 8 },
             Case { "a failure a quarter hour later", Outcome::Failed, 15min + 1s, 0 },
             Case { "a success", Outcome::Succeeded, 30s, 0 } }) {
        SCOPED_TRACE(c.what);
        startAfresh();
        const std::vector<Key> keys { { KeyKind::Handset, "owner" } };
        fail(keys, 6);
        now += c.gap;
        ASSERT_EQ(attempt(keys, c.outcome), 0);
        EXPECT_EQ(attempt(keys), c.nextWaits);
    }
}

TEST_F(LoginThrottleTest, AnAttemptWaitsForTheLongestOfItsKeysAndAHeldBackOneCountsNowhere)
{
    const Key account { KeyKind::Account, "lenspool\ndemo" };
    // Each stranger fails only once, but the account shared by all four collects four failures,
    // enough for its 1 s wait.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(attempt({ { KeyKind::Handset, "stranger " + std::to_string(i) }, account }), 0);
    const std::vector<Key> newcomer { { KeyKind::Handset, "newcomer" }, { KeyKind::Address, "127.0.0.9" }, account };
    EXPECT_EQ(attempt(newcomer), 1) << "the account's wait after its fourth failure";
    now += 1s;
    EXPECT_EQ(attempt(newcomer), 0);
    // Had the held-back attempt counted, this would be the wait after a sixth failure, 4 s.
    EXPECT_EQ(attempt(newcomer), 2) << "the held-back attempt was not counted: this was the account's fifth failure";
    now += 2s;
    EXPECT_EQ(attempt(newcomer, Outcome::Succeeded), 0);
    // Without the clearing, these would be the account's sixth to eighth failures, and the attempt
    // below would meet a wait of 16 s.
    fail({ account }, 3);
    EXPECT_EQ(attempt({ account }), 0) << "the success cleared the account: three failures are free again";
}

} // namespace
