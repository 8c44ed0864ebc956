#pragma once

// The relay's own gallery as a destination: accounts and albums in its store, files kept in
// its folder of received files and shown at "/".

#include "relay/Destination.h"
#include "relay/SiteConfig.h"

class RelayStore;
class ReceivedFiles;
class Thumbnails;

class GalleryDestination : public Destination {
public:
    GalleryDestination(const ConfiguredSite& site, RelayStore& store, ReceivedFiles& files, Thumbnails& thumbnails)
        : m_site(site.id), m_collectionKind(site.collectionKind), m_store(store), m_files(files), m_thumbnails(thumbnails)
    {
    }

    bool keepsPassword() const override { return false; }
    // It keeps the received file itself, once whole.
    bool takesFileAsItArrives() const override { return false; }
    DestinationResult<void> checkLogin(const std::string& user, const std::string& password) override;
    DestinationResult<std::vector<DestinationCollection>> collections(const DestinationLogin& login) override;
    DestinationResult<std::string> makeCollection(const DestinationLogin& login, const std::string& title) override;
    DestinationResult<Published> publish(const DestinationLogin& login, const PublishItem& item) override;

private:
    std::string m_site;
    std::string m_collectionKind;
    RelayStore& m_store;
    ReceivedFiles& m_files;
    Thumbnails& m_thumbnails;
};
