/*
 * Checks that a site id becomes a web address only when it is plain: letters, digits, hyphens and
 * dots pass with their case kept, while empty ids, spaces, accented letters and URL delimiters
 * give no address.
 */
#include "screens/SiteHomePage.h"

#include <gtest/gtest.h>

TEST(SiteHomePageTest, OnlyAPlainIdMakesAnAddress)
{
    struct Case {
        std::u16string id;
        std::optional<std::string> address;
    } cases[] = {
        { u"lenspool", "http://www.lenspool.com" },
        { u"Photo-Site.2", "http://www.Photo-Site.2.com" },
        { u"", std::nullopt },
        { u"x@evil", std::nullopt },
        { u"a/b", std::nullopt },
        { u"a:80", std::nullopt },
        { u"a?b", std::nullopt },
        { u"a#b", std::nullopt },
        { u"a b", std::nullopt },
        { u"caf\u00e9", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(siteHomePage(WString(c.id)), c.address) << WString(c.id).toUtf8();
}
