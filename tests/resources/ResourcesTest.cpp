/*
 * Holds the resource lookups to fixed tables of numbers, sizes and texts, one group of tests for
 * each kind: pictures, bitmaps, regions, strings, menus and dialogs. Pictures and regions come
 * back as raw bytes, so their tests read the PNG header and the region layout at fixed offsets
 * through the two endian helpers. Bitmaps come back decoded, and their tests look at single pixels
 * to catch errors of row order, channel order and padding. Numbers count separately for each kind,
 * so a number in one table says nothing about the same number in another.
 */
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

// One expected picture: its number, then its width and height in pixels.
struct Sized {
    int id;
    int width;
    int height;
};

// Every picture number the screens and the toolkit name, with the size their layouts
// rely on.
const Sized kPictures[] = {
    { 134, 53, 43 }, { 137, 53, 43 }, { 135, 53, 43 }, { 136, 53, 43 }, { 1139, 20, 20 },
    { 187, 28, 28 }, { 188, 28, 28 }, { 189, 28, 28 }, { 190, 28, 28 },
    { 144, 220, 33 }, { 202, 380, 33 }, { 145, 220, 5 }, { 147, 220, 5 }, { 219, 380, 5 }, { 220, 380, 5 },
    { 165, 157, 33 }, { 166, 157, 33 }, { 222, 315, 33 }, { 223, 315, 33 },
    { 162, 165, 32 }, { 161, 165, 32 }, { 163, 165, 32 }, { 226, 321, 32 }, { 224, 321, 32 }, { 228, 321, 32 },
    { 218, 165, 1 }, { 160, 165, 8 }, { 225, 321, 1 },
    { 167, 220, 33 }, { 168, 220, 33 }, { 175, 262, 33 }, { 176, 262, 33 },
    { 170, 226, 32 }, { 169, 226, 32 }, { 171, 226, 32 }, { 178, 268, 32 }, { 177, 268, 32 }, { 179, 268, 32 },
    { 240, 226, 1 }, { 164, 226, 8 }, { 241, 268, 1 }, { 174, 268, 8 },
    { 1200, 115, 34 }, { 198, 115, 34 }, { 199, 115, 34 },
    { 1201, 218, 194 }, { 140, 218, 142 }, { 138, 218, 228 }, { 230, 251, 182 }, { 231, 251, 152 },
    { 243, 28, 23 }, { 244, 28, 23 },
    { 142, 205, 31 }, { 141, 205, 31 }, { 233, 237, 31 }, { 232, 237, 31 },
    { 1203, 103, 31 }, { 143, 103, 31 }, { 235, 119, 31 }, { 234, 119, 31 },
    { 146, 102, 31 }, { 1202, 102, 31 }, { 237, 118, 31 }, { 236, 118, 31 },
    { 201, 27, 27 }, { 217, 240, 250 }, { 216, 240, 188 },
    { 1172, 103, 4 }, { 1173, 103, 38 }, { 206, 103, 38 }, { 205, 103, 38 }, { 207, 103, 13 },
    { 1185, 73, 102 }, { 1186, 67, 94 },
};

// PNG stores its numbers with the highest byte first: 00 00 01 7C is 380. The bytes are widened to
// unsigned before the shift, since a plain byte would become a signed int and 0x80 or more would
// reach its sign bit. There is no bounds check, so the caller must know that four bytes follow the
// offset.
std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, size_t offset)
{
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16
        | std::uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

TEST(ResourcePictures, EveryNamedPictureIsAPngWithAlphaOfItsSize)
{
    static const std::uint8_t kSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    for (const Sized& expected : kPictures) {
        SCOPED_TRACE(expected.id);
        auto png = resourcePicture(expected.id);
        // 33 bytes are the 8 of the signature and the 25 of the whole IHDR chunk: 4 for length, 4
        // for type, 13 of data and 4 of checksum. The test stops here on less, because the reads
        // below use fixed offsets.
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(0, std::memcmp(png.data(), kSignature, sizeof kSignature));
        // The chunk type comes after the signature and the chunk's 4-byte length, at 8 + 4 = 12.
        // Its data begins at 16 with width and height, 4 bytes each, then the bit depth at 24 and
        // the colour type at 25.
        EXPECT_EQ(0, std::memcmp(png.data() + 12, "IHDR", 4));
        EXPECT_EQ(bigEndian32(png, 16), std::uint32_t(expected.width));
        EXPECT_EQ(bigEndian32(png, 20), std::uint32_t(expected.height));
        EXPECT_EQ(png[24], 8) << "bit depth";
        EXPECT_EQ(png[25], 6) << "colour type must be RGBA so that transparency survives";
    }
}

// Whether a bitmap fills its whole rectangle or marks the pixels to leave out with magenta.
enum class Drawn { Opaque, KeyedMagenta };

struct BitmapCase {
    int id;
    int width;
    int height;
    Drawn drawn;
};

// Some numbers also appear in kPictures with another size: 140 is 400 x 47 here and 218 x 142
// there. Both are right, as they are different resources.
const BitmapCase kBitmaps[] = {
    { 131, 240, 42, Drawn::Opaque }, { 140, 400, 47, Drawn::Opaque },
    { 251, 55, 36, Drawn::Opaque }, { 250, 55, 36, Drawn::Opaque },
    { 132, 240, 50, Drawn::Opaque }, { 138, 400, 46, Drawn::Opaque },
    { 191, 198, 9, Drawn::Opaque }, { 249, 360, 9, Drawn::Opaque }, { 192, 1, 7, Drawn::Opaque },
    { 159, 220, 1, Drawn::Opaque }, { 221, 380, 1, Drawn::Opaque },
    { 136, 32, 32, Drawn::Opaque }, { 135, 198, 9, Drawn::Opaque }, { 229, 231, 9, Drawn::Opaque },
    { 147, 1, 7, Drawn::Opaque },
    { 1144, 200, 100, Drawn::Opaque },
    { 202, 61, 36, Drawn::KeyedMagenta }, { 1300, 61, 36, Drawn::KeyedMagenta },
    { 1134, 46, 36, Drawn::KeyedMagenta }, { 1135, 46, 36, Drawn::KeyedMagenta },
    { 195, 32, 32, Drawn::KeyedMagenta }, { 1239, 32, 32, Drawn::KeyedMagenta },
    { 1136, 32, 32, Drawn::KeyedMagenta }, { 1137, 32, 32, Drawn::KeyedMagenta },
    { 1199, 80, 36, Drawn::KeyedMagenta }, { 133, 80, 36, Drawn::KeyedMagenta },
    { 194, 63, 33, Drawn::KeyedMagenta }, { 141, 63, 33, Drawn::KeyedMagenta },
    { 1142, 43, 33, Drawn::KeyedMagenta }, { 1143, 43, 33, Drawn::KeyedMagenta },
    { 197, 31, 23, Drawn::KeyedMagenta }, { 196, 28, 20, Drawn::KeyedMagenta },
    { 1152, 31, 30, Drawn::KeyedMagenta }, { 1153, 31, 30, Drawn::KeyedMagenta },
    { 1154, 31, 26, Drawn::KeyedMagenta }, { 1156, 31, 26, Drawn::KeyedMagenta },
    { 1158, 31, 30, Drawn::KeyedMagenta }, { 1198, 31, 30, Drawn::KeyedMagenta },
    { 1160, 31, 26, Drawn::KeyedMagenta }, { 1161, 31, 26, Drawn::KeyedMagenta },
    { 1193, 7, 472, Drawn::Opaque }, { 1149, 4, 1, Drawn::Opaque }, { 1150, 4, 1, Drawn::Opaque },
    { 1187, 57, 33, Drawn::KeyedMagenta }, { 1188, 51, 25, Drawn::KeyedMagenta },
    { 1177, 59, 24, Drawn::KeyedMagenta }, { 1178, 59, 24, Drawn::KeyedMagenta },
    { 1179, 53, 24, Drawn::KeyedMagenta }, { 1180, 53, 24, Drawn::KeyedMagenta },
    { 1181, 59, 24, Drawn::KeyedMagenta }, { 182, 59, 24, Drawn::KeyedMagenta },
    { 183, 53, 24, Drawn::KeyedMagenta }, { 1184, 53, 24, Drawn::KeyedMagenta },
};

// The top byte is 0, as in the decoded pixels, so the two can be compared directly.
constexpr std::uint32_t kMagenta = 0xFF00FF;

TEST(ResourceBitmaps, EveryNamedBitmapHasItsSizeAndMagentaOnlyWhereKeyed)
{
    for (const BitmapCase& expected : kBitmaps) {
        SCOPED_TRACE(expected.id);
        ResourceBitmap bitmap = resourceBitmap(expected.id);
        ASSERT_EQ(bitmap.width, expected.width);
        ASSERT_EQ(bitmap.height, expected.height);
        // One entry a pixel and no padding left at the row ends, which is why pixels can be found
        // at y * width + x.
        ASSERT_EQ(bitmap.pixels.size(), size_t(expected.width * expected.height));
        size_t magenta = std::count(bitmap.pixels.begin(), bitmap.pixels.end(), kMagenta);
        if (expected.drawn == Drawn::Opaque) {
            EXPECT_EQ(magenta, 0u) << "an opaque bitmap would show magenta";
        } else {
            // Keyed pictures are rounded shapes or rings: the corner stays out, the
            // shape itself is drawn.
            EXPECT_EQ(bitmap.pixels.front(), kMagenta);
            EXPECT_GT(magenta, 0u);
            // Some magenta but not only magenta: a picture that is all key colour would draw
            // nothing.
            EXPECT_LT(magenta, bitmap.pixels.size());
        }
        // A pixel with its top byte set, such as 0xFFFF00FF, would also slip past the magenta
        // count above, which compares whole values.
        for (std::uint32_t pixel : bitmap.pixels)
            ASSERT_EQ(pixel >> 24, 0u) << "pixels are 0x00RRGGBB";
    }
}

TEST(ResourceBitmaps, RowsComeTopDownInRedGreenBlueOrder)
{
    // The title bar starts with the accent line and ends with the separator: a flipped or
    // channel-swapped decode moves or changes both.
    ResourceBitmap title = resourceBitmap(131);
    // The offsets below are built from the width, so a wrong one stops the test first.
    ASSERT_EQ(title.width, 240);
    // This colour shows the channel order, since its red 06 and blue A5 differ: swapped, it would
    // read 0xA57006. The grey and the white below look the same either way and show only the order
    // of the rows.
    EXPECT_EQ(title.pixels[0], 0x0670A5u);
    // The first pixel of the last row; at a height of 42 this is index 240 * 41 = 9840.
    EXPECT_EQ(title.pixels[size_t(title.width) * (title.height - 1)], 0xCCCCCCu);
    EXPECT_EQ(title.pixels[size_t(title.width) * (title.height / 2)], 0xFFFFFFu);
}

TEST(ResourceBitmaps, PaddedRowsStayAligned)
{
    // 55 pixels make 165 bytes a row, stored in 168: a decode that ignores the padding
    // drifts a pixel further left on every row and pulls the button's face into the white
    // margin around it.
    ResourceBitmap back = resourceBitmap(251);
    ASSERT_EQ(back.width, 55);
    for (int y = 0; y < back.height; ++y) {
        // The first pixel of row y, and below it the last one, 54 further on. Both lie in the
        // white margin on every row, so a drift shows at one edge or the other.
        EXPECT_EQ(back.pixels[size_t(y) * 55], 0xFFFFFFu) << y;
        EXPECT_EQ(back.pixels[size_t(y) * 55 + 54], 0xFFFFFFu) << y;
    }
    // Row 18 of 36 and column 27 of 55, index 1017.
    EXPECT_EQ(back.pixels[18 * 55 + 27], 0x0670A5u) << "the arrow in the middle";
}

struct RegionCase {
    int id;
    int width;
    int height;
};

// Five of these sizes are also the size of a picture in kPictures: 148 matches 138, 150 matches
// 140, 151 matches 1201, 238 matches 231 and 239 matches 230. Region 149 has no such partner.
const RegionCase kRegions[] = {
    { 148, 218, 228 }, { 149, 218, 160 }, { 150, 218, 142 },
    { 151, 218, 194 }, { 238, 251, 152 }, { 239, 251, 182 },
};

// Region data has the lowest byte first. The bytes are joined as unsigned and converted at the
// end, so FF FF FF FF comes out as -1. As above, the caller must make sure that four bytes are
// there.
std::int32_t littleEndian32(std::span<const std::uint8_t> bytes, size_t offset)
{
    return std::int32_t(std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8
        | std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24);
}

TEST(ResourceRegions, AreRoundedRectanglesOfThirteenRectanglesInTheRegionLayout)
{
    for (const RegionCase& expected : kRegions) {
        SCOPED_TRACE(expected.id);
        auto rgn = resourceRegion(expected.id);
        // 4 bytes of count, a header of 32 and 13 rectangles of 16 make 244. The count leaves
        // itself out, so it reads 240.
        ASSERT_EQ(rgn.size(), 244u);
        EXPECT_EQ(littleEndian32(rgn, 0), 240) << "byteCount";
        // Numbers the 32-bit values after the leading count: field 0 is at byte 4, fields 0 to 7
        // are the header, and field 8 at byte 36 is the left edge of the first rectangle.
        auto field = [&](int index) { return littleEndian32(rgn, 4 + 4 * size_t(index)); };
        EXPECT_EQ(field(0), 32) << "header size";
        EXPECT_EQ(field(1), 1) << "type: rectangles";
        // Stops the test on another count, because the loop below reads exactly 13 rectangles.
        ASSERT_EQ(field(2), 13) << "rectangle count";
        EXPECT_EQ(field(3), 13 * 16) << "rectangle buffer size";
        // Fields 4 to 7 are the bounding box as left, top, right and bottom, so with the origin at
        // 0 the last two are the width and height.
        EXPECT_EQ(field(4), 0);
        EXPECT_EQ(field(5), 0);
        EXPECT_EQ(field(6), expected.width);
        EXPECT_EQ(field(7), expected.height);

        // Rectangles stack from the top without gaps; each is centred, the widest in the
        // middle; the corners step in by at most about seven pixels.
        int nextTop = 0;
        // Larger than any inset, so the first rectangle passes the comparison.
        int previousInset = 1 << 30;
        int area = 0;
        std::vector<int> insets;
        for (int i = 0; i < 13; ++i) {
            // Four fields a rectangle: for i = 12 these are fields 56 to 59, and the last one ends
            // exactly at byte 244.
            int left = field(8 + 4 * i), top = field(9 + 4 * i), right = field(10 + 4 * i), bottom = field(11 + 4 * i);
            SCOPED_TRACE(i);
            EXPECT_EQ(top, nextTop);
            EXPECT_LT(top, bottom);
            // The space on the right must equal the space on the left: at a width of 218, a left
            // of 6 needs a right of 212.
            EXPECT_EQ(left, expected.width - right) << "centred";
            EXPECT_GE(left, 0);
            // Only the upper half is compared here, down to the middle band at 6; the lower half
            // is covered by the mirror check after the loop.
            if (i <= 6) {
                EXPECT_LT(left, previousInset) << "the outline widens towards the middle";
            }
            previousInset = left;
            insets.push_back(left);
            nextTop = bottom;
            area += (right - left) * (bottom - top);
        }
        // Together with the gapless stacking above, this shows that the bands cover the full
        // height.
        EXPECT_EQ(nextTop, expected.height);
        EXPECT_EQ(insets[6], 0) << "the middle band is the full width";
        EXPECT_GE(insets[0], 5);
        EXPECT_LE(insets[0], 8);
        // Pairs 0 with 12 up to 5 with 7; the middle band 6 has no partner.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(insets[i], insets[12 - i]) << "bottom corners mirror the top ones";
        // The bands do not overlap, so their areas can be added; a sum below the full rectangle
        // means that the corners are really cut.
        EXPECT_LT(area, expected.width * expected.height);
    }
}

TEST(ResourceLookups, UnknownNumbersAndOtherKindsGiveNothing)
{
    // An unknown number is no error: the lookups give an empty value, and the dialog lookup one
    // that tests false.
    for (int id : { 0, -1, 1, 99999 }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(resourcePicture(id).empty());
        EXPECT_TRUE(resourceBitmap(id).empty());
        EXPECT_TRUE(resourceRegion(id).empty());
        EXPECT_TRUE(resourceString(id).empty());
        EXPECT_TRUE(resourceMenu(id).empty());
        EXPECT_FALSE(resourceDialog(id));
    }
    // Numbers are per kind: these exist only as another kind.
    EXPECT_TRUE(resourcePicture(159).empty()) << "159 is a bitmap";
    EXPECT_TRUE(resourceBitmap(187).empty()) << "187 is a picture";
    EXPECT_TRUE(resourceRegion(1201).empty()) << "1201 is a picture";
    EXPECT_TRUE(resourcePicture(148).empty()) << "148 is a region";
    EXPECT_FALSE(resourceDialog(142)) << "142 is a menu";
    // And the same number may be two different resources.
    EXPECT_FALSE(resourcePicture(140).empty());
    // Picture 140 and bitmap 140 both exist, so a lookup must go by kind as well as by number.
    EXPECT_FALSE(resourceBitmap(140).empty());
}

TEST(ResourceStrings, EveryNamedStringIsPresent)
{
    // A set, so a number that is listed and also falls in a range below is tested once.
    std::set<int> ids = { 104, 129, 130, 131, 132, 133, 134, 135, 136, 137, 1237 };
    for (int id = 1130; id <= 1136; ++id)
        ids.insert(id);
    for (int id = 5001; id <= 5006; ++id)
        ids.insert(id);
    for (int id = 6000; id <= 6057; ++id) {
        // Leaves out 6017 and 6025 to 6027, which this test makes no claim about; the other 54
        // numbers of the range must have a text.
        if (id != 6017 && (id < 6025 || id > 6027))
            ids.insert(id);
    }
    for (int id : ids)
        EXPECT_FALSE(resourceString(id).empty()) << id;
}

TEST(ResourceStrings, KeepTheSystemsExactTexts)
{
    // Line breaks, trailing blanks and placeholders are part of what the screens show.
    struct Case {
        int id;
        const char16_t* text;
    };
    // The differences are easy to lose when editing: 6009 and 6044 end in a blank, and 6031 breaks
    // its line with a bare \n while 6008 and 132 use \r\n.
    const Case cases[] = {
        { 6000, u"Snapdeck" },
        { 6009, u"No Title " },
        { 6044, u"Uploading... " },
        { 6031, u"Incorrect password (or ID)\nRetry again?" },
        { 6008, u"Your site lists\r\nhave been updated.\r\nContinue to update?" },
        { 132, u"Can't upload to this site.\r\nBecause deleted in preferred list" },
        { 6046, u"Snapdeck Upload" },
        { 5002, u"480 X 360" },
        { 1134, u"T" },
        { 1136, u"S" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(resourceString(c.id), WString(c.text)) << c.id;
}

TEST(ResourceStrings, PlaceholdersFormatAsTheScreensUseThem)
{
    // Two numbers fill this text, the position first and the total second. The leading line break
    // belongs to the stored text.
    EXPECT_EQ(WString::format(resourceString(6042).view(), 2, 5), WString(u"\r\n(2/5) Succeeded."));
    EXPECT_EQ(WString::format(resourceString(131).view(), 3, 5), WString(u"(3/5) Canceled."));
    // The inserted text is itself a resource, so a change to 6013 changes this message too.
    EXPECT_EQ(WString::format(resourceString(6012).view(), resourceString(6013)), WString(u"No Photo\nPlease input data."));
    EXPECT_EQ(WString::format(resourceString(6007).view(), WString(u"a.jpg")), WString(u"A file named 'a.jpg' already exists."));
    EXPECT_EQ(WString::format(resourceString(6032).view(), resourceString(6035)), WString(u"Status : Partially failed"));
}

TEST(ResourceStrings, TheDisclaimerIsOneLongParagraph)
{
    WString notice = resourceString(6056);
    // A lower limit rather than the exact length: it catches a text that was cut short and still
    // allows small edits.
    EXPECT_GT(notice.length(), 800u);
    EXPECT_EQ(notice.find(u'\n'), WString::npos) << "shown word-wrapped as one paragraph";
    EXPECT_NE(notice.find(u"intellectual property"), WString::npos);
    // Equal to its trimmed form, so there is no blank space at either end.
    EXPECT_EQ(notice, notice.trimmed());
}

TEST(ResourceMenus, HaveTheSoftKeysOfEveryScreen)
{
    // The keys are in the order the menu lists them, and the test compares them by position.
    struct Case {
        int id;
        std::vector<SoftKey> keys;
    };
    // Command numbers may be shared: 32789 is "Done" in both 181 and 1182. An empty text and a
    // single blank are different values here, and a blank key need not be greyed: it is in 185,
    // but not in 186, 193 or 248.
    const Case cases[] = {
        { 142, { { 32773, u"Upload", false }, { 32771, u"Options", false } } },
        { 143, { { 32781, u"", true }, { 32775, u"Cancel", false } } },
        { 149, { { 32779, u"Upload", false }, { 32778, u"Add Files", false } } },
        { 173, { { 32781, u"", true } } },
        { 180, { { 32784, u"New", false }, { 32786, u"Delete", false } } },
        { 181, { { 32790, u"Add all", false }, { 32789, u"Done", false } } },
        { 1182, { { 32792, u"Delete all", false }, { 32789, u"Done", false } } },
        { 184, { { 32795, u"Done", false }, { 32797, u"Cancel", false } } },
        { 185, { { 32805, u" ", true }, { 32799, u"Retry", false } } },
        { 186, { { 32806, u" ", false }, { 32801, u"Stop", false } } },
        { 193, { { 32807, u" ", false }, { 32803, u"Save", false } } },
        { 246, { { 32811, u"Accept", false }, { 32810, u"Cancel", false } } },
        { 248, { { 32813, u" ", false }, { 32812, u"Close", false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<SoftKey> keys = resourceMenu(c.id);
        // Stops on a different number of keys, since the loop below uses one index for both lists.
        ASSERT_EQ(keys.size(), c.keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].command, c.keys[i].command) << i;
            EXPECT_EQ(keys[i].text, c.keys[i].text) << i;
            EXPECT_EQ(keys[i].greyed, c.keys[i].greyed) << i;
        }
    }
}

TEST(ResourceDialogs, TheOptionsMenuCoversTheScreenAndTheMessageBoxPopsUp)
{
    auto options = resourceDialog(172);
    // The dialog must exist before its frame can be read through the arrow.
    ASSERT_TRUE(options);
    EXPECT_EQ(options->frame, DialogFrame::FullScreen);
    auto messageBox = resourceDialog(242);
    ASSERT_TRUE(messageBox);
    EXPECT_EQ(messageBox->frame, DialogFrame::Popup);
    // Only the popup's size is checked, and only to be above zero; the exact numbers are left
    // open.
    EXPECT_GT(messageBox->width, 0);
    EXPECT_GT(messageBox->height, 0);
}

} // namespace
