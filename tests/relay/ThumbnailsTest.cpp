#include "relay/Thumbnails.h"

#include "platform/base/Files.h"
#include "platform/imaging/IccFixtures.h"
#include "platform/imaging/IccProfile.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/PictureFixtures.h"
#include "data/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <jpeglib.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The thumbnail once it is made, asking until `limit`; nullopt when it did not come.
std::optional<fs::path> waitFor(Thumbnails& thumbnails, const fs::path& picture, std::chrono::seconds limit = 60s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto made = thumbnails.ready(picture))
            return made;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// The gallery shows a wide-gamut picture in its own colours only when the thumbnail carries
// the picture's profile too.
TEST(ThumbnailsTest, ThumbnailKeepsThePicturesColourProfile)
{
    TempFolder folder;
    const std::string profile = fixtures::displayP3Profile(40000);
    const fs::path picture = folder.path() / "received.jpg";
    ASSERT_TRUE(writeFileAtomically(picture, fixtures::withIccSegments(fixtures::jpeg(fixtures::quadrants(800, 600)), profile, 65519)));
    Thumbnails thumbnails(folder.path() / "thumbs");
    std::optional<fs::path> thumbnail = waitFor(thumbnails, picture);
    ASSERT_TRUE(thumbnail);
    const std::string bytes = readFile(*thumbnail).value();
    EXPECT_TRUE(jpegIccProfile(bytes) == profile);
    EXPECT_EQ(Image::fromBytes(bytes)->width(), 220);
}

// A well-formed progressive JPEG of 757 scans: after the DC scan, every coefficient of every
// component is sent alone, in four steps of precision.
std::string manyScanJpeg()
{
    constexpr int kWidth = 64, kHeight = 48;
    std::vector<jpeg_scan_info> scans(1);
    scans[0] = { 3, { 0, 1, 2, 0 }, 0, 0, 0, 0 };
    for (int component = 0; component < 3; ++component) {
        for (auto [high, low] : { std::pair { 0, 3 }, std::pair { 3, 2 }, std::pair { 2, 1 }, std::pair { 1, 0 } }) {
            for (int k = 1; k < 64; ++k)
                scans.push_back({ 1, { component, 0, 0, 0 }, k, k, high, low });
        }
    }
    jpeg_compress_struct encoder {};
    jpeg_error_mgr errors {};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &encoded, &size);
    encoder.image_width = kWidth;
    encoder.image_height = kHeight;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    encoder.scan_info = scans.data();
    encoder.num_scans = int(scans.size());
    jpeg_start_compress(&encoder, TRUE);
    std::vector<unsigned char> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] = (unsigned char)((x * 7 + y * 13) % 256);
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::string bytes(reinterpret_cast<char*>(encoded), size);
    std::free(encoded);
    return bytes;
}

TEST(ThumbnailsTest, PictureOverTheDecodeLimitsGetsNoThumbnailAndHoldsUpNothing)
{
    TempFolder folder;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "757 scans", manyScanJpeg() },
        { "progressive 4000 x 4000 at full colour", fixtures::progressiveJpeg(fixtures::quadrants(4000, 4000)) },
    };
    Thumbnails thumbnails(folder.path() / "thumbs");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 0u);
        const fs::path bomb = folder.path() / ("bomb" + std::to_string(n) + ".jpg");
        const fs::path plain = folder.path() / ("plain" + std::to_string(n++) + ".jpg");
        ASSERT_TRUE(writeFileAtomically(bomb, c.bytes));
        ASSERT_TRUE(Image::fromBytes(c.bytes)) << "the picture's header is well formed";
        ASSERT_TRUE(writeFileAtomically(plain, fixtures::jpeg(fixtures::quadrants(400, 300))));
        EXPECT_FALSE(thumbnails.ready(bomb)) << "asking never waits for a decode";
        // Made in order: once the plain one is there, the other has been tried.
        ASSERT_TRUE(waitFor(thumbnails, plain));
        EXPECT_FALSE(thumbnails.ready(bomb));
        EXPECT_FALSE(fs::exists(folder.path() / "thumbs" / (bomb.stem().string() + ".jpg")));
    }
}

} // namespace
