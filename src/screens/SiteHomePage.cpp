/*
 * Builds a site's web address from its id and opens it in the browser, which is reached only when
 * the id passes the character check.
 */
#include "screens/SiteHomePage.h"

#include "platform/shell/Browser.h"

std::optional<std::string> siteHomePage(const WString& siteId)
{
    if (siteId.empty())
        return std::nullopt;
    // One other character rejects the whole id: "my_site" gives none.
    for (char16_t c : siteId.view()) {
        bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        if (!plain)
            return std::nullopt;
    }
    return "http://www." + siteId.toUtf8() + ".com";
}

bool openSiteHomePage(const WString& siteId)
{
    std::optional<std::string> address = siteHomePage(siteId);
    return address && openInBrowser(*address).ok();
}
