/*
 * Kills a process in the middle of saving a group file, many times over, and reads the file back
 * after each kill. A forked child overwrites one path with two groups in turn; the parent stops it
 * after a varying delay, reaps it and loads what is left, through the upload queue for one target
 * and the reservation store for the other. Title and file count together identify the group, so a
 * mixture of the two is noticed.
 */
#include "data/ReservationStore.h"
#include "data/UploadQueue.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<UploadRecord> group(const char16_t* title, size_t files)
{
    std::vector<UploadRecord> records(files);
    for (size_t i = 0; i < files; ++i)
        records[i].setFields(u"site", u"", u"", u"", WString::format(u"/up/%u.jpg", i + 1), u"", title,
            WString(std::u16string(2000, u'n')), u"", u"20260101000000", WString::format(u"%u", files),
            WString::format(u"%u", i + 1), u"P", u"false", u"Public");
    return records;
}

}

// A writer killed at any moment leaves the old group or the new one, whole and readable.
TEST(GroupFileCrashTest, KilledWriterLeavesTheOldOrTheNewGroup)
{
    constexpr int kRounds = 150;
    const std::vector<UploadRecord> oldGroup = group(u"old", 128), newGroup = group(u"new", 64);
    struct Target {
        const char* name;
        // The title of the one group the folder holds, "" when none could be read.
        std::function<std::string(const TempFolder&, const WString&)> readBack;
    } targets[] = {
        { "upload.xml",
            [](const TempFolder&, const WString& path) {
                UploadQueue queue;
                return queue.loadGroup(path) ? queue.texts.title.toUtf8() + std::to_string(queue.files.size()) : "";
            } },
        { "1230768000.xml",
            [](const TempFolder& folder, const WString&) {
                // This reader looks at the whole folder: loadAll gives false for a reservation
                // file it cannot parse, and a second listed file makes the count differ from 1. A
                // partial file left beside the target under a name the store takes up therefore
                // fails the round as well.
                ReservationStore store(WString::fromUtf8(folder.path().string()));
                if (!store.loadAll() || store.count() != 1)
                    return std::string();
                return store.at(0).texts.title.toUtf8() + std::to_string(store.at(0).files.size());
            } },
    };
    for (const Target& target : targets) {
        TempFolder folder;
        WString path = folder.file(target.name);
        ASSERT_TRUE(UploadQueue::save(oldGroup, path));
        int sawOld = 0, sawNew = 0;
        // The wait before the kill stays between 300 and 4299 microseconds: round 0 waits 300,
        // round 1 waits 697, round 10 waits 4270 and round 11 wraps to 667. Nothing is rewritten
        // between rounds, so each later child starts from what the last kill left.
        for (int round = 0; round < kRounds; ++round) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;) {
                    (void)UploadQueue::save(newGroup, path); // killed at any point is the test
                    (void)UploadQueue::save(oldGroup, path); // killed at any point is the test
                }
            }
            ::usleep(300 + (round * 397) % 4000);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            std::string seen = target.readBack(folder, path);
            ASSERT_TRUE(seen == "old128" || seen == "new64") << target.name << " round " << round << ": read " << seen;
            (seen == "old128" ? sawOld : sawNew)++;
        }
        std::cout << target.name << ": " << kRounds << " kills, old seen " << sawOld << ", new seen " << sawNew << "\n";
    }
}
