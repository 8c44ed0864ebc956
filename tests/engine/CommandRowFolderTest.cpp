/*
 * Checks the life of a command's folder below Upload: creating one clears away folders whose
 * commands have ended, spares those still in use, and leaves the editor's files alone.
 */
#include "engine/CommandRowFolder.h"

#include "data/TempFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(CommandRowFolderTest, EachCommandGetsItsOwnFolderAndLeftoversOfEndedOnesGo)
{
    TempFolder data;
    fs::path upload = data.path() / "Upload";
    fs::create_directories(upload / ".send-left");
    ASSERT_TRUE(writeFileAtomically(upload / ".send-left" / "a.jpg", "a killed command's copy").ok());
    ASSERT_TRUE(writeFileAtomically(upload / "editor-row.jpg", "a row of the editor").ok());

    // Declared outside the block, so the path can be checked after both folder objects are
    // destroyed.
    fs::path kept;
    {
        auto running = CommandRowFolder::create(data.path());
        ASSERT_TRUE(running.ok()) << running.error();
        kept = running->path();
        EXPECT_EQ(kept.parent_path(), upload);
        EXPECT_TRUE(fs::is_directory(kept));
        EXPECT_FALSE(fs::exists(upload / ".send-left")) << "nobody held the leftover";

        // This second create cleans up as well, while the first object is still alive.
        auto another = CommandRowFolder::create(data.path());
        ASSERT_TRUE(another.ok()) << another.error();
        EXPECT_NE(another->path(), kept);
        EXPECT_TRUE(fs::is_directory(kept)) << "a running command's folder stays";
    }
    EXPECT_FALSE(fs::exists(kept)) << "a command's folder goes with it";
    EXPECT_TRUE(fs::exists(upload / "editor-row.jpg"));
}

} // namespace
