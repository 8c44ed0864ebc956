/*
 * Checks locale-dependent date texts and the replaceable wall clock against fixed expectations.
 * Both depend on process-wide environment variables, so ScopedEnv sets these for a scope and puts
 * the old values back. The LocaleTest fixture points LOCPATH at the test locales before a test
 * body runs; the body then loads a Locale by name or from the user's or system's settings and
 * compares texts as UTF-8. The clock tests fix TZ first, then convert between seconds since 1970
 * and local fields in both directions.
 */
#include "platform/locale/Locale.h"
#include "platform/locale/WallClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// glibc before 2.37 leaks the search list newlocale builds from LOCPATH, through which these
// tests find their compiled locales.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// Environment variables set for one test and restored after it.
class ScopedEnv {
public:
    // A null value removes the variable for the scope. The old value is copied, since the text
    // getenv points to may be overwritten by the setenv that follows. The name is kept as a
    // pointer and must outlive the object, as string literals do.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        // TZ may be the variable that changed; tzset makes the C library read it again.
        tzset();
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
        tzset();
    }

private:
    const char* m_name;
    // Empty when the variable was not set before, which differs from being set to an empty text:
    // the destructor then unsets it.
    std::optional<std::string> m_old;
};

class LocaleTest : public ::testing::Test {
protected:
    ScopedEnv m_path { "LOCPATH", PICTAPOST_TEST_LOCALES };
};

TEST_F(LocaleTest, PicturesFormatTheFieldsTheScreensUse)
{
    Locale english = Locale::named("en_US.UTF-8");
    ASSERT_EQ(english.name(), "en_US.UTF-8") << "the compiled test locale must load through LOCPATH";
    struct Case {
        const char16_t* picture;
        LocalTime time;
        const char16_t* expected;
    } cases[] = {
        { u"hh", { 2008, 6, 1, 0, 5 }, u"12" },    // midnight on a 12-hour clock
        { u"hh", { 2008, 6, 1, 12, 5 }, u"12" },
        { u"hh", { 2008, 6, 1, 13, 5 }, u"01" },
        { u"h:mm", { 2008, 6, 1, 9, 7 }, u"9:07" },
        { u"HH:mm:ss", { 2008, 6, 1, 9, 7, 3 }, u"09:07:03" },
        { u"mm", { 2008, 6, 1, 23, 59 }, u"59" },
        { u"tt", { 2008, 6, 1, 11, 59 }, u"AM" },
        { u"tt", { 2008, 6, 1, 12, 0 }, u"PM" },
        { u"t", { 2008, 6, 1, 12, 0 }, u"P" },
        { u"MMM yyyy", { 2008, 12, 1 }, u"Dec 2008" },
        { u"MMMM", { 2009, 2, 1 }, u"February" },
        { u"d.M.yy", { 2009, 2, 3 }, u"3.2.09" },
        { u"dd.MM.yyyy", { 1900, 1, 9 }, u"09.01.1900" },
        { u"'at' hh:mm", { 2009, 2, 3, 15, 4 }, u"at 03:04" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(english.format(c.picture, c.time).toUtf8(), WString(c.expected).toUtf8())
            << WString(c.picture).toUtf8() << " at " << c.time.hour << ":" << c.time.minute;
}

TEST_F(LocaleTest, MonthNamesFollowTheLocaleAndItsStandAloneForm)
{
    Locale russian = Locale::named("ru_RU.UTF-8");
    ASSERT_EQ(russian.name(), "ru_RU.UTF-8");
    // Alone (a list of months) the nominative; beside a day the genitive.
    EXPECT_EQ(russian.format(u"MMMM", { 2008, 3, 1 }).toUtf8(), "Март");
    EXPECT_EQ(russian.format(u"d MMMM", { 2008, 3, 1 }).toUtf8(), "1 марта");
    EXPECT_EQ(Locale::named("de_DE.UTF-8").format(u"MMMM", { 2008, 3, 1 }).toUtf8(), "März");
}

TEST_F(LocaleTest, ALocaleWithoutDesignatorsFallsBackToAmPm)
{
    Locale russian = Locale::named("ru_RU.UTF-8");
    EXPECT_TRUE(russian.format(u"tt", { 2008, 1, 1, 15 }).empty()) << "the locale itself has no designator";
    // Hours 11 and 12 sit on either side of the switch at noon; 0 and 23 are the ends of the day.
    // Both locales must give the same labels, Russian through the fallback.
    struct Case {
        int hour;
        const char* expected;
    } cases[] = { { 0, "AM" }, { 11, "AM" }, { 12, "PM" }, { 23, "PM" } };
    for (const Case& c : cases) {
        EXPECT_EQ(amPmLabel(russian, c.hour).toUtf8(), c.expected) << c.hour;
        EXPECT_EQ(amPmLabel(Locale::named("en_US.UTF-8"), c.hour).toUtf8(), c.expected) << c.hour;
    }
}

TEST_F(LocaleTest, OutOfCalendarFieldsGiveAnEmptyText)
{
    Locale english = Locale::named("en_US.UTF-8");
    // One field at a time is just outside its range: month 0 and 13, day 0 and 32, hour 24. The
    // whole text must be empty, not merely the part with the bad field.
    for (LocalTime bad : { LocalTime { 2008, 0, 1 }, LocalTime { 2008, 13, 1 }, LocalTime { 2008, 1, 0 }, LocalTime { 2008, 1, 32 },
             LocalTime { 2008, 1, 1, 24 } })
        EXPECT_TRUE(english.format(u"MMMM d hh", bad).empty()) << bad.month << "/" << bad.day << " " << bad.hour;
}

TEST_F(LocaleTest, UserAndSystemLocalesComeFromTheirOwnSources)
{
    {
        // Cleared because a value inherited from the environment of the test run would win over
        // LC_TIME.
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv time("LC_TIME", "de_DE.UTF-8");
        ScopedEnv lang("LANG", "ru_RU.UTF-8");
        EXPECT_EQ(Locale::user().name(), "de_DE.UTF-8") << "LC_TIME comes before LANG";
    }
    {
        ScopedEnv all("LC_ALL", "ru_RU.UTF-8");
        ScopedEnv time("LC_TIME", "de_DE.UTF-8");
        EXPECT_EQ(Locale::user().name(), "ru_RU.UTF-8") << "LC_ALL overrides everything";
    }
    {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv time("LC_TIME", nullptr);
        // This locale cannot be loaded, so the result is "C", which still formats English month
        // names.
        ScopedEnv lang("LANG", "xx_NOWHERE");
        EXPECT_EQ(Locale::user().name(), "C");
        EXPECT_EQ(Locale::user().format(u"MMM yyyy", { 2008, 6, 1 }).toUtf8(), "Jun 2008");
    }
    ScopedEnv system("PICTAPOST_SYSTEM_LOCALE", "ru_RU");
    EXPECT_EQ(Locale::system().name(), "ru_RU") << "a name without code set loads its UTF-8 form";
    EXPECT_EQ(Locale::system().format(u"MMMM", { 2008, 5, 1 }).toUtf8(), "Май");
}

TEST(WallClockTest, NowIsInjectableAndLocalTimeFollowsTheTimeZone)
{
    ScopedEnv zone("TZ", "Europe/Berlin");
    {
        ScopedWallClock fixed(int64_t(1230768000)); // 2009-01-01 00:00 UTC
        EXPECT_EQ(wallclock::now(), 1230768000);
        // Berlin is one hour ahead of UTC in winter, so midnight UTC reads as 01:00.
        EXPECT_EQ(wallclock::localNow(), (LocalTime { 2009, 1, 1, 1, 0, 0 }));
        {
            // Zero is a valid time, so an override of 0 must not be mistaken for no override.
            ScopedWallClock inner(int64_t(0));
            EXPECT_EQ(wallclock::now(), 0);
        }
        EXPECT_EQ(wallclock::now(), 1230768000) << "a nested clock restores the outer one";
    }
    EXPECT_GT(wallclock::now(), 1700000000) << "without an override the system clock reads";

    // Summer time is decided by the platform: noon in July is 10:00 UTC in Berlin.
    EXPECT_EQ(wallclock::fromLocal({ 2009, 7, 1, 12, 0, 0 }), std::optional<int64_t>(1246442400));
    EXPECT_EQ(wallclock::fromLocal({ 2009, 1, 1, 1, 0, 0 }), std::optional<int64_t>(1230768000));
}

TEST(WallClockTest, OneSecondBefore1970IsATimeNotAFailure)
{
    ScopedEnv zone("TZ", "UTC");
    // mktime returns -1 both for this second and for a failure, so a bare number could not tell
    // them apart; the optional can.
    EXPECT_EQ(wallclock::fromLocal({ 1969, 12, 31, 23, 59, 59 }), std::optional<int64_t>(-1));
    EXPECT_EQ(wallclock::toLocal(-1), (LocalTime { 1969, 12, 31, 23, 59, 59 }));
}
}
