#include "pixels/PictureFit.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureFitTest, FitsTheWholeSourceIntoTheEvenBox)
{
    struct Case {
        int boxWidth, boxHeight, sourceWidth, sourceHeight, mode;
        int x, y, width, height;
    };
    const Case cases[] = {
        { 40, 40, 176, 144, 0, 0, 4, 40, 32 },    // gx 0.227 < gy 0.278
        { 40, 40, 240, 320, 0, 5, 0, 30, 40 },    // portrait: centred across
        { 41, 41, 100, 100, 2, 0, 0, 40, 40 },    // box rounded down to even; equal scales
        { 40, 40, 144, 176, 1, 0, 4, 40, 32 },    // a quarter turn exchanges the sides
        { 40, 40, 2000, 10, 0, 0, 20, 40, 0 },    // too flat for a single row
        { 40, 40, 0, 10, 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        const PictureFit fit = fitPicture(0, 0, c.boxWidth, c.boxHeight, c.sourceWidth, c.sourceHeight, c.mode);
        EXPECT_EQ(fit.outputX, c.x) << c.sourceWidth << "x" << c.sourceHeight;
        EXPECT_EQ(fit.outputY, c.y) << c.sourceWidth << "x" << c.sourceHeight;
        EXPECT_EQ(fit.outputWidth, c.width) << c.sourceWidth << "x" << c.sourceHeight;
        EXPECT_EQ(fit.outputHeight, c.height) << c.sourceWidth << "x" << c.sourceHeight;
    }
    const PictureFit offset = fitPicture(10, 20, 40, 40, 176, 144, 0);
    EXPECT_EQ(offset.outputX, 10);
    EXPECT_EQ(offset.outputY, 24);
    EXPECT_FLOAT_EQ(offset.scale, 40.0f / 176.0f);
}

} // namespace
