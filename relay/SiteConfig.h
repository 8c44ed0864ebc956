#pragma once

// The site catalogue the relay offers, read from its configuration file: each site with
// its login kind, two icons, the upload fields it offers, and demo accounts (with their
// albums and blogs) that the relay creates for trying the system, and where its uploads go.

#include "platform/base/Result.h"

#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

struct DemoCollection {
    std::string kind; // "album" or "blog"
    std::string title;
};

struct DemoAccount {
    std::string user;
    std::string password;
    std::vector<DemoCollection> collections;
};

struct SiteIcon {
    std::string name; // plain file name the handset stores it under
    std::string bytes;
};

// Where the site's uploads go; an empty kind is the relay's own gallery.
struct SiteDestination {
    std::string kind;
    std::string url;
};

struct ConfiguredSite {
    std::string id;
    std::string name;
    bool browserLogin = false;
    // What the site's albums are: "blog" for a site with a blog field, else "album".
    std::string collectionKind;
    SiteIcon icon;
    SiteIcon wideIcon;
    pugi::xml_document items; // the "item" element as the catalogue answer carries it
    std::vector<DemoAccount> accounts;
    SiteDestination destination;
};

class SiteConfig {
public:
    static Result<SiteConfig> load(const std::filesystem::path& path);

    const std::vector<ConfiguredSite>& sites() const { return m_sites; }
    const ConfiguredSite* site(std::string_view id) const;
    // Digest of the file and every icon: a change of any of them is a new catalogue.
    const std::string& digest() const { return m_digest; }

private:
    std::vector<ConfiguredSite> m_sites;
    std::string m_digest;
};
