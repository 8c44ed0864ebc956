/*
 * Turns one registry number into both settings; a failed read or a value without a number gives
 * false twice.
 */
#include "toolkit/WeekAndClock.h"

#include "platform/registry/Registry.h"

WeekAndClock WeekAndClock::fromSystemLanguage()
{
    auto value = Registry::localMachine().queryValue(kSystemLanguageKey, kSystemLanguageValue);
    bool russian = value.ok() && value->number() && *value->number() == kRussianLanguage;
    return { russian, russian };
}
