/*
 * Converts between UTF-8 bytes and the UTF-16 units a WString holds, and builds, folds, trims,
 * compares and parses such text. UTF-8 decoding and encoding go one code point at a time and put
 * U+FFFD where the input is malformed, rather than report an error. Case folding works unit by
 * unit through foldLower and foldUpper, independent of the locale; compareNoCase uses the same
 * foldLower as lower, so the two agree on which letters are equal.
 */
#include "platform/base/WString.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code points from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
void appendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

// The lead byte tells the length and carries the top bits, each further byte carries six: 0x20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Covers ASCII, Latin-1, basic Greek and Cyrillic; other letters come back unchanged. 0xD7 is the
// multiplication sign and 0x3A2 is unassigned, so both are left out of their ranges.
char16_t foldLower(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// 0xFF stays as it is, since 32 less would be 0xDF, a different letter. Final sigma 0x3C2 is
// skipped too, as 0x3A2 is no letter.
char16_t foldUpper(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 32;
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
        return c - 32;
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    return c;
}

bool isTrimSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

} // namespace

WString WString::fromUtf8(std::string_view in)
{
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        unsigned char b = in[i];
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // The smallest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, and
        // is refused as overlong.
        char32_t minimum;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; j < in.size() && j <= i + extra; ++j) {
            unsigned char c = in[j];
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        // j stopped early if a continuation byte was missing. In E2 82 41 it stops at 41, so one
        // U+FFFD is written and 41 is then read as "A".
        if (j != i + 1 + extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement per maximal bad subsequence, then resync on the next byte.
            out += kReplacement;
            i = std::max(j, i + 1);
            continue;
        }
        appendCodePoint(out, cp);
        i = j;
    }
    return WString(std::move(out));
}

WString WString::fromAscii(std::string_view ascii)
{
    std::u16string out(ascii.size(), u'\0');
    // Through unsigned char, bytes from 0x80 up become 0x80 to 0xFF; a signed char would be
    // sign-extended to 0xFF80 and above.
    for (size_t i = 0; i < ascii.size(); ++i)
        out[i] = char16_t(static_cast<unsigned char>(ascii[i]));
    return WString(std::move(out));
}

std::string WString::toUtf8() const
{
    std::string out;
    out.reserve(m_units.size());
    for (size_t i = 0; i < m_units.size(); ++i) {
        char16_t u = m_units[i];
        // A pair needs a high unit directly followed by a low one; the test on i + 1 guards a high
        // unit at the very end.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < m_units.size() && m_units[i + 1] >= 0xDC00 && m_units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (m_units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement); // lone surrogate
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

WString WString::formatArgs(std::u16string_view format, std::initializer_list<FormatArg> args)
{
    std::u16string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        ++i;
        if (format[i] == u'%') {
            out += u'%';
            continue;
        }
        bool zeroPad = false, leftAlign = false;
        for (; i < format.size() && (format[i] == u'0' || format[i] == u'-'); ++i)
            (format[i] == u'0' ? zeroPad : leftAlign) = true;
        // Capped at every digit, so a long digit run can neither overflow nor ask for huge
        // padding.
        size_t width = 0;
        for (; i < format.size() && format[i] >= u'0' && format[i] <= u'9'; ++i)
            width = std::min<size_t>(width * 10 + (format[i] - u'0'), 1024);
        // Length modifiers carry no meaning here: arguments know their own size.
        while (i < format.size() && (format[i] == u'l' || format[i] == u'h' || format[i] == u'z'))
            ++i;
        if (i == format.size())
            break;
        char16_t conversion = format[i];
        // With the arguments used up, an empty string steps in: %s prints nothing and %d prints 0.
        FormatArg arg = next != args.end() ? *next++ : FormatArg(std::u16string_view());
        std::u16string piece;
        auto asSigned = [&]() -> int64_t {
            if (auto* s = std::get_if<int64_t>(&arg)) return *s;
            if (auto* u = std::get_if<uint64_t>(&arg)) return int64_t(*u);
            return 0;
        };
        auto asUnsigned = [&]() -> uint64_t {
            if (auto* s = std::get_if<int64_t>(&arg)) return uint64_t(uint32_t(*s)); // as the 32-bit %u would
            if (auto* u = std::get_if<uint64_t>(&arg)) return *u;
            return 0;
        };
        auto digits = [](uint64_t v, unsigned base, bool upperCase) {
            const char16_t* set = upperCase ? u"0123456789ABCDEF" : u"0123456789abcdef";
            std::u16string d;
            do {
                d.insert(d.begin(), set[v % base]);
                v /= base;
            } while (v);
            return d;
        };
        bool numeric = true;
        switch (conversion) {
        case u's':
            numeric = false;
            if (auto* s = std::get_if<std::u16string_view>(&arg))
                piece = *s;
            else
                piece = digits(uint64_t(asSigned() < 0 ? -asSigned() : asSigned()), 10, false);
            break;
        case u'c':
            numeric = false;
            piece = char16_t(asSigned());
            break;
        case u'd':
        case u'i': {
            int64_t v = asSigned();
            // Subtracting in unsigned arithmetic gives the magnitude even of INT64_MIN, whose
            // negation would overflow int64_t.
            piece = digits(v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v), 10, false);
            if (v < 0) {
                // Zeros go in before the sign: for %05d and -42, "42" becomes "0042" and then
                // "-0042".
                if (zeroPad && piece.size() + 1 < width)
                    piece.insert(0, width - piece.size() - 1, u'0');
                piece.insert(piece.begin(), u'-');
            }
            break;
        }
        case u'u': piece = digits(asUnsigned(), 10, false); break;
        case u'x': piece = digits(asUnsigned(), 16, false); break;
        case u'X': piece = digits(asUnsigned(), 16, true); break;
        default:
            // Unknown conversion: keep it literally.
            out += u'%';
            out += conversion;
            continue;
        }
        // Text is padded with spaces even when the format asks for zeros: "ab" under %05s gets
        // three spaces in front.
        if (piece.size() < width) {
            size_t pad = width - piece.size();
            if (leftAlign)
                piece.append(pad, u' ');
            else
                piece.insert(0, pad, zeroPad && numeric ? u'0' : u' ');
        }
        out += piece;
    }
    return WString(std::move(out));
}

WString WString::lower() const
{
    std::u16string out = m_units;
    for (auto& c : out)
        c = foldLower(c);
    return WString(std::move(out));
}

WString WString::upper() const
{
    std::u16string out = m_units;
    for (auto& c : out)
        c = foldUpper(c);
    return WString(std::move(out));
}

// Orders by folded unit values, not by any language's rules; when one string is the start of the
// other, the shorter comes first.
int WString::compareNoCase(const WString& other) const
{
    size_t n = std::min(length(), other.length());
    for (size_t i = 0; i < n; ++i) {
        char16_t a = foldLower(m_units[i]), b = foldLower(other.m_units[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return length() == other.length() ? 0 : (length() < other.length() ? -1 : 1);
}

WString WString::trimmed() const
{
    size_t b = 0, e = m_units.size();
    while (b < e && isTrimSpace(m_units[b]))
        ++b;
    while (e > b && isTrimSpace(m_units[e - 1]))
        --e;
    return substr(b, e - b);
}

int64_t WString::toInt() const
{
    size_t i = 0;
    bool negative = false;
    if (i < length() && (m_units[i] == u'-' || m_units[i] == u'+'))
        negative = m_units[i++] == u'-';
    int64_t value = 0;
    for (; i < length() && m_units[i] >= u'0' && m_units[i] <= u'9'; ++i) {
        // Stops before value * 10 + 9 could overflow int64_t; the digits read so far are the
        // result. Text that does not start with a number gives 0.
        if (value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (m_units[i] - u'0');
    }
    return negative ? -value : value;
}
