/*
 * Checks the drawing helpers behind the skins against real resources and memory pages: region
 * outlines, pictures, text, fonts, bitmaps and buffered painting. Most tests fill a page with a
 * known colour, draw on it and read single pixels back, so a pixel that keeps the fill colour
 * proves nothing was drawn there. Failed loads are checked as well, since they must leave the
 * target empty and not holding its earlier content. The tests share no state and open no window.
 */
#include "platform/gdi/Screen.h"
#include "resources/Resources.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/SkinImage.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(RegionResources, SixRoundedOutlinesOfTheirSizes)
{
    struct {
        int number;
        Size size;
    } cases[] = { { 148, { 218, 228 } }, { 149, { 218, 160 } }, { 150, { 218, 142 } }, { 151, { 218, 194 } }, { 238, { 251, 152 } },
        { 239, { 251, 182 } } };
    for (auto& c : cases) {
        auto bytes = resourceRegion(c.number);
        // 4 bytes of count, a 32-byte header and 13 rectangles of 16 bytes: 4 + 32 + 208 = 244.
        ASSERT_EQ(bytes.size(), 244u) << c.number;
        auto word = [&](size_t index) {
            // Puts a little-endian value together byte by byte, so neither the alignment of the
            // data nor the host's byte order matters. Word 1, for instance, is bytes 4 to 7.
            size_t at = index * 4;
            return int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24);
        };
        // byteCount, then the header: size, type, count, buffer size, bounding rectangle.
        std::vector<int32_t> header { word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7), word(8) };
        EXPECT_EQ(header, (std::vector<int32_t> { 240, 32, 1, 13, 208, 0, 0, c.size.width, c.size.height })) << c.number;
        Region region;
        ASSERT_TRUE(loadRegion(region, c.number));
        EXPECT_EQ(region.rects().size(), 13u);
        EXPECT_EQ(region.bounds(), (Rect { 0, 0, c.size.width, c.size.height })) << c.number;
        int w = c.size.width, h = c.size.height;
        // The rounding cuts off 2,2 as well as the outermost corner pixels, while 7,1 in the next
        // list is already inside the curve.
        for (Point corner : { Point { 0, 0 }, Point { w - 1, 0 }, Point { 0, h - 1 }, Point { w - 1, h - 1 }, Point { 2, 2 } })
            EXPECT_FALSE(region.contains(corner)) << c.number << " corner " << corner.x << "," << corner.y;
        for (Point inside : { Point { w / 2, 0 }, Point { 0, h / 2 }, Point { w / 2, h / 2 }, Point { 7, 1 } })
            EXPECT_TRUE(region.contains(inside)) << c.number << " at " << inside.x << "," << inside.y;
    }
}

TEST(RegionResources, ByteCountRulesAndMissingResources)
{
    // Starts filled, so that the failed load has something to release.
    Region region(Rect { 0, 0, 5, 5 });
    EXPECT_FALSE(loadRegion(region, 1)) << "no such resource";
    EXPECT_TRUE(region.isEmpty()) << "the previous region is released";

    auto good = resourceRegion(150);
    std::vector<uint8_t> bytes(good.begin(), good.end());
    struct {
        int32_t byteCount;
        bool empty;
    } cases[] = { { 0, true }, { -4, true }, { 1000, true }, { 240, false } };
    for (auto c : cases) {
        // Overwrites just the count, lowest byte first, and leaves the region data intact: -4
        // becomes FC FF FF FF.
        for (int i = 0; i < 4; ++i)
            bytes[i] = uint8_t(uint32_t(c.byteCount) >> (8 * i));
        EXPECT_TRUE(regionFromResourceBytes(region, bytes));
        EXPECT_EQ(region.isEmpty(), c.empty) << "byteCount " << c.byteCount;
    }
    // With no bytes at all there is not even a count to read, and this does fail.
    EXPECT_FALSE(regionFromResourceBytes(region, std::span<const uint8_t>()));
}

TEST(SkinImage, LoadsPicturesAndFilesAndStaysEmptyOnFailure)
{
    SkinImage image;
    ASSERT_TRUE(image.load(187));
    EXPECT_EQ(image.size(), (Size { 28, 28 }));
    // The failed load also drops picture 187, loaded just before.
    EXPECT_FALSE(image.load(99999));
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.size(), (Size { 0, 0 }));

    auto dir = std::filesystem::path(PICTAPOST_BINARY_DIR);
    Bitmap picture = Bitmap::create(3, 2, PixelFormat::Alpha);
    // The only opaque pixel. Drawn at 2,2 it lands on 3,3, and the picture's transparent corner
    // falls on 2,2.
    picture.setPixel(1, 1, 0xFF336699);
    ASSERT_TRUE(picture.writePng(dir / "skin-icon.png").ok());
    ASSERT_TRUE(image.loadFile(dir / "skin-icon.png"));
    EXPECT_EQ(image.size(), (Size { 3, 2 }));

    DC dc = DC::memory(6, 6);
    dc.fillRect({ 0, 0, 6, 6 }, 0xFFFFFF);
    image.draw(dc, 2, 2);
    EXPECT_EQ(dc.bitmap().pixel(3, 3), 0xFF336699u);
    EXPECT_EQ(dc.bitmap().pixel(2, 2), 0xFFFFFFFFu) << "transparent pixels leave the page";

    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // loadFile reads it.
    std::ofstream(dir / "skin-garbage.png") << "not a picture";
    EXPECT_FALSE(image.loadFile(dir / "skin-garbage.png"));
    EXPECT_TRUE(image.isEmpty());
    SkinImage().draw(dc, 0, 0); // an empty image draws nothing
}

TEST(SkinText, EmptyRectangleMeasuresButDrawsNothing)
{
    DC dc = DC::memory(100, 40);
    dc.fillRect({ 0, 0, 100, 40 }, 0xFFFFFF);
    // The rectangle has no width, 10 to 10, so the size must come from the text itself;
    // DT_CALCRECT asks for measuring in place of drawing.
    Size measured = drawSkinText(dc, u"Upload", { 10, 10, 10, 30 }, 0x000000, u"Tahoma", 10, false, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_GT(measured.width, 20);
    EXPECT_GT(measured.height, 8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(dc.bitmap().pixel(x, y), 0xFFFFFFFFu);

    Size none = drawSkinText(dc, u"Upload", { 0, 0, 100, 40 }, 0x000000, u"Tahoma", 10, false, 0);
    EXPECT_EQ(none, (Size { 0, 0 })) << "no size unless measuring";
    // Format 0 centres: the ink is as far from the left as from the right.
    int left = 100, right = 0;
    // Finds the first and last inked columns. `right` lies one past the ink, so 100 - right is the
    // free space on that side: ink in columns 32 to 67 leaves 32 on both.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (dc.bitmap().pixel(x, y) != 0xFFFFFFFFu) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
    EXPECT_NEAR(left, 100 - right, 2);
}

TEST(SkinText, TheContextKeepsItsOwnFont)
{
    DC dc = DC::memory(100, 40);
    // Much larger than the 8 points drawn below, so a font left behind in the context would change
    // the second measurement.
    dc.setFont(Font::create({ u"Tahoma", -30 }));
    Size before = dc.measureText(u"Upload");
    drawSkinText(dc, u"Upload", { 0, 0, 100, 40 }, 0x000000, u"Tahoma", 8, false, 0);
    EXPECT_EQ(dc.measureText(u"Upload"), before) << "the font made for the call lives for the call only";
}

TEST(SkinFonts, PointSizesBecomePixelCells)
{
    Font font = createSkinFont(u"Tahoma", 9, true, true);
    // At 96 pixels to the inch, 9 points are 9 * 96 / 72 = 12 pixels; 10 points are 13.3 and
    // become 13. The height is positive, which in a Windows font request means the cell and not
    // the character height.
    EXPECT_EQ(font.request().height, 12);
    EXPECT_EQ(font.request().weight, FW_SEMIBOLD);
    EXPECT_TRUE(font.underline());
    // A Windows font request holds at most 31 characters of face name; a longer one must still
    // give a usable font.
    EXPECT_EQ(createSkinFont(u"A face name that is much longer than thirty-one", 10, false, false).request().height, 13);
}

TEST(BitmapResources, CopiedOpaqueOrWithMagentaLeftOut)
{
    Bitmap key = loadBitmapResource(133);
    ASSERT_FALSE(key.isEmpty());
    // The scan keeps the last pixel of each kind it meets; -1 afterwards means there was none.
    Point magenta { -1, -1 }, drawn { -1, -1 };
    for (int y = 0; y < key.height(); ++y)
        for (int x = 0; x < key.width(); ++x)
            ((key.pixel(x, y) & 0xFFFFFF) == kMagenta ? magenta : drawn) = { x, y };
    ASSERT_NE(magenta.x, -1) << "the keyed bitmap has magenta where nothing is drawn";
    ASSERT_NE(drawn.x, -1);

    DC opaque = DC::memory(100, 50), keyed = DC::memory(100, 50);
    // Green shows through where the keyed copy skips magenta, while the plain copy covers it.
    opaque.fillRect({ 0, 0, 100, 50 }, 0x00FF00);
    keyed.fillRect({ 0, 0, 100, 50 }, 0x00FF00);
    drawBitmapResource(opaque, 133, 0, 0);
    drawBitmapTransparent(keyed, 133, kMagenta, 0, 0);
    EXPECT_EQ(opaque.bitmap().pixel(magenta.x, magenta.y), 0xFFFF00FFu);
    EXPECT_EQ(keyed.bitmap().pixel(magenta.x, magenta.y), 0xFF00FF00u);
    EXPECT_EQ(keyed.bitmap().pixel(drawn.x, drawn.y), key.pixel(drawn.x, drawn.y));

    // A size copies that much of the bitmap, unscaled; the loaded bitmap stretches to it.
    struct {
        Size size;
        Size covered;
    } copies[] = { { { 40, 20 }, { 40, 20 } }, { { 160, 72 }, { 80, 36 } } };
    for (auto c : copies) {
        DC copied = DC::memory(200, 100);
        copied.fillRect({ 0, 0, 200, 100 }, 0x00FF00);
        drawBitmapResource(copied, 133, 5, 5, c.size.width, c.size.height);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                // Checks the whole page, so a copy that is shifted, scaled or too large fails too.
                // Page pixel 5,5 must be bitmap pixel 0,0.
                bool inside = Rect::fromSize(5, 5, c.covered.width, c.covered.height).contains({ x, y });
                ASSERT_EQ(copied.bitmap().pixel(x, y), inside ? key.pixel(x - 5, y - 5) : 0xFF00FF00u)
                    << "size " << c.size.width << "x" << c.size.height << " at " << x << "," << y;
            }
    }
    DC stretched = DC::memory(200, 100);
    drawBitmapStretched(key, stretched, 0, 0, 160, 72);
    // This page was never filled, so an untouched pixel is still the opaque black a memory page
    // starts with.
    EXPECT_EQ(stretched.bitmap().pixel(170, 80), 0xFF000000u) << "drawn only over the given size";
    // Both sides are doubled, so 159,71 comes from 79,35, the last pixel of the bitmap.
    EXPECT_EQ(stretched.bitmap().pixel(159, 71), key.pixel(79, 35)) << "the far corner comes from the far corner";
}

TEST(BufferedPaint, CopiesTheBufferToItsRectangleWhenDone)
{
    DC target = DC::memory(50, 50);
    target.fillRect({ 0, 0, 50, 50 }, 0xFFFFFF);
    {
        BufferedPaint buffer(target, { 10, 20, 30, 40 });
        // The buffer has its own origin: 0,0 here is 10,20 on the target.
        buffer.dc().fillRect({ 0, 0, 5, 5 }, 0x0670A5);
        EXPECT_EQ(target.bitmap().pixel(10, 20), 0xFFFFFFFFu) << "nothing shows before the end";
    }
    EXPECT_EQ(target.bitmap().pixel(10, 20), 0xFF0670A5u);
    // Buffer pixel 6,6, just past the 5 x 5 fill. It is black because the buffer does not take
    // over what the target showed, so a painter has to fill all of it.
    EXPECT_EQ(target.bitmap().pixel(16, 26), 0xFF000000u) << "the rest of the buffer is copied too";
    EXPECT_EQ(target.bitmap().pixel(31, 41), 0xFFFFFFFFu);
}

} // namespace
