#pragma once

// Apache with mod_dav and Basic authentication against its own htpasswd file: "/dav/"
// serves dav() on its disk, "/small/" the same with a body limit of 4 KiB.

#include "ApacheServer.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class WebDavServer {
public:
    // Started with the folders "Holidays" and "Family" and the user alice, password "alice-secret".
    WebDavServer();

    ApacheServer& apache() { return m_apache; }
    std::filesystem::path dav() const { return m_apache.root() / "dav"; }
    std::filesystem::path small() const { return m_apache.root() / "small"; }
    // Sets the password in the server's htpasswd file (with Apache's htpasswd).
    void setPassword(const std::string& user, const std::string& password);
    // Gives what the test wrote below dav() to the server.
    void handOver() { m_apache.handOver(dav()); }

private:
    ApacheServer m_apache;
};

// A catalogue in `folder` (icons copied from the sample) whose sites {id, url} send their
// uploads to WebDAV: login by password; title, note, tags, an album that may be made, pictures and clips.
std::filesystem::path writeWebDavSites(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& sites);
