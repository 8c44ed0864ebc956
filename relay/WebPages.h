#pragma once

// The relay's HTML: the gallery of what arrived and the browser login page. Every text
// that came from outside is escaped.

#include "relay/RelayStore.h"

#include <string>
#include <vector>

class SiteConfig;

class WebPages {
public:
    // One page of the gallery (numbered from 1), with links to its neighbours; `hasMore`
    // says whether a next page holds more.
    static std::string gallery(const SiteConfig& config, const std::vector<UploadEntry>& uploads, int64_t pageNumber, bool hasMore);
    // Names the handset that asked for the ticket (its model, the end of its number, when it
    // asked) and asks to confirm it; `notice` is shown above the form (empty for none). A site
    // that authorises the relay on its own page is asked for no ID or password here.
    enum class LoginFields { IdAndPassword, None };
    static std::string loginPage(const std::string& siteName, const std::string& token, const RelayStore::Ticket& ticket,
        const std::string& notice, LoginFields fields);
    static std::string message(const std::string& title, const std::string& text);
};

