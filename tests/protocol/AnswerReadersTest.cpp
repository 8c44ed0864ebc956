#include "data/UploadQueue.h"
#include "protocol/AnswerEnvelope.h"
#include "protocol/AlbumListAnswer.h"
#include "protocol/HistoryReader.h"
#include "protocol/StatusAnswer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(StatusAnswerTest, ReadsTheEnvelopeWithItsCaseRules)
{
    struct Case {
        const char* xml;
        int result;
        const char16_t* status;
        const char16_t* code;
        const char16_t* message;
        const char16_t* callBack;
    };
    const Case cases[] = {
        { R"(<response status="ok"/>)", 1, u"ok", u"", u"", u"" },
        { R"(<response/>)", 1, u"", u"", u"", u"" },
        { R"(<RESPONSE status="OK"><Error code="7">bad</Error></RESPONSE>)", 1, u"OK", u"7", u"bad", u"" },
        { R"(<answer status="ok"><error code="3">still read</error></answer>)", 1, u"failure", u"3", u"still read", u"" },
        { R"(<response status="failure"><error code="E1"><![CDATA[a <b> & c]]></error></response>)", 1, u"failure", u"E1", u"a <b> & c", u"" },
        { R"(<response status="ok"><call_back_url>http://a/1</call_back_url><CALL_BACK_URL>http://a/2</CALL_BACK_URL></response>)", 1, u"ok", u"", u"", u"http://a/2" },
        { R"(<response status="ok"><error code="x"><inner>t</inner></error></response>)", 1, u"ok", u"x", u"t", u"" },
        { R"(<response status="ok"><call_back_url><a>http://a/3</a></call_back_url></response>)", 1, u"ok", u"", u"", u"" },
        { "not xml", 0, u"failure", u"", u"", u"" },
        { "", 0, u"failure", u"", u"", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        StatusAnswer answer;
        answer.callBackUrl = u"left over";
        EXPECT_EQ(answer.parseSource(WString::fromUtf8(c.xml), XmlSource::Text), c.result);
        if (c.result == 0)
            continue;
        EXPECT_EQ(answer.status, WString(c.status));
        EXPECT_EQ(answer.code, WString(c.code));
        EXPECT_EQ(answer.message, WString(c.message));
        EXPECT_EQ(answer.callBackUrl, WString(c.callBack));
    }
}

// The three answers that carry the envelope read it alike, where they once differed.
TEST(AnswerEnvelopeTest, EveryAnswerReadsTheEnvelopeAlike)
{
    struct Case {
        const char* inside; // the children of <response status="failure">
        const char16_t* code;
        const char16_t* message;
    };
    const Case cases[] = {
        { R"(<error code="E1">quota full</error>)", u"E1", u"quota full" },
        { R"(<error code="E2"><![CDATA[a <b> & c]]></error>)", u"E2", u"a <b> & c" },
        { R"(<error code="E3">a<![CDATA[<b>]]>c</error>)", u"E3", u"a<b>c" },
        { R"(<error code="E4"><p>Quota <b>full</b></p></error>)", u"E4", u"Quota full" },
        { "<error code=\"E5\">\n  <p>full</p>\n</error>", u"E5", u"full" },
        { R"(<error code="E6">Quota <b>full</b>, sorry</error>)", u"E6", u"Quota full, sorry" },
        { R"(<error code="E7">  spaced out  </error>)", u"E7", u"  spaced out  " },
        { R"(<error code="E8">a &amp; b &lt;c&gt; &#233;</error>)", u"E8", u"a & b <c> \u00e9" },
        { R"(<error code="E9"/>)", u"E9", u"" },
        { R"(<error code="E10"><!-- nothing --></error>)", u"E10", u"" },
        { R"(<error>no code</error>)", u"", u"no code" },
        { R"(<error code="">empty code</error>)", u"", u"empty code" },
        { R"(<ERROR CODE="E11">capitals</ERROR>)", u"E11", u"capitals" },
        { R"(<error code="E12">first</error><error code="E13">last</error>)", u"E13", u"last" },
        { R"(<other><error code="E14">nested</error></other>)", u"", u"" },
        { "", u"", u"" },
    };
    for (const Case& c : cases) {
        const WString answer = WString::fromUtf8(std::string(R"(<response status="failure">)") + c.inside + "</response>");
        SCOPED_TRACE(answer.toUtf8());
        StatusAnswer status;
        ASSERT_EQ(status.parseSource(answer, XmlSource::Text), 1);
        AlbumListAnswer albums;
        ASSERT_EQ(albums.parseSource(answer, XmlSource::Text), 1);
        UploadQueue group;
        group.clear();
        group.code = u"left over";
        group.message = u"left over";
        ASSERT_TRUE(readHistory(group, answer));
        const std::pair<const char*, const AnswerEnvelope*> read[] = { { "status", &status }, { "album list", &albums } };
        for (const auto& [reader, envelope] : read) {
            EXPECT_EQ(envelope->status, u"failure") << reader;
            EXPECT_EQ(envelope->code, WString(c.code)) << reader;
            EXPECT_EQ(envelope->message, WString(c.message)) << reader;
        }
        EXPECT_EQ(group.status, u"failure") << "history";
        EXPECT_EQ(group.code, WString(c.code)) << "history: an answer without the code leaves none from before";
        EXPECT_EQ(group.message, WString(c.message)) << "history: an answer without the message leaves none from before";
    }
}

TEST(AlbumListAnswerTest, ReadsAlbumsInOrderWithDefaultsForWhatIsMissing)
{
    AlbumListAnswer answer;
    // Four children give three albums: the capitalised Album counts and the element named other is
    // skipped. The last album has neither id nor title and reads them as empty, and the space
    // before its 3 does no harm.
    ASSERT_EQ(answer.parseSource(uR"(<response status="ok"><albums>
        <album id="a1"><title>Holiday</title><photoCount>12</photoCount></album>
        <Album id="a2"><title>Second</title><photoCount>many</photoCount></Album>
        <other id="skip"/>
        <album><photoCount> 3</photoCount></album>
      </albums></response>)", XmlSource::Text), 1);
    EXPECT_EQ(answer.status, WString(u"ok"));
    ASSERT_EQ(answer.albums.size(), 3u);
    EXPECT_EQ(answer.albums[0].id, WString(u"a1"));
    EXPECT_EQ(answer.albums[0].title, WString(u"Holiday"));
    EXPECT_EQ(answer.albums[0].photoCount, 12);
    EXPECT_EQ(answer.albums[1].id, WString(u"a2"));
    EXPECT_EQ(answer.albums[1].photoCount, 0) << "a count that is not a number reads 0";
    EXPECT_EQ(answer.albums[2].id, WString());
    EXPECT_EQ(answer.albums[2].title, WString());
    EXPECT_EQ(answer.albums[2].photoCount, 3);

    // A second parse starts afresh.
    ASSERT_EQ(answer.parseSource(uR"(<response status="OK"><albums/><error code="9">no</error></response>)", XmlSource::Text), 1);
    // The three albums of the first parse are gone, and the same call has read the envelope's
    // status and error.
    EXPECT_TRUE(answer.albums.empty());
    EXPECT_EQ(answer.status, WString(u"OK"));
    EXPECT_EQ(answer.code, WString(u"9"));
    EXPECT_EQ(answer.message, WString(u"no"));
}

class HistoryTest : public ::testing::Test {
protected:
    // Entry 1 starts as failed and entries 2 and 3 as UFS_BEFORE, so a test can tell an entry that
    // an action changed from one left alone.
    void SetUp() override
    {
        group.clear();
        group.texts.site = u"siteA";
        group.texts.groupKey = u"20260101120000";
        for (int n : { 1, 2, 3 }) {
            UploadFileEntry entry;
            // The number is held twice, as the key and as text inside the entry, and the two
            // agree.
            entry.groupItemNum = WString::format(u"%d", n);
            entry.status = n == 1 ? UFS_FAILED : UFS_BEFORE;
            group.files[n] = entry;
        }
    }
    // The envelope is always ok, so a failure in the given actions concerns single files and not
    // the whole answer.
    static WString history(const std::string& actions)
    {
        return WString::fromUtf8(R"(<response status="ok"><history>)" + actions + "</history></response>");
    }
    UploadQueue group;
};

TEST_F(HistoryTest, ActionsSetTheStatusOfTheFilesTheyName)
{
    // The first action names the site and group key, and both match. The second leaves them out,
    // which does not stop it from applying. The third names a number the group does not have.
    ASSERT_TRUE(readHistory(group, history(
        R"(<action><groupItemNum>1</groupItemNum><site>siteA</site><groupkey>20260101120000</groupkey><result status="ok"/></action>)"
        R"(<Action><groupItemNum>2</groupItemNum><result status="failure"><error code="E7">quota</error></result></Action>)"
        R"(<action><groupItemNum>9</groupItemNum><result status="ok"/></action>)")));
    // The group takes the status of the envelope; the failure of file 2 stays with that file.
    EXPECT_EQ(group.status, WString(u"ok"));
    EXPECT_EQ(group.files[1].status, UFS_DONE) << "a failed entry becomes done";
    EXPECT_EQ(group.files[1].statusText, WString(u"ok"));
    EXPECT_EQ(group.files[2].status, UFS_FAILED);
    EXPECT_EQ(group.files[2].errorCode, WString(u"E7"));
    EXPECT_EQ(group.files[2].errorText, WString(u"quota"));
    EXPECT_EQ(group.files[3].status, UFS_BEFORE) << "an entry no action names keeps its state";
    EXPECT_EQ(group.files.size(), 3u) << "an unknown number adds nothing";
}

TEST_F(HistoryTest, SiteMustMatchExactlyAndGroupKeyIgnoringCase)
{
    // The fixture's key is all digits and has no letter case to ignore, so this test needs one
    // with letters.
    group.texts.groupKey = u"abc";
    struct Case {
        std::string action;
        FileStatus expected;
    };
    // A site that differs only in case blocks the action; a group key that differs only in case
    // does not. An action without a result element changes nothing, while an empty result counts
    // as done. The word failure is compared with its case, so FAILURE ends as done.
    const Case cases[] = {
        { R"(<action><groupItemNum>2</groupItemNum><groupkey>ABC</groupkey><result status="ok"/></action>)", UFS_DONE },
        { R"(<action><groupItemNum>2</groupItemNum><site>SITEA</site><result status="ok"/></action>)", UFS_BEFORE },
        { R"(<action><groupItemNum>2</groupItemNum><groupkey>abd</groupkey><result status="ok"/></action>)", UFS_BEFORE },
        { R"(<action><groupItemNum>2</groupItemNum></action>)", UFS_BEFORE },
        { R"(<action><groupItemNum>2</groupItemNum><result/></action>)", UFS_DONE },
        { R"(<action><groupItemNum>2</groupItemNum><result status="FAILURE"/></action>)", UFS_DONE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The cases share one group, so the entry is set back each time; otherwise a done from an
        // earlier case would carry over.
        group.files[2].status = UFS_BEFORE;
        ASSERT_TRUE(readHistory(group, history(c.action)));
        EXPECT_EQ(group.files[2].status, c.expected);
    }
}

TEST_F(HistoryTest, ActionWithoutNumberAppliesOnlyToAnEntryNumberedZero)
{
    const std::string action = R"(<action><result status="failure"/></action>)";
    // The missing number is taken as 0. No entry has that number yet, so the answer is accepted
    // but marks nothing.
    ASSERT_TRUE(readHistory(group, history(action)));
    for (auto& [n, entry] : group.files)
        EXPECT_NE(entry.statusText, WString(u"failure")) << n;
    // With an entry 0 present, the very same action now finds its target and fails it.
    group.files[0] = UploadFileEntry {};
    ASSERT_TRUE(readHistory(group, history(action)));
    EXPECT_EQ(group.files[0].status, UFS_FAILED);
}

TEST_F(HistoryTest, AnswerThatIsNotAHistoryChangesNothing)
{
    // Unreadable text, a wrong root and an empty answer are all refused. StatusAnswer is more
    // lenient with the wrong root: it returns 1 and still reads the error.
    for (const char16_t* answer : { u"not xml", u"<answer status=\"ok\"/>", u"" }) {
        group.status = u"failure";
        EXPECT_FALSE(readHistory(group, answer));
        EXPECT_EQ(group.status, WString(u"failure"));
        EXPECT_EQ(group.files[1].status, UFS_FAILED);
    }
    // A response that carries an error and no history is accepted, and its status, code and
    // message go to the group.
    ASSERT_TRUE(readHistory(group, uR"(<response status="failure"><error code="42">down</error></response>)"));
    EXPECT_EQ(group.status, WString(u"failure"));
    EXPECT_EQ(group.code, WString(u"42"));
    EXPECT_EQ(group.message, WString(u"down"));
}

} // namespace
