#include "pixels/ArgbToRgb565.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ArgbToRgb565Test, TruncatesEachChannelIntoItsBitsAndDropsAlpha)
{
    struct Case {
        uint32_t argb;
        uint16_t rgb565;
    };
    const Case cases[] = {
        { 0xFFFF0000, 0xF800 },
        { 0xFF00FF00, 0x07E0 },
        { 0xFF0000FF, 0x001F },
        { 0xFFFFFFFF, 0xFFFF },
        { 0xFF070307, 0x0000 },  // below one step of every channel
        { 0xFF102030, 0x1106 },  // red 2, green 8, blue 6
        { 0x00F8FCF8, 0xFFFF },  // alpha plays no part
    };
    std::vector<uint32_t> source;
    for (const Case& c : cases)
        source.push_back(c.argb);
    // One guard value after the pixels: nothing beyond `count` is written.
    std::vector<uint16_t> out(source.size() + 1, 0xABCD);
    convertArgbToRgb565(source.data(), out.data(), source.size());
    for (size_t k = 0; k < source.size(); ++k)
        EXPECT_EQ(out[k], cases[k].rgb565) << std::hex << "from 0x" << cases[k].argb;
    EXPECT_EQ(out.back(), 0xABCD);
}
