#include "relay/RelayServer.h"

#include "relay/Answer.h"
#include "relay/UploadForm.h"
#include "relay/WebPages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <httplib.h>
#include <sys/socket.h>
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
constexpr const char* kStorageFailed = "500";
constexpr const char* kInjectedFailure = "501";

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr int64_t kMaxHistoryGroups = 50;
constexpr size_t kWorkerThreads = 32;

int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Handset handsetOf(const Request& request)
{
    return { request.get_header_value("userNo"), request.get_header_value("imeiNo") };
}

// Decimal digits only (the handset's counts and positions); nullopt otherwise.
std::optional<int64_t> decimal(const std::string& text)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isGroupKey(const std::string& key)
{
    if (key.empty() || key.size() > 64)
        return false;
    return std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// The call-back address names the relay as the handset reached it; a Host header that is
// not a plain host and port is not trusted.
std::string publicHost(const Request& request, const RelayOptions& options, int port)
{
    std::string host = request.get_header_value("Host");
    bool plain = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    return plain ? host : options.host + ":" + std::to_string(port);
}

// The HTTP library gives handlers no socket: find the connection by its two addresses and
// shut it down, so that the client sees the transfer break off without an answer.
void cutConnection(const Request& request)
{
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage peer {}, local {};
        socklen_t peerLength = sizeof peer, localLength = sizeof local;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || peer.ss_family != AF_INET)
            continue;
        auto* peerIn = reinterpret_cast<sockaddr_in*>(&peer);
        auto* localIn = reinterpret_cast<sockaddr_in*>(&local);
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peerIn->sin_addr, address, sizeof address);
        if (ntohs(peerIn->sin_port) == request.remote_port && ntohs(localIn->sin_port) == request.local_port
            && request.remote_addr == address)
            ::shutdown(fd, SHUT_RDWR);
    }
}

} // namespace

Result<std::unique_ptr<RelayServer>> RelayServer::create(const RelayOptions& options)
{
    auto config = SiteConfig::load(options.sitesFile);
    if (!config)
        return Error { config.error() };
    std::error_code error;
    fs::create_directories(options.dataFolder, error);
    if (error)
        return Error { "cannot create " + options.dataFolder.string() + ": " + error.message() };
    auto store = RelayStore::open(options.dataFolder / "relay.sqlite");
    if (!store)
        return Error { store.error() };
    auto files = ReceivedFiles::open(options.dataFolder / "files");
    if (!files)
        return Error { files.error() };
    if (Status filled = (*store)->fillMissingDigests([&](const std::string& name) { return files->digestOf(name); }); !filled)
        return Error { "cannot complete the digests of stored files: " + filled.error() };
    auto version = (*store)->syncCatalogue(*config, now());
    if (!version)
        return Error { version.error() };
    return std::unique_ptr<RelayServer>(new RelayServer(options, std::move(config.value()), std::move(store.value()),
        std::move(files.value()), std::move(version.value())));
}

RelayServer::RelayServer(RelayOptions options, SiteConfig config, std::unique_ptr<RelayStore> store, ReceivedFiles files, std::string version)
    : m_options(std::move(options))
    , m_config(std::move(config))
    , m_store(std::move(store))
    , m_files(std::move(files))
    , m_thumbnails(m_options.dataFolder / "thumbs")
    , m_version(std::move(version))
    , m_server(std::make_unique<httplib::Server>())
{
    addRoutes();
}

RelayServer::~RelayServer() = default;

Result<int> RelayServer::bind()
{
    // The library listens with a backlog of 5: a burst of handsets would be refused. The
    // listening socket is noted here and given the system's backlog once bound.
    int listening = -1;
    m_server->set_socket_options([&listening](socket_t socket) {
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        listening = socket;
    });
    int port = m_options.port == 0 ? m_server->bind_to_any_port(m_options.host) : m_options.port;
    if (m_options.port != 0 && !m_server->bind_to_port(m_options.host, m_options.port))
        port = -1;
    if (port <= 0)
        return Error { "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) };
    if (listening >= 0)
        ::listen(listening, SOMAXCONN);
    m_port = port;
    return port;
}

bool RelayServer::run()
{
    return m_server->listen_after_bind();
}

void RelayServer::stop()
{
    m_server->stop();
}

void RelayServer::addRoutes()
{
    httplib::Server& server = *m_server;
    // Logins wait for the few password-hashing slots; enough workers stay free for uploads.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(size_t(m_options.maxBodyBytes));
    server.set_read_timeout(60, 0);
    server.set_write_timeout(60, 0);
    server.set_logger([](const Request& request, const Response& response) {
        std::time_t seconds = std::time_t(now());
        std::tm utc {};
        gmtime_r(&seconds, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        // The query is left out: it may carry a login ticket.
        std::fprintf(stderr, "%s %s %s %s %d\n", stamp, request.remote_addr.c_str(), request.method.c_str(), request.path.c_str(),
            response.status);
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request& request, Response& response) {
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (request.path.starts_with("/ppst/"))
            response.set_content(Answer::failure(kBadRequest, "HTTP status " + std::to_string(response.status)).text(), kXmlType);
        else
            response.set_content(WebPages::message("Error", "HTTP status " + std::to_string(response.status)), kHtmlType);
        return httplib::Server::HandlerResponse::Handled;
    }));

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
    server.Get("/", bound(&RelayServer::gallery));
    server.Get(R"(/files/(\d+))", [this](const Request& request, Response& response) { storedFile(request, response, false); });
    server.Get(R"(/thumbs/(\d+))", [this](const Request& request, Response& response) { storedFile(request, response, true); });
}

void RelayServer::send(Response& response, const std::string& operation, const Answer& answer) const
{
    const FaultPlan& faults = m_options.faults;
    if (faults.delayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(faults.delayMilliseconds));
    if (FaultPlan::names(faults.emptyBodyFor, operation))
        response.set_content("", kXmlType);
    else if (FaultPlan::names(faults.notXmlFor, operation))
        response.set_content("Service temporarily unavailable\r\n", "text/plain");
    else
        response.set_content(answer.text(), kXmlType);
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
    std::optional<int64_t> account = m_store->verifyAccount(siteId, request.get_param_value("userId"), request.get_param_value("password"));
    if (!account)
        return send(response, "auth/login", Answer::failure(kWrongLogin, "Incorrect ID or password"));
    if (!m_store->recordLogin(handsetOf(request), siteId, *account, now()))
        return send(response, "auth/login", Answer::failure(kStorageFailed, "The login could not be stored"));
    send(response, "auth/login", Answer());
}

void RelayServer::oauthLogin(const Request& request, Response& response)
{
    std::string siteId = request.get_param_value("site");
    const ConfiguredSite* site = m_config.site(siteId);
    if (!site)
        return send(response, "oauth/login", Answer::failure(kUnknownSite, "Unknown site"));
    if (!site->browserLogin)
        return send(response, "oauth/login", Answer::failure(kWrongLoginKind, "This site logs in with ID and password"));
    auto ticket = m_store->createTicket(handsetOf(request), siteId, now());
    if (!ticket)
        return send(response, "oauth/login", Answer::failure(kStorageFailed, "The login could not be started"));
    Answer answer;
    answer.addCdata(answer.root(), "call_back_url", "http://" + publicHost(request, m_options, m_port) + "/login?ticket=" + *ticket);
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
    std::optional<int64_t> account = m_store->loginAccount(handsetOf(request), siteId);
    if (!account)
        return send(response, operation, Answer::failure(kNotLoggedIn, "Not logged in"));
    Answer answer;
    pugi::xml_node albums = answer.root().append_child("albums");
    for (const Collection& collection : m_store->collections(*account, site->collectionKind)) {
        pugi::xml_node album = albums.append_child("album");
        album.append_attribute("id") = std::to_string(collection.id).c_str();
        album.append_child("title").text() = collection.title.c_str();
        album.append_child("photoCount").text() = std::to_string(collection.itemCount).c_str();
    }
    send(response, operation, answer);
}

void RelayServer::upload(const Request& request, Response& response, const httplib::ContentReader& reader)
{
    const int64_t requestNumber = ++m_uploadRequests;
    if (!request.is_multipart_form_data())
        return send(response, "upload", Answer::failure(kBadRequest, "An upload is a multipart/form-data body"));

    UploadForm form(m_files);
    int64_t received = 0;
    bool cut = false;
    bool complete = reader(
        [&](const httplib::MultipartFormData& part) { return form.beginPart(part); },
        [&](const char* data, size_t length) {
            received += int64_t(length);
            if (m_options.faults.cutUploadAfter >= 0 && received >= m_options.faults.cutUploadAfter) {
                cutConnection(request);
                cut = true;
                return false;
            }
            return form.append(data, length);
        });
    if (cut)
        return;
    if (!complete || !form.problem().empty())
        return send(response, "upload", Answer::failure(kBadRequest, form.problem().empty() ? "Malformed multipart body" : form.problem()));

    UploadEntry entry;
    entry.handset = handsetOf(request);
    entry.site = form.field("site");
    entry.groupKey = form.field("groupKey");
    std::optional<int64_t> groupCount = decimal(form.field("groupCnt"));
    std::optional<int64_t> itemNumber = decimal(form.field("groupItemNum"));
    const ConfiguredSite* site = m_config.site(entry.site);
    if (!site)
        return send(response, "upload", Answer::failure(kUnknownSite, "Unknown site"));
    if (!isGroupKey(entry.groupKey) || !groupCount || !itemNumber)
        return send(response, "upload", Answer::failure(kBadRequest, "groupKey, groupCnt and groupItemNum are required"));
    if (!form.hasFile())
        return send(response, "upload", Answer::failure(kBadRequest, "No photo or video"));
    std::optional<int64_t> account = m_store->loginAccount(entry.handset, entry.site);
    if (!account)
        return send(response, "upload", Answer::failure(kNotLoggedIn, "Not logged in"));
    entry.itemNumber = *itemNumber;
    entry.title = form.field("title");
    entry.content = form.field("content");
    entry.tags = form.field("tags");
    entry.fileDigest = form.file().digest();
    // A retry of an upload that is already here changes nothing.
    if (m_store->hasStored(entry))
        return send(response, "upload", Answer());

    entry.account = *account;
    entry.groupCount = *groupCount;
    entry.type = form.field("type");
    entry.privacy = form.field("privacy");
    entry.isDraft = form.field("isDraft");
    entry.receivedAt = now();

    std::string blogId = form.field("blogId"), albumId = form.field("albumId"), albumName = form.field("albumName");
    const std::string& kind = site->collectionKind;
    if (!blogId.empty() || !albumId.empty()) {
        std::optional<int64_t> id = decimal(blogId.empty() ? albumId : blogId);
        std::optional<int64_t> found = id ? m_store->collection(*account, kind, *id) : std::nullopt;
        if (!found)
            return send(response, "upload", Answer::failure(kUnknownCollection, "Unknown " + kind));
        entry.collection = *found;
    } else if (!albumName.empty()) {
        // A name without an id is a new album the user typed.
        auto created = m_store->findOrCreateCollection(*account, kind, albumName);
        if (!created)
            return send(response, "upload", Answer::failure(kStorageFailed, "The album could not be created"));
        entry.collection = *created;
    }

    if (requestNumber == m_options.faults.failUpload) {
        entry.status = "failure";
        entry.errorCode = kInjectedFailure;
        entry.errorMessage = "The site refused the file (injected failure)";
        (void)m_store->recordUpload(entry); // the answer reports the failure either way
        return send(response, "upload", Answer::failure(entry.errorCode, entry.errorMessage));
    }

    entry.contentType = form.contentType();
    entry.size = form.file().size();
    auto storedName = m_files.keep(form.file(), form.extension());
    if (!storedName)
        return send(response, "upload", Answer::failure(kStorageFailed, "The file could not be stored"));
    entry.storedName = *storedName;
    auto outcome = m_store->recordUpload(entry);
    if (!outcome || *outcome == StoreOutcome::AlreadyStored) {
        // A twin request stored it first, or the row could not be written.
        std::error_code ignored;
        fs::remove(m_files.pathOf(entry.storedName), ignored);
        if (!outcome)
            return send(response, "upload", Answer::failure(kStorageFailed, "The file could not be recorded"));
    }
    send(response, "upload", Answer());
}

void RelayServer::history(const Request& request, Response& response)
{
    // listSize is the number of recent groups; listSizeGb is accepted and not used.
    int64_t groups = std::clamp<int64_t>(decimal(request.get_param_value("listSize")).value_or(1), 1, kMaxHistoryGroups);
    Answer answer;
    pugi::xml_node history = answer.root().append_child("history");
    for (const UploadEntry& entry : m_store->history(handsetOf(request), groups)) {
        pugi::xml_node action = history.append_child("action");
        action.append_child("groupItemNum").text() = std::to_string(entry.itemNumber).c_str();
        action.append_child("site").text() = entry.site.c_str();
        action.append_child("groupkey").text() = entry.groupKey.c_str();
        pugi::xml_node result = action.append_child("result");
        result.append_attribute("status") = entry.status.c_str();
        if (entry.status != "ok")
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
    response.set_content(WebPages::loginPage(site->name, token, ""), kHtmlType);
}

void RelayServer::loginForm(const Request& request, Response& response)
{
    std::string token = request.get_param_value("ticket");
    std::optional<RelayStore::Ticket> ticket = m_store->findTicket(token, now());
    const ConfiguredSite* site = ticket ? m_config.site(ticket->site) : nullptr;
    auto handOver = [&response](const Answer& answer) {
        response.set_header("Content-Disposition", "attachment; filename=\"login.ppst\"");
        response.set_content(answer.text(), "application/pictapost");
    };
    if (!site)
        return handOver(Answer::failure(kTicketExpired, "The login expired; start it again from the phone"));
    std::optional<int64_t> account = m_store->verifyAccount(ticket->site, request.get_param_value("userId"), request.get_param_value("password"));
    if (!account)
        return response.set_content(WebPages::loginPage(site->name, token, "Incorrect ID or password."), kHtmlType);
    if (!m_store->recordLogin(ticket->handset, ticket->site, *account, now()))
        return handOver(Answer::failure(kStorageFailed, "The login could not be stored"));
    m_store->retireTicket(token);
    handOver(Answer());
}

void RelayServer::gallery(const Request&, Response& response)
{
    response.set_header("Content-Security-Policy", "default-src 'none'; img-src 'self'; media-src 'self'; style-src 'unsafe-inline'");
    response.set_content(WebPages::gallery(m_config, m_store->gallery()), kHtmlType);
}

void RelayServer::storedFile(const Request& request, Response& response, bool thumbnail)
{
    std::optional<int64_t> id = decimal(request.matches[1]);
    std::optional<UploadEntry> entry = id ? m_store->upload(*id) : std::nullopt;
    if (!entry) {
        response.status = 404;
        return;
    }
    fs::path path = m_files.pathOf(entry->storedName);
    std::string contentType = entry->contentType;
    if (thumbnail && contentType.starts_with("image/")) {
        // A picture the imaging service cannot read is shown as it came.
        if (auto small = m_thumbnails.thumbnailOf(path, entry->id)) {
            path = *small;
            contentType = "image/jpeg";
        } else {
            std::fprintf(stderr, "no thumbnail for file %lld: %s\n", static_cast<long long>(entry->id), small.error().c_str());
        }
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
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content_provider(size_t(info.st_size), contentType, [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[65536];
        ssize_t got = ::pread(*file, buffer, std::min(length, sizeof buffer), off_t(offset));
        return got > 0 && sink.write(buffer, size_t(got));
    });
}
