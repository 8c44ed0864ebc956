/*
 * Checks the YUV 4:2:0 to RGB565 converter in two ways. Small frames with hand-worked pixels pin
 * down the dither, the fixed-point rounding, the clipping and the refusals of
 * gYUV420toRGB16Rotate. Random frames then compare whole output buffers: a rotated conversion
 * against an upright one turned by gRotateRGB16, and the vectorised variants against the portable
 * routine of convertYuv420ToRgb565. Where a buffer is larger than the picture it starts with a
 * known fill, so a stray write shows as a difference.
 */
#include "pixels/Yuv420ToRgb565.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Drops the low 3, 2 and 3 bits and packs the rest: (130, 131, 128) becomes 16, 32 and 16, which
// is 0x8410. Arguments must lie in 0 to 255, since a green of 256 would carry into the red field.
constexpr uint16_t rgb565(int red8, int green8, int blue8)
{
    return uint16_t(((red8 >> 3) << 11) | ((green8 >> 2) << 5) | (blue8 >> 3));
}

// A YUV 4:2:0 frame over caller-owned storage, so tests can misalign its planes.
struct TestFrame {
    // The planes lie back to back, so lumaOffset shifts all three: a 4 x 4 frame has 16 luma
    // bytes, then 4 of U and 4 of V. The planes are raw pointers into storage, so a copied
    // TestFrame would still point at the original's bytes.
    TestFrame(int width, int height, int lumaOffset = 0)
        : storage(size_t(width) * height * 3 / 2 + 64 + lumaOffset, 0)
    {
        frame.width = uint16_t(width);
        frame.height = uint16_t(height);
        frame.format = kFormatYuv420;
        frame.plane[0] = storage.data() + lumaOffset;
        frame.plane[1] = frame.plane[0] + width * height;
        frame.plane[2] = frame.plane[1] + (width / 2) * (height / 2);
    }
    void fill(uint8_t luma, uint8_t u, uint8_t v)
    {
        std::fill(frame.plane[0], frame.plane[1], luma);
        std::fill(frame.plane[1], frame.plane[2], u);
        std::fill(frame.plane[2], frame.plane[2] + (frame.width / 2) * (frame.height / 2), v);
    }
    std::vector<uint8_t> storage;
    PlanarFrame frame {};
};

TEST(Yuv420ToRgb565Test, GreyGetsTheDitherOfItsBlockPosition)
{
    // Luma 126: each dither offset lands on a different side of a 5- or 6-bit step.
    const uint16_t topLeft = rgb565(128, 129, 126), topRight = rgb565(132, 126, 130);
    // Each colour is 126 plus an offset per channel: 4, 1 and 6 at bottom left, 0, 2 and 2 at
    // bottom right. Red thus becomes 130 >> 3 = 16 in one and 126 >> 3 = 15 in the other.
    const uint16_t bottomLeft = rgb565(130, 127, 132), bottomRight = rgb565(126, 128, 128);
    TestFrame source(4, 4);
    source.fill(126, 128, 128);
    std::vector<uint16_t> out(9, 0);
    // A 3 x 3 rectangle: odd last column and odd last row.
    ASSERT_EQ(gYUV420toRGB16Rotate(&source.frame, out.data(), 3, 3, 0, 0, 0, 0, 3, 3, 0), 0);
    const std::vector<uint16_t> expected = {
        topLeft, topRight, topLeft,        // odd last column: top-left offsets above...
        bottomLeft, bottomRight, topRight, // ...and top-right below
        topLeft, topRight, topLeft,        // odd last row alternates top-left and top-right
    };
    EXPECT_EQ(out, expected);
}

TEST(Yuv420ToRgb565Test, FixedPointTermsShiftArithmetically)
{
    struct Case {
        uint8_t y, u, v;
        uint16_t topLeft;
    };
    // The top-left dither adds 2, 3 and 0. Taking it off the last case leaves 53, 85 and 31, so
    // chroma moved luma 74 by -21, +11 and -43. A red term of -20 would give 56, and 56 >> 3 is 7
    // where 55 >> 3 is 6.
    const Case cases[] = {
        { 128, 128, 128, rgb565(130, 131, 128) },
        // Cr 127, Cb -43: red 76 + 200 saturates; green 76 - 51 + 3; blue 76 - 80 clamps to 0.
        { 76, 85, 255, rgb565(255, 28, 0) },
        // Negative terms round toward minus infinity: truncation would move all three channels.
        { 74, 105, 115, rgb565(55, 88, 31) },
    };
    for (const Case& c : cases) {
        TestFrame source(2, 2);
        source.fill(c.y, c.u, c.v);
        uint16_t out[4] = {};
        ASSERT_EQ(gYUV420toRGB16Rotate(&source.frame, out, 2, 2, 0, 0, 0, 0, 2, 2, 0), 0);
        EXPECT_EQ(out[0], c.topLeft) << int(c.y) << " " << int(c.u) << " " << int(c.v);
    }
}

TEST(Yuv420ToRgb565Test, RotationsPlaceLikeTheRotatedCopy)
{
    std::mt19937 random(7);
    for (int rotation = 0; rotation < 4; ++rotation) {
        for (auto [width, height] : { std::pair { 6, 4 }, std::pair { 5, 3 }, std::pair { 8, 6 } }) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " " << width << "x" << height);
            TestFrame source(8, 6);
            for (uint8_t& byte : source.storage)
                byte = uint8_t(random());
            std::vector<uint16_t> upright(size_t(width) * height);
            ASSERT_EQ(gYUV420toRGB16Rotate(&source.frame, upright.data(), width, height, 0, 0, 0, 0, width, height, 0), 0);
            // The largest case, 8 x 6 at (1, 1), reaches column or row 8 at most, so a 10 x 10
            // target keeps an untouched zero border on every side. The upright picture carries its
            // dither along when turned, so equality also demands that the direct conversion
            // dithers by source position.
            std::vector<uint16_t> viaCopy(100, 0), direct(100, 0);
            ASSERT_EQ(gRotateRGB16(upright.data(), viaCopy.data(), width, height, 0, 0, width, height, 1, 1, 10, 10, rotation), 0);
            ASSERT_EQ(gYUV420toRGB16Rotate(&source.frame, direct.data(), 10, 10, 1, 1, 0, 0, width, height, rotation), 0);
            EXPECT_EQ(direct, viaCopy);
        }
    }
}

TEST(Yuv420ToRgb565Test, OddSourcePositionRoundsDownAndSizesClip)
{
    TestFrame source(4, 4);
    for (int i = 0; i < 16; ++i)
        source.frame.plane[0][i] = uint8_t(16 * i);
    std::fill(source.frame.plane[1], source.frame.plane[1] + 8, 128);
    std::vector<uint16_t> fromOdd(16, 0), fromEven(16, 0);
    // (3, 1) rounds to (2, 0); the 9 x 9 rectangle clips to the frame's last two columns.
    ASSERT_EQ(gYUV420toRGB16Rotate(&source.frame, fromOdd.data(), 4, 4, 0, 0, 3, 1, 9, 9, 0), 0);
    ASSERT_EQ(gYUV420toRGB16Rotate(&source.frame, fromEven.data(), 4, 4, 0, 0, 2, 0, 2, 4, 0), 0);
    EXPECT_EQ(fromOdd, fromEven);
    EXPECT_EQ(fromOdd[2], 0); // nothing beyond the two clipped columns
    // Guards against two blank outputs comparing equal: this pixel comes from luma 32.
    EXPECT_NE(fromOdd[0], 0);
}

TEST(Yuv420ToRgb565Test, RefusesBadCallsWithoutWriting)
{
    TestFrame source(4, 4);
    source.fill(200, 100, 100);
    // The fill value would reveal a partial write made before the refusal.
    std::vector<uint16_t> out(16, 0x5555);
    EXPECT_EQ(gYUV420toRGB16Rotate(&source.frame, nullptr, 4, 4, 0, 0, 0, 0, 4, 4, 0), -1);
    EXPECT_EQ(gYUV420toRGB16Rotate(nullptr, out.data(), 4, 4, 0, 0, 0, 0, 4, 4, 0), -1);
    EXPECT_EQ(gYUV420toRGB16Rotate(&source.frame, out.data(), 4, 4, 0, 0, 0, 0, 4, 4, 4), -1);
    PlanarFrame missingPlane = source.frame;
    missingPlane.plane[2] = nullptr;
    EXPECT_EQ(gYUV420toRGB16Rotate(&missingPlane, out.data(), 4, 4, 0, 0, 0, 0, 4, 4, 0), -1);
    EXPECT_EQ(out, std::vector<uint16_t>(16, 0x5555));
}

// The vectorised routines must give exactly the portable output for every rectangle,
// whether or not it meets their alignment rules.
TEST(Yuv420ToRgb565Test, SimdVariantsMatchThePortableRoutine)
{
    std::mt19937 random(42);
    std::vector<YuvConversion> variants;
    for (YuvConversion variant : { YuvConversion::Sse2, YuvConversion::Avx2 })
        if (yuvConversionSupported(variant))
            variants.push_back(variant);
    // With no supported variant the loop below would compare nothing and pass, so that counts as a
    // failure.
    ASSERT_FALSE(variants.empty());

    struct Shape {
        int frameWidth, frameHeight;
    };
    const Shape shapes[] = { { 64, 48 }, { 176, 144 }, { 68, 20 }, { 70, 22 }, { 640, 8 } };
    for (const Shape& shape : shapes) {
        for (int lumaOffset : { 0, 1, 4 }) {
            TestFrame source(shape.frameWidth, shape.frameHeight, lumaOffset);
            for (uint8_t& byte : source.storage)
                byte = uint8_t(random());
            // Saturating extremes in one corner.
            source.frame.plane[1][0] = 0;
            // With U at 0 this makes Cb -128 and Cr 127. The sample covers source columns 0 and 1,
            // so only rectangles with sourceX 0 contain it.
            source.frame.plane[2][0] = 255;
            for (int sourceX : { 0, 2, 4, 6 })
                for (int destinationX : { 0, 1, 4 })
                    for (int widthCut : { 0, 1, 2, 4, 17 })
                        for (int heightCut : { 0, 1, 2 })
                            for (int rotation = 0; rotation < 4; ++rotation)
                                for (int destinationShift : { 0, 1 }) {
                                    const int width = shape.frameWidth - sourceX - widthCut;
                                    const int height = shape.frameHeight - heightCut;
                                    // Rotations 1 and 3 swap the sides, so the destination is
                                    // sized from the turned rectangle.
                                    const int across = (rotation & 1) ? height : width;
                                    const int down = (rotation & 1) ? width : height;
                                    // Leaves at least 8 spare pixels to the right and rounds up to
                                    // a multiple of 4: 64 across at x 1 needs 73, hence 76.
                                    const int stride = (across + destinationX + 8 + 3) & ~3;
                                    const int rows = down + 3;
                                    std::vector<uint16_t> portable(size_t(stride) * rows + 8, 0x7777);
                                    ASSERT_EQ(convertYuv420ToRgb565(YuvConversion::Portable, &source.frame,
                                                  portable.data() + destinationShift, stride, rows, destinationX,
                                                  2, sourceX, 0, width, height, rotation),
                                        0);
                                    for (YuvConversion variant : variants) {
                                        std::vector<uint16_t> vectorised(portable.size(), 0x7777);
                                        ASSERT_EQ(convertYuv420ToRgb565(variant, &source.frame,
                                                      vectorised.data() + destinationShift, stride, rows,
                                                      destinationX, 2, sourceX, 0, width, height, rotation),
                                            0);
                                        // Compares the margins too, so a vector store that runs
                                        // past a row's end fails even when the picture is right.
                                        ASSERT_EQ(vectorised, portable)
                                            << "variant " << int(variant) << " frame " << shape.frameWidth << "x"
                                            << shape.frameHeight << " luma offset " << lumaOffset << " source x "
                                            << sourceX << " destination x " << destinationX << " size " << width
                                            << "x" << height << " rotation " << rotation << " shift "
                                            << destinationShift;
                                    }
                                }
        }
    }
}

} // namespace
