// Many handsets at once through nginx (the shipped configuration for many relays, over TLS):
// three relays on one PostgreSQL database sharing a folder of received files, beside nginx
// alone writing the same bodies into files (what the machine can take) and beside one relay
// on its own SQLite file behind nginx; then the three relays again while one of them is killed
// (and started again on its port) every 2 s, the handsets sending again whatever was not
// answered "ok". Every file is checked to be stored once by its digest. Each setup also tells
// the CPU time its parts took per GiB received: a part that is not the limit shows it here.
// A second reference is the disk: the same files written and flushed as the relay keeps them.
// nginx runs with the same number of workers in every setup (by default half the cores).
// --reference-relay names another build of the relay (an older one), whose embedded default
// (one relay on its SQLite file) is measured beside this build's.
//
//   bench_relay_scale [--handsets N] [--pictures N] [--mib N] [--nginx-workers N] [--reference-relay PROGRAM]
//   (default 50, 20, 2)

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
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sodium.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int g_handsets = 50, g_pictures = 20;
size_t g_bytes = 2 << 20;
int g_nginxWorkers = std::max(1, int(std::thread::hardware_concurrency() / 2));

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

// The processes of one part of a setup; none for this program, the handsets.
struct Part {
    const char* name;
    std::vector<pid_t> pids;
};

// User and system time of a process, its threads and its children, living and ended (nginx's
// workers, PostgreSQL's backends), in seconds.
double cpuSecondsOf(pid_t pid)
{
    const double tick = double(::sysconf(_SC_CLK_TCK));
    auto fieldsOf = [](const fs::path& stat) {
        std::vector<std::string> fields;
        auto text = readFile(stat);
        if (!text || text->rfind(')') == std::string::npos)
            return fields;
        std::istringstream rest(text->substr(text->rfind(')') + 2));
        for (std::string field; rest >> field;)
            fields.push_back(field);
        return fields; // from the state on: ppid is [1], utime [11] ... cstime [14]
    };
    double seconds = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const std::vector<std::string> fields = fieldsOf(entry.path() / "stat");
        if (fields.size() < 15)
            continue;
        if (std::stoi(name) == pid)
            seconds += double(std::stoll(fields[11]) + std::stoll(fields[12]) + std::stoll(fields[13]) + std::stoll(fields[14])) / tick;
        else if (std::stoi(fields[1]) == pid)
            seconds += double(std::stoll(fields[11]) + std::stoll(fields[12])) / tick;
    }
    return seconds;
}

double cpuSecondsOf(const Part& part)
{
    if (part.pids.empty()) {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    double seconds = 0;
    for (pid_t pid : part.pids)
        seconds += cpuSecondsOf(pid);
    return seconds;
}

// Measures the CPU time the parts take from its making to done().
class CpuMeter {
public:
    explicit CpuMeter(std::vector<Part> parts) : m_parts(std::move(parts))
    {
        for (const Part& part : m_parts)
            m_start.push_back(cpuSecondsOf(part));
    }
    // "client 3.1 s, nginx 2.9 s, ..." per GiB of `bytes`.
    std::string done(double bytes) const
    {
        std::string text;
        for (size_t i = 0; i < m_parts.size(); ++i) {
            char figure[64];
            std::snprintf(figure, sizeof figure, "%s%s %.2f s", text.empty() ? "" : ", ", m_parts[i].name,
                (cpuSecondsOf(m_parts[i]) - m_start[i]) / (bytes / double(1 << 30)));
            text += figure;
        }
        return text;
    }

private:
    std::vector<Part> m_parts;
    std::vector<double> m_start;
};

struct Outcome {
    std::string cpu;    // CPU time per GiB received, by part
    std::string stored; // whether every picture was stored once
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
Outcome sendThroughRelays(int port, const fs::path& authority, std::vector<Part> parts)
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
    const CpuMeter cpu(std::move(parts));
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
    outcome.cpu = cpu.done(double(g_bytes) * double(outcome.uploadMs.size()));
    return outcome;
}

// Every handset (or writer) at once, each with its pictures one after the other: `handset`
// makes one's step, which is given each picture's bytes and tells whether it took them; the
// time of every step that did is kept.
using Step = std::function<bool(int position, const std::string& picture)>;
Outcome atOnce(std::vector<Part> parts, const std::function<Step(int handset)>& handset)
{
    Outcome outcome;
    std::mutex lock;
    std::vector<std::thread> threads;
    const CpuMeter cpu(std::move(parts));
    const auto start = Clock::now();
    for (int h = 0; h < g_handsets; ++h) {
        threads.emplace_back([&, h] {
            const Step step = handset(h);
            std::vector<double> times;
            for (int p = 1; p <= g_pictures; ++p) {
                const std::string picture = pictureOf(h, p);
                const auto begun = Clock::now();
                if (step(p, picture))
                    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
            }
            std::lock_guard guard(lock);
            outcome.uploadMs.insert(outcome.uploadMs.end(), times.begin(), times.end());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.cpu = cpu.done(double(g_bytes) * double(outcome.uploadMs.size()));
    outcome.unfinished = g_handsets * g_pictures - int(outcome.uploadMs.size());
    return outcome;
}

// nginx alone: the same number of bodies of the same size, each PUT into a file of its own.
Outcome sendToNginxAlone(const TestCertificates::Pair& pair, const fs::path& authority, const fs::path& root)
{
    fs::create_directories(root);
    const std::unique_ptr<NginxFront> nginx = NginxFront::storingInto(root, pair.certificate, pair.key, g_nginxWorkers);
    if (nginx->port() == 0) {
        std::fprintf(stderr, "nginx did not start:\n%s\n", nginx->errorLog().c_str());
        std::exit(1);
    }
    return atOnce({ { "client", {} }, { "nginx", { nginx->pid() } } }, [&](int h) -> Step {
        auto client = std::make_shared<httplib::Client>(clientOf(nginx->port(), authority));
        return [client, h](int p, const std::string& picture) {
            auto answer = client->Put("/" + std::to_string(h) + "-" + std::to_string(p),
                uploadBody(uploadFields("lenspool", "g", p, g_pictures), "photo", "/p/a.jpg", "image/jpeg", picture),
                "multipart/form-data; boundary=" + kUploadBoundary);
            return answer && (answer->status == 201 || answer->status == 204);
        };
    });
}

// The disk alone: the same pictures, each written to a file of its own, flushed, renamed and its
// folder flushed, as a relay keeps a file before it answers "ok"; as many writers as handsets.
// nginx alone keeps its files only in the page cache: this is the limit for a server that
// answers only once a file is on the disk.
Outcome writeDurably(const fs::path& folder)
{
    fs::create_directories(folder);
    return atOnce({ { "writers", {} } }, [&](int h) -> Step {
        return [&folder, h](int p, const std::string& picture) {
            const std::string name = std::to_string(h) + "-" + std::to_string(p);
            const fs::path temporary = folder / ("." + name);
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            bool kept = fd >= 0 && ::write(fd, picture.data(), picture.size()) == ssize_t(picture.size()) && ::fsync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
            kept = kept && ::rename(temporary.c_str(), (folder / name).c_str()) == 0;
            const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            kept = kept && directory >= 0 && ::fsync(directory) == 0;
            if (directory >= 0)
                ::close(directory);
            return kept;
        };
    });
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

// The machine is shared: how busy it was beside each figure.
std::string loadAverage()
{
    auto text = readFile("/proc/loadavg");
    return text ? text->substr(0, text->find(' ')) : "?";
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

std::vector<Part> partsOf(const NginxFront& front, const Relays& relays, const PostgresServer* postgres)
{
    std::vector<Part> parts { { "client", {} }, { "nginx", { front.pid() } }, { "relays", {} } };
    for (const auto& relay : relays.processes)
        parts.back().pids.push_back(relay->pid());
    if (postgres)
        parts.push_back({ "PostgreSQL", { postgres->pid() } });
    return parts;
}

// One relay on its own SQLite file behind nginx: `program`, or this build's.
Outcome sendToOneRelay(const TestCertificates::Pair& pair, const fs::path& authority, const std::multiset<std::string>& expected,
    const fs::path& program)
{
    TempFolder data;
    Relays relays;
    relays.processes.push_back(std::make_unique<RelayProcess>(data.path(), std::vector<std::string> {}, program));
    if (relays.processes.back()->port() == 0) {
        std::fprintf(stderr, "the relay did not start:\n%s\n", relays.processes.back()->log().c_str());
        std::exit(1);
    }
    NginxFront front(relays.processes.back()->port(), pair.certificate, pair.key, g_nginxWorkers);
    Outcome outcome = sendThroughRelays(front.port(), authority, partsOf(front, relays, nullptr));
    outcome.stored = onceEach(storedDigests(data.path() / "files"), expected);
    return outcome;
}

void report(const char* what, const Outcome& outcome, const Outcome* reference, const char* goal)
{
    const double mib = double(g_bytes) * double(outcome.uploadMs.size()) / double(1 << 20);
    std::printf("  %-44s %8.1f MiB/s  p50 %7.0f ms  p99 %7.0f ms", what, mib / outcome.seconds, percentile(outcome.uploadMs, 0.5),
        percentile(outcome.uploadMs, 0.99));
    if (reference)
        std::printf("  %.2fx %s", (mib / outcome.seconds) / (double(g_bytes) * double(reference->uploadMs.size()) / double(1 << 20) / reference->seconds), goal);
    std::printf("\n    CPU per GiB: %s; load average %s\n", outcome.cpu.c_str(), loadAverage().c_str());
    if (!outcome.stored.empty())
        std::printf("    stored: %s\n", outcome.stored.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    fs::path referenceRelay;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--handsets") == 0)
            g_handsets = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--pictures") == 0)
            g_pictures = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--mib") == 0)
            g_bytes = size_t(std::max(1, std::atoi(argv[i + 1]))) << 20;
        else if (std::strcmp(argv[i], "--nginx-workers") == 0)
            g_nginxWorkers = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--reference-relay") == 0)
            referenceRelay = argv[i + 1];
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
    std::printf("%d handsets x %d pictures of %zu MiB at once, through nginx (%d workers) over TLS:\n", g_handsets, g_pictures,
        g_bytes >> 20, g_nginxWorkers);

    TempFolder work;
    const Outcome alone = sendToNginxAlone(pair, certificates.authority(), work.path() / "nginx");
    fs::remove_all(work.path() / "nginx");
    report("nginx alone, bodies into files (reference)", alone, nullptr, "");
    const Outcome disk = writeDurably(work.path() / "disk");
    fs::remove_all(work.path() / "disk");
    report("the disk alone, the files flushed (reference)", disk, &alone, "of nginx alone");

    if (!referenceRelay.empty()) {
        const Outcome reference = sendToOneRelay(pair, certificates.authority(), expected, referenceRelay);
        report("one relay on SQLite, reference build", reference, &alone, "of nginx alone");
        const Outcome built = sendToOneRelay(pair, certificates.authority(), expected, {});
        report("one relay on SQLite, this build", built, &reference, "of the reference build");
    }
    const Outcome sqlite = sendToOneRelay(pair, certificates.authority(), expected, {});
    report("one relay on SQLite", sqlite, &alone, "of nginx alone");

    Outcome shared;
    {
        TempFolder files;
        const std::string database = postgres.freshDatabase();
        Relays relays = startRelays(database, files.path());
        NginxFront front(relays.ports, pair.certificate, pair.key, g_nginxWorkers);
        shared = sendThroughRelays(front.port(), certificates.authority(), partsOf(front, relays, &postgres));
        report("three relays on PostgreSQL", shared, &alone, "of nginx alone (goal: at least 0.70x)");
        std::printf("  %-44s %8.2fx the disk alone\n", "", (double(shared.uploadMs.size()) / shared.seconds)
                / (double(disk.uploadMs.size()) / disk.seconds));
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
        NginxFront front(relays.ports, pair.certificate, pair.key, g_nginxWorkers);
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
        // The relays change while it runs: only nginx's and the handsets' time is told.
        const Outcome killed = sendThroughRelays(front.port(), certificates.authority(), { { "client", {} }, { "nginx", { front.pid() } } });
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
