/*
 * Derives both flags from one comparison, so a missing language leaves both false.
 */
#include "platform/locale/ClockConvention.h"

ClockConvention ClockConvention::forLanguage(std::optional<uint32_t> sysLang)
{
    bool monday = sysLang && *sysLang == kMondayLanguage;
    return { .mondayFirst = monday, .clock24 = monday };
}
