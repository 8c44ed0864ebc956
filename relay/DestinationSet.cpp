/*
 * Builds one destination object for each configured site. create() looks up the site's kind in a
 * table of maker functions, calls the one it finds and stores the result under the site's id. The
 * makers share one signature, so the loop needs no concrete class. The first site that fails ends
 * the build, and no partial set is returned.
 */
#include "relay/DestinationSet.h"

#include "relay/GalleryDestination.h"
#include "relay/SiteConfig.h"
#include "relay/WebDavDestination.h"
#include "relay/WordPressDestination.h"

namespace {

using Maker = Result<std::unique_ptr<Destination>> (*)(const ConfiguredSite&, const DestinationServices&);

// The gallery holds references to the store, files and thumbnails, so these must outlive the set.
Result<std::unique_ptr<Destination>> makeGallery(const ConfiguredSite& site, const DestinationServices& services)
{
    return std::unique_ptr<Destination>(std::make_unique<GalleryDestination>(site, services.store, services.files, services.thumbnails));
}

Result<std::unique_ptr<Destination>> makeWebDav(const ConfiguredSite& site, const DestinationServices& services)
{
    // Parsed before the object is made; the error names no site, create() puts that in front.
    auto url = DestinationHttp::parseUrl(site.destination.url);
    if (!url)
        return Error { url.error() };
    return std::unique_ptr<Destination>(std::make_unique<WebDavDestination>(std::move(url.value()), services.limits));
}

Result<std::unique_ptr<Destination>> makeWordPress(const ConfiguredSite& site, const DestinationServices& services)
{
    auto url = DestinationHttp::parseUrl(site.destination.url);
    if (!url)
        return Error { url.error() };
    return std::unique_ptr<Destination>(std::make_unique<WordPressDestination>(std::move(url.value()), services.limits));
}

// The kinds a <destination> may name; a site without one is the gallery's.
const std::map<std::string, Maker> kKinds {
    { "", &makeGallery },
    { "webdav", &makeWebDav },
    { "wordpress", &makeWordPress },
};

} // namespace

Result<DestinationSet> DestinationSet::create(const SiteConfig& config, const DestinationServices& services)
{
    DestinationSet set;
    for (const ConfiguredSite& site : config.sites()) {
        auto kind = kKinds.find(site.destination.kind);
        if (kind == kKinds.end())
            return Error { "site " + site.id + ": unknown destination kind \"" + site.destination.kind + "\"" };
        auto destination = kind->second(site, services);
        if (!destination)
            return Error { "site " + site.id + ": " + destination.error() };
        // emplace() leaves an earlier entry with the same id in place.
        set.m_destinations.emplace(site.id, std::move(destination.value()));
    }
    return set;
}
