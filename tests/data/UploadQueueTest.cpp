/*
 * Checks the upload file in both directions: UploadQueue turns records into XML text and saves it,
 * and loadGroup reads such a file back into a set of texts shared by the group plus one entry per
 * file, keyed by its number. The expected text is assembled here by hand, so the byte layout is
 * compared with something independent of the serializer. Other tests feed in hand-written or
 * damaged files to fix how numbers, duplicates and failures are treated, and recordOf is used to
 * turn a loaded entry back into a record.
 */
#include "data/UploadQueue.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A picture record whose group texts are the same whatever its number; only the photo path and
// groupItemNum depend on it. The video text stays empty, which is the usual state for a picture.
UploadRecord pictureRecord(int number, int count, WString title = u"Beach")
{
    UploadRecord record;
    // Fifteen texts told apart by position alone, in the order in which they appear in the file.
    // Swapping two of them would still compile.
    record.setFields(u"flickr", u"", u"a1", u"Holiday", WString::format(u"/data/Upload/p%d.jpg", number), u"",
        std::move(title), u"A note", u"sea sun", u"20260314092653", WString::format(u"%d", count),
        WString::format(u"%d", number), u"P", u"false", u"Public");
    return record;
}

// Builds the block expected for one record: an opening line, fifteen fields and a closing line,
// each ended by CR LF. Values go in unescaped, so it suits only records without characters that
// XML needs escaped.
std::string recordBlock(const UploadRecord& r)
{
    std::string block = "<upload>\r\n";
    // The names and their order are spelled out instead of taken from UploadRecord::kFields, so a
    // change to that table shows up as a mismatch.
    const std::pair<const char*, const WString*> lines[] = { { "site", &r.site }, { "blogId", &r.blogId },
        { "albumId", &r.albumId }, { "albumName", &r.albumName }, { "photo", &r.photo }, { "video", &r.video },
        { "title", &r.title }, { "content", &r.content }, { "tags", &r.tags }, { "groupKey", &r.groupKey },
        { "groupCnt", &r.groupCnt }, { "groupItemNum", &r.groupItemNum }, { "type", &r.type },
        { "isDraft", &r.isDraft }, { "privacy", &r.privacy } };
    for (const auto& [name, value] : lines)
        block += std::string("\t<") + name + ">" + value->toUtf8() + "</" + name + ">\r\n";
    return block + "</upload>\r\n";
}

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<uploads>\r\n";
const std::string kFooter = "</uploads>\r\n";

}

TEST(UploadRecordTest, SetFieldsTakesTheTextsInFileOrder)
{
    UploadRecord record;
    EXPECT_EQ(record, UploadRecord()) << "a new record holds fifteen empty texts";
    record.setFields(u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12", u"13", u"14", u"15");
    // Each text was set to its own position, so a table entry tied to the wrong member gives the
    // wrong number.
    for (size_t i = 0; i < UploadRecord::kFields.size(); ++i)
        EXPECT_EQ(record.*UploadRecord::kFields[i].member, WString::format(u"%u", i + 1))
            << WString(UploadRecord::kFields[i].element).toUtf8();
}

TEST(UploadQueueTest, FileTextIsTheHeaderThenSeventeenLinesPerRecord)
{
    TempFolder folder;
    std::vector<UploadRecord> group = { pictureRecord(1, 3), pictureRecord(2, 3), pictureRecord(3, 3) };
    WString path = folder.file("upload.xml");
    ASSERT_TRUE(UploadQueue::save(group, path));
    std::string expected = kHeader + recordBlock(group[0]) + recordBlock(group[1]) + recordBlock(group[2]) + kFooter;
    // Compares the raw bytes, line ends and tabs included.
    EXPECT_EQ(readFile(path.toUtf8()).value(), expected);
    EXPECT_NE(expected.find("\t<video></video>\r\n"), std::string::npos) << "an empty value is never self-closing";
    // With no records the header and the footer remain, so the result is still a complete
    // document.
    EXPECT_EQ(UploadQueue::serialize({}).toUtf8(), kHeader + kFooter);
}

TEST(UploadQueueTest, TextsAreEscapedAsUtf8WithoutByteOrderMarkAndReadBackUnchanged)
{
    TempFolder folder;
    // Covers the three characters that get escaped, text that needs three and four bytes per
    // character in UTF-8, and quotes, which stay as they are inside an element.
    WString title = u"Fish & <Chips> \u65E5\u672C \U0001F600 \"quoted\" 'single'";
    UploadRecord video = pictureRecord(1, 1, title);
    video.photo = u"";
    video.video = u"/data/Upload/clip.3gp";
    video.type = u"V";
    WString path = folder.file("upload.xml");
    ASSERT_TRUE(UploadQueue::save(std::vector { video }, path));
    std::string bytes = readFile(path.toUtf8()).value();
    // Searching backwards from position 0 can match only at the very start, so this also rules out
    // anything in front of the header.
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u) << "no byte-order mark before the header";
    EXPECT_NE(bytes.find("\t<title>Fish &amp; &lt;Chips&gt; \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \"quoted\" 'single'</title>\r\n"),
        std::string::npos);
    EXPECT_NE(bytes.find("\t<photo></photo>\r\n"), std::string::npos);

    UploadQueue group;
    ASSERT_TRUE(group.loadGroup(path));
    EXPECT_EQ(group.texts.title, title);
    ASSERT_EQ(group.files.size(), 1u);
    // The entry is found under its groupItemNum of 1. Its path comes from the video element
    // because photo is empty, and the file name is the last part of that path.
    EXPECT_EQ(group.files.at(1).path.toUtf8(), "/data/Upload/clip.3gp");
    EXPECT_EQ(group.files.at(1).fileName.toUtf8(), "clip.3gp");
    EXPECT_EQ(group.files.at(1).type.toUtf8(), "V");
}

TEST(UploadQueueTest, CharactersXmlCannotCarryAreDroppedSoTheFileStillLoads)
{
    TempFolder folder;
    WString path = folder.file("upload.xml");
    // The literal is split after each escape because a hex escape takes in all hex digits that
    // follow: "\x01b" would be one character. XML 1.0 allows only tab, line feed and carriage
    // return below U+0020, so the two control characters disappear and the tab and the line feed
    // stay.
    ASSERT_TRUE(UploadQueue::save(std::vector { pictureRecord(1, 1, u"a\x01" u"b\x1F" u"c\tline\nnext") }, path));
    UploadQueue group;
    ASSERT_TRUE(group.loadGroup(path));
    EXPECT_EQ(group.texts.title.toUtf8(), "abc\tline\nnext");
}

TEST(UploadQueueTest, LoadGroupKeysFilesByNumberAndKeepsTheFirstOfEach)
{
    TempFolder folder;
    // Each record brings one oddity: numbers out of order, a photo and a video together, number 1
    // used twice, a number that is not one, and a number with a leading space next to an empty
    // photo. The "x" is filed under 0 and " 2" under 2.
    WString path = folder.write("upload.xml",
        "<uploads>"
        "<upload><site>s1</site><title>first</title><photo>/d/3.jpg</photo><groupItemNum>3</groupItemNum><type>P</type></upload>"
        "<upload><site>s2</site><photo>/d/one.jpg</photo><video>/d/one.3gp</video><groupItemNum>1</groupItemNum><type>V</type></upload>"
        "<upload><site>s3</site><photo>/d/dup.jpg</photo><groupItemNum>1</groupItemNum></upload>"
        "<upload><photo>/d/x.jpg</photo><groupItemNum>x</groupItemNum></upload>"
        "<upload><video>/d/v.3gp</video><photo></photo><groupItemNum> 2</groupItemNum></upload>"
        "</uploads>");
    UploadQueue group;
    ASSERT_TRUE(group.loadGroup(path));
    std::vector<std::pair<int64_t, std::string>> entries;
    for (const auto& [number, entry] : group.files)
        entries.emplace_back(number, entry.path.toUtf8());
    EXPECT_EQ(entries, (std::vector<std::pair<int64_t, std::string>> {
                           { 0, "/d/x.jpg" }, { 1, "/d/one.3gp" }, { 2, "/d/v.3gp" }, { 3, "/d/3.jpg" } }))
        << "ordered by number, a clip replaces a picture, a second number 1 is dropped";
    // The key falls back to 0, but the entry keeps the original text of its number.
    EXPECT_EQ(group.files.at(0).groupItemNum.toUtf8(), "x");
    EXPECT_EQ(group.files.at(1).status, UFS_BEFORE);
    EXPECT_EQ(group.texts.site.toUtf8(), "") << "the last record overwrites, also with a missing element";
    EXPECT_EQ(group.texts.title.toUtf8(), "");
    // A group that has just been loaded counts as failed until something sets another status.
    EXPECT_EQ(group.status.toUtf8(), "failure");
}

TEST(UploadQueueTest, ARetriedFileGoesBackInTheElementThatHeldIt)
{
    // A blog group's pictures and clips are all of type "B": only the element tells them apart.
    struct Case {
        const char* type;
        const char* element;
    };
    const Case cases[] = { { "B", "photo" }, { "B", "video" }, { "P", "photo" }, { "V", "video" } };
    std::string records;
    int number = 0;
    for (const Case& c : cases) {
        ++number;
        std::string path = "/d/file" + std::to_string(number);
        // All four records carry the same group texts, because after loading these exist once for
        // the group and recordOf has to copy them into each record.
        records += "<upload><site>inkwell</site><blogId>b7</blogId><title>Trip</title><groupKey>20260314092653</groupKey>"
                   "<groupCnt>4</groupCnt><isDraft>true</isDraft><privacy>Public</privacy><"
            + std::string(c.element) + ">" + path + "</" + c.element + "><groupItemNum>" + std::to_string(number)
            + "</groupItemNum><type>" + c.type + "</type></upload>";
    }
    TempFolder folder;
    UploadQueue group;
    ASSERT_TRUE(group.loadGroup(folder.write("upload.xml", kHeader + records + kFooter)));
    // The numbers 1 to 4 are distinct, so none of the records is dropped as a duplicate.
    ASSERT_EQ(group.files.size(), std::size(cases));
    number = 0;
    for (const Case& c : cases) {
        ++number;
        UploadRecord record = group.recordOf(group.files.at(number));
        std::string path = "/d/file" + std::to_string(number);
        // The element decides, not the type: of the two "B" records one must return its path in
        // photo and the other in video, with the opposite text left empty.
        bool picture = std::string(c.element) == "photo";
        EXPECT_EQ(record.photo.toUtf8(), picture ? path : "") << c.type << " in " << c.element;
        EXPECT_EQ(record.video.toUtf8(), picture ? "" : path) << c.type << " in " << c.element;
        EXPECT_EQ(record.type.toUtf8(), c.type);
        EXPECT_EQ(record.groupItemNum.toUtf8(), std::to_string(number));
        EXPECT_EQ(record.groupCnt.toUtf8(), "4");
        EXPECT_EQ(record.groupKey.toUtf8(), "20260314092653");
        EXPECT_EQ(record.blogId.toUtf8(), "b7");
        EXPECT_EQ(record.isDraft.toUtf8(), "true");
        EXPECT_EQ(record.site.toUtf8(), "inkwell");
    }
}

TEST(UploadQueueTest, LoadGroupOfAnUnreadableFileChangesNothing)
{
    TempFolder folder;
    // Four ways to fail: no content at all, a record cut off in the middle, a byte that is not
    // valid UTF-8 in a file that declares no other encoding, and two root elements.
    const std::pair<const char*, std::string> files[] = {
        { "empty.xml", "" },
        { "truncated.xml", kHeader + recordBlock(pictureRecord(1, 1)).substr(0, 100) },
        { "latin1.xml", "<uploads><upload><title>caf\xE9</title></upload></uploads>" },
        { "tworoots.xml", "<uploads/><uploads/>" },
    };
    UploadQueue group;
    // A good group is loaded first, so that a failed load which clears or half fills the queue can
    // be noticed. It has to leave the one file and the title "Beach" as they were.
    ASSERT_TRUE(group.loadGroup(folder.write("good.xml", kHeader + recordBlock(pictureRecord(1, 1)) + kFooter)));
    for (const auto& [name, bytes] : files) {
        EXPECT_FALSE(group.loadGroup(folder.write(name, bytes))) << name;
        EXPECT_EQ(group.files.size(), 1u) << name;
        EXPECT_EQ(group.texts.title.toUtf8(), "Beach") << name;
    }
    EXPECT_FALSE(group.loadGroup(folder.file("missing.xml")));
    // clear, by contrast, resets both the files and the shared texts.
    group.clear();
    EXPECT_TRUE(group.files.empty());
    EXPECT_EQ(group.texts, UploadGroupTexts());
}

TEST(UploadQueueTest, SaveIntoAMissingFolderFailsAndLeavesNoFile)
{
    TempFolder folder;
    // file only joins the path and creates nothing, so the folder "gone" does not exist, and save
    // must not create it.
    WString path = folder.file("gone/upload.xml");
    EXPECT_FALSE(UploadQueue::save(std::vector { pictureRecord(1, 1) }, path));
    EXPECT_FALSE(std::filesystem::exists(path.toUtf8()));
}
