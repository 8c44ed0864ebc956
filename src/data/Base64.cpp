/*
 * Decodes Base64 by gathering six bits per character in a bit buffer and taking a byte out as soon
 * as eight are waiting.
 */
#include "data/Base64.h"

#include <cstdint>

namespace {

int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

bool isSpace(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == u' ' || c == u'\t';
}

} // namespace

std::string decodeBase64(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (char16_t c : text) {
        if (isSpace(c))
            continue;
        if (c == u'=')
            break;
        int value = sextet(c);
        if (value < 0)
            return {};
        bits = (bits << 6) | uint32_t(value);
        bitCount += 6;
        // For "TWE=", T and W (19 and 22) make 1238 in 12 bits, and 1238 >> 4 is 77, "M"; E then
        // gives "a". The two bits left over are dropped.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(char((bits >> bitCount) & 0xFF));
        }
    }
    return bytes;
}
