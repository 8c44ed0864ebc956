/*
 * These tests check that decodeFrame turns a clip or still image into one picture fitted into a
 * box, and that makeClipThumbnail turns it into an RGB565 bitmap stored bottom row first. The
 * input files are made once for the whole suite in a shared folder, partly by running ffmpeg, and
 * are only read by the tests.
 */
#include "engine/ClipThumbnail.h"

#include "platform/base/Files.h"
#include "platform/imaging/PictureFixtures.h"
#include "platform/media/ClipFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Whether each channel is clearly on or off. Loose enough for clips, which are encoded with
// limited-range luma while the conversion works on full-range values.
bool looksLike(uint16_t pixel, bool red, bool green, bool blue)
{
    // Values between 30 and 70 percent count as neither on nor off and fail both ways. For a 5-bit
    // channel on means above 21 and off below 9; for the 6-bit green it means above 44 and below
    // 18.
    auto level = [](int value, int top, bool on) { return on ? value > top * 7 / 10 : value < top * 3 / 10; };
    // RGB565 keeps red in the top five bits, green in the middle six and blue in the low five.
    return level(pixel >> 11, 31, red) && level((pixel >> 5) & 63, 63, green) && level(pixel & 31, 31, blue);
}

class ClipThumbnailTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        s_folder = fs::temp_directory_path() / ("pictapost-thumbnails-" + std::to_string(::getpid()));
        // Has to come first, as the next line copies one of the clips it makes.
        fixtures::makeClips(s_folder);
        fs::copy_file(s_folder / "mpeg4.mp4", s_folder / "UPPER.MP4");
        // An accepted extension on content that is no clip, so the failure comes from decoding and
        // not from the check of the name.
        ASSERT_TRUE(writeFileAtomically(s_folder / "noise.3g2", std::string(5000, '\x11')));
        // Quadrants red, green, blue, white: shows whether the thumbnail is upright.
        const fixtures::Picture quadrants = fixtures::quadrants(160, 120);
        ASSERT_TRUE(writeFileAtomically(s_folder / "quadrants.png", fixtures::png(quadrants)));
        ASSERT_TRUE(writeFileAtomically(s_folder / "quadrants.JPG", fixtures::jpeg(quadrants)));
        // Loops the still for one second at ten frames per second. It reads quadrants.png, which
        // must already be written.
        const std::string command = "ffmpeg -nostdin -loglevel error -y -loop 1 -i '" + (s_folder / "quadrants.png").string()
            + "' -t 1 -r 10 -c:v mpeg4 -pix_fmt yuv420p -q:v 2 '" + (s_folder / "quadrants.avi").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    static WString pathOf(const char* name) { return WString::fromUtf8((s_folder / name).string()); }

    static fs::path s_folder;
};

fs::path ClipThumbnailTest::s_folder;

TEST_F(ClipThumbnailTest, DecodesOnePictureFittedIntoTheBox)
{
    struct Case {
        const char* name;
        // Clips come out as YUV 4:2:0 and stills as RGB565. The size keeps the proportions: 160 x
        // 120 in a 40 x 40 box becomes 40 x 30.
        int format, width, height;
    };
    const Case cases[] = {
        { "h263.3gp", kFormatYuv420, 40, 32 },
        { "mpeg4.mp4", kFormatYuv420, 40, 30 },
        { "UPPER.MP4", kFormatYuv420, 40, 30 },
        { "mpeg4.avi", kFormatYuv420, 40, 30 },
        { "h264.mp4", kFormatYuv420, 30, 40 },
        { "h264-444.3gpp", kFormatYuv420, 40, 30 },  // 102 x 76 fits as 40 x 29, allocated even
        { "quadrants.png", kFormatRgb565, 40, 30 },
        { "quadrants.JPG", kFormatRgb565, 40, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture decoded = decodeFrame(pathOf(c.name), 40, 40);
        // Stops the test before the picture is used, since failed results carry none.
        ASSERT_EQ(decoded.status, DecodeStatus::Ok);
        EXPECT_EQ(decoded.picture->format, c.format);
        EXPECT_EQ(decoded.picture->width, c.width);
        EXPECT_EQ(decoded.picture->height, c.height);
    }
}

TEST_F(ClipThumbnailTest, FailuresSayWhichStepFailed)
{
    struct Case {
        const char* name;
        DecodeStatus status;
    };
    // The name is judged before the file is opened, so an unknown or absent extension is an
    // invalid argument. A missing clip is reported as access denied, but a missing still only as a
    // general failure.
    const Case cases[] = {
        { "clip.wmv", DecodeStatus::InvalidArgument },
        { "no-extension", DecodeStatus::InvalidArgument },
        { "missing.mp4", DecodeStatus::AccessDenied },
        { "audio-only.mp4", DecodeStatus::Failure },
        { "noise.3g2", DecodeStatus::Failure },
        { "missing.png", DecodeStatus::Failure },
    };
    for (const Case& c : cases) {
        DecodedPicture decoded = decodeFrame(pathOf(c.name), 40, 40);
        EXPECT_EQ(decoded.status, c.status) << c.name;
        EXPECT_TRUE(decoded.picture.empty()) << c.name;
        EXPECT_FALSE(makeClipThumbnail(pathOf(c.name), 40, 40)) << c.name;
    }
    // The file itself decodes well; the box, one pixel wide, is what is refused.
    EXPECT_EQ(decodeFrame(pathOf("mpeg4.mp4"), 1, 40).status, DecodeStatus::InvalidArgument);
}

TEST_F(ClipThumbnailTest, ThumbnailIsStoredUprightInBottomUpRows)
{
    // The still and the clip reach the bitmap from different pixel formats, so both conversions
    // are checked for orientation.
    for (const char* name : { "quadrants.png", "quadrants.avi" }) {
        SCOPED_TRACE(name);
        std::optional<Rgb565Bitmap> bitmap = makeClipThumbnail(pathOf(name), 40, 40);
        ASSERT_TRUE(bitmap);
        ASSERT_EQ(bitmap->width, 40);
        ASSERT_EQ(bitmap->height, 30);
        ASSERT_EQ(bitmap->bottomUpPixels.size(), 40u * 30u);
        // pixelAt counts rows from the top. The quadrants meet at column 20 and row 15, and the
        // sample points lie well inside them, where scaling does not mix colours.
        EXPECT_TRUE(looksLike(bitmap->pixelAt(8, 6), true, false, false)) << "red top left";
        EXPECT_TRUE(looksLike(bitmap->pixelAt(32, 6), false, true, false)) << "green top right";
        EXPECT_TRUE(looksLike(bitmap->pixelAt(8, 24), false, false, true)) << "blue bottom left";
        EXPECT_TRUE(looksLike(bitmap->pixelAt(32, 24), true, true, true)) << "white bottom right";
        // Bottom-up: the first stored row is the picture's last.
        EXPECT_EQ(bitmap->bottomUpPixels[8], bitmap->pixelAt(8, 29));
    }
}

} // namespace
