#pragma once

// The relay's HTML: the gallery of what arrived and the browser login page. Every text
// that came from outside is escaped.

#include "relay/RelayStore.h"

#include <string>
#include <vector>

class SiteConfig;

class WebPages {
public:
    static std::string gallery(const SiteConfig& config, const std::vector<UploadEntry>& uploads);
    // `notice` is shown above the form (empty for none).
    static std::string loginPage(const std::string& siteName, const std::string& ticket, const std::string& notice);
    static std::string message(const std::string& title, const std::string& text);
};

