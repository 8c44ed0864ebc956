// Pictures of every type the editor takes, written by the real encoders of each format
// (heif-enc, avifenc, cwebp, ImageMagick), prepared as the editor prepares them: a JPEG at the
// preset's size, upright, its colour profile kept and nothing else of its metadata.

#include "engine/FilePreparer.h"
#include "engine/PictureCopy.h"
#include "platform/base/Files.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/IccFixtures.h"
#include "platform/imaging/IccProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using fixtures::Picture;

namespace {

int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : { 16, 8, 0 })
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

void run(const std::string& command)
{
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

class PictureTypesTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = fs::temp_directory_path() / ("pictapost-types-" + std::to_string(::getpid()));
        fs::create_directories(s_folder);
        s_profile = fixtures::displayP3Profile();
        // Quadrants: red top left, green top right, blue bottom left, white bottom right.
        const Picture quadrants = fixtures::quadrants(400, 300);
        ASSERT_TRUE(writeFileAtomically(s_folder / "plain.png", fixtures::png(quadrants)));
        ASSERT_TRUE(writeFileAtomically(s_folder / "p3.png", fixtures::pngWithProfile(quadrants, s_profile)));
        // The same picture stored turned left: it shows upright through EXIF orientation 6 or a
        // quarter turn to the right.
        const Picture stored = Picture::filled(300, 400, [&](int x, int y) { return quadrants.argb[size_t(x) * 400 + (399 - y)]; });
        ASSERT_TRUE(writeFileAtomically(s_folder / "turned.jpg", fixtures::jpeg(stored, 6, "Camera maker")));
        ASSERT_TRUE(writeFileAtomically(s_folder / "stored.png", fixtures::png(stored)));
        const Picture halfClear = Picture::filled(64, 48, [](int x, int) { return x < 32 ? 0x00000000u : fixtures::kBlue; });
        ASSERT_TRUE(writeFileAtomically(s_folder / "alpha.png", fixtures::png(halfClear)));
        const fs::path f = s_folder;
        run("heif-enc -q 90 " + quoted(f / "plain.png") + " -o " + quoted(f / "photo.heic"));
        run("heif-enc -q 90 " + quoted(f / "p3.png") + " -o " + quoted(f / "p3.heic"));
        run("heif-enc -q 90 " + quoted(f / "alpha.png") + " -o " + quoted(f / "alpha.heic"));
        // Several pictures in one file, the first the primary; and one with a thumbnail.
        run("heif-enc -q 90 " + quoted(f / "plain.png") + " " + quoted(f / "alpha.png") + " -o " + quoted(f / "two.heic"));
        run("heif-enc -q 90 -t 64 " + quoted(f / "plain.png") + " -o " + quoted(f / "thumbnailed.heic"));
        run("avifenc -s 8 " + quoted(f / "plain.png") + " " + quoted(f / "photo.avif"));
        // Stored turned, shown upright by its rotation (a quarter turn clockwise, irot 3).
        run("avifenc -s 8 --irot 3 " + quoted(f / "stored.png") + " " + quoted(f / "turned.avif"));
        // A grid of 2 x 2 tiles of 200 x 150.
        run("avifenc -s 8 -g 2x2 " + quoted(f / "plain.png") + " " + quoted(f / "grid.avif"));
        // Display P3 by numbers (nclx: primaries 12, sRGB curve, BT.601 matrix), no profile.
        run("avifenc -s 8 --cicp 12/13/6 " + quoted(f / "plain.png") + " " + quoted(f / "p3-nclx.avif"));
        run("cwebp -quiet -q 90 " + quoted(f / "plain.png") + " -o " + quoted(f / "photo.webp"));
        run("cwebp -quiet -metadata icc -q 90 " + quoted(f / "p3.png") + " -o " + quoted(f / "p3.webp"));
        run("cwebp -quiet -q 90 " + quoted(f / "alpha.png") + " -o " + quoted(f / "alpha.webp"));
        run("cwebp -quiet -metadata exif -q 90 " + quoted(f / "turned.jpg") + " -o " + quoted(f / "turned.webp"));
        // ImageMagick keeps the EXIF block (orientation 6) as the PNG's eXIf chunk.
        run("convert " + quoted(f / "turned.jpg") + " " + quoted(f / "turned.png"));
        run("convert " + quoted(f / "plain.png") + " " + quoted(f / "photo.gif"));
        fs::copy_file(f / "photo.heic", f / "heic-named.jpg");
        fs::copy_file(f / "photo.webp", f / "webp-named.png");
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    static Image open(const std::string& name)
    {
        Result<Image> image = Image::fromFile(s_folder / name);
        EXPECT_TRUE(image) << name << ": " << image.error();
        return std::move(image.value());
    }

    // The copy of `name` at a preset's longer side, decoded again.
    static std::string copyOf(const std::string& name, int longerSide)
    {
        const fs::path copy = s_folder / ("copy-" + name + "-" + std::to_string(longerSide) + ".jpg");
        Status written = writePictureCopy(open(name), longerSide, copy);
        EXPECT_TRUE(written) << name << ": " << written.error();
        Result<std::string> bytes = readFile(copy);
        return bytes ? bytes.value() : std::string();
    }

    static fs::path s_folder;
    static std::string s_profile;  // embedded in the sources named p3
};

fs::path PictureTypesTest::s_folder;
std::string PictureTypesTest::s_profile;

TEST_F(PictureTypesTest, EveryTypeAtEveryPresetGivesAnUprightJpegOfThePresetsSize)
{
    for (const char* name : { "photo.heic", "photo.avif", "turned.avif", "grid.avif", "two.heic", "thumbnailed.heic",
             "photo.webp", "turned.webp", "plain.png", "turned.png", "photo.gif", "heic-named.jpg", "webp-named.png" }) {
        for (uint32_t preset = 0; preset <= 5; ++preset) {
            SCOPED_TRACE(std::string(name) + " at preset " + std::to_string(preset));
            const std::string copy = copyOf(name, presetLongerSide(preset));
            Result<Image> back = Image::fromBytes(copy);
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->format(), ImageFormat::Jpeg);
            const auto [width, height] = pictureCopySize(400, 300, presetLongerSide(preset));
            EXPECT_EQ(back->width(), width);
            EXPECT_EQ(back->height(), height);
            // Upright: red at the top left, green top right, blue bottom left.
            const PixelBuffer pixels = back->bitmap(0, 0).value();
            const int w = pixels.width(), h = pixels.height();
            EXPECT_LE(channelDistance(pixels.at(w / 8, h / 8), fixtures::kRed), 40);
            EXPECT_LE(channelDistance(pixels.at(w - w / 8, h / 8), fixtures::kGreen), 40);
            EXPECT_LE(channelDistance(pixels.at(w / 8, h - h / 8), fixtures::kBlue), 40);
            // Nothing of the source's metadata but a profile: no EXIF block (location, serials).
            EXPECT_EQ(copy.find("Exif"), std::string::npos);
            EXPECT_EQ(copy.find("Camera maker"), std::string::npos);
        }
    }
}

// A small picture (the picker's) may come from a HEIF thumbnail; it shows the same, upright.
TEST_F(PictureTypesTest, SmallPicturesOfAHeifShowItUpright)
{
    for (const char* name : { "thumbnailed.heic", "photo.heic", "turned.avif" }) {
        SCOPED_TRACE(name);
        const PixelBuffer small = open(name).thumbnail(24, 24).value();
        EXPECT_EQ(small.width(), 24);
        EXPECT_EQ(small.height(), 18);
        EXPECT_LE(channelDistance(small.at(3, 3), fixtures::kRed), 40);
        EXPECT_LE(channelDistance(small.at(20, 3), fixtures::kGreen), 40);
        EXPECT_LE(channelDistance(small.at(3, 15), fixtures::kBlue), 40);
    }
}

TEST_F(PictureTypesTest, ColourProfileTravelsByteForByte)
{
    const std::string& profile = s_profile;
    for (const char* name : { "p3.heic", "p3.webp", "p3.png" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(name).iccProfile(), profile);
        for (int side : { 480, 0 }) {
            Result<Image> back = Image::fromBytes(copyOf(name, side));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->iccProfile(), profile);
        }
    }
    // sRGB needs no profile.
    EXPECT_EQ(open("photo.heic").iccProfile(), "");
    EXPECT_EQ(open("photo.avif").iccProfile(), "");
}

// A colour description by numbers becomes the ICC profile of its primaries: the copy of a
// Display P3 AVIF carries the colorants of a Display P3 profile.
TEST_F(PictureTypesTest, ColoursDescribedByNumbersBecomeAProfile)
{
    Result<Image> back = Image::fromBytes(copyOf("p3-nclx.avif", 480));
    ASSERT_TRUE(back);
    const std::string& made = back->iccProfile();
    ASSERT_TRUE(isWellFormedIccProfile(made));
    cmsHPROFILE ours = cmsOpenProfileFromMem(made.data(), cmsUInt32Number(made.size()));
    cmsHPROFILE p3 = cmsOpenProfileFromMem(s_profile.data(), cmsUInt32Number(s_profile.size()));
    ASSERT_NE(ours, nullptr);
    for (cmsTagSignature colorant : { cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag }) {
        const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(ours, colorant));
        const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(p3, colorant));
        ASSERT_TRUE(a && b);
        EXPECT_NEAR(a->X, b->X, 0.003);
        EXPECT_NEAR(a->Y, b->Y, 0.003);
        EXPECT_NEAR(a->Z, b->Z, 0.003);
    }
    cmsCloseProfile(ours);
    cmsCloseProfile(p3);
}

TEST_F(PictureTypesTest, TransparencyIsComposedOnWhite)
{
    for (const char* name : { "alpha.heic", "alpha.webp", "alpha.png" }) {
        SCOPED_TRACE(name);
        Result<Image> back = Image::fromBytes(copyOf(name, 0));
        ASSERT_TRUE(back);
        const PixelBuffer pixels = back->bitmap(0, 0).value();
        EXPECT_LE(channelDistance(pixels.at(8, 24), fixtures::kWhite), 12);
        EXPECT_LE(channelDistance(pixels.at(56, 24), fixtures::kBlue), 40);
    }
}

TEST_F(PictureTypesTest, DamagedFilesOfEachTypeAreRefusedWithAReason)
{
    struct Case {
        const char* source;
        double keep;      // the part kept from the start
        size_t scramble;  // bytes overwritten in the middle
    };
    // Cut in the boxes and in the coded picture; scrambled where the codec cannot conceal it
    // (HEVC and AV1 decoders paint over damaged blocks without a word).
    const Case cases[] = {
        { "photo.heic", 0.1, 0 }, { "photo.heic", 0.75, 0 }, { "photo.avif", 0.1, 0 }, { "photo.avif", 0.75, 0 },
        { "photo.webp", 0.2, 0 }, { "photo.webp", 1, 200 }, { "plain.png", 0.5, 0 }, { "plain.png", 1, 40 },
        { "photo.gif", 0.5, 0 },
    };
    FilePreparer preparer(s_folder / "prepared", [](const WString&, const WString&) {}, RowThumbnails::None);
    for (const Case& c : cases) {
        std::string bytes = readFile(s_folder / c.source).value();
        bytes.resize(size_t(double(bytes.size()) * c.keep));
        for (size_t i = 0; i < c.scramble && bytes.size() / 2 + i < bytes.size(); ++i)
            bytes[bytes.size() / 2 + i] = char(0x5A ^ i);
        const fs::path damaged = s_folder / ("damaged-" + std::to_string(&c - cases) + "-" + c.source);
        ASSERT_TRUE(writeFileAtomically(damaged, bytes));
        PreparedFile row;
        Status prepared = preparer.preparePicture(row, WString::fromUtf8(damaged.string()), 480);
        SCOPED_TRACE(damaged.filename().string());
        ASSERT_FALSE(prepared);
        EXPECT_NE(prepared.error().find(damaged.filename().string()), std::string::npos) << prepared.error();
        EXPECT_FALSE(row.ownsCopy);
    }
}

TEST_F(PictureTypesTest, HeifDeclaringAHugePictureIsRefusedBeforeItIsDecoded)
{
    std::string bytes = readFile(s_folder / "photo.heic").value();
    // The image spatial extents property: version and flags, then width and height.
    const size_t extents = bytes.find("ispe");
    ASSERT_NE(extents, std::string::npos);
    for (size_t at : { extents + 8, extents + 12 }) {
        const uint32_t side = 60000;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(side >> (24 - 8 * i));
    }
    Result<Image> image = Image::fromBytes(bytes);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().empty());
}

} // namespace
