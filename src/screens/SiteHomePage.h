#pragma once

// A destination site's home page: "http://www.<id>.com". The id comes from the server, so
// only an id of letters, digits, "." and "-" makes an address; any other opens nothing.

#include "platform/base/WString.h"

#include <optional>
#include <string>

std::optional<std::string> siteHomePage(const WString& siteId);
// Opens it in the web browser; false when the id makes no address or the browser failed.
bool openSiteHomePage(const WString& siteId);
