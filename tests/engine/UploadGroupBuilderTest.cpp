/*
 * Checks how an UploadGroupBuilder turns a site's capabilities and the user's input into upload
 * records, and how the prepared picture copies of a group are kept and removed. The capabilities
 * decide which inputs are asked for, which files can be picked and what type each record gets;
 * validate() answers with an empty text when build() may follow. The group key ties the two halves
 * together: it is stamped on each record and also names the folder that holds the group's copies.
 * Those copies stay while the queue file or a reservation file names them.
 */
#include "engine/UploadGroupBuilder.h"

#include "data/UploadQueue.h"
#include "engine/PreparedCopies.h"
#include "platform/base/Files.h"
#include "platform/locale/WallClock.h"
#include "relay/RelayProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The draft letter defaults to F, so only the blog cases have to spell it out.
SiteCapability capability(CapabilityKind kind, int32_t required, int32_t draft = kLetterF)
{
    SiteCapability c;
    c.kind = kind;
    c.required = required;
    c.draft = draft;
    return c;
}

SiteInfo site(std::vector<SiteCapability> capabilities)
{
    SiteInfo info;
    info.id = u"site";
    info.capabilities = std::move(capabilities);
    return info;
}

// Listed as b before a on purpose: records that came out sorted by name would fail the comparison
// with the input order.
GroupInput twoPictures()
{
    GroupInput input;
    input.files = { { u"/u/b.jpg", FileKind::Picture }, { u"/u/a.jpg", FileKind::Picture } };
    return input;
}

} // namespace

TEST(UploadGroupBuilderTest, RecordsCarryTheGroupAndOnlyTheOfferedInputs)
{
    // Content is present but marked F and there is no tag capability at all, which gives two
    // different ways for an input not to be offered. The test fills in both and expects both to be
    // dropped.
    SiteInfo gallery = site({ capability(CapabilityKind::Title, kLetterT), capability(CapabilityKind::Content, kLetterF),
        capability(CapabilityKind::Album, kLetterT), capability(CapabilityKind::Privacy, kLetterT) });
    UploadGroupBuilder builder(gallery);
    GroupInput input = twoPictures();
    // Markup characters must reach the record unchanged; build() does no escaping.
    input.title = u"T & <t>";
    input.content = u"a note the site does not take";
    input.tags = u"not offered either";
    input.albumId = u"7";
    input.albumName = u"Seven";
    // An empty text means there is nothing to complain about.
    ASSERT_EQ(builder.validate(input), u"");
    auto records = builder.build(input, u"20260102030405");
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].site, u"site");
        EXPECT_EQ(records[i].blogId, u"");
        EXPECT_EQ(records[i].albumId, u"7");
        EXPECT_EQ(records[i].albumName, u"Seven");
        EXPECT_EQ(records[i].photo, input.files[i].path);
        EXPECT_EQ(records[i].video, u"");
        EXPECT_EQ(records[i].title, u"T & <t>");
        EXPECT_EQ(records[i].content, u"") << "content says F: no row";
        EXPECT_EQ(records[i].tags, u"") << "no tag capability";
        EXPECT_EQ(records[i].groupKey, u"20260102030405");
        EXPECT_EQ(records[i].groupCnt, u"2");
        // Item numbers start at 1: the record at index 0 carries "1" and the one at index 1
        // carries "2", both with a count of "2".
        EXPECT_EQ(records[i].groupItemNum, WString::format(u"%d", int(i + 1)));
        EXPECT_EQ(records[i].type, u"P");
        EXPECT_EQ(records[i].isDraft, u"false");
        EXPECT_EQ(records[i].privacy, u"Public") << "the privacy row starts on Public";
    }
    // The temporary SiteInfo lives until the end of the full expression, which covers the call to
    // build().
    EXPECT_EQ(UploadGroupBuilder(site({})).build(twoPictures(), u"20260102030405")[0].privacy, u"false")
        << "a site without privacy sends false";
}

TEST(UploadGroupBuilderTest, BlogsAndClipSitesGiveTheirTypesAndDrafts)
{
    // The record's type follows the file sent, while albumListType, the filter and the start
    // folder follow the site. They can differ: in the last case a clip gives type V although the
    // album list type is P.
    struct Case {
        std::vector<SiteCapability> capabilities;
        FileKind kind; // of the file sent
        const char16_t* type;
        const char16_t* isDraft;
        const char16_t* albumListType;
        const char16_t* filterName;
        const char16_t* patterns;
        FileKind startFolder;
    };
    // A draft needs both letters: Blog T with draft T gives "true", Blog T with draft F gives
    // "false", and with Blog F the draft letter is ignored and the type falls back to P. For clips
    // the letters M and T come out alike.
    const Case cases[] = {
        { { capability(CapabilityKind::Blog, kLetterT, kLetterT) }, FileKind::Picture, u"B", u"true", u"P", u"(*.jpg,*.jpeg,*.heic,*.heif,*.avif,*.png,*.webp,*.gif,*.bmp)",
            u"*.jpg;*.jpeg;*.heic;*.heif;*.avif;*.png;*.webp;*.gif;*.bmp", FileKind::Picture },
        { { capability(CapabilityKind::Blog, kLetterT, kLetterF) }, FileKind::Picture, u"B", u"false", u"P", u"(*.jpg,*.jpeg,*.heic,*.heif,*.avif,*.png,*.webp,*.gif,*.bmp)",
            u"*.jpg;*.jpeg;*.heic;*.heif;*.avif;*.png;*.webp;*.gif;*.bmp", FileKind::Picture },
        { { capability(CapabilityKind::Blog, kLetterF, kLetterT) }, FileKind::Picture, u"P", u"false", u"P", u"(*.jpg,*.jpeg,*.heic,*.heif,*.avif,*.png,*.webp,*.gif,*.bmp)",
            u"*.jpg;*.jpeg;*.heic;*.heif;*.avif;*.png;*.webp;*.gif;*.bmp", FileKind::Picture },
        { { capability(CapabilityKind::Photo, kLetterF), capability(CapabilityKind::Video, kLetterM) }, FileKind::Clip, u"V", u"false",
            u"V", u"(*.avi,*.3gp,*.mp4)", u"*.avi;*.3gp;*.mp4", FileKind::Clip },
        { { capability(CapabilityKind::Photo, kLetterF), capability(CapabilityKind::Video, kLetterT) }, FileKind::Clip, u"V", u"false",
            u"V", u"(*.avi,*.3gp,*.mp4)", u"*.avi;*.3gp;*.mp4", FileKind::Clip },
        // Both offered: one picker for both, in the pictures folder.
        { { capability(CapabilityKind::Photo, kLetterT), capability(CapabilityKind::Video, kLetterM) }, FileKind::Clip, u"V", u"false",
            u"P", u"(*.jpg,*.jpeg,*.heic,*.heif,*.avif,*.png,*.webp,*.gif,*.bmp,*.avi,*.3gp,*.mp4)",
            u"*.jpg;*.jpeg;*.heic;*.heif;*.avif;*.png;*.webp;*.gif;*.bmp;*.avi;*.3gp;*.mp4", FileKind::Picture },
    };
    for (const auto& c : cases) {
        // Kept in a named variable so that it outlives the builder made from it.
        SiteInfo info = site(c.capabilities);
        UploadGroupBuilder builder(info);
        SCOPED_TRACE(WString(c.patterns).toUtf8());
        EXPECT_TRUE(builder.takesFiles());
        EXPECT_EQ(builder.albumListType(), c.albumListType);
        auto filter = builder.pickerFilter();
        EXPECT_EQ(filter.name, c.filterName);
        EXPECT_EQ(filter.patterns, c.patterns);
        EXPECT_EQ(filter.startFolder, c.startFolder);
        // Every name the filter lists has a kind, and only those.
        EXPECT_EQ(builder.kindOfFile(u"/p/A.JPG").has_value(), filter.name.toUtf8().find("jpg") != std::string::npos);
        // The expected answer is read from the filter's own name, so the picker and kindOfFile()
        // cannot drift apart. For the clip sites the name lists 3gp but not jpg, so clip.3gp must
        // have a kind and A.JPG none. The upper-case names show that the extension is matched
        // regardless of case.
        EXPECT_EQ(builder.kindOfFile(u"/p/clip.3gp").has_value(), filter.name.toUtf8().find("3gp") != std::string::npos);
        EXPECT_EQ(builder.kindOfFile(u"/p/IMG_1.HEIC").has_value(), filter.name.toUtf8().find("heic") != std::string::npos);
        EXPECT_FALSE(builder.kindOfFile(u"/p/notes.txt"));
        EXPECT_FALSE(builder.kindOfFile(u"/p/jpg")) << "an extension needs a name before it";
        GroupInput input;
        input.files = { { u"/u/f", c.kind } };
        EXPECT_EQ(builder.validate(input), u"");
        auto records = builder.build(input, u"20260102030405");
        EXPECT_EQ(records[0].type, c.type);
        EXPECT_EQ(records[0].isDraft, c.isDraft);
        // A record carries its path in one of two fields, chosen by the kind of the file and not
        // by its extension: "/u/f" has none.
        EXPECT_EQ(c.kind == FileKind::Clip ? records[0].video : records[0].photo, u"/u/f");
    }
    // With both kinds marked F no file is accepted, and the album list type is B even though the
    // site has no blog capability.
    SiteInfo none = site({ capability(CapabilityKind::Photo, kLetterF), capability(CapabilityKind::Video, kLetterF) });
    UploadGroupBuilder noFiles(none);
    EXPECT_FALSE(noFiles.takesFiles());
    EXPECT_EQ(noFiles.albumListType(), u"B");
    EXPECT_FALSE(noFiles.kindOfFile(u"/p/a.jpg"));
}

TEST(UploadGroupBuilderTest, AGroupWithoutAFileIsRefusedWithTheSitesKind)
{
    // An empty group would be an empty run that never ends.
    const std::pair<std::vector<SiteCapability>, const char16_t*> cases[] = {
        { {}, u"No Photo\nPlease input data." },
        { { capability(CapabilityKind::Photo, kLetterT) }, u"No Photo\nPlease input data." },
        { { capability(CapabilityKind::Photo, kLetterF), capability(CapabilityKind::Video, kLetterT) }, u"No Video\nPlease input data." },
    };
    // Photo is the default wording, used even for a site with no capabilities. Video is named only
    // where photos are not offered and clips are.
    for (const auto& [capabilities, message] : cases) {
        SiteInfo info = site(capabilities);
        EXPECT_EQ(UploadGroupBuilder(info).validate({}), message);
    }
}

TEST(UploadGroupBuilderTest, ValidationNamesTheFirstMissingInputAndRefusesTooManyFiles)
{
    // The capabilities stand in an unusual order, so the messages below can only come out in this
    // sequence if validate() walks the list as given. Each step fills in one input and uncovers
    // the next complaint.
    SiteInfo strict = site({ capability(CapabilityKind::Tag, kLetterM), capability(CapabilityKind::Title, kLetterM),
        capability(CapabilityKind::Album, kLetterM), capability(CapabilityKind::Photo, kLetterM) });
    UploadGroupBuilder builder(strict);
    GroupInput input;
    EXPECT_EQ(builder.validate(input), u"No Tag\nPlease input data.") << "rows are checked in capability order";
    input.tags = u"t";
    // The comparison is exact, and this message has a space before its line break that the tag,
    // album and photo messages lack.
    EXPECT_EQ(builder.validate(input), u"No Title \nPlease input data.");
    input.title = u"t";
    EXPECT_EQ(builder.validate(input), u"No Album\nPlease input data.");
    // The id alone satisfies the album row; the album name is still empty here.
    input.albumId = u"1";
    EXPECT_EQ(builder.validate(input), u"No Photo\nPlease input data.");
    // One more than the limit: 129 - 128 = 1 file to remove. Exactly 128 files pass below.
    input.files.resize(129, GroupFile { u"/u/p.jpg", FileKind::Picture });
    EXPECT_EQ(builder.validate(input), u"An upload holds at most 128 files.\nPlease remove 1.");
    input.files.resize(128);
    EXPECT_EQ(builder.validate(input), u"");

    // The title comes first but is marked F, so validation passes over it and the missing clip is
    // the first complaint.
    SiteInfo optional = site({ capability(CapabilityKind::Title, kLetterF), capability(CapabilityKind::Video, kLetterM),
        capability(CapabilityKind::Photo, kLetterF) });
    EXPECT_EQ(UploadGroupBuilder(optional).validate({}), u"No Video\nPlease input data.") << "a title marked F is not offered";
    EXPECT_FALSE(UploadGroupBuilder(optional).offers(CapabilityKind::Title));
}

TEST(UploadGroupBuilderTest, GroupKeyIsFourteenDigitsOfLocalTime)
{
    WString key = UploadGroupBuilder::groupKeyNow();
    ASSERT_EQ(key.length(), 14u);
    EXPECT_TRUE(std::all_of(key.view().begin(), key.view().end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }));
    // The key starts with the year, so its first four digits are compared as a number. This test
    // reads the running clock and can therefore give only a lower bound; the next one fixes the
    // time and checks the full key.
    EXPECT_GE(key.substr(0, 4).toInt(), 2024);
}

TEST(UploadGroupBuilderTest, GroupKeyIsTheLocalTimeOfTheReplaceableClock)
{
    const char* zone = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    // The optional keeps an unset variable apart from one set to an empty text.
    const std::optional<std::string> oldZone = zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    {
        // Tokyo is nine hours ahead of UTC, so midnight becomes 09:00:00 and the key
        // 20090101090000. A key built from UTC would read 20090101000000. The block ends the
        // replacement of the clock before the zone is put back.
        ScopedWallClock clock(int64_t(1230768000)); // 2009-01-01 00:00:00 UTC
        EXPECT_EQ(UploadGroupBuilder::groupKeyNow(), u"20090101090000") << "the key is made from the system clock, not the replaced one";
    }
    // The variable belongs to the whole process, so later tests would otherwise run in Tokyo time.
    // The check above is a non-fatal EXPECT, so this is reached even when it fails.
    if (oldZone)
        ::setenv("TZ", oldZone->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A group's copies outlive the editor's rows and go once nothing names them.
TEST(PreparedCopiesTest, GroupFoldersLiveAsLongAsAQueueOrReservationNamesThem)
{
    TempFolder root;
    fs::path upload = root.path() / "Upload", reservations = root.path() / "reservation";
    fs::create_directories(upload);
    fs::create_directories(reservations);
    // Plays one round of the editor: write a picture, let keepForGroup() give the group its own
    // copy and point the record at it, then delete the editor's file. The checks are EXPECTs
    // because a fatal ASSERT cannot be used in a function that returns a value. The picture text
    // contains the key, so each copy can be traced to its group.
    auto group = [&](const char* key) {
        EXPECT_TRUE(writeFileAtomically(upload / "a.jpg", std::string("picture ") + key).ok());
        UploadRecord record;
        record.photo = WString::fromUtf8((upload / "a.jpg").string());
        record.groupKey = WString::fromUtf8(key);
        std::vector<UploadRecord> records { record };
        EXPECT_TRUE(preparedCopies::keepForGroup(records, upload).ok());
        EXPECT_EQ(records[0].photo, WString::fromUtf8((upload / key / "a.jpg").string()));
        // With the original gone, whatever is read later must come from the group's folder.
        fs::remove(upload / "a.jpg"); // the editor's row goes
        return records;
    };
    // Three groups with three fates: the first is named by the queue file, the second by a
    // reservation file and the third by nothing, so only the third may be removed.
    auto sent = group("20260101000001");
    auto reserved = group("20260101000002");
    group("20260101000003");
    // A loose file and a folder whose name is not a group key also sit in the upload folder.
    // Nothing names them either, yet the cleanup must leave both alone.
    ASSERT_TRUE(writeFileAtomically(upload / "editor-row.jpg", "a row of the editor").ok());
    fs::create_directories(upload / "not-a-group");
    ASSERT_TRUE(UploadQueue::save(sent, WString::fromUtf8((root.path() / "upload.xml").string())));
    ASSERT_TRUE(UploadQueue::save(reserved, WString::fromUtf8((reservations / "1900000000.xml").string())));

    // Has to run after both files are saved, since they are what still names the first two groups.
    preparedCopies::removeUnnamed(upload, root.path() / "upload.xml", reservations);
    EXPECT_EQ(readFile(upload / "20260101000001" / "a.jpg").value(), "picture 20260101000001");
    EXPECT_EQ(readFile(upload / "20260101000002" / "a.jpg").value(), "picture 20260101000002");
    EXPECT_FALSE(fs::exists(upload / "20260101000003"));
    EXPECT_TRUE(fs::exists(upload / "editor-row.jpg"));
    EXPECT_TRUE(fs::exists(upload / "not-a-group"));

    // A second group made in the same second with a picture of the same name.
    ASSERT_TRUE(writeFileAtomically(upload / "a.jpg", "another picture").ok());
    // Takes over the reserved record's group key, then points at a new file also called a.jpg, so
    // the copy would land on a name already taken in that group's folder.
    UploadRecord sameSecond = reserved[0];
    sameSecond.photo = WString::fromUtf8((upload / "a.jpg").string());
    std::vector<UploadRecord> clash { sameSecond };
    EXPECT_FALSE(preparedCopies::keepForGroup(clash, upload).ok());
    EXPECT_EQ(readFile(upload / "20260101000002" / "a.jpg").value(), "picture 20260101000002")
        << "the reservation's copy is never replaced by another group's";
    // These records already point into the group's folder, so keeping them again succeeds and
    // leaves their paths unchanged, unlike the clash above.
    std::vector<UploadRecord> again = reserved;
    EXPECT_TRUE(preparedCopies::keepForGroup(again, upload).ok()) << "a group kept already keeps its own files";
    EXPECT_EQ(again[0].photo, reserved[0].photo);

    UploadRecord foreign;
    foreign.photo = u"/etc/passwd";
    // Joined to the upload folder, this key would lead out of it, since each ".." climbs one
    // level. keepForGroup() must refuse it instead of making a folder from it.
    foreign.groupKey = u"../../etc";
    std::vector<UploadRecord> bad { foreign };
    EXPECT_FALSE(preparedCopies::keepForGroup(bad, upload).ok()) << "a group key is digits made here";
}
