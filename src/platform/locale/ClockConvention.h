#pragma once

// The week and clock convention of the handset's language, the machine-wide "SysLang":
// 1049 (Russian) starts weeks on Monday and shows a 24-hour clock without AM/PM; any other
// language, or none, starts weeks on Sunday and shows a 12-hour clock with AM/PM.

#include <cstdint>
#include <optional>

struct ClockConvention {
    static constexpr uint32_t kMondayLanguage = 1049;

    static ClockConvention forLanguage(std::optional<uint32_t> sysLang);

    bool mondayFirst = false;
    bool clock24 = false;
};
