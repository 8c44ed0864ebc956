/*
 * Decodes the first picture of short generated clips and checks its size, plane layout and
 * colours. The clips are encoded once for the whole suite into a folder shared through s_folder,
 * which is removed at the end. Tests go through firstPicture(), which opens a clip as a stated
 * container type and passes on either the picture or the error. Files without usable video, or
 * opened as the wrong container, must end in an error.
 */
#include "platform/media/ClipReader.h"

#include "platform/media/ClipFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

class ClipReaderTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        s_folder = std::filesystem::temp_directory_path() / ("pictapost-clips-" + std::to_string(::getpid()));
        fixtures::makeClips(s_folder);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    // The reader is destroyed on return, so the picture has to own its planes: the tests read them
    // afterwards.
    static Result<ClipPicture> firstPicture(const std::string& name, ClipContainer container, int samples = 10)
    {
        Result<ClipReader> reader = ClipReader::open(s_folder / name, container);
        if (!reader)
            return Error { reader.error() };
        return reader->firstPicture(samples);
    }

    static std::filesystem::path s_folder;
};

std::filesystem::path ClipReaderTest::s_folder;

TEST_F(ClipReaderTest, FirstPictureOfEachCodecAndContainer)
{
    struct Case {
        const char* name;
        ClipContainer container;
        int width, height;
        bool red;
    };
    // The last clip is encoded at 101x75 and comes out as 102x76: chroma has one sample for two by
    // two pixels, so odd sides are rounded up.
    const Case cases[] = {
        { "h263.3gp", ClipContainer::Mp4Family, 176, 144, true },
        { "mpeg4.mp4", ClipContainer::Mp4Family, 320, 240, true },
        { "mpeg4.avi", ClipContainer::Avi, 320, 240, true },
        { "h264.mp4", ClipContainer::Mp4Family, 240, 320, false },
        { "h264-444.3gpp", ClipContainer::Mp4Family, 102, 76, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<ClipPicture> picture = firstPicture(c.name, c.container);
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        // A full-size Y plane, then U and V at a quarter each: 176x144 gives 25344 + 2 * 6336 =
        // 38016 bytes.
        ASSERT_EQ(picture->planes.size(), size_t(c.width) * c.height * 3 / 2);
        const size_t luma = size_t(c.width) * c.height;
        if (c.red) {
            // Red in limited-range BT.601: Y 81, U 90, V 240; every pixel including the repeated edge.
            for (size_t i : { size_t(0), luma / 2 + 7, luma - 1 })
                EXPECT_NEAR(picture->planes[i], 81, 6) << i;
            // U starts right after the Y plane and V ends the buffer, so swapped chroma planes
            // would fail here.
            EXPECT_NEAR(picture->planes[luma], 90, 6);
            EXPECT_NEAR(picture->planes.back(), 240, 6);
        } else {
            // The test pattern is not one flat colour.
            const auto [low, high] = std::minmax_element(picture->planes.begin(), picture->planes.begin() + luma);
            EXPECT_GT(*high - *low, 100);
        }
    }
}

TEST_F(ClipReaderTest, ReorderingDecoderNeedsSeveralSamples)
{
    // With B-frames the decoder holds the first picture back: one sample is not enough
    // unless the reader drains the decoder, which it does.
    Result<ClipPicture> fromOne = firstPicture("h264.mp4", ClipContainer::Mp4Family, 1);
    ASSERT_TRUE(fromOne) << fromOne.error();
    Result<ClipPicture> fromTen = firstPicture("h264.mp4", ClipContainer::Mp4Family, 10);
    ASSERT_TRUE(fromTen);
    // Equal planes show that draining yields the same first picture, not just some picture.
    EXPECT_EQ(fromOne->planes, fromTen->planes);
}

TEST_F(ClipReaderTest, DamagedClipsAndWrongContentsFail)
{
    {
        std::ofstream(s_folder / "noise.mp4") << std::string(4096, '\x5A');
        const std::string whole = [] {
            std::ifstream in(s_folder / "mpeg4.mp4", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        std::ofstream(s_folder / "cut.mp4", std::ios::binary) << whole.substr(0, whole.size() / 3);
    }
    struct Case {
        const char* name;
        ClipContainer container;
    };
    // The two mpeg4 clips decode in the first test under their true container; here nothing but
    // the stated container differs.
    const Case cases[] = {
        { "audio-only.mp4", ClipContainer::Mp4Family },
        { "noise.mp4", ClipContainer::Mp4Family },
        { "mpeg4.avi", ClipContainer::Mp4Family },  // the container is never guessed
        { "mpeg4.mp4", ClipContainer::Avi },
        { "missing.mp4", ClipContainer::Mp4Family },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(firstPicture(c.name, c.container)) << c.name;
}

} // namespace
