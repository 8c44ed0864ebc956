#pragma once

// The reference relay: the handset protocol under "/ppst/v1/", the browser login pages
// and the gallery of what arrived. Connections come in through the gate (HttpGate.h), which
// runs each request through the routes here on one of its workers. Every answer is given
// only after what it reports is on disk.

#include "relay/DestinationSet.h"
#include "relay/LoginThrottle.h"
#include "relay/RelayOptions.h"
#include "relay/ReceivedFiles.h"
#include "relay/RelayStore.h"
#include "relay/SiteConfig.h"
#include "relay/Thumbnails.h"

#include <atomic>
#include <memory>

class Answer;

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}

class Answer;
class DataProtection;
class HttpGate;
class RequestRouter;
class TlsContext;

class RelayServer {
public:
    static Result<std::unique_ptr<RelayServer>> create(const RelayOptions& options);
    // The store the options name: relay.sqlite in the data folder, or the shared database.
    static Result<std::unique_ptr<RelayStore>> openStore(const RelayOptions& options);
    ~RelayServer();

    // Binds the listening socket; gives the port (the one chosen when the options said 0).
    Result<int> bind();
    // Serves until stop(); false when the server could not run.
    bool run();
    // From any thread, a signal watcher included.
    void stop();

    const std::string& catalogueVersion() const { return m_version; }
    // When the relay serves HTTPS: reads the certificate and key again for connections to come;
    // a failure keeps the ones in use and says why. From any thread.
    Status reloadCertificate();
    // The certificate in use ("" for plain HTTP), for the log.
    std::string certificateDescription() const;

private:
    RelayServer(RelayOptions options, SiteConfig config, std::unique_ptr<RelayStore> store, ReceivedFiles files, std::string version,
        std::unique_ptr<DataProtection> sealer);
    void addRoutes();
    void send(httplib::Response& response, const std::string& operation, const Answer& answer) const;

    // The account when the site's destination takes the password and the attempt is not held
    // back; else what to tell.
    DestinationResult<int64_t> checkPassword(const std::string& site, const std::string& user, const std::string& password,
        const Handset& handset, const std::string& address);
    // Records the handset's login, with the password sealed when the destination needs it later.
    Status keepLogin(const Handset& handset, const std::string& site, int64_t account, const std::string& user, const std::string& password);
    // What the handset logged in to the site with; nullopt when it is not logged in.
    std::optional<DestinationLogin> loginOf(const Handset& handset, const std::string& site);

    void sites(const httplib::Request&, httplib::Response&);
    void authLogin(const httplib::Request&, httplib::Response&);
    void oauthLogin(const httplib::Request&, httplib::Response&);
    void loginCheck(const httplib::Request&, httplib::Response&);
    void collections(const httplib::Request&, httplib::Response&, const std::string& operation);
    void upload(const httplib::Request&, httplib::Response&, const httplib::ContentReader&);
    void history(const httplib::Request&, httplib::Response&);
    void loginPage(const httplib::Request&, httplib::Response&);
    void loginForm(const httplib::Request&, httplib::Response&);
    // Where a destination's own authorisation page sends the browser back with the login.
    void loginAuthorised(const httplib::Request&, httplib::Response&);
    // The site's own authorisation page for the ticket's login, or "" when the relay's page
    // takes the ID and password itself.
    std::string siteAuthorisation(const ConfiguredSite& site, const std::string& token) const;
    // Retires the browser login's ticket and keeps the checked login; the answer for the phone.
    Answer finishBrowserLogin(const std::string& token, const RelayStore::Ticket& ticket, int64_t account, const std::string& user,
        const std::string& password);
    void gallery(const httplib::Request&, httplib::Response&);
    void storedFile(const httplib::Request&, httplib::Response&, bool thumbnail);

    RelayOptions m_options;
    SiteConfig m_config;
    std::unique_ptr<RelayStore> m_store;
    ReceivedFiles m_files;
    Thumbnails m_thumbnails;
    std::unique_ptr<DataProtection> m_sealer;
    std::optional<DestinationSet> m_destinations;
    std::string m_version;
    LoginThrottle m_throttle;
    std::unique_ptr<RequestRouter> m_server;
    std::unique_ptr<TlsContext> m_tls; // before the gate, which uses it
    std::unique_ptr<HttpGate> m_gate;
    std::atomic<int64_t> m_uploadRequests { 0 };
};
