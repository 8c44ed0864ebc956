/*
 * Turns a calendar time and a format picture into text through a glibc locale_t that the Locale
 * object owns. A name from the environment or the machine's files goes through named(), which
 * falls back to "C"; format() then walks the picture letter by letter and asks the locale for
 * month names and AM/PM designators, while numbers are formatted here. The locale is handed
 * explicitly to the _l functions, so the process-wide locale of setlocale is not changed.
 */
#include "platform/locale/Locale.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <langinfo.h>
#include <utility>

namespace {

const char* environmentLocaleName()
{
    // The first variable that is set and not empty wins, so LC_ALL overrides LC_TIME, which
    // overrides LANG.
    for (const char* variable : { "LC_ALL", "LC_TIME", "LANG" })
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

// LANG=... from a shell-style assignment file, quotes removed.
std::string langFromFile(const char* file)
{
    std::ifstream in(file);
    std::string line;
    // A file that could not be opened fails at the first getline, so it reads like a file without
    // a LANG line.
    while (std::getline(in, line)) {
        if (!line.starts_with("LANG="))
            continue;
        std::string value = line.substr(5);
        // Quotes go only as a matching pair; the size test keeps a lone quote character from
        // counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::string machineLocaleName()
{
    if (const char* value = std::getenv("PICTAPOST_SYSTEM_LOCALE"); value && *value)
        return value;
    // An empty LANG= counts as no answer and lets the next file be tried.
    for (const char* file : { "/etc/default/locale", "/etc/locale.conf" })
        if (std::string name = langFromFile(file); !name.empty())
            return name;
    return "C";
}

bool isUtf8(locale_t locale)
{
    const char* codeset = nl_langinfo_l(CODESET, locale);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

// Texts go through UTF-8: a name without a UTF-8 code set is tried with one first.
locale_t load(const std::string& name)
{
    // "de_DE.ISO-8859-15@euro" splits into "de_DE" and "@euro", so "de_DE.UTF-8@euro" is tried
    // first. A name with neither '.' nor '@' is taken whole.
    std::string base = name.substr(0, name.find_first_of(".@"));
    if (base != "C" && base != "POSIX") {
        std::string modifier = name.find('@') == std::string::npos ? "" : name.substr(name.find('@'));
        if (locale_t utf8 = newlocale(LC_ALL_MASK, (base + ".UTF-8" + modifier).c_str(), locale_t(0)))
            return utf8;
    }
    // The name as given is accepted only with a UTF-8 code set. Plain "C" has an ASCII one in
    // glibc, so it yields null here and named() supplies the "C" locale itself.
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
    if (locale && !isUtf8(locale)) {
        freelocale(locale);
        locale = locale_t(0);
    }
    return locale;
}

// The picture's run of one letter at `at`, at most `longest` long.
size_t runLength(std::u16string_view picture, size_t at, size_t longest)
{
    // Starts at 1 because picture[at] belongs to the run, so the caller moves forward by at least
    // one character. The cap splits longer runs: "ddd" is read as "dd" and then "d".
    size_t n = 1;
    while (at + n < picture.size() && picture[at + n] == picture[at] && n < longest)
        ++n;
    return n;
}

// Width 2 pads with a zero (7 gives "07"); any other width prints the plain number.
WString number(int value, size_t width) { return WString::format(width == 2 ? u"%02d" : u"%d", value); }

}

Locale Locale::named(const std::string& name)
{
    if (locale_t locale = load(name))
        return Locale(locale, name);
    return Locale(newlocale(LC_ALL_MASK, "C", locale_t(0)), "C");
}

Locale Locale::user() { return named(environmentLocaleName()); }

Locale Locale::system() { return named(machineLocaleName()); }

// The source keeps a null handle, which its destructor skips, so the locale_t is freed once.
Locale::Locale(Locale&& other) noexcept : m_locale(std::exchange(other.m_locale, locale_t(0))), m_name(std::move(other.m_name)) { }

Locale& Locale::operator=(Locale&& other) noexcept
{
    // Without this test a self-assignment would free the handle and then take it back.
    if (this != &other) {
        if (m_locale)
            freelocale(m_locale);
        m_locale = std::exchange(other.m_locale, locale_t(0));
        m_name = std::move(other.m_name);
    }
    return *this;
}

Locale::~Locale()
{
    if (m_locale)
        freelocale(m_locale);
}

WString Locale::designator(int hour) const
{
    const char* text = nl_langinfo_l(hour < 12 ? AM_STR : PM_STR, m_locale);
    return text ? WString::fromUtf8(text) : WString();
}

WString Locale::monthName(int year, int month, bool abbreviated, bool standAlone) const
{
    tm parts {};
    // tm counts years from 1900 and months from 0: March 2008 becomes 108 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = 1;
    const char* conversion = abbreviated ? (standAlone ? "%Ob" : "%b") : (standAlone ? "%OB" : "%B");
    char buffer[128];
    // strftime_l returns 0 when the text does not fit; the name is then empty and format() gives
    // up with an empty result.
    size_t length = strftime_l(buffer, sizeof buffer, conversion, &parts, m_locale);
    return WString::fromUtf8({ buffer, length });
}

WString Locale::format(std::u16string_view picture, const LocalTime& time) const
{
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour < 0 || time.hour > 23)
        return {};
    // The whole picture is searched first, because a month may stand before its day, as in "MMMM
    // d". A 'd' inside quotes does not count, and an unclosed quote runs to the end.
    bool hasDay = false;
    for (size_t i = 0; i < picture.size(); ++i) {
        if (picture[i] == u'\'') {
            size_t end = picture.find(u'\'', i + 1);
            i = end == std::u16string_view::npos ? picture.size() : end;
        } else if (picture[i] == u'd') {
            hasDay = true;
        }
    }

    WString out;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    for (size_t i = 0; i < picture.size();) {
        char16_t c = picture[i];
        if (c == u'\'') {
            size_t end = picture.find(u'\'', i + 1);
            size_t stop = end == std::u16string_view::npos ? picture.size() : end;
            // The quotes themselves are dropped, so an empty pair adds nothing.
            out += WString(picture.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        size_t n = 1;
        switch (c) {
        case u'y':
            n = runLength(picture, i, 4);
            // Three or four letters give the full year, one or two the last two digits: 2008
            // becomes "08".
            out += n >= 3 ? WString::format(u"%04d", time.year) : number(time.year % 100, 2);
            break;
        case u'M':
            n = runLength(picture, i, 4);
            if (n >= 3) {
                WString name = monthName(time.year, time.month, n == 3, !hasDay);
                if (name.empty())
                    return {};
                out += name;
            } else {
                out += number(time.month, n);
            }
            break;
        case u'd': n = runLength(picture, i, 2); out += number(time.day, n); break;
        case u'h': n = runLength(picture, i, 2); out += number(hour12, n); break;
        case u'H': n = runLength(picture, i, 2); out += number(time.hour, n); break;
        case u'm': n = runLength(picture, i, 2); out += number(time.minute, n); break;
        case u's': n = runLength(picture, i, 2); out += number(time.second, n); break;
        case u't': {
            n = runLength(picture, i, 2);
            WString text = designator(time.hour);
            // A single "t" takes the first UTF-16 unit of the designator.
            out += n == 2 ? text : text.substr(0, text.empty() ? 0 : 1);
            break;
        }
        default: out += c; break;
        }
        i += n;
    }
    return out;
}

WString amPmLabel(const Locale& locale, int hour)
{
    // The default date of LocalTime passes format()'s range check, so the hour alone decides. An
    // hour outside 0..23 gives an empty text and ends at the fallback below.
    WString text = locale.format(u"tt", { .hour = hour });
    if (!text.empty())
        return text;
    return hour > 11 ? u"PM" : u"AM";
}
