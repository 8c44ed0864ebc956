#pragma once

// The destination of every site of the catalogue, made once at start by the kind its
// <destination> element names (none: the relay's own gallery). The table of kinds is in
// DestinationSet.cpp: a new kind adds one line there.

#include "relay/Destination.h"
#include "relay/DestinationHttp.h"

#include <map>
#include <memory>
#include <string>

class SiteConfig;
class RelayStore;
class ReceivedFiles;
class Thumbnails;

// What the relay lends its destinations.
struct DestinationServices {
    RelayStore& store;
    ReceivedFiles& files;
    Thumbnails& thumbnails;
    DestinationLimits limits;
};

class DestinationSet {
public:
    // An unknown kind, a bad address or a login kind the destination cannot take is an error.
    static Result<DestinationSet> create(const SiteConfig& config, const DestinationServices& services);

    // The destination of a site of the catalogue.
    Destination& of(const std::string& site) const { return *m_destinations.at(site); }

private:
    std::map<std::string, std::unique_ptr<Destination>> m_destinations;
};
