#include "data/TempFolder.h"
#include "relay/ReceivedFiles.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

std::string patterned(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state);
    }
    return bytes;
}

std::string digestOf(const std::string& bytes)
{
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

} // namespace

// The file is written in large pieces behind the receiving: whatever the sizes of the writes
// and however the file falls on the pieces' edges, the finished file and its digest are the
// bytes given, and the kept file reads back with the same digest.
TEST(ReceivedFilesTest, AFinishedFileHoldsEveryByteWrittenAndItsDigest)
{
    ASSERT_GE(sodium_init(), 0);
    TempFolder folder;
    auto files = ReceivedFiles::open(folder.path() / "files");
    ASSERT_TRUE(files) << files.error();
    constexpr size_t kPiece = 256 * 1024;
    struct Case {
        size_t size;
        size_t write; // bytes per write
    };
    for (Case c : { Case { 0, 4096 }, Case { 1, 4096 }, Case { kPiece - 1, 4096 }, Case { kPiece, 4096 }, Case { kPiece + 1, 4096 },
             Case { 3 * kPiece + 17, 1000 }, Case { 2 * kPiece + 5, 3 * kPiece } }) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in writes of " + std::to_string(c.write));
        const std::string bytes = patterned(c.size);
        auto incoming = files->begin();
        ASSERT_TRUE(incoming) << incoming.error();
        for (size_t offset = 0; offset < bytes.size(); offset += c.write)
            ASSERT_TRUE(incoming->write(bytes.data() + offset, std::min(c.write, bytes.size() - offset)));
        ASSERT_TRUE(incoming->finish());
        EXPECT_EQ(incoming->size(), int64_t(c.size));
        EXPECT_EQ(incoming->digest(), digestOf(bytes));
        auto read = readFile(incoming->path());
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(*read == bytes);

        const fs::path incomingPath = incoming->path();
        auto kept = files->keep(*incoming, ".bin");
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_FALSE(fs::exists(incomingPath));
        auto stored = files->digestOf(*kept);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(*stored, digestOf(bytes));
    }
}

// A write that fails on the writing thread (here: past the largest file this process may
// write) is not lost: a later write or the finish says so, and the unfinished file goes.
TEST(ReceivedFilesTest, AFailedWriteBehindIsReportedAndTheFileRemoved)
{
    TempFolder folder;
    auto files = ReceivedFiles::open(folder.path() / "files");
    ASSERT_TRUE(files) << files.error();
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    fs::path path;
    {
        auto incoming = files->begin();
        ASSERT_TRUE(incoming) << incoming.error();
        path = incoming->path();
        const std::string bytes = patterned(1 << 20);
        bool written = true;
        for (size_t offset = 0; offset < bytes.size() && written; offset += 4096)
            written = incoming->write(bytes.data() + offset, 4096);
        EXPECT_FALSE(written && incoming->finish());
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(fs::exists(path));
}
