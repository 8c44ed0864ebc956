#include "engine/ReservationWriter.h"

#include "EngineTestSupport.h"
#include "data/ReservationStore.h"
#include "data/TempFolder.h"
#include "platform/base/Files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class ReservationWriterTest : public ::testing::Test {
protected:
    ReservationWriterTest() { fs::create_directories(m_root.path() / "reservation"); }

    std::set<std::string> reservationFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root.path() / "reservation"))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> groupFolders() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_upload))
            if (entry.is_directory())
                names.insert(entry.path().filename().string());
        return names;
    }
    // The editor's rows: picture copies in the upload folder.
    std::vector<UploadRecord> group(const std::string& key, const char* title = "Title")
    {
        auto records = pictureGroup(m_upload, 2, key);
        for (UploadRecord& record : records)
            record.title = WString::fromUtf8(title);
        return records;
    }

    TempFolder m_root;
    fs::path m_upload = m_root.path() / "Upload";
    ReservationStore m_store { WString::fromUtf8((m_root.path() / "reservation").string()) };
    ReservationWriter m_writer { m_store, m_upload, m_root.path() / "upload.xml" };
};

TEST_F(ReservationWriterTest, ANewReservationKeepsItsCopiesUnderItsGroup)
{
    auto result = m_writer.save(group("20260101000001"), 1230768000, {});
    ASSERT_EQ(result.outcome, ReservationWriter::Outcome::Saved);
    EXPECT_EQ(reservationFiles(), (std::set<std::string> { "1230768000.xml" }));
    ASSERT_EQ(m_store.count(), 1u);
    ASSERT_EQ(m_store.at(0).files.size(), 2u);
    EXPECT_EQ(m_store.at(0).files[0].path(), WString::fromUtf8((m_upload / "20260101000001" / "photo-1.jpg").string()))
        << "the reservation names its own link, not the editor's row copy";
    EXPECT_TRUE(fs::exists(toPath(m_store.at(0).files[1].path())));
}

TEST_F(ReservationWriterTest, EditingLeavesOneFileWhetherTheTimeChangesOrNot)
{
    ASSERT_EQ(m_writer.save(group("20260101000001", "first"), 1230768000, {}).outcome, ReservationWriter::Outcome::Saved);
    WString edited = m_store.at(0).path;

    // Same time: the file is written over in place, the list keeps one row with the new title.
    auto same = m_writer.save(group("20260101000002", "second"), 1230768000, edited);
    EXPECT_EQ(same.outcome, ReservationWriter::Outcome::Saved);
    EXPECT_EQ(same.path, edited);
    EXPECT_EQ(reservationFiles(), (std::set<std::string> { "1230768000.xml" }));
    ASSERT_EQ(m_store.count(), 1u);
    EXPECT_EQ(m_store.at(0).texts.title.toUtf8(), "second");
    EXPECT_EQ(groupFolders(), (std::set<std::string> { "20260101000002" })) << "the first group's copies are named by nothing now";

    // Another time: one file under the new name.
    auto moved = m_writer.save(group("20260101000003", "third"), 1230771600, edited);
    EXPECT_EQ(moved.outcome, ReservationWriter::Outcome::Saved);
    EXPECT_EQ(reservationFiles(), (std::set<std::string> { "1230771600.xml" }));
    ASSERT_EQ(m_store.count(), 1u);
    EXPECT_EQ(m_store.at(0).time, 1230771600);
    EXPECT_EQ(groupFolders(), (std::set<std::string> { "20260101000003" }));
}

TEST_F(ReservationWriterTest, AnEditedReservationThatFiredMeanwhileTakesNoOtherWithIt)
{
    m_writer.save(group("20260101000001", "opened"), 1230768000, {});
    m_writer.save(group("20260101000002", "other"), 1230771600, {});
    WString opened = m_store.at(0).path;
    ASSERT_TRUE(m_store.remove(opened)); // handed to the runner while the form was open

    // Saved at the other reservation's minute: the other one is neither deleted nor written over.
    auto result = m_writer.save(group("20260101000003", "edited"), 1230771600, opened);
    EXPECT_EQ(result.outcome, ReservationWriter::Outcome::Saved);
    EXPECT_EQ(reservationFiles(), (std::set<std::string> { "1230771600.xml", "1230771601.xml" }));
    ASSERT_EQ(m_store.count(), 2u);
    EXPECT_EQ(m_store.at(0).texts.title.toUtf8(), "other");
    EXPECT_EQ(m_store.at(1).texts.title.toUtf8(), "edited");
}

TEST_F(ReservationWriterTest, FailuresLoseNothing)
{
    m_writer.save(group("20260101000001", "kept"), 1230768000, {});
    WString edited = m_store.at(0).path;

    auto late = m_writer.save(group("20260101000002"), 2208988800, edited); // 2040
    EXPECT_EQ(late.outcome, ReservationWriter::Outcome::NotStorable);

    // A reservation folder that is a file: nothing can be written, the edited reservation stays
    // as it was, and no group's copies go while the folder cannot be read.
    ReservationStore blocked { WString::fromUtf8((m_root.path() / "missing").string()) };
    ASSERT_TRUE(writeFileAtomically(m_root.path() / "missing", "a file where the folder should be").ok());
    ReservationWriter nowhere { blocked, m_upload, m_root.path() / "upload.xml" };
    auto failed = nowhere.save(group("20260101000003"), 1230771600, {});
    EXPECT_EQ(failed.outcome, ReservationWriter::Outcome::WriteFailed);

    EXPECT_EQ(m_store.count(), 1u);
    EXPECT_EQ(m_store.at(0).texts.title.toUtf8(), "kept");
    EXPECT_TRUE(fs::exists(toPath(edited)));
    EXPECT_TRUE(groupFolders().count("20260101000001")) << "the kept reservation's copies stay";

    // The old file cannot be deleted (a folder in its place): the new one is saved and that is said.
    fs::remove(toPath(edited));
    fs::create_directories(toPath(edited) / "x");
    auto oldKept = m_writer.save(group("20260101000004"), 1230775200, edited);
    EXPECT_EQ(oldKept.outcome, ReservationWriter::Outcome::OldKept);
    EXPECT_TRUE(fs::exists(toPath(oldKept.path)));
    EXPECT_TRUE(groupFolders().count("20260101000004"));
}

}
