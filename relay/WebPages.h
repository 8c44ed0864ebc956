#pragma once

// The relay's HTML: the gallery of what arrived, its sign-in page, and the browser login
// page. Every text that came from outside is escaped; every link is a path of this relay.

#include "relay/RelayStore.h"

#include <optional>
#include <string>
#include <vector>

class SiteConfig;

class WebPages {
public:
    // Who is signed in to the gallery, and the token of their sign-out form.
    struct Viewer {
        std::string user;
        std::string siteName;
        std::string signOutToken;
    };
    // One page of the gallery (numbered from 1), with links to its neighbours; `hasMore`
    // says whether a next page holds more. It offers the sign-in, or names the viewer with a
    // sign-out.
    static std::string gallery(const SiteConfig& config, const std::vector<UploadEntry>& uploads, int64_t pageNumber, bool hasMore,
        const std::optional<Viewer>& viewer);
    // The gallery's sign-in with a relay account of one of the sites the relay keeps files
    // for (`site` chosen when it names one); `formToken` goes back with the post.
    static std::string signInPage(const SiteConfig& config, const std::string& site, const std::string& formToken, const std::string& notice);
    // Names the handset that asked for the ticket (its model, the end of its number, when it
    // asked) and asks to confirm it; `notice` is shown above the form (empty for none). A site
    // that authorises the relay on its own page is asked for no ID or password here.
    enum class LoginFields { IdAndPassword, None };
    static std::string loginPage(const std::string& siteName, const std::string& token, const RelayStore::Ticket& ticket,
        const std::string& notice, LoginFields fields);
    static std::string message(const std::string& title, const std::string& text);
};

