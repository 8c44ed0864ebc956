// The relay serving HTTPS itself, beside the same relay over plain HTTP, in one run on
// 127.0.0.1 (a throwaway certificate authority made with openssl):
// - one large upload: our engine's upload request (ServiceClient::upload, as pictapost-send
//   sends a file) beside `curl -F` posting the same file, the same fields and identity;
// - a password login round trip (a new connection each, as the handset makes them).
// Prints the figures side by side, with the goals: the engine over HTTPS at least 0.9x curl
// over HTTPS, and a login over HTTPS within 1.5x of one over plain HTTP.
//
//   bench_relay_https [--size-mib N] [--rounds N] [--logins N]   (default: 1024 MiB, 2 rounds, 40 logins)

#include "data/TempFolder.h"
#include "data/UploadRecord.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/ServiceClient.h"
#include "relay/RelayProcess.h"
#include "relay/TestCertificates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const WString kSite = u"lenspool";
const char kCurlHandset[] = "+15550700";

double seconds(Clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the client did: whether it succeeded, how long it took, and the processor time it used.
struct Timed {
    bool ok = false;
    Clock::duration elapsed {};
    double cpu = 0;
};

// `arguments` (curl and its own), its output dropped.
Timed runCurl(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "curl", "-s", "-S", "-f", "-o", "/dev/null" });
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return { WIFEXITED(status) && WEXITSTATUS(status) == 0, Clock::now() - start, cpuSeconds(usage) };
}

// One relay and what the bench does with it.
struct Served {
    explicit Served(const char* name) : name(name) {}
    const char* name;
    std::unique_ptr<RelayProcess> relay;
    TempFolder data;
    Timed curl; // the best round of each
    Timed engine;
    std::vector<double> loginMilliseconds;

    std::string origin() const { return relay->baseUrl(); }
    // The relay keeps every file it takes; the bench's are dropped once timed.
    void dropReceivedFiles() const
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data.path() / "files", error)) {
            if (entry.is_regular_file(error))
                fs::remove(entry.path(), error);
        }
    }
};

// ServiceClient keeps a reference to it.
const DeviceIdentity kEngineHandset(u"Bench", u"PP-1.0", u"PP-1.0", u"356938035643801", u"+15550701");

bool engineLogin(const Served& served, double* milliseconds = nullptr)
{
    ServiceClient client(kEngineHandset);
    const auto start = Clock::now();
    client.connect(kNoWindow, kNoWindow, WString::fromUtf8(served.origin()), 80);
    HttpError error = client.authLogin(kSite, u"demo", u"lenspool-demo");
    if (milliseconds)
        *milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return error == HTTPERROR_NONE && client.answer().find(u"status=\"ok\"") != WString::npos;
}

Timed engineUpload(const Served& served, const fs::path& file, int round)
{
    UploadRecord record;
    record.setFields(kSite, u"", u"", u"Bench", WString::fromUtf8(file.string()), u"", u"Engine " + WString::fromUtf8(std::to_string(round)),
        u"", u"", WString::fromUtf8("2027010312" + std::to_string(10 + round) + "00"), u"1", u"1", u"P", u"false", u"Public");
    ServiceClient client(kEngineHandset);
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    client.connect(kNoWindow, kNoWindow, WString::fromUtf8(served.origin()), 80);
    HttpError error = client.upload(record);
    const auto elapsed = Clock::now() - start;
    ::getrusage(RUSAGE_SELF, &after);
    return { error == HTTPERROR_NONE && client.answer().find(u"status=\"ok\"") != WString::npos, elapsed, cpuSeconds(after) - cpuSeconds(before) };
}

std::vector<std::string> curlIdentity(const fs::path& authority)
{
    return { "--cacert", authority.string(), "-H", std::string("userNo: ") + kCurlHandset, "-H", "imeiNo: 356938035643802", "-H",
        "model: PP-1.0" };
}

bool curlLogin(const Served& served, const fs::path& authority)
{
    std::vector<std::string> arguments = curlIdentity(authority);
    arguments.insert(arguments.end(), { "-d", "site=lenspool", "-d", "userId=demo", "-d", "password=lenspool-demo",
        served.origin() + "/ppst/v1/auth/login" });
    return runCurl(arguments).ok;
}

Timed curlUpload(const Served& served, const fs::path& authority, const fs::path& file, int round)
{
    std::vector<std::string> arguments = curlIdentity(authority);
    arguments.insert(arguments.end(), { "-H", "Expect:" });
    for (const std::string& field : std::vector<std::string> { "site=lenspool", "albumName=Bench", "title=Curl " + std::to_string(round),
             "groupKey=2027010313" + std::to_string(10 + round) + "00", "groupCnt=1", "groupItemNum=1", "type=P", "isDraft=false",
             "privacy=Public" })
        arguments.insert(arguments.end(), { "-F", field });
    arguments.insert(arguments.end(), { "-F", "photo=@" + file.string() + ";type=image/jpeg", served.origin() + "/ppst/v1/upload" });
    return runCurl(arguments);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t sizeMib = 1024;
    int rounds = 2, logins = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--logins") == 0)
            logins = std::max(1, std::atoi(argv[i + 1]));
    }
    TempFolder work;
    // The engine reads settings (the CA file among them) from a folder of the bench's own.
    ::setenv("PICTAPOST_CONFIG_DIR", (work.path() / "config").c_str(), 1);
    TestCertificates certificates;
    const TestCertificates::Pair pair = certificates.issue("relay", "DNS:localhost,IP:127.0.0.1");
    if (pair.certificate.empty()) {
        std::fprintf(stderr, "openssl could not make the certificates\n");
        return 1;
    }
    ::setenv("PICTAPOST_CA_FILE", certificates.authority().c_str(), 1);

    const fs::path file = work.path() / "large.jpg";
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        for (uint64_t i = 0; i < sizeMib; ++i)
            out.write(block.data(), std::streamsize(block.size()));
    }
    const double fileMib = double(fs::file_size(file)) / (1024.0 * 1024.0);

    const std::string maxBody = std::to_string((sizeMib + 16) << 20);
    Served https("HTTPS"), plain("plain HTTP");
    https.relay = std::make_unique<RelayProcess>(https.data.path(),
        std::vector<std::string> { "--max-body", maxBody, "--tls-cert", pair.certificate.string(), "--tls-key", pair.key.string() });
    plain.relay = std::make_unique<RelayProcess>(plain.data.path(), std::vector<std::string> { "--max-body", maxBody });
    for (Served* served : { &https, &plain }) {
        if (served->relay->port() == 0) {
            std::fprintf(stderr, "the relay (%s) did not start: %s\n", served->name, served->relay->log().c_str());
            return 1;
        }
        if (!engineLogin(*served) || !curlLogin(*served, certificates.authority())) {
            std::fprintf(stderr, "the logins (%s) failed: %s\n", served->name, served->relay->log().c_str());
            return 1;
        }
    }

    // Rounds alternate between the relays and the clients, so that a passing load on the
    // machine hits all of them.
    for (int round = 0; round < rounds; ++round) {
        for (Served* served : { &https, &plain }) {
            const Timed curl = curlUpload(*served, certificates.authority(), file, round);
            served->dropReceivedFiles();
            const Timed engine = engineUpload(*served, file, round);
            served->dropReceivedFiles();
            if (!curl.ok || !engine.ok) {
                std::fprintf(stderr, "an upload (%s) failed: curl %s, engine %s\n%s", served->name, curl.ok ? "ok" : "failed",
                    engine.ok ? "ok" : "failed", served->relay->log().c_str());
                return 1;
            }
            for (auto [best, timed] : { std::pair { &served->curl, &curl }, std::pair { &served->engine, &engine } }) {
                if (!best->ok || timed->elapsed < best->elapsed)
                    *best = *timed;
            }
        }
    }
    for (int i = 0; i < logins; ++i) {
        for (Served* served : { &https, &plain }) {
            double milliseconds = 0;
            if (!engineLogin(*served, &milliseconds)) {
                std::fprintf(stderr, "a login (%s) failed\n", served->name);
                return 1;
            }
            served->loginMilliseconds.push_back(milliseconds);
        }
    }

    std::printf("upload of a %.1f MiB file to pictapost-relay on 127.0.0.1, best of %d rounds\n", fileMib, rounds);
    std::printf("  %-28s %14s %14s\n", "", https.name, plain.name);
    auto rate = [fileMib](const Timed& timed) { return fileMib / seconds(timed.elapsed); };
    std::printf("  %-28s %9.1f MiB/s %9.1f MiB/s\n", "curl -F (reference)", rate(https.curl), rate(plain.curl));
    std::printf("  %-28s %9.1f MiB/s %9.1f MiB/s\n", "engine upload", rate(https.engine), rate(plain.engine));
    std::printf("  %-28s %14.2f %14.2f   (goal over HTTPS: at least 0.90)\n", "engine / curl", rate(https.engine) / rate(https.curl),
        rate(plain.engine) / rate(plain.curl));
    // Where a client is the bottleneck, its processor time comes close to the time taken.
    std::printf("  %-28s %12.2f s %12.2f s\n", "curl's processor time", https.curl.cpu, plain.curl.cpu);
    std::printf("  %-28s %12.2f s %12.2f s\n", "engine's processor time", https.engine.cpu, plain.engine.cpu);
    const double httpsLogin = median(https.loginMilliseconds), plainLogin = median(plain.loginMilliseconds);
    std::printf("password login round trip, median of %d: HTTPS %.2f ms, plain HTTP %.2f ms (reference), ratio %.2f (goal: at most 1.50)\n",
        logins, httpsLogin, plainLogin, httpsLogin / plainLogin);
    return 0;
}
