// Many handsets at once through nginx (the shipped configuration for many relays, over TLS):
// three relays on one PostgreSQL database sharing a folder of received files, beside nginx
// alone writing the same bodies into files (what the machine can take) and beside one relay
// on its own SQLite file behind nginx; then the three relays again while one of them is killed
// (and started again on its port) every 2 s, the handsets sending again whatever was not
// answered "ok". Every file is checked to be stored once by its digest.
//
//   bench_relay_scale [--handsets N] [--pictures N] [--mib N]   (default 50, 20, 2)

#include "LoopbackPort.h"
#include "NginxFront.h"
#include "PostgresServer.h"
#include "RelayProcess.h"
#include "TestCertificates.h"

#include "platform/base/Files.h"
#include "relay/PostgresRelayStore.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sodium.h>
#include <sstream>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int g_handsets = 50, g_pictures = 20;
size_t g_bytes = 2 << 20;

std::string digestOf(std::string_view bytes)
{
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// The picture a handset sends at a position: bytes of its own, the same on every retry.
std::string pictureOf(int handset, int position)
{
    std::string bytes(g_bytes, '\0');
    uint32_t state = uint32_t(handset * 7919 + position * 104729 + 1);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::memcpy(&bytes[i], &state, 4);
    }
    return bytes;
}

std::multiset<std::string> expectedDigests()
{
    std::multiset<std::string> digests;
    for (int h = 0; h < g_handsets; ++h)
        for (int p = 1; p <= g_pictures; ++p)
            digests.insert(digestOf(pictureOf(h, p)));
    return digests;
}

// The digests of the files in a folder (a file still arriving has a dot name).
std::multiset<std::string> storedDigests(const fs::path& folder)
{
    std::multiset<std::string> digests;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
            digests.insert(digestOf(readFile(entry.path()).value()));
    }
    return digests;
}

// The digests of the files the database's rows name, and a line on its rows and on the files
// no row names (kept by a relay killed before it wrote the row; swept an hour later).
std::multiset<std::string> namedDigests(const std::string& database, const fs::path& folder, std::string& rows)
{
    auto store = PostgresRelayStore::open(database);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        std::exit(1);
    }
    auto names = (*store)->storedNames();
    std::multiset<std::string> digests;
    for (const std::string& name : names.value())
        digests.insert(digestOf(readFile(folder / name).value()));
    const size_t all = storedDigests(folder).size();
    rows = std::to_string((*store)->gallery().size()) + " stored rows, " + std::to_string(all - digests.size()) + " files no row names";
    return digests;
}

struct Outcome {
    double seconds = 0;
    std::vector<double> uploadMs; // every acknowledged upload, retries of it included
    int retries = 0;
    int unfinished = 0; // files never answered "ok"
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

httplib::Client clientOf(int port, const fs::path& authority)
{
    httplib::Client client("https://127.0.0.1:" + std::to_string(port));
    client.set_ca_cert_path(authority.string());
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    return client;
}

// Every handset logs in first; then all send their groups at once (the time counted), and
// what fails is sent again until it is "ok".
Outcome sendThroughRelays(int port, const fs::path& authority)
{
    std::vector<std::unique_ptr<httplib::Client>> clients;
    std::vector<httplib::Headers> identities;
    for (int h = 0; h < g_handsets; ++h) {
        clients.push_back(std::make_unique<httplib::Client>(clientOf(port, authority)));
        identities.push_back({ { "userNo", "+1555" + std::to_string(100000 + h) }, { "imeiNo", "356938035643809" }, { "model", "PP-1.0" } });
    }
    std::vector<std::thread> logins;
    for (int h = 0; h < g_handsets; ++h) {
        logins.emplace_back([&, h] {
            for (int tries = 0; tries < 100; ++tries) {
                auto login = clients[h]->Post("/ppst/v1/auth/login", identities[h],
                    httplib::Params { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } });
                if (login && envelopeOf(login->body).status == "ok")
                    return;
                std::this_thread::sleep_for(200ms);
            }
        });
    }
    for (std::thread& login : logins)
        login.join();

    Outcome outcome;
    std::mutex lock;
    std::vector<std::thread> handsets;
    const auto start = Clock::now();
    for (int h = 0; h < g_handsets; ++h) {
        handsets.emplace_back([&, h] {
            const std::string group = "20270103" + std::to_string(100000 + h);
            std::vector<double> times;
            int retries = 0, unfinished = 0;
            for (int p = 1; p <= g_pictures; ++p) {
                const std::string body = uploadBody(uploadFields("lenspool", group, p, g_pictures, "Picture " + std::to_string(p)), "photo",
                    "/p/" + std::to_string(p) + ".jpg", "image/jpeg", pictureOf(h, p));
                bool sent = false;
                for (int tries = 0; tries < 100 && !sent; ++tries) {
                    const auto begun = Clock::now();
                    auto answer = clients[h]->Post("/ppst/v1/upload", identities[h], body, "multipart/form-data; boundary=" + kUploadBoundary);
                    sent = answer && answer->status == 200 && envelopeOf(answer->body).status == "ok";
                    if (sent) {
                        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                    } else {
                        ++retries;
                        std::this_thread::sleep_for(100ms);
                    }
                }
                unfinished += !sent;
            }
            std::lock_guard guard(lock);
            outcome.uploadMs.insert(outcome.uploadMs.end(), times.begin(), times.end());
            outcome.retries += retries;
            outcome.unfinished += unfinished;
        });
    }
    for (std::thread& handset : handsets)
        handset.join();
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
}

// nginx alone: the same number of bodies of the same size, each PUT into a file of its own.
Outcome sendToNginxAlone(const TestCertificates::Pair& pair, const fs::path& authority, const fs::path& root)
{
    TempFolder folder;
    fs::create_directories(root);
    for (const char* name : { "body", "proxy", "fastcgi", "uwsgi", "scgi" })
        fs::create_directories(folder.path() / name);
    const int port = freeLoopbackPort();
    std::ostringstream config;
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (folder.path() / "nginx.pid").string() << ";\n"
           << "error_log " << (folder.path() / "error.log").string() << " warn;\nevents { worker_connections 1024; }\n"
           << "http {\n    access_log off;\n";
    for (const char* name : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        config << "    " << name << "_temp_path " << (folder.path() / (std::string(name) == "client_body" ? "body" : name)).string() << ";\n";
    config << "    server {\n        listen 127.0.0.1:" << port << " ssl;\n        ssl_certificate " << pair.certificate.string()
           << ";\n        ssl_certificate_key " << pair.key.string() << ";\n        client_max_body_size 512m;\n"
           << "        location / { root " << root.string() << "; dav_methods PUT; create_full_put_path on; }\n    }\n}\n";
    std::ofstream(folder.path() / "nginx.conf") << config.str();
    const pid_t pid = startLoopbackServer({ "/usr/sbin/nginx", "-p", folder.path().string(), "-c", (folder.path() / "nginx.conf").string(),
                                              "-e", (folder.path() / "error.log").string() },
        port, ProcessGroup::Test);
    Outcome outcome;
    if (pid < 0) {
        std::fprintf(stderr, "nginx did not start\n");
        std::exit(1);
    }
    std::mutex lock;
    std::vector<std::thread> handsets;
    const auto start = Clock::now();
    for (int h = 0; h < g_handsets; ++h) {
        handsets.emplace_back([&, h] {
            httplib::Client client = clientOf(port, authority);
            std::vector<double> times;
            for (int p = 1; p <= g_pictures; ++p) {
                const std::string body = uploadBody(uploadFields("lenspool", "g", p, g_pictures), "photo", "/p/a.jpg", "image/jpeg", pictureOf(h, p));
                const auto begun = Clock::now();
                auto answer = client.Put("/" + std::to_string(h) + "-" + std::to_string(p), body, "multipart/form-data; boundary=" + kUploadBoundary);
                if (answer && (answer->status == 201 || answer->status == 204))
                    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
            }
            std::lock_guard guard(lock);
            outcome.uploadMs.insert(outcome.uploadMs.end(), times.begin(), times.end());
        });
    }
    for (std::thread& handset : handsets)
        handset.join();
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.unfinished = g_handsets * g_pictures - int(outcome.uploadMs.size());
    stopLoopbackServer(pid);
    return outcome;
}

struct Relays {
    std::vector<std::unique_ptr<TempFolder>> data;
    std::vector<std::unique_ptr<RelayProcess>> processes;
    std::vector<int> ports;
};

std::vector<std::string> sharedArguments(const std::string& database, const fs::path& shared, int port)
{
    return { "--listen", "127.0.0.1:" + std::to_string(port), "--database", database, "--files", shared.string(), "--key-file",
        (shared / "credentials.key").string() };
}

Relays startRelays(const std::string& database, const fs::path& shared)
{
    Relays relays;
    for (int i = 0; i < 3; ++i) {
        relays.data.push_back(std::make_unique<TempFolder>());
        relays.ports.push_back(freeLoopbackPort());
        relays.processes.push_back(std::make_unique<RelayProcess>(relays.data.back()->path(), sharedArguments(database, shared, relays.ports.back())));
        if (relays.processes.back()->port() != relays.ports.back()) {
            std::fprintf(stderr, "a relay did not start:\n%s\n", relays.processes.back()->log().c_str());
            std::exit(1);
        }
    }
    return relays;
}

void report(const char* what, const Outcome& outcome, const Outcome* reference, const char* goal)
{
    const double mib = double(g_bytes) * double(outcome.uploadMs.size()) / double(1 << 20);
    std::printf("  %-44s %8.1f MiB/s  p50 %7.0f ms  p99 %7.0f ms", what, mib / outcome.seconds, percentile(outcome.uploadMs, 0.5),
        percentile(outcome.uploadMs, 0.99));
    if (reference)
        std::printf("  %.2fx %s", (mib / outcome.seconds) / (double(g_bytes) * double(reference->uploadMs.size()) / double(1 << 20) / reference->seconds), goal);
    std::printf("\n");
}

// Whether the folder holds every picture once, and nothing else of the pictures; a line saying so.
std::string onceEach(const std::multiset<std::string>& stored, const std::multiset<std::string>& expected)
{
    int missing = 0, twice = 0;
    for (const std::string& digest : std::set<std::string>(expected.begin(), expected.end())) {
        const size_t count = stored.count(digest);
        missing += count == 0;
        twice += count > 1;
    }
    return std::to_string(missing) + " missing, " + std::to_string(twice) + " stored more than once";
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--handsets") == 0)
            g_handsets = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--pictures") == 0)
            g_pictures = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--mib") == 0)
            g_bytes = size_t(std::max(1, std::atoi(argv[i + 1]))) << 20;
    }
    if (sodium_init() < 0)
        return 1;
    TestCertificates certificates;
    const TestCertificates::Pair pair = certificates.issue("relays", "DNS:localhost,IP:127.0.0.1");
    if (!certificates.ok() || pair.certificate.empty()) {
        std::fprintf(stderr, "openssl could not make the certificates\n");
        return 1;
    }
    PostgresServer postgres(PostgresServer::Durability::Full);
    if (postgres.port() == 0) {
        std::fprintf(stderr, "PostgreSQL did not start:\n%s\n", postgres.log().c_str());
        return 1;
    }
    const std::multiset<std::string> expected = expectedDigests();
    std::printf("%d handsets x %d pictures of %zu MiB at once, through nginx over TLS:\n", g_handsets, g_pictures, g_bytes >> 20);

    TempFolder work;
    const Outcome alone = sendToNginxAlone(pair, certificates.authority(), work.path() / "nginx");
    fs::remove_all(work.path() / "nginx");
    report("nginx alone, bodies into files (reference)", alone, nullptr, "");

    Outcome sqlite;
    {
        TempFolder data;
        RelayProcess relay(data.path());
        NginxFront front(relay.port(), pair.certificate, pair.key);
        sqlite = sendThroughRelays(front.port(), certificates.authority());
        report("one relay on SQLite", sqlite, &alone, "of nginx alone");
        std::printf("    stored: %s\n", onceEach(storedDigests(data.path() / "files"), expected).c_str());
    }

    Outcome shared;
    {
        TempFolder files;
        const std::string database = postgres.freshDatabase();
        Relays relays = startRelays(database, files.path());
        NginxFront front(relays.ports, pair.certificate, pair.key);
        shared = sendThroughRelays(front.port(), certificates.authority());
        report("three relays on PostgreSQL", shared, &alone, "of nginx alone (goal: at least 0.70x)");
        std::printf("  %-44s %8.2fx one relay on SQLite (goal: at least 2x)\n", "", (double(shared.uploadMs.size()) / shared.seconds)
                / (double(sqlite.uploadMs.size()) / sqlite.seconds));
        std::string rows;
        const auto digests = namedDigests(database, files.path() / "files", rows);
        std::printf("    stored: %s (%s); %d never answered ok\n", onceEach(digests, expected).c_str(), rows.c_str(), shared.unfinished);
    }

    {
        TempFolder files;
        const std::string database = postgres.freshDatabase();
        Relays relays = startRelays(database, files.path());
        NginxFront front(relays.ports, pair.certificate, pair.key);
        std::atomic<bool> sending { true };
        int kills = 0;
        std::thread killer([&] {
            for (size_t next = 0; sending; next = (next + 1) % relays.processes.size()) {
                std::this_thread::sleep_for(2s);
                if (!sending)
                    break;
                relays.processes[next]->kill();
                ++kills;
                relays.processes[next] = std::make_unique<RelayProcess>(relays.data[next]->path(),
                    sharedArguments(database, files.path(), relays.ports[next]));
            }
        });
        const Outcome killed = sendThroughRelays(front.port(), certificates.authority());
        sending = false;
        killer.join();
        report("three relays, one killed every 2 s", killed, &shared, "of the same without kills");
        std::printf("    %d relays killed, %d uploads sent again; %d files never answered ok\n", kills, killed.retries, killed.unfinished);
        std::string rows;
        const auto digests = namedDigests(database, files.path() / "files", rows);
        std::printf("    acknowledged and stored: %s (%s)\n", onceEach(digests, expected).c_str(), rows.c_str());
    }
    return 0;
}
