/*
 * Checks how picked pictures and clips become upload copies, using real files in a temporary
 * folder for each test. A test writes source bytes to disk, hands the path and a row to
 * preparePicture or prepareVideo, then reads back the row, the file it names and the debug log.
 * Presets go through the settings store the preparer was built with, so they are set before the
 * call they should affect. The picked name decides the target path, so loops that reuse a name
 * discard the row before the next pass.
 */
#include "engine/MediaPreparer.h"

#include "data/SettingsStore.h"
#include "platform/base/Files.h"
#include "platform/imaging/IccFixtures.h"
#include "platform/imaging/IccProfile.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/JpegCodec.h"
#include "platform/imaging/PictureFixtures.h"
#include "platform/media/ClipFixtures.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ShownMessage {
    WString text;
    WString caption;
};

class MediaPreparerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep test processes that run side by side apart. An earlier
        // process may have had the same id, hence the removal before the folders are made.
        m_root = fs::temp_directory_path()
            / ("pictapost-prepare-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        // Upload is not created here, so the tests that go without it also need the preparation to
        // bring that folder into being.
        fs::create_directories(m_root / "picked");
        fs::create_directories(m_root / "other");
        m_registry = std::move(Registry::open(m_root / "registry.sqlite").value());
        m_protection = std::make_unique<DataProtection>(KeySource { m_root / "user.key", false });
        m_settings = std::make_unique<SettingsStore>(*m_registry, *m_protection);
        m_preparer = std::make_unique<MediaPreparer>(*m_settings, m_root / "Upload",
            [this](const WString& text, const WString& caption) { m_messages.push_back({ text, caption }); });
        // The log lies in the test's own folder and so starts out absent; the variable belongs to
        // the whole process, which is why TearDown unsets it.
        m_debugFile = m_root / "debug.log";
        ::setenv("PICTAPOST_DEBUG", m_debugFile.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("PICTAPOST_DEBUG");
        fs::remove_all(m_root);
    }

    WString picked(const std::string& name, const std::string& bytes, const char* folder = "picked")
    {
        const fs::path path = m_root / folder / name;
        EXPECT_TRUE(writeFileAtomically(path, bytes));
        return WString::fromUtf8(path.string());
    }
    WString uploadPath(const std::string& name) const { return WString::fromUtf8((m_root / "Upload" / name).string()); }
    std::string debugLines() const
    {
        Result<std::string> lines = readFile(m_debugFile);
        return lines ? lines.value() : std::string();
    }
    void setPreset(uint32_t preset) { ASSERT_TRUE(m_settings->writeNumber(kOptionsKey, kImageSize, preset)); }

    fs::path m_root;
    fs::path m_debugFile;
    // Declared in the order they are built, so destruction in reverse takes the preparer down
    // before the settings, and the settings before the registry and protection they were given.
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<DataProtection> m_protection;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<MediaPreparer> m_preparer;
    std::vector<ShownMessage> m_messages;
};

// Presets 0, 1, 2 and 4 fit the picture into a square of 320, 480, 550 or 800 pixels: the longer
// side takes that length and the other keeps the proportion, truncated. So 1000 x 333 at preset 0
// gives 333 x 320 / 1000 = 106.56, stored as 106.
TEST_F(MediaPreparerTest, PictureCopyFollowsTheSizePreset)
{
    struct Case {
        int width, height;
        int preset; // -1: never set
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        { 800, 600, -1, 480, 360 },    // default preset 1, before any is set
        { 1600, 1200, 0, 320, 240 },
        { 1200, 1600, 0, 240, 320 },
        { 1000, 1000, 4, 800, 800 },
        { 200, 150, 1, 480, 360 },     // enlarged
        { 1000, 333, 0, 320, 106 },    // 106.56 truncated
        { 550, 1000, 2, 302, 550 },    // 302.5 truncated
        { 2048, 1536, 5, 2048, 1536 }, // "Original"
        { 640, 200, 9, 640, 200 },     // outside 0..4 keeps the size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " preset " << c.preset);
        // The case with no preset has to run first, because a stored preset lasts through the
        // later passes and would hide the default.
        if (c.preset >= 0)
            setPreset(uint32_t(c.preset));
        const WString source = picked("photo.jpg", fixtures::jpeg(fixtures::quadrants(c.width, c.height)));
        PreparedFile row;
        ASSERT_TRUE(m_preparer->preparePicture(row, source));
        EXPECT_EQ(row.path, uploadPath("photo.jpg"));
        EXPECT_EQ(row.sourceName, u"photo.jpg");
        EXPECT_TRUE(row.ownsCopy);
        Result<Image> copy = Image::fromFile(row.path.toUtf8());
        ASSERT_TRUE(copy) << copy.error();
        EXPECT_EQ(copy->width(), c.expectedWidth);
        EXPECT_EQ(copy->height(), c.expectedHeight);
        // The thumbnail is a variant: a prepared picture holds a PixelBuffer, a clip an
        // Rgb565Bitmap, and a row without one std::monostate. The longer side is 37 pixels
        // whatever the shape or preset.
        const PixelBuffer* thumbnail = std::get_if<PixelBuffer>(&row.thumbnail);
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(std::max(thumbnail->width(), thumbnail->height()), 37);
        MediaPreparer::discard(row);
    }
}

// The 64 x 48 bitmap is enlarged to 320 x 240 and encoded as JPEG, yet the target keeps the name
// photo.bmp. Code that reads a copy has to go by its content, not its extension.
TEST_F(MediaPreparerTest, AnyPictureBecomesJpegDataUnderThePickedName)
{
    setPreset(0);
    PreparedFile row;
    ASSERT_TRUE(m_preparer->preparePicture(row, picked("photo.bmp", fixtures::bmp24(fixtures::quadrants(64, 48)))));
    EXPECT_EQ(row.path, uploadPath("photo.bmp"));
    const std::string copy = readFile(row.path.toUtf8()).value();
    EXPECT_TRUE(looksLikeJpeg(copy));
    EXPECT_EQ(Image::fromBytes(copy)->width(), 320);
    EXPECT_EQ(debugLines(), "<Pictapost> >> Add file : " + row.path.toUtf8() + "\r\n");
}

// The preset applies to the upright picture: at 1200 x 1600 the height takes the 320 and the width
// becomes 1200 x 320 / 1600 = 240. Without the turn the copy would be 320 x 240.
TEST_F(MediaPreparerTest, TurnedPhotoIsPreparedUprightWithoutItsMetadata)
{
    setPreset(0);
    const std::string serial = "CAMERA-SERIAL-77421";
    // Stored 1600 x 1200 with orientation 6: shown as 1200 x 1600 with blue at the top left.
    const WString source = picked("turned.jpg", fixtures::jpeg(fixtures::quadrants(1600, 1200), 6, serial));
    PreparedFile row;
    ASSERT_TRUE(m_preparer->preparePicture(row, source));
    const std::string copy = readFile(row.path.toUtf8()).value();
    EXPECT_EQ(copy.find(serial), std::string::npos);
    EXPECT_EQ(copy.find("Exif"), std::string::npos);
    Result<Image> image = Image::fromBytes(copy);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 240);
    EXPECT_EQ(image->height(), 320);
    // Blue is the low byte, red bits 16 to 23. The point lies well inside the top left quadrant,
    // and the limits 200 and 60 leave room for JPEG loss.
    const uint32_t topLeft = image->bitmap(0, 0)->at(10, 10);
    EXPECT_GT(topLeft & 0xFF, 200u);
    EXPECT_LT((topLeft >> 16) & 0xFF, 60u);
}

// At "Original" a JPEG is rewritten without re-encoding (its segments copied, or its blocks
// turned) and decoded and encoded only where the blocks do not allow the turn; either way
// upright, full size and without metadata.
TEST_F(MediaPreparerTest, OriginalSizeJpegIsUprightWithoutMetadata)
{
    setPreset(5);
    const std::string serial = "CAMERA-SERIAL-77421";
    // 1601 x 1203 ends in partial JPEG blocks, which cannot simply be moved to another edge by a
    // turn. The full 1203 x 1601 is still expected, so no edge may be trimmed to make the blocks
    // fit.
    const struct {
        int storedWidth, storedHeight, orientation;
        bool blueTopLeft; // else red, as stored
    } cases[] = { { 1600, 1200, 1, false }, { 1600, 1200, 6, true }, { 1601, 1203, 6, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storedWidth << "x" << c.storedHeight << " orientation " << c.orientation);
        const WString source = picked("photo.jpg", fixtures::jpeg(fixtures::quadrants(c.storedWidth, c.storedHeight), c.orientation, serial));
        PreparedFile row;
        ASSERT_TRUE(m_preparer->preparePicture(row, source));
        const std::string copy = readFile(row.path.toUtf8()).value();
        EXPECT_EQ(copy.find(serial), std::string::npos);
        EXPECT_EQ(copy.find("Exif"), std::string::npos);
        Result<Image> image = Image::fromBytes(copy);
        ASSERT_TRUE(image);
        const bool turned = c.orientation == 6;
        EXPECT_EQ(image->width(), turned ? c.storedHeight : c.storedWidth);
        EXPECT_EQ(image->height(), turned ? c.storedWidth : c.storedHeight);
        const uint32_t topLeft = image->bitmap(0, 0)->at(10, 10);
        EXPECT_GT((c.blueTopLeft ? topLeft : topLeft >> 16) & 0xFF, 200u);
        EXPECT_LT((c.blueTopLeft ? topLeft >> 16 : topLeft) & 0xFF, 60u);
        MediaPreparer::discard(row);
    }
}

// A wide-gamut photo keeps its colour profile at every size, re-encoded or rewritten
// losslessly, while the rest of its metadata goes.
TEST_F(MediaPreparerTest, CopiesKeepTheColourProfileAndDropTheRest)
{
    const std::string serial = "CAMERA-SERIAL-77421";
    const std::string profile = fixtures::displayP3Profile(40000);
    // At preset 5 the first two sources are rewritten losslessly, the third needs the fallback for
    // partial blocks and the PNG has to be encoded. Each path must deliver the same profile.
    const struct {
        const char* what;
        std::string bytes;
    } sources[] = {
        { "upright JPEG", fixtures::withIccSegments(fixtures::jpeg(fixtures::quadrants(1600, 1200), 1, serial), profile, 65519) },
        { "turned JPEG", fixtures::withIccSegments(fixtures::jpeg(fixtures::quadrants(1600, 1200), 6, serial), profile, 65519) },
        { "turned JPEG with partial blocks", fixtures::withIccSegments(fixtures::jpeg(fixtures::quadrants(1601, 1203), 6, serial), profile, 65519) },
        { "PNG", fixtures::pngWithProfile(fixtures::quadrants(900, 600), profile) },
    };
    for (uint32_t preset = 0; preset <= 5; ++preset) {
        setPreset(preset);
        for (const auto& source : sources) {
            SCOPED_TRACE(testing::Message() << source.what << " at preset " << preset);
            PreparedFile row;
            ASSERT_TRUE(m_preparer->preparePicture(row, picked(std::string("photo") + (source.what[0] == 'P' ? ".png" : ".jpg"), source.bytes)));
            const std::string copy = readFile(row.path.toUtf8()).value();
            // The profile has to come back byte for byte. Comparing inside EXPECT_TRUE keeps a
            // failure from printing the binary data of both strings.
            EXPECT_TRUE(jpegIccProfile(copy) == profile) << "the copy's profile differs";
            EXPECT_EQ(copy.find(serial), std::string::npos);
            EXPECT_EQ(copy.find("Exif"), std::string::npos);
            EXPECT_TRUE(Image::fromBytes(copy));
            MediaPreparer::discard(row);
        }
    }
}

TEST_F(MediaPreparerTest, BrokenColourProfileIsDroppedAndThePicturePrepares)
{
    const std::string profile = fixtures::displayP3Profile(40000);
    const std::string truncated = fixtures::withIccSegments(fixtures::jpeg(fixtures::quadrants(800, 600)), profile, 65519, { 0, 1 });
    // Presets 1 and 5 cover both ways of writing a copy: scaled and encoded, or rewritten at full
    // size. The picture must still prepare in both.
    for (uint32_t preset : { 1u, 5u }) {
        setPreset(preset);
        SCOPED_TRACE(preset);
        PreparedFile row;
        ASSERT_TRUE(m_preparer->preparePicture(row, picked("photo.jpg", truncated)));
        const std::string copy = readFile(row.path.toUtf8()).value();
        EXPECT_EQ(copy.find("ICC_PROFILE"), std::string::npos) << "no part of a broken chain is carried";
        EXPECT_TRUE(Image::fromBytes(copy));
        MediaPreparer::discard(row);
    }
}

// Source and target are the same path, so the picked file itself is replaced: 800 x 600 becomes
// 320 x 240 in place. A clip picked from this folder is used as it is instead.
TEST_F(MediaPreparerTest, PictureFromTheUploadFolderIsItsOwnCopy)
{
    setPreset(0);
    fs::create_directories(m_root / "Upload");
    const WString source = picked("again.jpg", fixtures::jpeg(fixtures::quadrants(800, 600)), "Upload");
    PreparedFile row;
    ASSERT_TRUE(m_preparer->preparePicture(row, source));
    EXPECT_EQ(row.path, source);
    EXPECT_EQ(Image::fromFile(source.toUtf8())->width(), 320);
}

// On failure ownsCopy stays false, the target keeps its older content and nothing is logged. Three
// of the cases share the name broken.jpg with the older file, so a write to the target before the
// source has been fully decoded would show.
TEST_F(MediaPreparerTest, FailedPictureWritesNothingAndDeletesNothing)
{
    fs::create_directories(m_root / "Upload");
    // An older file of the same name in the upload folder must survive the failure.
    ASSERT_TRUE(writeFileAtomically(m_root / "Upload" / "broken.jpg", "older file"));
    struct Case {
        const char* what;
        WString path;
    };
    const std::string jpeg = fixtures::jpeg(fixtures::quadrants(64, 48));
    // These initialisers write their files before the loop starts. The last two both use the name
    // broken.jpg, so the truncated one goes to another folder; in the same one it would overwrite
    // the plain text.
    const Case cases[] = {
        { "no separator", u"broken.jpg" },
        { "a name that leaves the folder", WString::fromUtf8((m_root / "picked" / "..").string()) },
        { "missing file", WString::fromUtf8((m_root / "picked" / "missing.jpg").string()) },
        { "not a picture", picked("broken.jpg", "plain text, no picture") },
        { "truncated", picked("broken.jpg", jpeg.substr(0, jpeg.size() / 2), "other") },
    };
    for (const Case& c : cases) {
        PreparedFile row;
        EXPECT_FALSE(m_preparer->preparePicture(row, c.path)) << c.what;
        EXPECT_FALSE(row.ownsCopy) << c.what;
        MediaPreparer::discard(row);
        EXPECT_EQ(readFile(m_root / "Upload" / "broken.jpg").value(), "older file") << c.what;
    }
    EXPECT_FALSE(fs::exists(m_root / "Upload" / "missing.jpg"));
    EXPECT_EQ(debugLines(), "");
}

// Just the last part of each path counts, compared without regard to case: A.JPG in the upload
// folder clashes with a.jpg from elsewhere. The message spells the name as picked, and a free name
// returns true without a message.
TEST_F(MediaPreparerTest, NameClashIsRefusedWithItsMessage)
{
    const std::vector<WString> rows = { uploadPath("A.JPG"), uploadPath("clip.3gp") };
    EXPECT_FALSE(m_preparer->nameClashCheck(rows, u"/somewhere/else/a.jpg"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, u"A file named 'a.jpg' already exists.");
    EXPECT_EQ(m_messages[0].caption, u"Snapdeck");
    EXPECT_TRUE(m_preparer->nameClashCheck(rows, u"/somewhere/else/b.jpg"));
    EXPECT_TRUE(m_preparer->nameClashCheck({}, u"/somewhere/else/a.jpg"));
    EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(MediaPreparerTest, VideoIsCopiedUnchangedWithAClipThumbnail)
{
    fixtures::makeClips(m_root / "clips");
    const std::string clip = readFile(m_root / "clips" / "h263.3gp").value();
    const WString source = picked("clip.3gp", clip);
    PreparedFile row;
    ASSERT_TRUE(m_preparer->prepareVideo(row, source));
    EXPECT_EQ(row.path, uploadPath("clip.3gp"));
    EXPECT_EQ(row.sourceName, u"clip.3gp");
    EXPECT_TRUE(row.ownsCopy);
    EXPECT_EQ(readFile(row.path.toUtf8()).value(), clip);
    const Rgb565Bitmap* thumbnail = std::get_if<Rgb565Bitmap>(&row.thumbnail);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->width, 40);
    EXPECT_EQ(thumbnail->height, 32);

    // Picked from the upload folder: used in place and never deleted with the row.
    PreparedFile inPlace;
    inPlace.sourceName = u"shown name";
    ASSERT_TRUE(m_preparer->prepareVideo(inPlace, row.path));
    EXPECT_EQ(inPlace.sourceName, u"shown name");
    EXPECT_FALSE(inPlace.ownsCopy);
    // Both rows name the same file, so a discard that ignored ownsCopy would delete the copy the
    // first row still owns.
    MediaPreparer::discard(inPlace);
    EXPECT_TRUE(fs::exists(row.path.toUtf8()));

    // No video track: the row has no thumbnail but is prepared.
    PreparedFile audio;
    ASSERT_TRUE(m_preparer->prepareVideo(audio, picked("sound.mp4", readFile(m_root / "clips" / "audio-only.mp4").value())));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(audio.thumbnail));

    PreparedFile missing;
    EXPECT_FALSE(m_preparer->prepareVideo(missing, WString::fromUtf8((m_root / "picked" / "gone.mp4").string())));
    EXPECT_FALSE(m_preparer->prepareVideo(missing, u"gone.mp4"));
    EXPECT_FALSE(fs::exists(m_root / "Upload" / "gone.mp4"));

    const std::string added = "<Pictapost> >> Add file : " + row.path.toUtf8() + "\r\n";
    // Two lines for two copies: the in-place row, its discard and both refusals log nothing.
    EXPECT_EQ(debugLines(), added + "<Pictapost> >> Add file : " + audio.path.toUtf8() + "\r\n");
}

// A discard works from the row alone: it deletes the copy, resets the thumbnail and logs the
// deletion. It leaves row.path filled, which the expected log line needs afterwards, and does not
// touch the picked original.
TEST_F(MediaPreparerTest, DiscardDeletesOnlyOwnedCopies)
{
    PreparedFile row;
    ASSERT_TRUE(m_preparer->preparePicture(row, picked("photo.png", fixtures::png(fixtures::quadrants(40, 30)))));
    ASSERT_TRUE(fs::exists(row.path.toUtf8()));
    MediaPreparer::discard(row);
    EXPECT_FALSE(fs::exists(row.path.toUtf8()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row.thumbnail));
    EXPECT_NE(debugLines().find("<Pictapost> >> Delete file : " + row.path.toUtf8() + "\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_root / "picked" / "photo.png"));
}

} // namespace
