/*
 * Checks how readLoginHandOver turns the record of a second program start into an outcome for a
 * waiting login. Each test writes a document into a temporary folder, wraps its path in a Record
 * and passes that with the ticket being waited for. Three outcomes are told apart: a result text
 * when the document answers this ticket, the path itself when no answer can be read from it, and
 * no value when the wait should simply go on.
 */
#include "protocol/LoginHandOver.h"

#include "data/TempFolder.h"
#include "platform/base/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The record a second start sends: the path in UTF-16, with its terminator unless asked not.
struct Record {
    std::u16string units;
    // Its lpData points into the buffer of units, so the structure is good only while this Record
    // lives and units stays unchanged.
    COPYDATASTRUCT data;

    Record(const WString& path, bool terminator = true, int extraBytes = 0) : units(path.c_str(), path.length())
    {
        if (terminator)
            units.push_back(u'\0');
        // The count is in bytes, not units, and extraBytes shifts it without touching the buffer.
        // A negative value makes the record claim less than it holds; a positive one would claim
        // memory past the end of units.
        data.cbData = uint32_t(units.size() * sizeof(char16_t) + size_t(extraBytes));
        data.lpData = units.data();
    }
};

TEST(LoginHandOverTest, DocumentDecidesTheOutcomeAndAnythingElseLeavesThePath)
{
    TempFolder folder;
    auto document = [&](const std::string& name, const std::string& bytes) {
        const fs::path path = folder.path() / name;
        EXPECT_TRUE(writeFileAtomically(path, bytes));
        return WString::fromUtf8(path.string());
    };
    const WString fifo = WString::fromUtf8((folder.path() / "fifo.ppst").string());
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // a reader that opened it plainly would hang the test.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().c_str(), 0600), 0);
    const WString zero = WString::fromUtf8((folder.path() / "zero.ppst").string());
    // Reading /dev/zero never reaches an end, so this case needs a reader that checks the kind of
    // file or bounds what it reads.
    fs::create_symlink("/dev/zero", zero.toUtf8());
    const WString missing = WString::fromUtf8((folder.path() / "missing.ppst").string());
    // The document is a valid answer of 35 bytes followed by 65536 spaces. Only its size can be
    // the reason to refuse it.
    const WString large = document("large.ppst", "<response status=\"ok\" ticket=\"t1\"/>" + std::string(64 * 1024, ' '));
    const struct {
        const char* what;
        WString path;
        // No value here means that the outcome must be the path the record carried.
        std::optional<WString> expected;
    } cases[] = {
        { "ok", document("ok.ppst", "<response status=\"ok\" ticket=\"t1\"/>\r\n"), WString(u"result ok") },
        { "OK in capitals", document("upper.ppst", "<response status=\"OK\" ticket=\"t1\"/>"), WString(u"result ok") },
        { "refused", document("fail.ppst", "<response status=\"fail\" ticket=\"t1\"><error code=\"3\">no</error></response>"), WString(u"result fail") },
        { "not XML", document("text.ppst", "hello there"), std::nullopt },
        { "empty document", document("empty.ppst", ""), std::nullopt },
        { "missing file", missing, std::nullopt },
        { "a FIFO", fifo, std::nullopt },
        { "a link to /dev/zero", zero, std::nullopt },
        { "over 64 KiB", large, std::nullopt },
        { "a relative path", WString(u"ok.ppst"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record record(c.path);
        const std::optional<WString> outcome = readLoginHandOver(&record.data, u"t1");
        // Even an unreadable document gives a value. No value at all would mean that the wait goes
        // on.
        ASSERT_TRUE(outcome.has_value());
        // What cannot be read as an answer leaves its path to be shown.
        EXPECT_EQ(*outcome, c.expected.value_or(c.path));
    }
}

TEST(LoginHandOverTest, RecordIsReadByItsByteCountUpToTheTerminator)
{
    TempFolder folder;
    const fs::path path = folder.path() / "ok.ppst";
    ASSERT_TRUE(writeFileAtomically(path, "<response status=\"ok\" ticket=\"t1\"/>"));
    const WString text = WString::fromUtf8(path.string());

    Record noTerminator(text, false);
    EXPECT_EQ(readLoginHandOver(&noTerminator.data, u"t1"), WString(u"result ok")) << "the byte count bounds the text";
    // For a path of n units the buffer holds 2n + 2 bytes and the record claims 2n + 1: the whole
    // path and half of the terminator.
    Record oddCount(text, true, -1);
    EXPECT_EQ(readLoginHandOver(&oddCount.data, u"t1"), WString(u"result ok")) << "half a unit is dropped, the path is whole";
    // Two units fewer turn "ok.ppst" into "ok.pp". No such file exists, so the shortened path
    // itself comes back and shows where reading stopped.
    Record cutShort(text, false, -int(2 * sizeof(char16_t)));
    EXPECT_EQ(readLoginHandOver(&cutShort.data, u"t1"), text.substr(0, text.length() - 2)) << "only what the count covers";

    // The terminator is still sent, so the count is 2 bytes, not 0, and the text before it is
    // empty.
    Record empty(u"");
    EXPECT_FALSE(readLoginHandOver(&empty.data, u"t1")) << "an empty text changes nothing";
    COPYDATASTRUCT none;
    EXPECT_FALSE(readLoginHandOver(&none, u"t1"));
    EXPECT_FALSE(readLoginHandOver(nullptr, u"t1"));
}

// A document anyone could have written, or one of another login, is left unread: the wait
// goes on for the document of its own ticket.
TEST(LoginHandOverTest, OnlyTheDocumentOfTheWaitingLoginCounts)
{
    TempFolder folder;
    const struct {
        const char* what;
        std::string document;
        // An empty ticket must match nothing, not even a document whose own ticket is empty.
        const char16_t* waitingFor;
    } cases[] = {
        { "hand-written, no ticket", "<response status=\"ok\"/>", u"t1" },
        { "another login's", "<response status=\"ok\" ticket=\"t2\"/>", u"t1" },
        { "ticket on another element", "<response status=\"ok\"><x ticket=\"t1\"/></response>", u"t1" },
        { "a wait without a ticket", "<response status=\"ok\" ticket=\"\"/>", u"" },
        { "a prefix of the ticket", "<response status=\"ok\" ticket=\"t\"/>", u"t1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder.path() / "login.ppst";
        ASSERT_TRUE(writeFileAtomically(path, c.document));
        Record record(WString::fromUtf8(path.string()));
        // Unlike an unreadable document, a readable one with the wrong ticket gives no value, so
        // its path is not shown either.
        EXPECT_FALSE(readLoginHandOver(&record.data, c.waitingFor).has_value());
    }
}

} // namespace
