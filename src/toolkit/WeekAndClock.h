#pragma once

// How the date and time pickers show the week and the clock, from the machine's language:
// with "SysLang" 1049 (Russian) weeks start on Monday and the clock has 24 hours; with any
// other value, none, or one that cannot be read, weeks start on Sunday and the clock has
// 12 hours with AM/PM. A picker reads it once, when it is made.

#include <cstdint>

inline constexpr uint32_t kRussianLanguage = 1049;

struct WeekAndClock {
    bool mondayFirst = false;
    bool clock24 = false;

    // Reads "SysLang" under "\MUI" of the machine registry.
    static WeekAndClock fromSystemLanguage();
};
