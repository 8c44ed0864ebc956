/*
 * Checks how group keys, 14-digit local timestamps, are stepped and issued so that no two groups
 * share one. issueGroupKey() starts from the given time, moves past the last key recorded in the
 * data folder and past keys still in use there, and records its choice before returning it. The
 * tests go from the calendar step alone to one process issuing in sequence, a record that cannot
 * be written, and several processes competing under the folder's lock.
 */
#include "engine/GroupKeys.h"

#include "data/DataFolderLock.h"
#include "data/TempFolder.h"
#include "data/UploadQueue.h"
#include "platform/base/Files.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(GroupKeysTest, NextKeyIsOneSecondLaterOnTheCalendar)
{
    struct Case {
        const char16_t* key;
        const char16_t* next;
    };
    // The rows carry over ever larger units: second, hour, year, and the end of February with and
    // without a leap day. The last two are malformed, one with 13 digits and one ending in a
    // letter, and give an empty key.
    const Case cases[] = {
        { u"20260301090000", u"20260301090001" },
        { u"20260301095959", u"20260301100000" },
        { u"20261231235959", u"20270101000000" },
        { u"20280228235959", u"20280229000000" }, // a leap year
        { u"20270228235959", u"20270301000000" },
        { u"2026030109000", u"" },
        { u"2026030109000x", u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextGroupKey(c.key), WString(c.next)) << WString(c.key).toUtf8();
}

TEST(GroupKeysTest, AKeyIsNeverTheLastIssuedNorOneInUse)
{
    TempFolder data;
    // Takes the clock's reading as an argument, so the test decides what "now" is. A failure is
    // reported and yields an empty string, which then fails the comparison too.
    auto issue = [&](const char16_t* now) {
        auto key = issueGroupKey(data.path(), now);
        EXPECT_TRUE(key.ok()) << key.error();
        return key ? key.value().toUtf8() : std::string();
    };
    EXPECT_EQ(issue(u"20260301090000"), "20260301090000");
    EXPECT_EQ(issue(u"20260301090000"), "20260301090001") << "the same second again takes the next";
    EXPECT_EQ(issue(u"20260301090000"), "20260301090002");
    EXPECT_EQ(issue(u"20260301085959"), "20260301090003") << "a clock set back never repeats a key";
    EXPECT_EQ(readFile(data.path() / "last-group-key").value(), "20260301090003");

    // Keys that upload.xml, a reservation or a group folder use, even ahead of the clock.
    UploadRecord record;
    // The last issued key is still 20260301090003, so only the keys in use can push the next one
    // on. Starting at ...10, the search passes ...10 (upload.xml), ...11 (a reservation) and ...12
    // (a folder) and ends at ...13.
    record.groupKey = u"20260301090010";
    ASSERT_TRUE(UploadQueue::save(std::vector<UploadRecord> { record }, data.file("upload.xml")));
    fs::create_directories(data.path() / "reservation");
    record.groupKey = u"20260301090011";
    ASSERT_TRUE(UploadQueue::save(std::vector<UploadRecord> { record }, data.file("reservation/1900000000.xml")));
    fs::create_directories(data.path() / "Upload" / "20260301090012");
    EXPECT_EQ(issue(u"20260301090010"), "20260301090013");

    // A folder without the record of the last key (or with a damaged one) still skips what is in use.
    ASSERT_TRUE(writeFileAtomically(data.path() / "last-group-key", "garbage").ok());
    // From ...11 the search again passes ...11 and ...12. It gives ...13 a second time, because
    // the damaged record no longer names it and nothing in the folder uses it.
    EXPECT_EQ(issue(u"20260301090011"), "20260301090013");
}

TEST(GroupKeysTest, KeyThatCannotBeRecordedIsNotIssued)
{
    TempFolder data;
    // A folder with something in it stands where the record file belongs, so no file can be
    // written or renamed into its place.
    fs::create_directories(data.path() / "last-group-key" / "blocked");
    auto key = issueGroupKey(data.path(), u"20260301090000");
    ASSERT_FALSE(key.ok());
    EXPECT_NE(key.error().find("cannot record the group key"), std::string::npos) << key.error();
}

// Processes that make a group in the same second, each under the folder's lock.
TEST(GroupKeysTest, ProcessesOfOneSecondGetDifferentKeys)
{
    TempFolder data;
    constexpr int kProcesses = 8;
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            // The lock is held while the last key is read and the new one recorded. Without it two
            // children could read the same last key and issue the same successor.
            auto lock = lockDataFolder(data.path());
            auto key = lock ? issueGroupKey(data.path(), u"20260301090000") : Result<WString>(Error { "no lock" });
            // A failed check inside a child would not reach the parent's test result, so the child
            // reports through the pipe. A line is 15 bytes, and writes that short are atomic on a
            // pipe, so lines cannot mix.
            std::string line = (key ? key.value().toUtf8() : "failed") + "\n";
            (void)!::write(keys[1], line.data(), line.size()); // a child that reads nothing is judged by its output
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(keys[1]);
    // Waiting before reading is possible only because the output fits into the pipe: 8 lines of 15
    // bytes make 120. Much more output would block the children and this wait with them.
    for (pid_t child : children)
        ::waitpid(child, nullptr, 0);
    std::string lines;
    char buffer[512];
    // read returns 0, and the loop ends, only when no write end is open any more, which is why the
    // parent closed its own copy above.
    for (ssize_t got; (got = ::read(keys[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, size_t(got));
    ::close(keys[0]);
    // The children finish in no fixed order, so the keys are compared sorted. A multiset keeps
    // duplicates, where a set would hide a key issued twice.
    std::multiset<std::string> issued;
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
        issued.insert(lines.substr(start, end - start));
    std::multiset<std::string> expected;
    // One digit is appended to 13, giving ...00 to ...07, so this holds for at most ten processes.
    for (int i = 0; i < kProcesses; ++i)
        expected.insert("2026030109000" + std::to_string(i));
    EXPECT_EQ(issued, expected);
}

} // namespace
