#pragma once

// A real blog for the relay to publish to: Debian's WordPress (/usr/share/wordpress) on Apache
// with mod_php (ApacheServer), and its own MariaDB on a unix socket, all children of the test
// in temporary folders, on 127.0.0.1 with a free port. The document root links WordPress's files and has its own
// wp-config.php (Debian's looks in /etc/wordpress) and a writable wp-content/uploads; PHP is told
// the document root as ABSPATH before anything else runs, so WordPress's own files, reached through
// the links, load that wp-config.php. The REST API is reached as "?rest_route=" (no pretty
// permalinks needed). Only the processes started here are ended, by their pid.

#include "ApacheServer.h"
#include "data/TempFolder.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <sys/types.h>

class WordPressServer {
public:
    WordPressServer();
    ~WordPressServer();
    WordPressServer(const WordPressServer&) = delete;
    WordPressServer& operator=(const WordPressServer&) = delete;

    // Empty when the blog runs; otherwise what failed, with the servers' logs.
    const std::string& error() const { return m_error; }
    // "http://127.0.0.1:<port>/"
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
    int port() const { return m_web ? m_web->port() : 0; }
    const std::string& user() const { return m_user; }
    // The user's own password, for the login page.
    const std::string& password() const { return m_password; }
    // An application password of the user, made at installation.
    const std::string& applicationPassword() const { return m_applicationPassword; }

    struct Reply {
        int status = 0; // 0 when WordPress did not answer
        nlohmann::json body;
        std::string text;
        int64_t total = -1; // X-WP-Total of a list
    };
    // A REST request ("/wp/v2/posts", query "context=edit&..." after the route) as the user with
    // `applicationPassword`; `body` goes as JSON unless it is null.
    Reply rest(const std::string& method, const std::string& route, const std::string& query = "",
        const nlohmann::json& body = nullptr) const;
    Reply rest(const std::string& method, const std::string& route, const std::string& query, const nlohmann::json& body,
        const std::string& applicationPassword) const;
    // A page of the blog as a visitor sees it ("/" is the front page).
    std::string page(const std::string& path) const;

    // Stops and starts the web server (the database keeps running), for a blog that is down.
    void stopWeb();
    bool startWeb();
    // The largest request body the blog's web server takes (Apache answers 413 above it, as a
    // host's limit does) and PHP's upload limits; restarts the web server.
    bool setUploadLimit(int64_t bytes);
    static constexpr int64_t kDefaultUploadLimit = 1024 * 1024 * 1024;

    // Apache's error log and MariaDB's, for failure messages.
    std::string logs() const;

private:
    bool startDatabase();
    bool buildDocumentRoot();
    bool writeUploadLimit();
    bool install();

    TempFolder m_folder;
    int64_t m_uploadLimit = kDefaultUploadLimit;
    std::string m_error;
    pid_t m_database = -1;
    std::unique_ptr<ApacheServer> m_web;
    std::string m_user = "alice";
    std::string m_password = "Real-pass-1";
    std::string m_databasePassword;
    std::string m_applicationPassword;
};
