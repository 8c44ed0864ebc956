/*
 * Draws text, bitmaps, fills and lines on small in-memory pages and judges the pixels that result,
 * without stored reference pictures. Text tests mostly reduce a page to the box around its ink and
 * compare that with the rectangle, allowing a few pixels because glyph shapes do not fill their
 * line evenly. drawText() takes its rectangle by reference and, with DT_CALCRECT, writes the
 * measured size into it. Colours go in as 0xRRGGBB, while pixels read back carry their alpha in
 * the top byte.
 */
#include "platform/gdi/DC.h"
#include "platform/gdi/FontLibrary.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

namespace {

constexpr Colour kWhite = 0xFFFFFF;

// The box around every pixel that is not white.
Rect inkBounds(const Bitmap& bitmap)
{
    // Starts inside out, with left and top at the far edges and right and bottom at 0, so the
    // first ink pixel sets all four sides. A lone pixel at (3, 4) gives { 3, 4, 4, 5 }, with right
    // and bottom just past the ink.
    Rect ink { bitmap.width(), bitmap.height(), 0, 0 };
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if ((bitmap.pixel(x, y) & 0xFFFFFF) != kWhite)
                ink = { std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1) };
    // A page without ink leaves the box inside out; it is turned into an empty rectangle at the
    // origin, so callers get one fixed value.
    return ink.isEmpty() ? Rect {} : ink;
}

DC whitePage(int width, int height)
{
    DC dc = DC::memory(width, height);
    // The page must be white all over, because inkBounds() takes any other colour for ink.
    dc.fillRect({ 0, 0, width, height }, kWhite);
    dc.setFont(Font::create({ u"Tahoma", -13 }));
    return dc;
}

TEST(Fonts, TahomaIsRegisteredAndBoldIsEmboldened)
{
    Font regular = Font::create({ u"Tahoma", -13 });
    // Pango substitutes another family when the one asked for is missing, so the test asks the
    // loaded font for its name instead of trusting the request.
    PangoFont* font = pango_context_load_font(FontLibrary::context(), regular.description());
    ASSERT_NE(font, nullptr);
    PangoFontDescription* found = pango_font_describe(font);
    EXPECT_STREQ(pango_font_description_get_family(found), "Tahoma");
    // The caller owns both the description and the font. The family name belongs to the
    // description, so it must be compared before this call.
    pango_font_description_free(found);
    g_object_unref(font);

    DC thin = whitePage(120, 30), thick = whitePage(120, 30);
    thick.setFont(Font::create({ u"Tahoma", -13, FW_BOLD }));
    Rect r { 0, 0, 120, 30 };
    thin.drawText(u"Illinois", r, DT_SINGLELINE);
    thick.drawText(u"Illinois", r, DT_SINGLELINE);
    // Only pixels darker than half count, which keeps the pale edges of smoothed glyphs out of the
    // comparison.
    auto darkPixels = [](const Bitmap& b) {
        int n = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                n += (b.pixel(x, y) & 0xFF) < 0x80;
        return n;
    };
    // Bold must have over a quarter more dark pixels: with 100 in the thin text, at least 126.
    EXPECT_GT(darkPixels(thick.bitmap()), darkPixels(thin.bitmap()) * 5 / 4) << "the bold face draws heavier strokes";
}

TEST(Fonts, HeightSignRules)
{
    EXPECT_DOUBLE_EQ(Font::create({ u"Tahoma", -20 }).emPixels(), 20) << "negative: the character height";
    // A cell holds ascender and descender together, so 20 pixels of cell leave an em of 20 * 2048
    // / 2472, about 16.57.
    Font cell = Font::create({ u"Tahoma", 20 });
    // Tahoma's ascender and descender come to 2472 of its 2048 units per em.
    EXPECT_NEAR(cell.emPixels(), 20.0 * 2048 / 2472, 0.2) << "positive: the cell height, so a smaller em";
    EXPECT_DOUBLE_EQ(Font::create({ u"Tahoma", 0 }).emPixels(), Font::create({ u"Tahoma", -12 }).emPixels()) << "0: the default";
}

struct TextCase {
    // Becomes the end of the generated test's name, so it must be unique among the cases and hold
    // only letters, digits or underscores.
    const char* name;
    uint32_t format;
    Rect rect;
    // Where the ink must lie.
    enum Check { CentredBothWays, TopLeft, RightAligned, AtTop } check;
};

class TextLayout : public testing::TestWithParam<TextCase> {};

TEST_P(TextLayout, PlacesInkAsTheFormatSays)
{
    const TextCase& c = GetParam();
    DC dc = whitePage(200, 60);
    // A copy, because the parameter is const and drawText() may change its rectangle.
    Rect r = c.rect;
    dc.drawText(u"Upload", r, c.format);
    Rect ink = inkBounds(dc.bitmap());
    ASSERT_FALSE(ink.isEmpty());
    int inkCx = (ink.left + ink.right) / 2, inkCy = (ink.top + ink.bottom) / 2;
    switch (c.check) {
    case TextCase::CentredBothWays:
        EXPECT_NEAR(inkCx, (r.left + r.right) / 2, 2);
        // Looser than across: the line is centred by its full height, and the ink of this word
        // need not sit in the middle of that.
        EXPECT_NEAR(inkCy, (r.top + r.bottom) / 2, 3);
        break;
    case TextCase::TopLeft:
        EXPECT_LE(ink.left, r.left + 2);
        EXPECT_LE(ink.top, r.top + 5);
        break;
    case TextCase::RightAligned:
        // The ink has to end within two pixels of the edge without crossing it. The case uses a
        // right edge of 150 on a page 200 wide, so text running over would be visible.
        EXPECT_GE(ink.right, r.right - 2);
        EXPECT_LE(ink.right, r.right);
        break;
    case TextCase::AtTop:
        EXPECT_NEAR(inkCx, (r.left + r.right) / 2, 2);
        EXPECT_LE(ink.top, r.top + 5) << "DT_VCENTER acts only with DT_SINGLELINE";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TextLayout,
    testing::Values(TextCase { "centred", DT_CENTER | DT_VCENTER | DT_SINGLELINE, { 0, 0, 200, 60 }, TextCase::CentredBothWays },
        TextCase { "left", DT_SINGLELINE, { 10, 5, 200, 60 }, TextCase::TopLeft },
        TextCase { "right", DT_RIGHT | DT_SINGLELINE | DT_VCENTER, { 0, 0, 150, 60 }, TextCase::RightAligned },
        TextCase { "vcentreNeedsSingleLine", DT_CENTER | DT_VCENTER | DT_WORDBREAK, { 0, 0, 200, 60 }, TextCase::AtTop }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayout, EndEllipsisKeepsTheTextInsideTheRectangle)
{
    WString longText = u"A rather long title that cannot fit";
    DC clipped = whitePage(200, 30), cut = whitePage(200, 30);
    Rect r { 0, 0, 80, 30 };
    // DT_NOCLIP is set for both texts, so it is the shortening, not clipping, that keeps the
    // second within 80 pixels.
    clipped.drawText(longText, r, DT_SINGLELINE | DT_NOCLIP);
    cut.drawText(longText, r, DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS);
    EXPECT_GT(inkBounds(clipped.bitmap()).right, 80) << "without the ellipsis the text runs on";
    EXPECT_LE(inkBounds(cut.bitmap()).right, 80);
    // Sets a lower limit too, since a text cut down to almost nothing would also stay within 80.
    EXPECT_GT(inkBounds(cut.bitmap()).right, 60) << "the shortened text still fills the line";
}

TEST(TextLayout, WordBreakWrapsAndMeasuringDrawsNothing)
{
    DC dc = whitePage(200, 200);
    Rect one { 0, 0, 200, 0 };
    int lineHeight = dc.drawText(u"one two", one, DT_SINGLELINE | DT_CALCRECT);
    // The width of 60 is the limit to wrap at; the height starts at 0 and is filled in by the
    // measuring.
    Rect wrapped { 0, 0, 60, 0 };
    int height = dc.drawText(u"one two three four five six", wrapped, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(height, 3 * lineHeight) << "narrow rectangle wraps to several lines";
    EXPECT_EQ(wrapped.bottom, height);
    EXPECT_LE(wrapped.width(), 60);
    EXPECT_TRUE(inkBounds(dc.bitmap()).isEmpty()) << "DT_CALCRECT only measures";

    Size wide = dc.measureText(u"WWWW"), narrow = dc.measureText(u"iiii");
    EXPECT_GT(wide.width, narrow.width * 2);
    // measureText() and drawText() must agree on the height of a line, or layouts mixing the two
    // would drift apart.
    EXPECT_EQ(wide.height, lineHeight);
}

TEST(TextLayout, AmpersandPrefixUnlessNoPrefix)
{
    // The tiny page is enough, as the calls below only measure.
    DC dc = whitePage(10, 10);
    Rect withPrefix {}, plain {};
    dc.drawText(u"&File", withPrefix, DT_SINGLELINE | DT_CALCRECT);
    dc.drawText(u"&File", plain, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    Rect bare {};
    dc.drawText(u"File", bare, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(withPrefix.width(), bare.width()) << "the prefix sign itself is not drawn";
    EXPECT_GT(plain.width(), bare.width());
}

TEST(Blits, TransparentCopyLeavesMagentaOut)
{
    Bitmap source = Bitmap::create(4, 2);
    for (int x = 0; x < 4; ++x) {
        // The top row is two magenta pixels and then two red ones, the bottom row all blue, so
        // each sample below can be traced to its source pixel.
        source.setPixel(x, 0, x < 2 ? 0xFFFF00FF : 0xFFFF0000);
        source.setPixel(x, 1, 0xFF0000FF);
    }
    for (int scale : { 1, 3 }) {
        DC dc = DC::memory(20, 10);
        dc.fillRect({ 0, 0, 20, 10 }, 0x00FF00);
        // At scale 3 the copy covers x 2 to 13 and y 2 to 7. The samples then fall at x = 11, in
        // the last source column, at y = 7, in its last row, and at x = 14, just outside.
        dc.transparentBlt(Rect::fromSize(2, 2, 4 * scale, 2 * scale), source, { 0, 0, 4, 2 });
        const Bitmap& out = dc.bitmap();
        EXPECT_EQ(out.pixel(2, 2), 0xFF00FF00u) << "magenta is left out, scale " << scale;
        EXPECT_EQ(out.pixel(2 + 3 * scale, 2), 0xFFFF0000u) << "other colours are copied, scale " << scale;
        EXPECT_EQ(out.pixel(2, 2 + 2 * scale - 1), 0xFF0000FFu);
        EXPECT_EQ(out.pixel(2 + 4 * scale, 2), 0xFF00FF00u) << "nothing outside the destination";
    }
}

TEST(Blits, ConstantOpacityBlend)
{
    // Nothing is drawn into it: the test relies on a new opaque bitmap being black.
    Bitmap black = Bitmap::create(4, 4);
    // Black over white leaves 255 minus the opacity: 64 gives 191, which is 0xBF, and 128 gives
    // 127, which is 0x7F.
    struct {
        uint8_t opacity;
        int expected;
    } cases[] = { { 0, 0xFF }, { 128, 0x7F }, { 64, 0xBF }, { 255, 0x00 } };
    for (auto c : cases) {
        DC dc = whitePage(8, 8);
        dc.alphaBlend({ 0, 0, 4, 4 }, black, { 0, 0, 4, 4 }, c.opacity);
        EXPECT_NEAR(int(dc.bitmap().pixel(1, 1) & 0xFF), c.expected, 2) << "opacity " << int(c.opacity);
        EXPECT_EQ(dc.bitmap().pixel(5, 5), 0xFFFFFFFFu);
    }
    Bitmap halfRed = Bitmap::create(2, 2, PixelFormat::Alpha);
    halfRed.setPixel(0, 0, 0x80FF0000);
    DC dc = whitePage(4, 4);
    dc.drawImage(halfRed, { 1, 1 });
    // Green is the channel to look at: half-opaque red over white takes it from 255 to about 127,
    // while red stays at 255 either way.
    EXPECT_NEAR(int((dc.bitmap().pixel(1, 1) >> 8) & 0xFF), 0x7F, 2) << "a picture's own alpha blends";
    EXPECT_EQ(dc.bitmap().pixel(2, 2), 0xFFFFFFFFu) << "clear pixels leave the page";
}

TEST(Blits, BlendedFillGreysOutWhatIsThere)
{
    // Each channel moves towards the fill colour by opacity / 255. In the second case red goes
    // from 6 to 6 + 249 * 128 / 255, about 131, which is 0x83.
    struct {
        Colour under;
        Colour colour;
        uint8_t opacity;
        uint32_t expected;
    } cases[] = {
        { 0x000000, 0xFFFFFF, 128, 0xFF808080 }, // the disabled look over black
        { 0x0670A5, 0xFFFFFF, 128, 0xFF83B8D2 },
        { 0x0670A5, 0xFFFFFF, 0, 0xFF0670A5 },
        { 0x0670A5, 0x000000, 255, 0xFF000000 },
    };
    for (auto c : cases) {
        DC dc = DC::memory(6, 6);
        dc.fillRect({ 0, 0, 6, 6 }, c.under);
        dc.fillRectBlended({ 1, 1, 5, 5 }, c.colour, c.opacity);
        uint32_t got = dc.bitmap().pixel(2, 2);
        // Channels are compared one by one, so a rounding difference of 1 in a high byte does not
        // look like a huge one in the whole number.
        for (int shift : { 0, 8, 16 })
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1) << std::hex << c.under << " at " << int(c.opacity);
        EXPECT_EQ(dc.bitmap().pixel(0, 0) & 0xFFFFFF, c.under) << "only inside the rectangle";
    }
}

TEST(Blits, CopyStretchSnapshotAndPngRoundTrip)
{
    Bitmap picture = Bitmap::create(2, 2, PixelFormat::Alpha);
    picture.setPixel(0, 0, 0xFF112233);
    picture.setPixel(1, 1, 0x80FFFFFF);
    auto path = std::filesystem::path(PICTAPOST_BINARY_DIR) / "gdi-roundtrip.png";
    ASSERT_TRUE(picture.writePng(path).ok());
    auto loaded = Bitmap::fromPngFile(path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->pixel(0, 0), 0xFF112233u);
    EXPECT_NEAR(int(loaded->pixel(1, 1) >> 24), 0x80, 1);
    // A pixel that was not set is fully clear and must come back from the file as 0, colour
    // included.
    EXPECT_EQ(loaded->pixel(1, 0), 0u);
    EXPECT_FALSE(Bitmap::fromPng(std::span<const uint8_t>()).ok()) << "no bytes is a decode error";

    DC dc = whitePage(10, 10);
    Bitmap solid = Bitmap::create(2, 2);
    // One blue pixel; the other three stay black, and the copies below depend on that.
    solid.setPixel(0, 0, 0xFF0000FF);
    dc.stretchBlt({ 2, 2, 6, 6 }, solid, { 0, 0, 1, 1 });
    EXPECT_EQ(dc.bitmap().pixel(2, 2), 0xFF0000FFu);
    EXPECT_EQ(dc.bitmap().pixel(5, 5), 0xFF0000FFu) << "one pixel stretched over the whole rectangle";
    dc.bitBlt({ 0, 0, 1, 1 }, solid, { 1, 1 });
    EXPECT_EQ(dc.bitmap().pixel(0, 0), 0xFF000000u);
    // Starting at column 1 of a 2 by 2 source leaves one column of two rows, so of the 4 by 4
    // target only (6, 6) and (6, 7) are written.
    dc.bitBlt({ 6, 6, 10, 10 }, solid, { 1, 0 });
    EXPECT_EQ(dc.bitmap().pixel(6, 7), 0xFF000000u);
    EXPECT_EQ(dc.bitmap().pixel(7, 7), 0xFFFFFFFFu) << "a copy beyond its source leaves the rest as it was";
    EXPECT_EQ(dc.bitmap().pixel(6, 8), 0xFFFFFFFFu);
    // Positions in the snapshot count from its own corner: its (1, 1) is the page's (2, 2), in the
    // blue square, and its (0, 0) is the page's (1, 1), still white.
    Bitmap under = dc.snapshot({ 1, 1, 4, 4 });
    EXPECT_EQ(under.size(), (Size { 3, 3 }));
    EXPECT_EQ(under.pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(under.pixel(0, 0), 0xFFFFFFFFu);
}

TEST(Lines, OnePixelPensLeaveTheEndPointOut)
{
    DC dc = whitePage(10, 10);
    dc.drawLine({ 1, 1 }, { 5, 1 }, 0x000000);
    // Drawn upwards, to show that the point left out is the end and not the larger coordinate:
    // rows 8 to 4 are painted, row 3 is not. With the first line, at x 1 to 4, the ink spans { 1,
    // 1, 9, 9 }.
    dc.drawLine({ 8, 8 }, { 8, 3 }, 0x000000);
    EXPECT_EQ(inkBounds(dc.bitmap()), (Rect { 1, 1, 9, 9 }));
    EXPECT_EQ(dc.bitmap().pixel(5, 1), 0xFFFFFFFFu);
    EXPECT_EQ(dc.bitmap().pixel(8, 3), 0xFFFFFFFFu);
    EXPECT_EQ(dc.bitmap().pixel(8, 4), 0xFF000000u);
    // Only the border may change: column 0 takes the colour, and column 2, inside the frame, stays
    // white.
    dc.frameRect({ 0, 0, 10, 10 }, 0xCCCCCC);
    EXPECT_EQ(dc.bitmap().pixel(0, 5), 0xFFCCCCCCu);
    EXPECT_EQ(dc.bitmap().pixel(2, 5), 0xFFFFFFFFu);
}

} // namespace
