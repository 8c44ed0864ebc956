/*
 * Checks the UTF-16 string class at its edges: conversion from and to UTF-8, printf-like
 * formatting, comparison without case, trimming and number parsing. Most tests are tables or
 * single lines of input and expected result, and share no state.
 */
#include "platform/base/WString.h"

#include <gtest/gtest.h>

TEST(WString, Utf8RoundTripKeepsEveryPlane)
{
    const std::string samples[] = { "", "plain", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x93\xb7 photo" };
    for (const auto& utf8 : samples)
        EXPECT_EQ(WString::fromUtf8(utf8).toUtf8(), utf8) << utf8;
    EXPECT_EQ(WString::fromUtf8("\xf0\x9f\x93\xb7").length(), 2u) << "a code point above U+FFFF takes a surrogate pair";
}

// One broken sequence gives one U+FFFD, however many bytes it has, and the valid byte after it
// survives. Literals such as "a\xff" "b" are split because the hex escape would otherwise swallow
// the b.
TEST(WString, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        { "a\xff" "b", u"a\uFFFDb" },                // byte that never starts a sequence
        { "\xc3", u"\uFFFD" },                      // truncated at the end
        { "\xe6\x97" "x", u"\uFFFDx" },             // truncated in the middle
        { "\xc0\xaf/", u"\uFFFD/" },                // overlong form of '/'
        { "\xed\xa0\x80", u"\uFFFD" },              // encoded surrogate
        { "\xf4\x90\x80\x80!", u"\uFFFD!" },       // above U+10FFFF
        { "\x80\x80", u"\uFFFD\uFFFD" },            // stray continuation bytes
        { std::string("a\0b", 3), std::u16string(u"a\0b", 3) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WString::fromUtf8(c.bytes).units(), c.expected);
    }
    EXPECT_EQ(WString(u"\xD800x").toUtf8(), "\xef\xbf\xbdx") << "a lone surrogate encodes as U+FFFD";
}

TEST(WString, FormatsTheSystemsFormatStrings)
{
    // The number needs more than 32 bits and must still print whole under %u; the width follows
    // the argument, as the -1 below shows from the other side.
    EXPECT_EQ(WString::format(u"%s/%u.xml", WString(u"/data/reservation"), 20261222103000u), u"/data/reservation/20261222103000.xml");
    EXPECT_EQ(WString::format(u"%04d%02d%02d%02d%02d%02d", 2026, 1, 2, 3, 4, 5), u"20260102030405");
    EXPECT_EQ(WString::format(u"%d|%u|%02d|%x|%X|%5s|%-3d|", -7, 7u, 5, 255, 255, u"ab", 4), u"-7|7|05|ff|FF|   ab|4  |");
    EXPECT_EQ(WString::format(u"100%% %s", u"done"), u"100% done");
    // The sign counts towards the width, so -5 in three places has room for one zero.
    EXPECT_EQ(WString::format(u"%03d", -5), u"-05");
    EXPECT_EQ(WString::format(u"%s and %s", u"one"), u"one and ") << "a missing argument formats as nothing";
    EXPECT_EQ(WString::format(u"%u", -1), u"4294967295") << "%u of a negative int reads it as 32-bit unsigned";
}

TEST(WString, CaseInsensitiveComparison)
{
    EXPECT_EQ(WString(u"Upload.XML").compareNoCase(u"upload.xml"), 0);
    EXPECT_TRUE(WString(u"\u00C9T\u00C9").equalsNoCase(u"\u00E9t\u00E9"));
    EXPECT_TRUE(WString(u"\u041F\u0420\u0418").equalsNoCase(u"\u043F\u0440\u0438"));
    // Compared without case, c sorts before D; in the next line the longer text is the greater
    // once the shorter one is used up.
    EXPECT_LT(WString(u"abc").compareNoCase(u"ABD"), 0);
    EXPECT_GT(WString(u"abcd").compareNoCase(u"ABC"), 0);
    EXPECT_NE(WString(u"ok"), WString(u"OK")) << "plain equality stays case-sensitive";
}

TEST(WString, TrimAndNumbers)
{
    EXPECT_EQ(WString(u" \t x y\r\n").trimmed(), u"x y");
    EXPECT_EQ(WString(u"42abc").toInt(), 42);
    EXPECT_EQ(WString(u"-17").toInt(), -17);
    EXPECT_EQ(WString(u"abc").toInt(), 0);
    // Parsing stops at eighteen nines, since one more would pass the 64-bit maximum of about
    // 9.22e18.
    EXPECT_EQ(WString(u"99999999999999999999999").toInt(), 999999999999999999) << "overflow stops instead of wrapping";
}
