#pragma once

// A WebDAV server (mod_dav, Nextcloud, ownCloud ...) as a destination. The handset's ID and
// password are the WebDAV account, checked with a PROPFIND at login. Albums are the folders
// right under the destination's address; a new album is a MKCOL. Each file is written with
// PUT under a name made from its title that never replaces another file (If-None-Match: *,
// the next name on 412), and its title, note and tags go beside it in an XMP sidecar,
// "<file>.xmp", written first: the sidecar's document id (the relay's identifier of the
// file) lets a retry find a file the server took before the relay could record it.

#include "relay/DestinationHttp.h"
#include "relay/SiteConfig.h"

#include <set>

class WebDavDestination : public Destination {
public:
    WebDavDestination(DestinationUrl url, DestinationLimits limits) : m_http(std::move(url), limits) {}

    bool keepsPassword() const override { return true; }
    DestinationResult<void> checkLogin(const std::string& user, const std::string& password) override;
    DestinationResult<std::vector<DestinationCollection>> collections(const DestinationLogin& login) override;
    DestinationResult<std::string> makeCollection(const DestinationLogin& login, const std::string& title) override;
    DestinationResult<Published> publish(const DestinationLogin& login, const PublishItem& item) override;

    // The sidecar of a file: XMP with dc:title, dc:description, dc:subject and the identifier.
    static std::string sidecar(const PublishItem& item);

private:
    struct Entry {
        std::string name; // decoded last segment
        bool folder = false;
        int64_t size = 0;
    };
    // The members of a folder (Depth 1), the folder itself left out.
    DestinationResult<std::vector<Entry>> list(const DestinationLogin& login, const std::string& folderPath);
    DestinationRequest request(const DestinationLogin& login, std::string method, std::string target) const;
    // The folder path of an album id; UnknownCollection for one that is not a plain name.
    DestinationResult<std::string> folderOf(const std::string& collectionId) const;
    // Writes to a free name; empty when `name` (or its sidecar) is taken.
    DestinationResult<bool> claim(const DestinationLogin& login, const std::string& folder, const std::string& name,
        const PublishItem& item, bool sidecarIsOurs);

    DestinationHttp m_http;
};
