#pragma once

// Date and time texts in the handset's format pictures, on glibc's locales.
//
// Picture letters: "yyyy" "yy" year, "MMMM" "MMM" month name (stand-alone form unless the
// picture also holds a day), "MM" "M" month, "dd" "d" day, "hh" "h" 12-hour hour, "HH" "H"
// 24-hour hour, "mm" "m" minute, "ss" "s" second, "tt" "t" the AM/PM designator (empty in a
// locale that has none). Text in single quotes and every other character are copied.
//
// The user's locale comes from the environment (LC_ALL, LC_TIME, LANG); the system's from
// PICTAPOST_SYSTEM_LOCALE, else the machine's default (/etc/default/locale,
// /etc/locale.conf). A locale that does not load reads as "C".

#include "platform/base/WString.h"
#include "platform/locale/WallClock.h"

#include <locale.h>
#include <string>
#include <string_view>

class Locale {
public:
    static Locale user();
    static Locale system();
    // A locale by its POSIX name ("ru_RU.UTF-8"); "C" when it does not load.
    static Locale named(const std::string& name);

    Locale(Locale&& other) noexcept;
    Locale& operator=(Locale&& other) noexcept;
    ~Locale();
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    // The name that loaded ("C" after a fallback).
    const std::string& name() const { return m_name; }

    // Empty when the time lies outside the calendar (month 1..12, day 1..31, hour 0..23) or a
    // name cannot be formatted.
    WString format(std::u16string_view picture, const LocalTime& time) const;

    // "tt" of the locale: the designator for the hour, empty when the locale has none.
    WString designator(int hour) const;

private:
    Locale(locale_t locale, std::string name) : m_locale(locale), m_name(std::move(name)) { }
    WString monthName(int year, int month, bool abbreviated, bool standAlone) const;

    locale_t m_locale;
    std::string m_name;
};

// The AM/PM text of a 12-hour clock: the locale's designator, "PM" after 11 o'clock and
// "AM" before when the locale gives none.
WString amPmLabel(const Locale& locale, int hour);
