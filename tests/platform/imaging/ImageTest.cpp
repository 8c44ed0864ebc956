/*
 * Builds encoded pictures in memory, runs them through the image decoder and the JPEG writer, and
 * compares the outcome with values worked out beforehand. Encoded bytes become an image, the image
 * hands out a pixel buffer at a requested size, and channelDistance measures how far pixels lie
 * from the expected colours. Tolerances are zero where a format is lossless and wider where JPEG
 * loss or filtering shifts the values. Tests that write files get a temporary folder of their own,
 * and no state passes from one test to another, so they can run in any order.
 */
#include "platform/base/Files.h"
#include "platform/imaging/IccFixtures.h"
#include "platform/imaging/IccProfile.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/JpegCodec.h"
#include "platform/imaging/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using fixtures::Picture;

// Largest difference of any channel between two pixels.
int channelDistance(uint32_t a, uint32_t b)
{
    // Walks the four bytes at shifts 0 to 24, alpha included. For 0xFF800000 and 0xFF7F0003 the
    // differences are 3, 0, 1 and 0, so the result is 3.
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// Asks for size 0 by 0, which stands for the picture's own size. The checks are EXPECT because a
// fatal ASSERT cannot be used in a function that returns a value, so pass only bytes that are
// meant to decode.
PixelBuffer decodeWhole(const std::string& bytes)
{
    Result<Image> image = Image::fromBytes(bytes);
    EXPECT_TRUE(image) << image.error();
    Result<PixelBuffer> pixels = image->bitmap(0, 0);
    EXPECT_TRUE(pixels) << pixels.error();
    return pixels.value();
}

// Works on its own copy, so one good file can serve many damaged variants. It overwrites in place
// and keeps the length, so the offset plus the number of values must stay within the string.
std::string patched(std::string bytes, size_t at, std::initializer_list<uint8_t> values)
{
    for (uint8_t value : values)
        bytes[at++] = char(value);
    return bytes;
}

TEST(ImageTest, DecodesEveryFormatToTheSamePixels)
{
    const Picture picture = fixtures::quadrants(16, 8);
    struct Case {
        const char* name;
        std::string bytes;
        ImageFormat format;
        // Largest channel error allowed: JPEG is lossy and gets some room, while the other formats
        // must return the exact colours.
        int tolerance;
    };
    const Case cases[] = {
        { "jpeg", fixtures::jpeg(picture), ImageFormat::Jpeg, 12 },
        { "png", fixtures::png(picture), ImageFormat::Png, 0 },
        { "gif", fixtures::gif(picture), ImageFormat::Gif, 0 },
        { "interlaced gif", fixtures::gif(picture, true), ImageFormat::Gif, 0 },
        { "bmp", fixtures::bmp24(picture), ImageFormat::Bmp, 0 },
        { "top-down bmp", fixtures::bmp24(picture, true), ImageFormat::Bmp, 0 },
        // A colour count on a picture without a palette is only a hint.
        { "bmp with a colour count", patched(fixtures::bmp24(picture), 46, { 0xFF, 0xFF, 0xFF, 0xFF }), ImageFormat::Bmp, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Image> image = Image::fromBytes(c.bytes);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->format(), c.format);
        EXPECT_EQ(image->width(), 16);
        EXPECT_EQ(image->height(), 8);
        Result<PixelBuffer> pixels = image->bitmap(0, 0);
        ASSERT_TRUE(pixels) << pixels.error();
        // One probe in each quadrant, clear of the borders at x = 8 and y = 4: red, green, blue,
        // then white. Swapped channels or a picture stored upside down would show up here.
        for (auto [x, y] : { std::pair { 2, 1 }, std::pair { 13, 2 }, std::pair { 3, 6 }, std::pair { 12, 6 } })
            EXPECT_LE(channelDistance(pixels->at(x, y), picture.argb[size_t(y) * 16 + x]), c.tolerance)
                << "at " << x << "," << y;
    }
}

TEST(ImageTest, TransparencyIsKeptPremultiplied)
{
    // Column 0 is half-transparent red, column 1 is invisible but still carries a colour, and the
    // other two are opaque green.
    const Picture picture = Picture::filled(4, 2, [](int x, int) {
        return x == 0 ? 0x80FF0000u : x == 1 ? 0x00123456u : 0xFF00FF00u;
    });
    const PixelBuffer fromPng = decodeWhole(fixtures::png(picture));
    // Red is scaled by alpha: 255 * 128 / 255 = 128, hence 0x80 in both bytes. Straight storage
    // would give 0x80FF0000.
    EXPECT_EQ(fromPng.at(0, 0), 0x80800000u);
    // With alpha 0 the hidden colour 0x123456 must vanish too, since premultiplied channels cannot
    // exceed alpha.
    EXPECT_EQ(fromPng.at(1, 0), 0u);
    EXPECT_EQ(fromPng.at(2, 1), 0xFF00FF00u);
    // GIF knows only visible or invisible pixels, so the half-transparent column is left out of
    // these checks.
    const PixelBuffer fromGif = decodeWhole(fixtures::gif(picture));
    EXPECT_EQ(fromGif.at(1, 1), 0u);
    EXPECT_EQ(fromGif.at(3, 0), 0xFF00FF00u);
}

TEST(ImageTest, ExifOrientationTurnsThePictureUpright)
{
    using namespace fixtures;
    // Size and corner colours expected once the picture stands upright. Orientations 5 to 8 swap
    // the sides. Orientation 6 is a quarter turn clockwise: the stored bottom left, blue, moves to
    // the top left and the stored red corner moves to the top right.
    struct Case {
        int orientation;
        int width, height;
        uint32_t topLeft, topRight, bottomLeft;
    };
    // Stored: red top left, green top right, blue bottom left, white bottom right; 32 x 16.
    const Case cases[] = {
        { 1, 32, 16, kRed, kGreen, kBlue },
        { 2, 32, 16, kGreen, kRed, kWhite },
        { 3, 32, 16, kWhite, kBlue, kGreen },
        { 4, 32, 16, kBlue, kWhite, kRed },
        { 5, 16, 32, kRed, kBlue, kGreen },
        { 6, 16, 32, kBlue, kRed, kWhite },
        { 7, 16, 32, kWhite, kGreen, kBlue },
        { 8, 16, 32, kGreen, kWhite, kRed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        Result<Image> image = Image::fromBytes(jpeg(quadrants(32, 16), c.orientation, "Maker"));
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        // The first pass takes the full size, the second combines turning with shrinking. The
        // requested size refers to the upright picture, so orientation 6 asks for 8 x 16.
        for (auto [width, height] : { std::pair { 0, 0 }, std::pair { c.width / 2, c.height / 2 } }) {
            Result<PixelBuffer> pixels = image->bitmap(width, height);
            ASSERT_TRUE(pixels) << pixels.error();
            const int w = pixels->width(), h = pixels->height();
            EXPECT_EQ(w, width ? width : c.width);
            // Probes sit one pixel inside the corners. Three corners are enough, because the top
            // two colours alone already differ between all eight orientations.
            EXPECT_LE(channelDistance(pixels->at(1, 1), c.topLeft), 24);
            EXPECT_LE(channelDistance(pixels->at(w - 2, 1), c.topRight), 24);
            EXPECT_LE(channelDistance(pixels->at(1, h - 2), c.bottomLeft), 24);
        }
    }
}

// Box average of factor x factor blocks: the reference a good shrink must stay close to.
PixelBuffer boxShrink(const PixelBuffer& source, int factor)
{
    // Integer division drops source columns and rows that do not fill a whole block; 1600 x 1200
    // by 5 divides evenly into 320 x 240.
    PixelBuffer out = PixelBuffer::create(source.width() / factor, source.height() / factor).value();
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // One sum per channel, kept apart so that a carry cannot spill into the neighbouring
            // channel.
            uint32_t sums[4] = {};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    for (int c = 0; c < 4; ++c)
                        sums[c] += (source.at(x * factor + dx, y * factor + dy) >> (8 * c)) & 0xFF;
            // Packs the averages back, rounding down. A block of 25 pixels with 13 white and 12
            // black gives 13 * 255 / 25 = 132 for each colour channel, while alpha stays 255.
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= (sums[c] / (factor * factor)) << (8 * c);
            out.row(y)[x] = pixel;
        }
    return out;
}

// Averages the worst channel error of each pixel. The loops follow the size of the first buffer,
// so it must not be empty and the second must be at least as large; the caller asserts the size
// first.
double meanDistance(const PixelBuffer& a, const PixelBuffer& b)
{
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            total += channelDistance(a.at(x, y), b.at(x, y));
    return total / (double(a.width()) * a.height());
}

TEST(ImageTest, ShrinkingFiltersFineDetailInsteadOfAliasing)
{
    // Squares of 3 pixels: sampling every fifth pixel would give a strong false pattern.
    const Picture checker = Picture::filled(1600, 1200, [](int x, int y) {
        // Integer division gives the square's column and row, and the parity of their sum picks
        // the colour. Sampling x = 0, 5, 10, 15, 20, 25 would hit squares 0, 1, 3, 5, 6, 8, an
        // uneven pattern that is not in the picture.
        return ((x / 3 + y / 3) & 1) ? fixtures::kWhite : fixtures::kBlack;
    });
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = { { "png", fixtures::png(checker) }, { "jpeg", fixtures::jpeg(checker) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Image> image = Image::fromBytes(c.bytes);
        ASSERT_TRUE(image);
        // Both sides shrink by exactly 5, which lets the box average with factor 5 serve as the
        // reference.
        Result<PixelBuffer> shrunk = image->bitmap(320, 240);
        ASSERT_TRUE(shrunk) << shrunk.error();
        ASSERT_EQ(shrunk->width(), 320);
        ASSERT_EQ(shrunk->height(), 240);
        const PixelBuffer reference = boxShrink(image->bitmap(0, 0).value(), 5);
        // The mean leaves room for a filter other than a box but could hide single bad pixels. The
        // sampled check below catches those: pure black is 128 away from 0x80 and pure white 127,
        // both beyond the limit of 90.
        EXPECT_LT(meanDistance(*shrunk, reference), 12.0);
        // Every output pixel is a blend, none is a single source sample.
        for (int y = 0; y < 240; y += 7)
            for (int x = 0; x < 320; x += 7)
                ASSERT_LE(channelDistance(shrunk->at(x, y), 0xFF808080u), 90) << x << "," << y;
    }
}

TEST(ImageTest, BitmapTakesAnySizeAndThumbnailsFitTheirBox)
{
    const Image landscape = Image::fromBytes(fixtures::jpeg(fixtures::quadrants(1600, 1200))).value();
    const Image portrait = Image::fromBytes(fixtures::png(fixtures::quadrants(120, 160))).value();
    const Image small = Image::fromBytes(fixtures::bmp24(fixtures::quadrants(20, 10))).value();
    struct Case {
        const Image* image;
        bool thumbnail;
        int width, height;
        int expectedWidth, expectedHeight;
    };
    // Bitmaps take the exact size asked for, even when that enlarges or changes the proportions,
    // as 20 x 10 to 480 x 360 does. Thumbnails keep the proportions: 1200 * 37 / 1600 = 27.75,
    // rounded to 28. A picture smaller than the box keeps its size.
    const Case cases[] = {
        { &landscape, false, 320, 240, 320, 240 },
        { &landscape, false, 2000, 1500, 2000, 1500 },
        { &small, false, 480, 360, 480, 360 },
        { &landscape, true, 37, 37, 37, 28 },
        { &portrait, true, 37, 37, 28, 37 },
        { &small, true, 37, 37, 20, 10 },
    };
    for (const Case& c : cases) {
        Result<PixelBuffer> pixels = c.thumbnail ? c.image->thumbnail(c.width, c.height) : c.image->bitmap(c.width, c.height);
        ASSERT_TRUE(pixels) << pixels.error();
        EXPECT_EQ(pixels->width(), c.expectedWidth);
        EXPECT_EQ(pixels->height(), c.expectedHeight);
        // The top left stays red at every size.
        EXPECT_LE(channelDistance(pixels->at(0, 0), fixtures::kRed), 24);
    }
    // Negative sizes are refused, and a thumbnail box has no use for zero, unlike the 0 by 0
    // request of a bitmap.
    EXPECT_FALSE(landscape.bitmap(-1, 10));
    EXPECT_FALSE(landscape.thumbnail(0, 10));
}

// Returns the offset of the 0xFF byte of the first match, or npos when there is none. It is a
// plain byte search that does not step from segment to segment.
size_t findMarker(const std::string& bytes, uint8_t marker)
{
    return bytes.find(std::string { '\xFF', char(marker) });
}

TEST(ImageTest, DamagedOrHostileFilesFailCleanly)
{
    const std::string goodJpeg = fixtures::jpeg(fixtures::quadrants(64, 48));
    const std::string goodBmp = fixtures::bmp24(fixtures::quadrants(8, 8));
    const std::string goodGif = fixtures::gif(fixtures::quadrants(8, 8));
    const std::string goodPng = fixtures::png(fixtures::quadrants(8, 8));
    // From the marker, two marker bytes, two length bytes and one precision byte lead to the
    // height at offset 5, with the width right after it. Both are big-endian, so 0xEA 0x60 is
    // 60000.
    const size_t frameHeader = findMarker(goodJpeg, 0xC0);
    ASSERT_NE(frameHeader, std::string::npos);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // GIF and BMP numbers are little-endian, so 0x40 0x9C is 0x9C40, or 40000. In the BMP, offset
    // 10 holds the start of the pixels, 14 the header size, 18 the width, 28 the bits per pixel
    // and 30 the compression. Cutting at 54 leaves the headers only.
    const Case cases[] = {
        { "empty", "" },
        { "text", "hello, this is not a picture" },
        { "jpeg cut in half", goodJpeg.substr(0, goodJpeg.size() / 2) },
        { "jpeg of 60000 x 60000", patched(goodJpeg, frameHeader + 5, { 0xEA, 0x60, 0xEA, 0x60 }) },
        { "jpeg of 0 x 0", patched(goodJpeg, frameHeader + 5, { 0, 0, 0, 0 }) },
        { "png cut short", goodPng.substr(0, goodPng.size() - 20) },
        { "gif cut short", goodGif.substr(0, goodGif.size() - 12) },
        { "gif screen of 40000 x 40000", patched(goodGif, 6, { 0x40, 0x9C, 0x40, 0x9C }) },
        { "bmp cut short", goodBmp.substr(0, goodBmp.size() - 10) },
        { "bmp of 40000 x 40000 without pixels", patched(goodBmp.substr(0, 54), 18, { 0x40, 0x9C, 0, 0, 0x40, 0x9C, 0, 0 }) },
        { "bmp of 0 width", patched(goodBmp, 18, { 0, 0, 0, 0 }) },
        { "bmp with run-length compression", patched(goodBmp, 30, { 1 }) },
        { "bmp of 7 bits per pixel", patched(goodBmp, 28, { 7 }) },
        { "bmp with an unknown header size", patched(goodBmp, 14, { 200 }) },
        { "bmp pixels before the file", patched(goodBmp, 10, { 0xFF, 0xFF, 0xFF, 0xFF }) },
    };
    for (const Case& c : cases) {
        Result<Image> image = Image::fromBytes(c.bytes);
        // A header can be fine while the data is not: the failure then comes at decoding.
        const bool failed = !image || !image->bitmap(0, 0);
        EXPECT_TRUE(failed) << c.name;
    }
    EXPECT_FALSE(Image::fromFile("/nonexistent/picture.jpg"));
}

// Gives each test an empty folder and deletes it afterwards, which the test framework does even
// when an assertion ended the test early.
class JpegFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and different tests out of each
        // other's folders.
        m_folder = std::filesystem::temp_directory_path()
            / ("pictapost-jpeg-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path m_folder;
};

TEST_F(JpegFileTest, WritesAPlainJpegWithTransparencyOverWhite)
{
    // The left half is transparent black, so a writer that merely dropped alpha would produce
    // black there instead of white.
    const Image source = Image::fromBytes(fixtures::png(Picture::filled(40, 30, [](int x, int) {
        return x < 20 ? 0x00000000u : fixtures::kBlue;
    }))).value();
    const std::filesystem::path path = m_folder / "out.jpg";
    ASSERT_TRUE(writeJpegFile(source.bitmap(0, 0).value(), path));
    const std::string written = readFile(path).value();
    EXPECT_EQ(findMarker(written, 0xE1), std::string::npos) << "no EXIF segment";
    const PixelBuffer back = decodeWhole(written);
    EXPECT_EQ(back.width(), 40);
    EXPECT_LE(channelDistance(back.at(5, 15), fixtures::kWhite), 8);
    EXPECT_LE(channelDistance(back.at(35, 15), fixtures::kBlue), 24);
}

TEST_F(JpegFileTest, FailsIntoAMissingFolderWithoutLeavingAFile)
{
    const PixelBuffer pixels = decodeWhole(fixtures::png(fixtures::quadrants(8, 8)));
    // Neither a missing parent folder nor an empty buffer may succeed, and the last check also
    // rules out partial files left in the test folder.
    EXPECT_FALSE(writeJpegFile(pixels, m_folder / "missing" / "out.jpg"));
    EXPECT_FALSE(writeJpegFile(PixelBuffer(), m_folder / "empty.jpg"));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder));
}

// The colour profile travels from the source to the copy, byte for byte; a chain that is not
// whole and consistent is dropped and the picture still opens.
TEST(ImageTest, ColourProfileIsReadOnlyFromAWholeChain)
{
    const std::string small = fixtures::displayP3Profile();
    // Three curves of 40000 points at two bytes each take 240000 bytes, which makes four chunks of
    // up to 65519 bytes. That is the most a segment holds: 65535 less 2 length bytes and a 14-byte
    // chunk header.
    const std::string large = fixtures::displayP3Profile(40000);
    ASSERT_TRUE(isWellFormedIccProfile(small));
    ASSERT_GT(large.size(), 3 * 65519u) << "the large profile needs several segments";
    const std::string jpeg = fixtures::jpeg(fixtures::quadrants(64, 48));
    std::string wrongSize = small;
    // The first four bytes of a profile hold its size, big-endian, so changing the fourth makes
    // the declared size disagree with the real one.
    wrongSize[3] = char(wrongSize[3] + 1);
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        { "one segment", fixtures::withIccSegments(jpeg, small, 65519), small },
        { "several segments", fixtures::withIccSegments(jpeg, large, 65519), large },
        { "segments out of order", fixtures::withIccSegments(jpeg, large, 65519, { 2, 0, 3, 1 }), large },
        { "a PNG's iCCP chunk", fixtures::pngWithProfile(fixtures::quadrants(64, 48), large), large },
        { "no profile", jpeg, "" },
        { "a segment missing", fixtures::withIccSegments(jpeg, large, 65519, { 0, 1, 3 }), "" },
        { "a segment twice", fixtures::withIccSegments(jpeg, large, 65519, { 0, 1, 1, 2, 3 }), "" },
        { "counts disagree", fixtures::withIccSegments(jpeg, small, 65519, {}, 2), "" },
        { "declared size wrong", fixtures::withIccSegments(jpeg, wrongSize, 65519), "" },
        { "not a profile", fixtures::withIccSegments(jpeg, std::string(300, 'x'), 65519), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result<Image> image = Image::fromBytes(c.bytes);
        ASSERT_TRUE(image) << image.error();
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary profile;
        // only its size is shown.
        EXPECT_TRUE(image->iccProfile() == c.expected) << image->iccProfile().size() << " bytes";
        EXPECT_EQ(image->width(), 64);
    }
}

TEST_F(JpegFileTest, WritesTheColourProfileOverAsManySegmentsAsItNeeds)
{
    const PixelBuffer pixels = decodeWhole(fixtures::png(fixtures::quadrants(40, 30)));
    for (const std::string& profile : { fixtures::displayP3Profile(), fixtures::displayP3Profile(40000) }) {
        SCOPED_TRACE(profile.size());
        // Both rounds use the same path, so the second also shows that an existing file is
        // replaced.
        const std::filesystem::path path = m_folder / "out.jpg";
        ASSERT_TRUE(writeJpegFile(pixels, path, profile));
        const std::string written = readFile(path).value();
        EXPECT_TRUE(jpegIccProfile(written) == profile);
        // The start marker FF D8 must be followed directly by FF E0, which puts the profile's FF
        // E2 segments after it.
        EXPECT_EQ(written.compare(0, 4, "\xFF\xD8\xFF\xE0"), 0) << "the JFIF segment stays first";
        EXPECT_EQ(decodeWhole(written).width(), 40);
    }
}

} // namespace
