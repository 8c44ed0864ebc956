#include "relay/Thumbnails.h"

#include "platform/base/Files.h"
#include "platform/imaging/IccFixtures.h"
#include "platform/imaging/IccProfile.h"
#include "platform/imaging/Image.h"
#include "data/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// The gallery shows a wide-gamut picture in its own colours only when the thumbnail carries
// the picture's profile too.
TEST(ThumbnailsTest, ThumbnailKeepsThePicturesColourProfile)
{
    TempFolder folder;
    const std::string profile = fixtures::displayP3Profile(40000);
    const std::filesystem::path picture = folder.path() / "received.jpg";
    ASSERT_TRUE(writeFileAtomically(picture, fixtures::withIccSegments(fixtures::jpeg(fixtures::quadrants(800, 600)), profile, 65519)));
    Thumbnails thumbnails(folder.path() / "thumbs");
    Result<std::filesystem::path> thumbnail = thumbnails.thumbnailOf(picture, 7);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    const std::string bytes = readFile(*thumbnail).value();
    EXPECT_TRUE(jpegIccProfile(bytes) == profile);
    EXPECT_EQ(Image::fromBytes(bytes)->width(), 220);
}

} // namespace
