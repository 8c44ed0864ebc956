// Forwarding through the relay to a WebDAV server (Debian's Apache with mod_dav, started here
// on 127.0.0.1): a file sent by the engine's upload, as pictapost-send sends it, to the relay,
// which forwards it, beside `curl -T` of the same file straight to the same server, alternating
// rounds; then one large clip forwarded while the relay's peak resident memory is watched,
// beside curl's own peak for the same clip.
//
//   bench_relay_forward [--size-mib N] [--clip-mib N] [--rounds N]   (default 20, 500, 5)

#include "EngineUpload.h"
#include "RelayProcess.h"
#include "WebDavServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void writeSample(const fs::path& path, int64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    uint32_t state = 2463534242u;
    for (char& c : block) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state);
    }
    for (int64_t left = size; left > 0; left -= int64_t(block.size()))
        out.write(block.data(), std::streamsize(std::min<int64_t>(left, int64_t(block.size()))));
}

struct Run {
    double milliseconds = 0;
    long peakKib = 0;
};

// curl -T, straight to the server; its time and peak memory.
Run curlPut(const fs::path& file, const std::string& url)
{
    std::vector<std::string> argv { "/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "-u", "alice:alice-secret", "-T", file.string(), url };
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        std::exit(1);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Run run { std::chrono::duration<double, std::milli>(Clock::now() - start).count(), usage.ru_maxrss };
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl -T %s failed\n", url.c_str());
        std::exit(1);
    }
    return run;
}

// The engine's upload of `file` to the relay on `port`; its time.
double phoneUpload(int port, const std::string& site, const fs::path& file, const std::string& groupKey)
{
    std::string failure;
    const double elapsed = engineUpload(port, site, file, groupKey, failure);
    if (elapsed < 0) {
        std::fprintf(stderr, "the relay did not take the file: %s\n", failure.c_str());
        std::exit(1);
    }
    return elapsed;
}

long statusKib(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int64_t sizeMib = 20, clipMib = 500;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMib = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--clip-mib") == 0)
            clipMib = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    WebDavServer server;
    if (server.apache().port() == 0) {
        std::fprintf(stderr, "apache2 did not start:\n%s\n", server.apache().errorLog().c_str());
        return 1;
    }
    TempFolder work;
    const fs::path sites = writeWebDavSites(work.path() / "config", { { "cloud", server.apache().baseUrl() + "/dav/" } });
    RelayProcess relay(work.path() / "relay", { "--sites", sites.string() });
    if (relay.port() == 0) {
        std::fprintf(stderr, "the relay did not start:\n%s\n", relay.log().c_str());
        return 1;
    }
    // The relay's own gallery (the sample catalogue): what receiving the phone's upload costs alone.
    RelayProcess galleryRelay(work.path() / "gallery");
    // The engine's folders: its handset identity is made there on first use.
    for (const char* folder : { "data", "config", "run" })
        fs::create_directories(work.path() / "engine" / folder);
    ::setenv("PICTAPOST_DATA_DIR", (work.path() / "engine/data").c_str(), 1);
    ::setenv("PICTAPOST_CONFIG_DIR", (work.path() / "engine/config").c_str(), 1);
    ::setenv("PICTAPOST_RUNTIME_DIR", (work.path() / "engine/run").c_str(), 1);
    ::setenv("PICTAPOST_KEYRING", "off", 1);
    ::setenv("PICTAPOST_DEBUG", "off", 1);
    if (!engineLogin(relay.port(), "cloud", "alice", "alice-secret") || !engineLogin(galleryRelay.port(), "reelbox", "demo", "reelbox-demo")) {
        std::fprintf(stderr, "the logins failed\n");
        return 1;
    }

    const long atStart = statusKib(relay.pid(), "VmRSS:");
    const fs::path file = work.path() / "sample.bin";
    writeSample(file, sizeMib << 20);
    const std::string folder = server.apache().baseUrl() + "/dav/Holidays/";
    std::vector<double> curlTimes, relayTimes, galleryTimes;
    for (int round = 0; round < rounds; ++round) {
        const std::string groupKey = "20270103-12000" + std::to_string(round);
        curlTimes.push_back(curlPut(file, folder + "reference-" + std::to_string(round) + ".bin").milliseconds);
        relayTimes.push_back(phoneUpload(relay.port(), "cloud", file, groupKey));
        galleryTimes.push_back(phoneUpload(galleryRelay.port(), "reelbox", file, groupKey));
    }
    const double reference = median(curlTimes), forwarded = median(relayTimes);
    std::printf("%lld MiB to WebDAV, median of %d rounds:\n", (long long)sizeMib, rounds);
    std::printf("  curl -T straight to the server (reference)  %8.1f ms\n", reference);
    std::printf("  engine's upload -> relay -> WebDAV          %8.1f ms   %.2fx the reference (goal: at most 1.20x)\n", forwarded,
        forwarded / reference);
    std::printf("  engine's upload -> relay, in its gallery    %8.1f ms   %.2fx (receiving alone, no forwarding)\n", median(galleryTimes),
        median(galleryTimes) / reference);
    fs::remove(file);

    const fs::path clip = work.path() / "clip.mp4";
    writeSample(clip, clipMib << 20);
    const long before = statusKib(relay.pid(), "VmRSS:");
    // The peak starts again from here.
    std::ofstream(("/proc/" + std::to_string(relay.pid()) + "/clear_refs").c_str()) << "5";
    const double clipTime = phoneUpload(relay.port(), "cloud", clip, "20270103-130000");
    const long peak = statusKib(relay.pid(), "VmHWM:");
    const Run curlClip = curlPut(clip, folder + "reference-clip.mp4");
    std::printf("%lld MiB clip forwarded in %.1f s (curl -T: %.1f s):\n", (long long)clipMib, clipTime / 1000, curlClip.milliseconds / 1000);
    std::printf("  relay peak memory growth   %8.1f MiB over its size after login (%.1f MiB), goal: under 32 MiB; "
                "%.1f MiB resident just before the clip\n",
        double(peak - atStart) / 1024, double(atStart) / 1024, double(before) / 1024);
    std::printf("  curl -T peak memory        %8.1f MiB (reference)\n", double(curlClip.peakKib) / 1024);
    return 0;
}
