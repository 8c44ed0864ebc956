#include "relay/RelayServer.h"

#include "relay/Answer.h"
#include "relay/DataFolder.h"
#include "relay/Decimal.h"
#include "relay/HttpGate.h"
#include "relay/MultipartReader.h"
#include "relay/PostgresRelayStore.h"
#include "relay/SqliteRelayStore.h"
#include "relay/TlsContext.h"
#include "relay/UploadForm.h"
#include "relay/WebPages.h"

#include "platform/protect/DataProtection.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <httplib.h>
#include <set>
#include <sodium.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;

namespace {

// Error codes of failure answers.
constexpr const char* kBadRequest = "100";
constexpr const char* kUnknownSite = "101";
constexpr const char* kNotLoggedIn = "102";
constexpr const char* kWrongLogin = "103";
constexpr const char* kUnknownCollection = "104";
constexpr const char* kTicketExpired = "105";
constexpr const char* kWrongLoginKind = "106";
// A password attempt held back by the throttle: the password was not checked.
constexpr const char* kTooManyAttempts = "107";
constexpr const char* kStorageFailed = "500";
constexpr const char* kInjectedFailure = "501";
constexpr const char* kDestinationUnreachable = "510";
constexpr const char* kDestinationRefused = "511";
constexpr const char* kDestinationBadAnswer = "512";
constexpr const char* kSendingInterrupted = "513";

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
// Upper bound for listSize in history(): 200 gives 50 groups, while 0, a missing or a malformed
// value gives 1.
constexpr int64_t kMaxHistoryGroups = 50;
// Every request but an upload is a short form or none.
constexpr int64_t kMaxFormBytes = 64 * 1024;

// Whole seconds of the wall clock, given to the store for logins, tickets and uploads. The login
// throttle takes the steady clock instead, which does not jump when the system time is set.
int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Handset handsetOf(const Request& request)
{
    return { request.get_header_value("userNo"), request.get_header_value("imeiNo") };
}

const char* errorCodeOf(DestinationProblem problem)
{
    switch (problem) {
    case DestinationProblem::WrongLogin:
        return kWrongLogin;
    case DestinationProblem::UnknownCollection:
        return kUnknownCollection;
    case DestinationProblem::Refused:
        return kDestinationRefused;
    case DestinationProblem::Unreachable:
        return kDestinationUnreachable;
    case DestinationProblem::BadAnswer:
        return kDestinationBadAnswer;
    case DestinationProblem::HeldBack:
        return kTooManyAttempts;
    case DestinationProblem::Failed:
        break;
    }
    return kStorageFailed;
}

Answer failureOf(const DestinationError& error)
{
    return Answer::failure(errorCodeOf(error.problem), error.message);
}

// What a sealed login is bound to: it opens only for the row it was written for.
std::string sealContext(const Handset& handset, const std::string& site, const std::string& user)
{
    return handset.userNo + '\n' + handset.imeiNo + '\n' + site + '\n' + user + '\n';
}

template<size_t N>
std::string hexText(const unsigned char (&bytes)[N])
{
    char hex[N * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, N);
    return hex;
}

// Names one file of one handset's group for its destination, the same on every retry,
// without telling anything about the handset. It is made from what comes before the file's
// bytes (the handset's name of the file among it), so that sending can start at once.
std::string identifierOf(const UploadEntry& entry, const std::string& fileName)
{
    std::string key;
    for (const std::string* part : { &entry.handset.userNo, &entry.handset.imeiNo, &entry.site, &entry.groupKey, &fileName,
             &entry.title, &entry.content, &entry.tags })
        key += std::to_string(part->size()) + ':' + *part;
    key += std::to_string(entry.itemNumber);
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
    return hexText(hash);
}

bool isGroupKey(const std::string& key)
{
    if (key.empty() || key.size() > 64)
        return false;
    // The parameter is an unsigned char because isalnum must not be given the negative value a
    // byte above 127 can have as a plain char.
    return std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// Where browsers reach the relay: the configured address, else the listening one. Never
// the request's Host line, which whoever asks for a ticket chooses.
std::string publicUrl(const RelayOptions& options, int port)
{
    if (!options.publicUrl.empty())
        return options.publicUrl;
    bool ipv6 = options.host.find(':') != std::string::npos;
    return (options.servesTls() ? "https://" : "http://") + (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(port);
}

// The identity lines have small natural lengths (a phone number, a serial number, a model);
// a control character or a long line is not a handset's.
bool plainIdentity(const Request& request)
{
    constexpr size_t kLongestIdentityLine = 64;
    for (const char* name : { "userNo", "imeiNo", "model" }) {
        const std::string value = request.get_header_value(name);
        if (value.size() > kLongestIdentityLine
            || std::any_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
            return false;
    }
    return true;
}

// The browser login's end: the answer as the ".ppst" document the phone takes over. It names
// the ticket it ends: the waiting phone takes only its own login's document.
void handOverLogin(Response& response, Answer&& answer, const std::string& ticket)
{
    answer.root().append_attribute("ticket") = ticket.c_str();
    response.set_header("Content-Disposition", "attachment; filename=\"login.ppst\"");
    response.set_content(answer.text(), "application/pictapost");
}

// A client that cannot read its modem sends an empty identity; such clients would all
// share one login. They are taken only from this machine, unless the options say otherwise.
bool identifies(const Request& request, const RelayOptions& options)
{
    Handset handset = handsetOf(request);
    // One of the two values is enough to tell handsets apart.
    if (!handset.userNo.empty() || !handset.imeiNo.empty())
        return true;
    const std::string& peer = request.remote_addr;
    bool loopback = peer.starts_with("127.") || peer == "::1" || peer.starts_with("::ffff:127.");
    return loopback && options.emptyIdentity == EmptyIdentity::LocalOnly;
}

void logRequest(const std::string& address, const std::string& method, const std::string& path, int status)
{
    std::time_t seconds = std::time_t(now());
    std::tm utc {};
    // gmtime_r fills a struct of this call; gmtime would share one buffer among the workers that
    // log at the same time.
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(stderr, "%s %s %s %s %d\n", stamp, address.c_str(), method.c_str(), path.c_str(), status);
}

// The body of an error answer: the protocol's envelope under "/ppst/", a page elsewhere.
std::pair<std::string, std::string> errorPage(int status, const std::string& path)
{
    if (path.starts_with("/ppst/"))
        return { kXmlType, Answer::failure(kBadRequest, "HTTP status " + std::to_string(status)).text() };
    return { kHtmlType, WebPages::message("Error", "HTTP status " + std::to_string(status)) };
}

// The gallery's cookies: the signed-in session, and the sign-in form's own token, which a
// page of another site cannot read or send along with a post (double submit).
constexpr const char* kSessionCookie = "session";
constexpr const char* kSignInCookie = "signin";

// The value of a cookie the request carries; "" when it carries none of that name.
std::string cookieValue(const Request& request, const std::string& name)
{
    for (size_t i = 0, n = request.get_header_value_count("Cookie"); i < n; ++i) {
        const std::string line = request.get_header_value("Cookie", i);
        for (size_t start = 0; start < line.size();) {
            size_t end = std::min(line.find(';', start), line.size());
            size_t first = line.find_first_not_of(' ', start);
            if (first < end && line.compare(first, name.size() + 1, name + "=") == 0)
                return line.substr(first + name.size() + 1, end - first - name.size() - 1);
            start = end + 1;
        }
    }
    return {};
}

std::string randomToken()
{
    unsigned char secret[16];
    randombytes_buf(secret, sizeof secret);
    return hexText(secret);
}

bool sameSecret(const std::string& given, const std::string& expected)
{
    return !expected.empty() && given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// The sign-out form's token, bound to the session: only a page that the session's own
// browser was shown carries it.
std::string signOutToken(const std::string& session)
{
    static const unsigned char kPurpose[crypto_generichash_KEYBYTES] = "pictapost relay sign-out form";
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(session.data()), session.size(), kPurpose, sizeof kPurpose);
    return hexText(hash);
}

// Lax rather than Strict: a link to the owner's own picture followed from elsewhere (a mail,
// a chat) still shows it, and no GET changes anything; every form checks a token as well.
std::string cookieLine(const std::string& name, const std::string& value, int64_t maxAge, const RelayOptions& options,
    const char* sameSite = "Lax")
{
    return name + "=" + value + "; Path=/; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=" + sameSite
        + (options.secureCookies() ? "; Secure" : "");
}

} // namespace

Result<std::unique_ptr<RelayStore>> RelayServer::openStore(const RelayOptions& options)
{
    if (!options.databaseUrl.empty()) {
        auto store = PostgresRelayStore::open(options.databaseUrl);
        if (!store)
            return Error { store.error() };
        return std::unique_ptr<RelayStore>(std::move(store.value()));
    }
    auto store = SqliteRelayStore::open(options.dataFolder / "relay.sqlite");
    if (!store)
        return Error { store.error() };
    return std::unique_ptr<RelayStore>(std::move(store.value()));
}

Result<std::unique_ptr<RelayServer>> RelayServer::create(const RelayOptions& options)
{
    auto config = SiteConfig::load(options.sitesFile);
    if (!config)
        return Error { config.error() };
    std::unique_ptr<TlsContext> tls;
    if (options.servesTls()) {
        auto loaded = TlsContext::load(options.tlsCertificate, options.tlsKey);
        if (!loaded)
            return Error { loaded.error() };
        tls = std::move(loaded.value());
    }
    if (Status prepared = prepareDataFolder(options.dataFolder); !prepared)
        return Error { prepared.error() };
    if (options.filesFolder != options.dataFolder) {
        if (Status prepared = prepareDataFolder(options.filesFolder); !prepared)
            return Error { prepared.error() };
    }
    const bool shared = !options.databaseUrl.empty();
    const fs::path databasePath = options.dataFolder / "relay.sqlite";
    const bool newDatabase = !shared && !fs::exists(databasePath);
    auto store = openStore(options);
    if (!store)
        return Error { store.error() };
    auto files = ReceivedFiles::open(options.filesFolder / "files", shared ? Sharing::Shared : Sharing::OneProcess);
    if (!files)
        return Error { files.error() };
    // Files whose row was never written (the relay was killed in between) are nobody's; only
    // a listing read to its end can tell which those are.
    auto storedNames = (*store)->storedNames();
    if (!storedNames)
        return Error { "cannot read the list of stored files (" + storedNames.error() + "); no file was removed" };
    if (newDatabase && files->hasStoredFiles())
        return Error { databasePath.string() + " was missing while " + files->folder().string()
            + " holds received files; restore the database, or move the files away, then start again" };
    // A shared database that names no file beside a folder of them is most likely the wrong
    // database, or one not yet filled by migrate-from.
    if (shared && storedNames->empty() && files->hasStoredFiles())
        return Error { "the database names no received file while " + files->folder().string()
            + " holds some; name the database they belong to, or copy a relay's data in with migrate-from" };
    files->removeAllBut(*storedNames);
    if (Status filled = (*store)->fillMissingDigests([&](const std::string& name) { return files->digestOf(name); }); !filled)
        return Error { "cannot complete the digests of stored files: " + filled.error() };
    auto version = (*store)->syncCatalogue(*config, now());
    if (!version)
        return Error { version.error() };
    std::unique_ptr<RelayServer> server(new RelayServer(options, std::move(config.value()), std::move(store.value()),
        std::move(files.value()), std::move(version.value()), std::make_unique<DataProtection>(KeySource { options.keyFile, false })));
    server->m_tls = std::move(tls);
    server->m_thumbnails.removeAllBut(*storedNames, server->m_files.sweepable());
    const std::chrono::seconds wait(options.destinationWaitSeconds);
    auto destinations = DestinationSet::create(server->m_config,
        { *server->m_store, server->m_files, server->m_thumbnails, DestinationLimits { wait, wait, 2 * wait } });
    if (!destinations)
        return Error { options.sitesFile.string() + ": " + destinations.error() };
    server->m_destinations.emplace(std::move(destinations.value()));
    return server;
}

// The HTTP library's request handling and routing, run over a stream the gate gives.
class RequestRouter : public httplib::Server {
public:
    // The library takes an unset listening socket for a server shutting down, and then
    // stops streamed answers; this one never listens itself.
    RequestRouter() { svr_sock_ = 0; }
    // 0 is also the number of a real descriptor, standard input, so the mark is taken back before
    // the base class is torn down and could treat it as its own socket.
    ~RequestRouter() override { svr_sock_ = INVALID_SOCKET; }

    void serve(httplib::Stream& stream)
    {
        bool closed = true;
        (void)process_request(stream, true, closed, nullptr); // its answer, a refusal too, is written to the stream
    }
};

RelayServer::RelayServer(RelayOptions options, SiteConfig config, std::unique_ptr<RelayStore> store, ReceivedFiles files, std::string version,
    std::unique_ptr<DataProtection> sealer)
    : m_options(std::move(options))
    , m_config(std::move(config))
    , m_store(std::move(store))
    , m_files(std::move(files))
    , m_thumbnails(m_options.filesFolder / "thumbs")
    , m_sealer(std::move(sealer))
    , m_version(std::move(version))
    , m_throttle(*m_store)
    , m_server(std::make_unique<RequestRouter>())
{
    addRoutes();
}

// Defined here because destroying the pointer to RequestRouter needs the complete class, which
// only this place has.
RelayServer::~RelayServer() = default;

Result<int> RelayServer::bind()
{
    HttpGate::Handlers handlers;
    handlers.bodyLimit = [this](const std::string&, const std::string& target) {
        return target == "/ppst/v1/upload" || target.starts_with("/ppst/v1/upload?") ? m_options.maxBodyBytes
                                                                                      : std::min(kMaxFormBytes, m_options.maxBodyBytes);
    };
    handlers.refusalPage = [](int status, const std::string& target) { return errorPage(status, target); };
    // A handset that has logged in may send slowly beside the others; strangers wait for each other.
    // A login is never taken back, so a handset found logged in is not looked up again: the gate
    // thread would otherwise wait on the store (behind another request's commit) for every head.
    handlers.trusted = [this, loggedIn = std::set<std::string>()](const std::function<std::string(const std::string&)>& field) mutable {
        Handset handset { field("userno"), field("imeino") };
        if (handset.userNo.empty() && handset.imeiNo.empty())
            return false;
        const std::string key = handset.userNo + '\n' + handset.imeiNo;
        if (loggedIn.count(key))
            return true;
        if (!m_store->hasLoggedIn(handset))
            return false;
        loggedIn.insert(key);
        return true;
    };
    handlers.serve = [this](httplib::Stream& stream) { m_server->serve(stream); };
    handlers.log = logRequest;
    auto gate = HttpGate::bind(m_options.host, m_options.port, m_options.gateLimits, std::move(handlers), m_tls.get());
    if (!gate)
        return Error { gate.error() };
    m_gate = std::move(gate.value());
    return m_gate->port();
}

bool RelayServer::run()
{
    // Also false when bind() was not called or failed, as there is no gate then.
    return m_gate && m_gate->run();
}

void RelayServer::stop()
{
    if (m_gate)
        m_gate->stop();
}

Status RelayServer::reloadCertificate()
{
    if (!m_tls)
        return Error { "the relay serves plain HTTP: there is no certificate to reload" };
    return m_tls->reload();
}

std::string RelayServer::certificateDescription() const
{
    return m_tls ? m_tls->description() : std::string();
}

void RelayServer::addRoutes()
{
    httplib::Server& server = *m_server;
    server.set_payload_max_length(size_t(m_options.maxBodyBytes));
    // The query is left out of the log: it may carry a login ticket.
    server.set_logger([](const Request& request, const Response& response) {
        logRequest(request.remote_addr, request.method, request.path, response.status);
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request& request, Response& response) {
        if (int cut = HttpGate::cutStatus())
            response.status = cut;
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        auto [type, body] = errorPage(response.status, request.path);
        response.set_content(body, type.c_str());
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Whatever reads or changes an account needs the handset's identity; the catalogue does not.
    server.set_pre_routing_handler([this](const Request& request, Response& response) {
        const std::string operation = request.path.substr(std::min(request.path.size(), std::string_view("/ppst/v1/").size()));
        if (!request.path.starts_with("/ppst/v1/"))
            return httplib::Server::HandlerResponse::Unhandled;
        if (!plainIdentity(request))
            send(response, operation, Answer::failure(kBadRequest, "The userNo, imeiNo or model line is malformed"));
        else if (operation == "sites" || identifies(request, m_options))
            return httplib::Server::HandlerResponse::Unhandled;
        else
            send(response, operation, Answer::failure(kBadRequest, "The request carries no userNo and imeiNo"));
        return httplib::Server::HandlerResponse::Handled;
    });

    auto bound = [this](void (RelayServer::*handler)(const Request&, Response&)) {
        return [this, handler](const Request& request, Response& response) { (this->*handler)(request, response); };
    };
    server.Get("/ppst/v1/sites", bound(&RelayServer::sites));
    server.Post("/ppst/v1/auth/login", bound(&RelayServer::authLogin));
    server.Get("/ppst/v1/oauth/login", bound(&RelayServer::oauthLogin));
    server.Get("/ppst/v1/auth/logincheck", bound(&RelayServer::loginCheck));
    server.Get("/ppst/v1/blogs", [this](const Request& request, Response& response) { collections(request, response, "blogs"); });
    server.Get("/ppst/v1/albums", [this](const Request& request, Response& response) { collections(request, response, "albums"); });
    server.Post("/ppst/v1/upload", [this](const Request& request, Response& response, const httplib::ContentReader& reader) {
        upload(request, response, reader);
    });
    server.Get("/ppst/v1/history", bound(&RelayServer::history));
    server.Get("/login", bound(&RelayServer::loginPage));
    server.Post("/login", bound(&RelayServer::loginForm));
    server.Get("/login/authorised", bound(&RelayServer::loginAuthorised));
    server.Get("/signin", bound(&RelayServer::signInPage));
    server.Post("/signin", bound(&RelayServer::signInForm));
    server.Post("/signout", bound(&RelayServer::signOut));
    server.Get("/", bound(&RelayServer::gallery));
    server.Get(R"(/files/(\d+))", [this](const Request& request, Response& response) { storedFile(request, response, false); });
    server.Get(R"(/thumbs/(\d+))", [this](const Request& request, Response& response) { storedFile(request, response, true); });
}

void RelayServer::send(Response& response, const std::string& operation, const Answer& answer) const
{
    const FaultPlan& faults = m_options.faults;
    // The sleep holds the worker that runs this request; the others go on.
    if (faults.delayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(faults.delayMilliseconds));
    // When both faults name the operation, the empty body wins.
    if (FaultPlan::names(faults.emptyBodyFor, operation))
        response.set_content("", kXmlType);
    else if (FaultPlan::names(faults.notXmlFor, operation))
        response.set_content("Service temporarily unavailable\r\n", "text/plain");
    else
        response.set_content(answer.text(), kXmlType);
    // The envelope tells how the operation went, also where reading the request failed.
    response.status = 200;
}

void RelayServer::sites(const Request&, Response& response)
{
    Answer answer;
    answer.addSites(m_config, m_version);
    send(response, "sites", answer);
}

void RelayServer::authLogin(const Request& request, Response& response)
{
    std::string siteId = request.get_param_value("site");
    const ConfiguredSite* site = m_config.site(siteId);
    if (!site)
        return send(response, "auth/login", Answer::failure(kUnknownSite, "Unknown site"));
    if (site->browserLogin)
        return send(response, "auth/login", Answer::failure(kWrongLoginKind, "This site logs in through the browser"));
    const std::string user = request.get_param_value("userId"), password = request.get_param_value("password");
    auto account = checkPassword(siteId, user, password, handsetOf(request), request.remote_addr);
    if (!account)
        return send(response, "auth/login", failureOf(account.failure()));
    if (!keepLogin(handsetOf(request), siteId, *account, user, password))
        return send(response, "auth/login", Answer::failure(kStorageFailed, "The login could not be stored"));
    send(response, "auth/login", Answer());
}

DestinationResult<int64_t> RelayServer::checkPassword(const std::string& site, const std::string& user, const std::string& password,
    const std::optional<Handset>& handset, const std::string& address)
{
    using Key = LoginThrottle::Key;
    std::vector<Key> keys { Key { LoginThrottle::KeyKind::Address, address } };
    if (handset)
        keys.push_back({ LoginThrottle::KeyKind::Handset, handset->userNo + "\n" + handset->imeiNo });
    // A browser is no handset the account knows: its attempts count against the account.
    if (!handset || !m_store->hasLoggedIn(*handset, site, user))
        keys.push_back({ LoginThrottle::KeyKind::Account, site + "\n" + user });
    if (int64_t wait = m_throttle.admit(keys, LoginThrottle::Clock::now()))
        return DestinationError { DestinationProblem::HeldBack, "Too many attempts; try again in " + std::to_string(wait) + " s" };
    Destination& destination = m_destinations->of(site);
    auto checked = destination.checkLogin(user, password);
    m_throttle.finish(keys, checked ? LoginThrottle::Outcome::Succeeded : LoginThrottle::Outcome::Failed, LoginThrottle::Clock::now());
    if (!checked)
        return checked.failure();
    // A destination's users that are not the relay's own get a row on their first login.
    auto account = m_store->accountOf(site, user);
    if (!account)
        return DestinationError { DestinationProblem::Failed, "The login could not be stored" };
    return *account;
}

Status RelayServer::keepLogin(const Handset& handset, const std::string& site, int64_t account, const std::string& user,
    const std::string& password)
{
    if (m_destinations->of(site).keepsPassword()) {
        auto sealed = m_sealer->protect(sealContext(handset, site, user) + password);
        if (!sealed)
            return Error { sealed.error() };
        if (Status kept = m_store->keepCredential(handset, site, user + '\n' + *sealed); !kept)
            return kept;
    }
    return m_store->recordLogin(handset, site, account, now());
}

std::optional<DestinationLogin> RelayServer::loginOf(const Handset& handset, const std::string& site)
{
    std::optional<int64_t> account = m_store->loginAccount(handset, site);
    if (!account)
        return std::nullopt;
    DestinationLogin login { *account, {}, {} };
    if (!m_destinations->of(site).keepsPassword())
        return login;
    std::optional<std::string> kept = m_store->credential(handset, site);
    size_t newline = kept ? kept->find('\n') : std::string::npos;
    if (newline == std::string::npos)
        return std::nullopt;
    login.user = kept->substr(0, newline);
    auto opened = m_sealer->unprotect(std::string_view(*kept).substr(newline + 1));
    const std::string context = sealContext(handset, site, login.user);
    if (!opened || !opened->starts_with(context))
        return std::nullopt;
    login.password = opened->substr(context.size());
    sodium_memzero(opened->data(), opened->size());
    return login;
}

void RelayServer::oauthLogin(const Request& request, Response& response)
{
    std::string siteId = request.get_param_value("site");
    const ConfiguredSite* site = m_config.site(siteId);
    if (!site)
        return send(response, "oauth/login", Answer::failure(kUnknownSite, "Unknown site"));
    if (!site->browserLogin)
        return send(response, "oauth/login", Answer::failure(kWrongLoginKind, "This site logs in with ID and password"));
    auto ticket = m_store->createTicket(handsetOf(request), siteId, request.get_header_value("model"), request.remote_addr, now());
    if (!ticket)
        return send(response, "oauth/login", Answer::failure(kStorageFailed, "The login could not be started"));
    if (!*ticket)
        return send(response, "oauth/login", Answer::failure(kTooManyAttempts, "Too many logins started; try again in a few minutes"));
    Answer answer;
    answer.addCdata(answer.root(), "call_back_url", publicUrl(m_options, m_gate->port()) + "/login?ticket=" + **ticket);
    send(response, "oauth/login", answer);
}

void RelayServer::loginCheck(const Request& request, Response& response)
{
    std::string siteId = request.get_param_value("site");
    if (!m_config.site(siteId))
        return send(response, "auth/logincheck", Answer::failure(kUnknownSite, "Unknown site"));
    if (!m_store->loginAccount(handsetOf(request), siteId))
        return send(response, "auth/logincheck", Answer::failure(kNotLoggedIn, "Not logged in"));
    send(response, "auth/logincheck", Answer());
}

// A blog site's phone asks for its "albums" when it sends pictures: both requests give the
// site's own kind of collection.
void RelayServer::collections(const Request& request, Response& response, const std::string& operation)
{
    std::string siteId = request.get_param_value("site");
    const ConfiguredSite* site = m_config.site(siteId);
    if (!site)
        return send(response, operation, Answer::failure(kUnknownSite, "Unknown site"));
    std::optional<DestinationLogin> login = loginOf(handsetOf(request), siteId);
    if (!login)
        return send(response, operation, Answer::failure(kNotLoggedIn, "Not logged in"));
    auto list = m_destinations->of(siteId).collections(*login);
    if (!list)
        return send(response, operation, failureOf(list.failure()));
    Answer answer;
    pugi::xml_node albums = answer.root().append_child("albums");
    for (const DestinationCollection& collection : *list) {
        pugi::xml_node album = albums.append_child("album");
        album.append_attribute("id") = collection.id.c_str();
        album.append_child("title").text() = collection.title.c_str();
        album.append_child("photoCount").text() = std::to_string(collection.itemCount).c_str();
    }
    send(response, operation, answer);
}

struct RelayServer::UploadTarget {
    UploadEntry entry;
    DestinationLogin login;
    std::string collectionId; // the blog's or album's id the phone chose
    std::string albumName;    // a typed album name
};

Result<RelayServer::UploadTarget, RelayServer::UploadOutcome> RelayServer::uploadTarget(const UploadForm& form, const Handset& handset)
{
    UploadTarget target;
    UploadEntry& entry = target.entry;
    entry.handset = handset;
    entry.site = form.field("site");
    entry.groupKey = form.field("groupKey");
    std::optional<int64_t> groupCount = decimal(form.field("groupCnt"));
    std::optional<int64_t> itemNumber = decimal(form.field("groupItemNum"));
    if (!m_config.site(entry.site))
        return UploadOutcome { kUnknownSite, "Unknown site" };
    if (!isGroupKey(entry.groupKey) || !groupCount || !itemNumber)
        return UploadOutcome { kBadRequest, "groupKey, groupCnt and groupItemNum are required" };
    std::optional<DestinationLogin> login = loginOf(entry.handset, entry.site);
    if (!login)
        return UploadOutcome { kNotLoggedIn, "Not logged in" };
    if (!form.hasFile())
        return UploadOutcome { kBadRequest, "No photo or video" };
    target.login = std::move(*login);
    entry.account = target.login.account;
    entry.groupCount = *groupCount;
    entry.itemNumber = *itemNumber;
    entry.title = form.field("title");
    entry.content = form.field("content");
    entry.tags = form.field("tags");
    entry.type = form.field("type");
    entry.privacy = form.field("privacy");
    entry.isDraft = form.field("isDraft");
    entry.contentType = form.contentType();
    const std::string blogId = form.field("blogId");
    target.collectionId = blogId.empty() ? form.field("albumId") : blogId;
    target.albumName = form.field("albumName");
    return target;
}

bool RelayServer::publishedWithTexts(const UploadEntry& entry)
{
    for (const UploadEntry& earlier : m_store->history(entry.handset, 1, entry.groupKey)) {
        if (earlier.status == "ok" && earlier.itemNumber == entry.itemNumber && earlier.title == entry.title && earlier.content == entry.content
            && earlier.tags == entry.tags)
            return true;
    }
    return false;
}

void RelayServer::upload(const Request& request, Response& response, const httplib::ContentReader& reader)
{
    const int64_t requestNumber = ++m_uploadRequests;
    const std::optional<std::string> boundary = MultipartReader::boundaryOf(request.get_header_value("Content-Type"));
    if (!boundary)
        return send(response, "upload", Answer::failure(kBadRequest, "An upload is a multipart/form-data body"));
    const int64_t declaredLength = request.has_header("Content-Length") ? decimal(request.get_header_value("Content-Length")).value_or(-1) : -1;
    // The HTTP library hands a body over raw only when its type is not multipart; the relay
    // reads the parts itself (faster, and knowing where the file begins). The request is the
    // library's own, not a constant.
    const_cast<Request&>(request).headers.erase("Content-Type");

    const Handset handset = handsetOf(request);
    // The file part is stored only for a handset logged in to the site the fields before it name.
    UploadForm form(m_files, *boundary, declaredLength, [&](const UploadForm& fields) {
        const std::string& site = fields.field("site");
        return m_config.site(site) && m_store->loginAccount(handset, site);
    });
    // A group's files go to the destination one at a time: a twin request waits, then finds
    // its file sent; a kind makes a group's post once. The lock holds in every relay process
    // on the store: a retry that reached another one waits too.
    std::unique_ptr<RelayStore::Held> groupLock;
    auto lockGroup = [&](const UploadEntry& entry) {
        if (!groupLock) {
            auto held = m_store->hold("group\n" + entry.handset.userNo + '\n' + entry.handset.imeiNo + '\n' + entry.site + '\n' + entry.groupKey);
            if (held)
                groupLock = std::move(held.value());
        }
        return groupLock != nullptr;
    };
    // A destination that takes files as they arrive is sent the file from its first bytes on,
    // so that the two transfers overlap. A retry of a file published with the same texts
    // waits for its bytes instead: their digest tells whether it is the same file.
    std::future<UploadOutcome> forwarding;
    auto startForwarding = [&] {
        auto target = uploadTarget(form, handset);
        if (!target || !m_destinations->of(target->entry.site).takesFileAsItArrives() || form.expectedFileSize() <= 0)
            return;
        if (!lockGroup(target->entry) || publishedWithTexts(target->entry))
            return;
        target->entry.size = form.expectedFileSize();
        form.file().expect(form.expectedFileSize());
        forwarding = std::async(std::launch::async,
            [this, &form, target = std::move(target.value()), requestNumber]() mutable { return publish(form, std::move(target), requestNumber); });
    };
    int64_t received = 0;
    bool cut = false, fileSeen = false;
    bool complete = reader([&](const char* data, size_t length) {
        received += int64_t(length);
        if (m_options.faults.cutUploadAfter >= 0 && received >= m_options.faults.cutUploadAfter) {
            HttpGate::cutConnection();
            cut = true;
            return false;
        }
        if (!form.append(data, length))
            return false;
        if (!fileSeen && form.hasFile()) {
            fileSeen = true;
            startForwarding();
        }
        return true;
    }) && form.finish();
    const int cutStatus = HttpGate::cutStatus();
    const bool whole = complete && !cut && cutStatus == 0 && form.problem().empty();
    // What the destination was sent counts only once the body has arrived whole, at the size
    // it was sent with; a body cut off or malformed ends the sending without its last byte.
    std::optional<UploadOutcome> forwarded;
    if (forwarding.valid()) {
        form.file().seal(whole);
        forwarded = forwarding.get();
    }
    if (cut)
        return;
    if (cutStatus) {
        response.status = cutStatus;
        return;
    }
    if (form.storageFailed())
        return send(response, "upload", Answer::failure(kStorageFailed, "The file could not be stored"));
    if (!form.fileRefused() && !whole)
        return send(response, "upload", Answer::failure(kBadRequest, form.problem().empty() ? "Malformed multipart body" : form.problem()));

    auto answer = [&](const UploadOutcome& outcome) {
        send(response, "upload", outcome.code.empty() ? Answer() : Answer::failure(outcome.code, outcome.message));
    };
    // Sent while it arrived, unless the file turned out another size than the body declared:
    // then it is sent again, whole.
    if (forwarded && form.file().size() == form.expectedFileSize())
        return answer(*forwarded);
    auto target = uploadTarget(form, handset);
    if (!target)
        return answer(target.failure());
    if (!lockGroup(target->entry))
        return answer({ kStorageFailed, "The file could not be recorded" });
    target->entry.size = form.file().size();
    form.file().expect(form.file().size());
    form.file().seal(true);
    // Known by its digest: the same bytes with the same texts are the upload already published.
    if (!forwarded && (!m_destinations->of(target->entry.site).takesFileAsItArrives() || publishedWithTexts(target->entry))) {
        target->entry.fileDigest = form.file().digest();
        if (m_store->hasStored(target->entry))
            return answer({});
    }
    answer(publish(form, std::move(target.value()), requestNumber));
}

RelayServer::UploadOutcome RelayServer::publish(UploadForm& form, UploadTarget target, int64_t requestNumber)
{
    UploadEntry& entry = target.entry;
    auto failed = [](const DestinationError& error) { return UploadOutcome { errorCodeOf(error.problem), error.message }; };
    Destination& destination = m_destinations->of(entry.site);
    std::string collectionId = target.collectionId;
    if (collectionId.empty() && !target.albumName.empty()) {
        // A name without an id is a new album the user typed.
        auto made = destination.makeCollection(target.login, target.albumName);
        if (!made)
            return failed(made.failure());
        collectionId = *made;
    }
    entry.collectionTitle = target.albumName.empty() ? collectionId : target.albumName;
    entry.receivedAt = now();

    if (requestNumber == m_options.faults.failUpload) {
        entry.status = "failure";
        entry.errorCode = kInjectedFailure;
        entry.errorMessage = "The site refused the file (injected failure)";
        (void)m_store->recordUpload(entry); // the answer reports the failure either way
        return { entry.errorCode, entry.errorMessage };
    }

    const bool groupBegun = !m_store->history(entry.handset, 1, entry.groupKey).empty();
    // The intent is on disk before the file leaves: after a crash the retry knows to look
    // for the file at the destination.
    auto attempt = m_store->beginUpload(entry);
    if (!attempt)
        return { kStorageFailed, "The file could not be recorded" };
    Remembered group { m_store->groupMemo(entry.handset, entry.site, entry.groupKey),
        [&](const std::string& memo) { return m_store->rememberForGroup(entry.handset, entry.site, entry.groupKey, memo); } };
    Remembered memo { attempt->memo, [&](const std::string& value) { return m_store->rememberForFile(attempt->id, value); } };
    PublishItem item;
    item.file = &form.file();
    item.contentType = entry.contentType;
    item.extension = form.extension();
    item.type = entry.type;
    item.title = entry.title;
    item.content = entry.content;
    item.tags = entry.tags;
    item.privacy = entry.privacy;
    item.isDraft = entry.isDraft;
    item.collectionId = collectionId;
    item.groupKey = entry.groupKey;
    item.itemNumber = entry.itemNumber;
    item.groupCount = entry.groupCount;
    item.identifier = identifierOf(entry, form.fileName());
    item.retried = attempt->retried;
    item.groupBegun = groupBegun;
    item.group = &group;
    item.memo = &memo;
    auto published = destination.publish(target.login, item);
    // A kind that found the file at the destination from an earlier attempt did not wait for
    // this one's bytes: it is done only once they have all arrived.
    if (published && !form.file().awaitSealed())
        published = DestinationError { DestinationProblem::Failed, "The phone's file did not arrive whole" };
    if (!published) {
        entry.status = "failure";
        entry.errorCode = errorCodeOf(published.failure().problem);
        entry.errorMessage = published.failure().message;
        (void)m_store->finishUpload(attempt->id, entry); // the answer reports the failure either way
        return failed(published.failure());
    }
    if (requestNumber == m_options.faults.dieAfterPublish)
        ::raise(SIGKILL);
    entry.fileDigest = form.file().digest();
    entry.storedName = published->storedName;
    entry.collection = published->collection;
    entry.destinationRef = published->reference;
    if (!m_store->finishUpload(attempt->id, entry)) {
        if (!entry.storedName.empty()) {
            std::error_code ignored;
            fs::remove(m_files.pathOf(entry.storedName), ignored);
        }
        return { kStorageFailed, "The file could not be recorded" };
    }
    return {};
}

void RelayServer::history(const Request& request, Response& response)
{
    // listSize is the number of recent groups; listSizeGb is accepted and not used. The
    // optional groupKey asks for one group whatever came after it.
    int64_t groups = std::clamp<int64_t>(decimal(request.get_param_value("listSize")).value_or(1), 1, kMaxHistoryGroups);
    Answer answer;
    pugi::xml_node history = answer.root().append_child("history");
    for (const UploadEntry& entry : m_store->history(handsetOf(request), groups, request.get_param_value("groupKey"))) {
        pugi::xml_node action = history.append_child("action");
        action.append_child("groupItemNum").text() = std::to_string(entry.itemNumber).c_str();
        action.append_child("site").text() = entry.site.c_str();
        action.append_child("groupkey").text() = entry.groupKey.c_str();
        pugi::xml_node result = action.append_child("result");
        // A file still "sending" is on its way, or was when the relay stopped: nothing says the
        // destination has it until it answers or a retry finds out.
        const bool unconfirmed = entry.status == "sending";
        result.append_attribute("status") = unconfirmed ? "failure" : entry.status.c_str();
        if (unconfirmed)
            answer.addCdata(result, "error", "The destination has not confirmed this file: it is still being sent, or the relay "
                                             "stopped before the destination answered; send it again if it does not arrive")
                .append_attribute("code") = kSendingInterrupted;
        else if (entry.status != "ok")
            answer.addCdata(result, "error", entry.errorMessage).append_attribute("code") = entry.errorCode.c_str();
    }
    send(response, "history", answer);
}

void RelayServer::loginPage(const Request& request, Response& response)
{
    std::string token = request.get_param_value("ticket");
    std::optional<RelayStore::Ticket> ticket = m_store->findTicket(token, now());
    const ConfiguredSite* site = ticket ? m_config.site(ticket->site) : nullptr;
    if (!site) {
        response.status = 404;
        return response.set_content(WebPages::message("Login expired", "Start the login again from the phone."), kHtmlType);
    }
    // A site whose own page authorises the relay takes no ID or password here; the phone is
    // confirmed here first all the same.
    const auto fields = siteAuthorisation(*site, token).empty() ? WebPages::LoginFields::IdAndPassword : WebPages::LoginFields::None;
    response.set_content(WebPages::loginPage(site->name, token, *ticket, "", fields), kHtmlType);
}

std::string RelayServer::siteAuthorisation(const ConfiguredSite& site, const std::string& token) const
{
    // The token names a ticket the store knows: it is plain text.
    return m_destinations->of(site.id).authorisationAddress(publicUrl(m_options, m_gate->port()) + "/login/authorised?ticket=" + token);
}

void RelayServer::loginForm(const Request& request, Response& response)
{
    std::string token = request.get_param_value("ticket");
    std::optional<RelayStore::Ticket> ticket = m_store->findTicket(token, now());
    const ConfiguredSite* site = ticket ? m_config.site(ticket->site) : nullptr;
    auto handOver = [&response, &token](Answer&& answer) { handOverLogin(response, std::move(answer), token); };
    if (!site)
        return handOver(Answer::failure(kTicketExpired, "The login expired; start it again from the phone"));
    const std::string atTheSite = siteAuthorisation(*site, token);
    const auto fields = atTheSite.empty() ? WebPages::LoginFields::IdAndPassword : WebPages::LoginFields::None;
    // The page names the handset the ticket logs in; the login goes on only once that is confirmed.
    if (request.get_param_value("confirm") != "yes")
        return response.set_content(WebPages::loginPage(site->name, token, *ticket, "Confirm that this is your phone's login.", fields), kHtmlType);
    // Confirmed: a site that authorises the relay on its own page takes the password there.
    if (!atTheSite.empty())
        return response.set_redirect(atTheSite, 303);
    const std::string user = request.get_param_value("userId"), password = request.get_param_value("password");
    auto account = checkPassword(ticket->site, user, password, ticket->handset, request.remote_addr);
    if (!account)
        return response.set_content(WebPages::loginPage(site->name, token, *ticket, account.error() + ".", fields), kHtmlType);
    handOver(finishBrowserLogin(token, *ticket, *account, user, password));
}

void RelayServer::loginAuthorised(const Request& request, Response& response)
{
    std::string token = request.get_param_value("ticket");
    std::optional<RelayStore::Ticket> ticket = m_store->findTicket(token, now());
    const ConfiguredSite* site = ticket ? m_config.site(ticket->site) : nullptr;
    if (!site)
        return handOverLogin(response, Answer::failure(kTicketExpired, "The login expired; start it again from the phone"), token);
    auto authorised = m_destinations->of(site->id).authorisedLogin([&](const std::string& name) { return request.get_param_value(name); });
    if (!authorised)
        return handOverLogin(response, failureOf(authorised.failure()), token);
    auto account = checkPassword(ticket->site, authorised->user, authorised->password, ticket->handset, request.remote_addr);
    if (!account)
        return handOverLogin(response, failureOf(account.failure()), token);
    handOverLogin(response, finishBrowserLogin(token, *ticket, *account, authorised->user, authorised->password), token);
}

Answer RelayServer::finishBrowserLogin(const std::string& token, const RelayStore::Ticket& ticket, int64_t account, const std::string& user,
    const std::string& password)
{
    // The ticket is retired in the step that accepts it: of two posts at once, one logs in.
    if (!m_store->claimTicket(token, now()))
        return Answer::failure(kTicketExpired, "The login expired; start it again from the phone");
    if (!keepLogin(ticket.handset, ticket.site, account, user, password))
        return Answer::failure(kStorageFailed, "The login could not be stored");
    return Answer();
}

std::optional<RelayStore::SignedIn> RelayServer::viewerOf(const Request& request)
{
    const std::string token = cookieValue(request, kSessionCookie);
    return token.empty() ? std::nullopt : m_store->session(token, now());
}

void RelayServer::showSignIn(Response& response, int status, const std::string& site, const std::string& notice) const
{
    // Each page gets a fresh form token, in the form and in a cookie that only this relay's
    // own pages send back (Strict: a post from another site's page comes without it).
    const std::string form = randomToken();
    response.status = status;
    response.set_header("Set-Cookie", cookieLine(kSignInCookie, form, 3600, m_options, "Strict"));
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
    response.set_content(WebPages::signInPage(m_config, site, form, notice), kHtmlType);
}

void RelayServer::signInPage(const Request& request, Response& response)
{
    showSignIn(response, 200, request.get_param_value("site"), "");
}

void RelayServer::signInForm(const Request& request, Response& response)
{
    const std::string site = request.get_param_value("site"), user = request.get_param_value("userId");
    auto again = [&](int status, const std::string& notice) { showSignIn(response, status, site, notice); };
    if (!sameSecret(request.get_param_value("form"), cookieValue(request, kSignInCookie)))
        return again(403, "The form had expired; sign in again.");
    // Only the relay's own gallery keeps files to show; other sites' accounts are elsewhere.
    const ConfiguredSite* configured = m_config.site(site);
    if (!configured || !configured->destination.kind.empty())
        return again(403, "Choose one of the sites.");
    auto account = checkPassword(site, user, request.get_param_value("password"), std::nullopt, request.remote_addr);
    if (!account) {
        const bool heldBack = account.failure().problem == DestinationProblem::HeldBack;
        return again(heldBack ? 429 : 403, heldBack ? account.failure().message + "." : "Wrong ID or password.");
    }
    auto session = m_store->createSession(*account, now());
    if (!session)
        return again(500, "The sign-in could not be stored; try again.");
    response.set_header("Set-Cookie", cookieLine(kSessionCookie, *session, RelayStore::kSessionLifetimeSeconds, m_options));
    // A path of this relay, never an address made from the request's Host line.
    response.set_redirect("/", 303);
}

void RelayServer::signOut(const Request& request, Response& response)
{
    const std::string session = cookieValue(request, kSessionCookie);
    if (!session.empty() && !sameSecret(request.get_param_value("form"), signOutToken(session))) {
        response.status = 403;
        return response.set_content(WebPages::message("Not signed out", "The page had expired; sign out from the gallery again."), kHtmlType);
    }
    if (!session.empty() && !m_store->endSession(session)) {
        response.status = 500;
        return response.set_content(WebPages::message("Not signed out", "The session could not be ended; try again."), kHtmlType);
    }
    response.set_header("Set-Cookie", cookieLine(kSessionCookie, "", 0, m_options));
    response.set_redirect("/", 303);
}

void RelayServer::gallery(const Request& request, Response& response)
{
    // Without the public gallery, a signed-in owner still sees their own files.
    std::optional<RelayStore::SignedIn> viewer = viewerOf(request);
    response.set_header("Cache-Control", "private, no-cache");
    if (!m_options.gallery && !viewer) {
        response.status = 404;
        return response.set_content(WebPages::message("No gallery", "This relay shows no public gallery."), kHtmlType);
    }
    // A page of a bounded size, however many files arrived; files the viewer may not see are
    // kept off it (a page may then show fewer).
    constexpr int64_t kFilesPerPage = 100;
    const int64_t page = std::clamp<int64_t>(decimal(request.get_param_value("page")).value_or(1), 1, int64_t(1) << 40);
    std::vector<UploadEntry> files = m_store->gallery((page - 1) * kFilesPerPage, kFilesPerPage + 1);
    const bool hasMore = int64_t(files.size()) > kFilesPerPage;
    if (hasMore)
        files.pop_back();
    std::erase_if(files, [&](const UploadEntry& entry) { return !mayView(entry, viewer); });
    std::optional<WebPages::Viewer> shown;
    if (viewer) {
        const ConfiguredSite* site = m_config.site(viewer->site);
        shown = WebPages::Viewer { viewer->user, site ? site->name : viewer->site, signOutToken(cookieValue(request, kSessionCookie)) };
    }
    response.set_header("Content-Security-Policy",
        "default-src 'none'; img-src 'self'; media-src 'self'; style-src 'unsafe-inline'; form-action 'self'");
    response.set_content(WebPages::gallery(m_config, files, page, hasMore, shown), kHtmlType);
}

bool RelayServer::mayView(const UploadEntry& entry, const std::optional<RelayStore::SignedIn>& viewer) const
{
    // The owner sees all of their own files; others, only public files of a public gallery.
    if (viewer && entry.account == viewer->account)
        return true;
    return m_options.gallery && entry.isPublic();
}

void RelayServer::storedFile(const Request& request, Response& response, bool thumbnail)
{
    std::optional<int64_t> id = decimal(request.matches[1].str());
    std::optional<UploadEntry> entry = id ? m_store->upload(*id) : std::nullopt;
    // A file the viewer may not see is as unknown as a missing one: its number says nothing.
    if (!entry || !mayView(*entry, viewerOf(request))) {
        response.status = 404;
        return;
    }
    // What only its owner may see is kept out of shared caches.
    const char* privately = entry->isPublic() ? "" : "private, ";
    fs::path path = m_files.pathOf(entry->storedName);
    std::string contentType = entry->contentType;
    if (thumbnail) {
        // Until it is made, and for what cannot be made small, the icon stands in; asked
        // again, as the thumbnail may come.
        std::optional<fs::path> small = contentType.starts_with("image/") ? m_thumbnails.ready(path) : std::nullopt;
        if (!small) {
            response.set_header("Cache-Control", std::string(privately) + "no-cache");
            return response.set_content(Thumbnails::icon(), "image/svg+xml");
        }
        path = *small;
        contentType = "image/jpeg";
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        response.status = 404;
        return;
    }
    // Clips can be large: the file is streamed, never read whole.
    auto file = std::shared_ptr<int>(new int(fd), [](int* descriptor) { ::close(*descriptor); delete descriptor; });
    if (*privately)
        response.set_header("Cache-Control", "private");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content_provider(size_t(info.st_size), contentType, [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[65536];
        ssize_t got = ::pread(*file, buffer, std::min(length, sizeof buffer), off_t(offset));
        return got > 0 && sink.write(buffer, size_t(got));
    });
}
