#pragma once

// The text type everywhere: UTF-16 code units with value semantics. Files and the
// wire use UTF-8; fromUtf8 never fails (invalid bytes become U+FFFD).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

class WString {
public:
    static constexpr size_t npos = std::u16string::npos;

    WString() = default;
    WString(const char16_t* text) : m_units(text ? text : u"") {}
    WString(const char16_t* text, size_t length) : m_units(text, length) {}
    WString(std::u16string units) : m_units(std::move(units)) {}
    WString(std::u16string_view units) : m_units(units) {}

    static WString fromUtf8(std::string_view utf8);
    // Latin-1 / ASCII literal convenience for tests and wire texts.
    static WString fromAscii(std::string_view ascii);
    std::string toUtf8() const;

    // printf-style formatting over UTF-16. Supports %s (WString or text), %c, %d, %i, %u,
    // %x, %X with the flags '0' and '-' and a width, and %%. A missing argument formats as
    // nothing; an argument of the wrong kind is converted, never undefined behaviour.
    using FormatArg = std::variant<int64_t, uint64_t, std::u16string_view>;
    static WString formatArgs(std::u16string_view format, std::initializer_list<FormatArg> args);
    template<typename... Args>
    static WString format(std::u16string_view format, const Args&... args)
    {
        return formatArgs(format, { toFormatArg(args)... });
    }

    const std::u16string& units() const { return m_units; }
    std::u16string_view view() const { return m_units; }
    const char16_t* c_str() const { return m_units.c_str(); }
    size_t length() const { return m_units.size(); }
    bool empty() const { return m_units.empty(); }
    char16_t operator[](size_t index) const { return m_units[index]; }

    size_t find(std::u16string_view what, size_t from = 0) const { return m_units.find(what, from); }
    size_t find(char16_t what, size_t from = 0) const { return m_units.find(what, from); }
    size_t rfind(char16_t what, size_t from = npos) const { return m_units.rfind(what, from); }
    WString substr(size_t from, size_t count = npos) const { return WString(m_units.substr(from, count)); }
    bool startsWith(std::u16string_view prefix) const { return view().starts_with(prefix); }
    bool endsWith(std::u16string_view suffix) const { return view().ends_with(suffix); }

    // Simple case folding (ASCII and Latin-1 letters, the Greek and Cyrillic basic blocks).
    WString lower() const;
    WString upper() const;
    int compareNoCase(const WString& other) const;
    bool equalsNoCase(const WString& other) const { return compareNoCase(other) == 0; }

    // Leading and trailing spaces, tabs, CR and LF removed.
    WString trimmed() const;
    // Decimal value of the leading digits (optional sign), 0 when there are none.
    int64_t toInt() const;

    WString& operator+=(const WString& other) { m_units += other.m_units; return *this; }
    WString& operator+=(char16_t unit) { m_units += unit; return *this; }
    friend WString operator+(WString left, const WString& right) { left += right; return left; }
    friend bool operator==(const WString&, const WString&) = default;
    friend auto operator<=>(const WString& a, const WString& b) { return a.m_units <=> b.m_units; }

private:
    static FormatArg toFormatArg(const WString& s) { return std::u16string_view(s.m_units); }
    static FormatArg toFormatArg(const char16_t* s) { return std::u16string_view(s ? s : u""); }
    static FormatArg toFormatArg(std::u16string_view s) { return s; }
    static FormatArg toFormatArg(const std::u16string& s) { return std::u16string_view(s); }
    static FormatArg toFormatArg(char16_t c) { return int64_t(c); }
    template<typename T>
        requires std::is_integral_v<T> || std::is_enum_v<T>
    static FormatArg toFormatArg(T value)
    {
        if constexpr (std::is_enum_v<T>)
            return int64_t(value);
        else if constexpr (std::is_signed_v<T>)
            return int64_t(value);
        else
            return uint64_t(value);
    }

    std::u16string m_units;
};

// Shorthand for the many UTF-8 texts that cross into WString.
inline WString operator""_w(const char* utf8, size_t length) { return WString::fromUtf8({ utf8, length }); }
