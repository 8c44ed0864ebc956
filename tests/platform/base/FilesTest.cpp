#include "platform/base/Files.h"

#include <filesystem>
#include "platform/base/WString.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        m_dir = fs::temp_directory_path() / ("pp-files-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporaryFile)
{
    fs::path file = m_dir / "upload.xml";
    ASSERT_TRUE(writeFileAtomically(file, "old").ok());
    ASSERT_TRUE(writeFileAtomically(file, "new contents").ok());
    EXPECT_EQ(readFile(file).value(), "new contents");
    // Counts the folder's entries: after two writes there is the target alone, so no helper file
    // stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(writeFileAtomically(m_dir / "missing" / "x", "y").ok()) << "a missing folder is an error, not a crash";
    EXPECT_FALSE(readFile(m_dir / "nothing").ok());
}

// A writer killed at random moments leaves either the old or the new file, never a torn one.
TEST_F(FilesTest, KilledWriterNeverLeavesATornFile)
{
    fs::path file = m_dir / "sites.xml";
    const std::string oldText(200000, 'o'), newText(300000, 'n');
    ASSERT_TRUE(writeFileAtomically(file, oldText).ok());
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                (void)writeFileAtomically(file, newText); // the test's fixture: a failed write shows in its checks
                (void)writeFileAtomically(file, oldText); // the test's fixture: a failed write shows in its checks
            }
        }
        ::usleep(200 + (round * 397) % 3000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        auto contents = readFile(file);
        ASSERT_TRUE(contents.ok());
        ASSERT_TRUE(contents.value() == oldText || contents.value() == newText) << "torn file of " << contents.value().size() << " bytes";
        (contents.value() == oldText ? sawOld : sawNew)++;
    }
    EXPECT_EQ(sawOld + sawNew, 40);
}

// Both kinds of slash, control characters such as a newline, the empty name and the two dot names
// are refused, while "..png" merely begins with dots and passes.
TEST(PlainFileName, RefusesNamesThatLeaveTheFolder)
{
    struct Case {
        std::u16string name;
        bool plain;
    } cases[] = { { u"icon.png", true }, { u"..", false }, { u".", false }, { u"", false },
        { u"../x.png", false }, { u"a/b", false }, { u"a\\b", false }, { u"a\nb", false }, { u"..png", true } };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << WString(c.name).toUtf8();
}

// Reading goes straight into the string by the size seen at opening; a file that changes
// between opening and reading must still come out exactly as it then is.
TEST_F(FilesTest, AppendedReadsGiveTheFileAsItIsWhenRead)
{
    const std::string content = [] {
        std::string bytes(200000, '\0');
        // A period of 23 does not divide a 4096-byte head: byte 4096 is 'c' (4096 % 23 = 2), so a
        // rest that wrongly started over at 'a' would show.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char('a' + i % 23);
        return bytes;
    }();
    struct Case {
        const char* name;
        size_t sizeAtOpen; // the file is rewritten to `content` after it was opened
        uint64_t head;     // a first read of this many bytes, then the rest
        uint64_t limit;    // for the rest
    };
    const Case cases[] = {
        { "unchanged", content.size(), 0, kNoSizeLimit },
        { "grew after opening", 1000, 0, kNoSizeLimit },
        { "shrank after opening", content.size() * 2, 0, kNoSizeLimit },
        { "head then rest", content.size(), 4096, kNoSizeLimit },
        { "grew, head then rest", 1000, 4096, kNoSizeLimit },
        { "rest cut at the limit", content.size(), 4096, 100000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / "data";
        ASSERT_TRUE(writeFileAtomically(file, std::string(c.sizeAtOpen, 'x')));
        Result<OpenedFile> opened = openRegularFile(file);
        ASSERT_TRUE(opened) << opened.error();
        {
            // "r+" writes into the existing file without replacing it, so the file opened above is
            // the one that changes. Closing flushes the bytes before the resize cuts off what is
            // left of a longer file.
            FILE* rewrite = std::fopen(file.c_str(), "r+");
            ASSERT_NE(rewrite, nullptr);
            ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), rewrite), content.size());
            std::fclose(rewrite);
            fs::resize_file(file, content.size());
        }
        std::string out = "kept";
        if (c.head) {
            ASSERT_TRUE(appendOpenedFile(*opened, file, c.head, out));
            ASSERT_EQ(out, "kept" + content.substr(0, c.head));
        }
        ASSERT_TRUE(appendOpenedFile(*opened, file, c.limit, out));
        // The second read goes on where the head ended, and its limit counts from there: head 4096
        // and limit 100000 give 104096 bytes after "kept".
        EXPECT_EQ(out, "kept" + content.substr(0, c.head + std::min<uint64_t>(c.limit, content.size() - c.head)));
    }
}
