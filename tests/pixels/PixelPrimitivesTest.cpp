#include "pixels/PixelPrimitives.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct FrameDeleter {
    void operator()(PlanarFrame* frame) const
    {
        freePlanarFrame(frame);
        delete frame;
    }
};
using FramePtr = std::unique_ptr<PlanarFrame, FrameDeleter>;

FramePtr makeFrame(int width, int height, int32_t format)
{
    FramePtr frame(new PlanarFrame {});
    EXPECT_EQ(allocPlanarFrame(frame.get(), width, height, format), 0);
    return frame;
}

constexpr uint16_t rgb565(int red5, int green6, int blue5)
{
    return uint16_t((red5 << 11) | (green6 << 5) | blue5);
}

TEST(PlanarFrameTest, AllocationLaysOutPlanesPerFormat)
{
    struct Case {
        int width, height, format;
        int storedWidth, storedHeight;
        uint32_t size;
        ptrdiff_t plane1, plane2; // -1: no plane
    };
    const Case cases[] = {
        { 176, 144, 2, 176, 144, 176 * 144 * 3 / 2, 176 * 144, 176 * 144 * 5 / 4 },
        { 7, 5, 2, 8, 6, 8 * 6 * 3 / 2, 8 * 6, 8 * 6 * 5 / 4 },
        { 10, 4, 4, 10, 4, 80, 40, 60 },
        { 3, 3, 8, 3, 3, 27, 9, 18 },
        { 3, 3, 16, 3, 3, 27, 9, 18 },
        { 3, 3, 64, 3, 3, 27, 9, 18 },
        { 5, 3, 128, 5, 3, 30, -1, -1 },
        { 5, 3, 256, 5, 3, 45, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        PlanarFrame frame {};
        ASSERT_EQ(allocPlanarFrame(&frame, c.width, c.height, c.format), 0);
        EXPECT_EQ(frame.width, c.storedWidth);
        EXPECT_EQ(frame.height, c.storedHeight);
        EXPECT_EQ(frame.size, c.size);
        EXPECT_EQ(frame.format, c.format);
        for (int k = 1; k <= 2; ++k) {
            const ptrdiff_t expected = k == 1 ? c.plane1 : c.plane2;
            if (expected < 0)
                EXPECT_EQ(frame.plane[k], nullptr);
            else
                EXPECT_EQ(frame.plane[k] - frame.plane[0], expected);
        }
        const std::vector<uint8_t> zeros(frame.size, 0);
        EXPECT_EQ(std::vector<uint8_t>(frame.plane[0], frame.plane[0] + frame.size), zeros);
        EXPECT_EQ(freePlanarFrame(&frame), 0);
        EXPECT_EQ(frame.plane[0], nullptr);
        EXPECT_EQ(frame.plane[1], nullptr);
        EXPECT_EQ(frame.plane[2], nullptr);
    }
}

TEST(PlanarFrameTest, AllocationRefusesWhatItCannotLayOut)
{
    PlanarFrame frame {};
    EXPECT_EQ(allocPlanarFrame(&frame, 4, 4, 3), -1);
    EXPECT_EQ(allocPlanarFrame(&frame, 0, 4, 2), -1);
    EXPECT_EQ(allocPlanarFrame(&frame, 70000, 4, 128), -1);
    EXPECT_EQ(frame.plane[0], nullptr);
    EXPECT_EQ(allocPlanarFrame(nullptr, 4, 4, 2), -1);
    EXPECT_EQ(freePlanarFrame(nullptr), -1);
}

TEST(PlaneScalerTest, OnePixelRectangleFillsTheDestination)
{
    FramePtr source = makeFrame(4, 4, kFormatYuv420);
    FramePtr destination = makeFrame(4, 4, kFormatYuv420);
    source->plane[0][1 * 4 + 2] = 77;
    source->plane[1][0] = 11;
    source->plane[2][0] = 22;
    ASSERT_EQ(gScaleCroppedFrame(source.get(), destination.get(), 2, 1, 1, 1), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(destination->plane[0][i], 77) << i;
    // The chroma rectangle is halved to nothing, so chroma stays untouched.
    EXPECT_EQ(destination->plane[1][0], 0);
}

TEST(PlaneScalerTest, FractionsTruncateAndRectanglesAreClipped)
{
    struct Case {
        int x, width, destinationWidth;
        std::vector<uint8_t> expected;
    };
    // Row of 8 pixels 0, 255, 30, 40, 50, 60, 70, 80
    const Case cases[] = {
        { 0, 2, 4, { 0, 63, 127, 191 } },  // step 32/128: 0, 1/4, 1/2, 3/4 toward 255
        { 6, 100, 2, { 70, 75 } },         // clipped to the last two pixels
        { 2, 4, 2, { 30, 45 } },           // step 192/128: 1.5 pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
        FramePtr source = makeFrame(8, 2, kFormatRgb565 /* planes 1, 2 absent */);
        const uint8_t row[8] = { 0, 255, 30, 40, 50, 60, 70, 80 };
        std::copy(row, row + 8, source->plane[0]);
        source->width = 8;
        source->height = 1;
        PlanarFrame destination {};
        std::vector<uint8_t> pixels(c.destinationWidth, 0xEE);
        destination.plane[0] = pixels.data();
        destination.width = uint16_t(c.destinationWidth);
        destination.height = 1;
        ASSERT_EQ(gScaleCroppedFrame(source.get(), &destination, c.x, 0, c.width, 1), 0);
        EXPECT_EQ(pixels, c.expected);
    }
}

TEST(PlaneScalerTest, WholeFrameScalesChromaAtHalfSize)
{
    FramePtr source = makeFrame(8, 8, kFormatYuv420);
    for (int i = 0; i < 64; ++i)
        source->plane[0][i] = uint8_t(i);
    for (int i = 0; i < 16; ++i) {
        source->plane[1][i] = uint8_t(100 + i);
        source->plane[2][i] = 200;
    }
    FramePtr destination = makeFrame(4, 4, kFormatYuv420);
    ASSERT_EQ(gScaleFrame(source.get(), destination.get()), 0);
    // Luma step (7 x 128) / 4 = 224: columns 0, 1.75, 3.5, 5.25 of rows 0, 1.75, ...
    EXPECT_EQ(destination->plane[0][0], 0);
    EXPECT_EQ(destination->plane[0][1], 1);   // 0 + 1.75 truncated
    EXPECT_EQ(destination->plane[0][4], 14);  // row 1.75 -> 8 x 1.75
    // Chroma 4x4 -> 2x2, step (3 x 128) / 2 = 192: samples 0 and 1.5.
    EXPECT_EQ(destination->plane[1][0], 100);
    EXPECT_EQ(destination->plane[1][1], 101);  // 101.5 truncated
    EXPECT_EQ(destination->plane[2][3], 200);
    EXPECT_EQ(gScaleFrame(nullptr, destination.get()), -1);
    PlanarFrame empty {};
    EXPECT_EQ(gScaleFrame(source.get(), &empty), -1);
}

TEST(Rgb565ScalerTest, UpscaleBlendsInEighthsAndRepeatsTheLastRowAndColumn)
{
    const uint16_t red = rgb565(31, 0, 0), blue = rgb565(0, 0, 31);
    // [[red, black], [blue, black]] to 4 x 4: half-pixel steps, so fractions 0 and 4/8.
    const uint16_t source[4] = { red, 0, blue, 0 };
    std::vector<uint16_t> out(16, 0xAAAA);
    ASSERT_EQ(gScaleRGB565CroppedFrame(source, out.data(), 2, 2, 4, 4, 0, 0, 2, 2), 0);
    const uint16_t halfRed = rgb565(15, 0, 0);                // 248 / 2 = 124 -> 15
    const std::vector<uint16_t> expected = {
        red, halfRed, 0, 0,
        rgb565(15, 0, 15), rgb565(7, 0, 7), 0, 0,             // blended with the row below
        red, halfRed, 0, 0,                                   // row H-1 is taken as H-2: row 0 again
        red, halfRed, 0, 0,                                   // last row repeats the one before
    };
    EXPECT_EQ(out, expected);
}

TEST(Rgb565ScalerTest, DownscaleOfAFlatColourKeepsIt)
{
    std::vector<uint16_t> source(64 * 48, rgb565(20, 40, 10));
    std::vector<uint16_t> out(40 * 30, 0);
    ASSERT_EQ(gScaleRGB565CroppedFrame(source.data(), out.data(), 64, 48, 40, 30, 0, 0, 64, 48), 0);
    for (uint16_t pixel : out)
        ASSERT_EQ(pixel, rgb565(20, 40, 10));
}

TEST(Rgb565ScalerTest, RefusesMissingBuffersAndEmptyDestinations)
{
    uint16_t pixel = 0x1234, out = 0;
    EXPECT_EQ(gScaleRGB565CroppedFrame(nullptr, &out, 1, 1, 1, 1, 0, 0, 1, 1), -1);
    EXPECT_EQ(gScaleRGB565CroppedFrame(&pixel, nullptr, 1, 1, 1, 1, 0, 0, 1, 1), -1);
    EXPECT_EQ(gScaleRGB565CroppedFrame(&pixel, &out, 1, 1, 0, 1, 0, 0, 1, 1), -1);
    EXPECT_EQ(out, 0);
    // A one-pixel source scaled up reads nothing outside itself.
    std::vector<uint16_t> big(9, 0);
    ASSERT_EQ(gScaleRGB565CroppedFrame(&pixel, big.data(), 1, 1, 3, 3, 0, 0, 1, 1), 0);
    for (uint16_t p : big)
        EXPECT_EQ(p, 0x1234);
}

// A 3 x 2 image: 1 2 3 / 4 5 6.
const std::vector<uint16_t> kSmall = { 1, 2, 3, 4, 5, 6 };

TEST(MirrorTest, ModesFlipRowsColumnsOrBoth)
{
    struct Case {
        int mode;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        { 0, { 3, 2, 1, 6, 5, 4 } },
        { 1, { 4, 5, 6, 1, 2, 3 } },
        { 2, { 6, 5, 4, 3, 2, 1 } },
        { 7, { 3, 2, 1, 6, 5, 4 } },
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out(6, 0);
        ASSERT_EQ(gMirrorImageRGB565(kSmall.data(), out.data(), 3, 2, c.mode), 0);
        EXPECT_EQ(out, c.expected) << "mode " << c.mode;
    }
    std::vector<uint16_t> out(6, 0);
    EXPECT_EQ(gMirrorImageRGB565(kSmall.data(), out.data(), -1, 2, 0), -1);
    EXPECT_EQ(gMirrorImageRGB565(kSmall.data(), out.data(), 3, -2, 0), -1);
    EXPECT_EQ(out, std::vector<uint16_t>(6, 0));
}

TEST(RotateTest, RotationsPlaceTheRectangleAtTheDestinationCorner)
{
    struct Case {
        int rotation;
        std::vector<uint16_t> expected; // 4 x 4 destination, rectangle placed at (1, 1)
    };
    const Case cases[] = {
        { 0, { 0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0 } },
        { 1, { 0, 0, 0, 0, 0, 4, 1, 0, 0, 5, 2, 0, 0, 6, 3, 0 } },
        { 2, { 0, 0, 0, 0, 0, 6, 5, 4, 0, 3, 2, 1, 0, 0, 0, 0 } },
        { 3, { 0, 0, 0, 0, 0, 3, 6, 0, 0, 2, 5, 0, 0, 1, 4, 0 } },
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out(16, 0);
        ASSERT_EQ(gRotateRGB16(kSmall.data(), out.data(), 3, 2, 0, 0, 3, 2, 1, 1, 4, 4, c.rotation), 0);
        EXPECT_EQ(out, c.expected) << "rotation " << c.rotation;
    }
}

TEST(RotateTest, ClipsToBothImagesAndRefusesBadCalls)
{
    // Source rectangle (1, 0) 5 x 5 clips to 2 x 2; destination 2 x 1 at (0, 0) clips it to 2 x 1.
    std::vector<uint16_t> out(2, 0);
    ASSERT_EQ(gRotateRGB16(kSmall.data(), out.data(), 3, 2, 1, 0, 5, 5, 0, 0, 2, 1, 0), 0);
    EXPECT_EQ(out, (std::vector<uint16_t> { 2, 3 }));
    // A quarter turn of 3 x 2 into a 2-wide, 2-high destination keeps two source columns.
    std::vector<uint16_t> turned(4, 0);
    ASSERT_EQ(gRotateRGB16(kSmall.data(), turned.data(), 3, 2, 0, 0, 3, 2, 0, 0, 2, 2, 1), 0);
    EXPECT_EQ(turned, (std::vector<uint16_t> { 4, 1, 5, 2 }));

    std::vector<uint16_t> untouched(16, 9);
    EXPECT_EQ(gRotateRGB16(kSmall.data(), untouched.data(), 3, 2, 0, 0, 3, 2, 0, 0, 4, 4, 4), -1);
    EXPECT_EQ(gRotateRGB16(kSmall.data(), untouched.data(), 3, 2, 0, 0, 3, 2, 0, 0, 4, 4, -1), -1);
    EXPECT_EQ(gRotateRGB16(nullptr, untouched.data(), 3, 2, 0, 0, 3, 2, 0, 0, 4, 4, 0), -1);
    EXPECT_EQ(gRotateRGB16(kSmall.data(), nullptr, 3, 2, 0, 0, 3, 2, 0, 0, 4, 4, 0), -1);
    EXPECT_EQ(untouched, std::vector<uint16_t>(16, 9));
}

TEST(RotateTest, HalfTurnEqualsMirrorModeTwo)
{
    std::vector<uint16_t> image(17 * 11);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint16_t(i * 2654435761u >> 7);
    std::vector<uint16_t> rotated(image.size()), mirrored(image.size());
    ASSERT_EQ(gRotateRGB16(image.data(), rotated.data(), 17, 11, 0, 0, 17, 11, 0, 0, 17, 11, 2), 0);
    ASSERT_EQ(gMirrorImageRGB565(image.data(), mirrored.data(), 17, 11, 2), 0);
    EXPECT_EQ(rotated, mirrored);
}

} // namespace
