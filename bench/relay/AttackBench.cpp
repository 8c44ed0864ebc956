// Starts pictapost-relay on 127.0.0.1 and times what a logged-in handset does most, a 1 MB
// picture upload and a gallery page, first with nothing else going on and then under each
// attack from 127.0.0.2-.9. Prints p50 and p99 of both beside that reference, the relay's
// largest resident memory during the attack, and whether every file the handset had stored
// is still there.
//
//   bench_relay_attacks [--rounds N]   (default 40 per attack)

#include "platform/imaging/PictureFixtures.h"
#include "relay/RelayProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const httplib::Params kOwnerLogin { { "site", "lenspool" }, { "userId", "demo" }, { "password", "lenspool-demo" } };

std::string attackerAddress(int index)
{
    return "127.0.0." + std::to_string(2 + index % 8);
}

std::string identity(const std::string& userNo)
{
    return "userNo: " + userNo + "\r\nimeiNo: 356938035643809\r\nmodel: PP-1.0\r\n";
}

int64_t residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::atoll(line.c_str() + 6);
    }
    return 0;
}

// One kind of hostile traffic: `run` is each of its threads, until the flag drops.
struct Attack {
    const char* name;
    int threads;
    std::function<void(int thread, const std::atomic<bool>& going)> run;
};

// Connections that each send `head`, then `piece` every 100 ms; a closed one is opened again.
void trickle(int port, int thread, int connections, const std::string& head, const std::string& piece, const std::atomic<bool>& going)
{
    std::vector<std::unique_ptr<RawConnection>> open;
    int made = 0;
    while (going) {
        for (auto& connection : open) {
            if (!connection->send(piece))
                connection.reset();
        }
        std::erase(open, nullptr);
        while (int(open.size()) < connections && going) {
            auto connection = std::make_unique<RawConnection>(port, attackerAddress(thread).c_str());
            std::string text = head;
            for (size_t at; (at = text.find("{n}")) != std::string::npos;)
                text.replace(at, 3, std::to_string(thread * 1000000 + made));
            ++made;
            if (!connection->connected() || !connection->send(text))
                break;
            open.push_back(std::move(connection));
        }
        std::this_thread::sleep_for(100ms);
    }
}

// A picture of noise, about a megabyte as JPEG.
std::string megabytePicture()
{
    std::mt19937 random(7);
    fixtures::Picture picture = fixtures::Picture::filled(820, 820, [&](int, int) { return 0xFF000000u | (random() & 0xFFFFFFu); });
    return fixtures::jpeg(picture, 0, "", 90);
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

struct Figures {
    std::vector<double> upload, gallery; // milliseconds; a failed request counts as 60 s
    int64_t peakKiB = 0;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 40;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(5, std::atoi(argv[i + 1]));
    }
    TempFolder data;
    RelayProcess relay(data.path());
    if (!relay.port()) {
        std::fprintf(stderr, "the relay did not start:\n%s\n", relay.log().c_str());
        return 1;
    }
    const int port = relay.port();
    HandsetClient owner(port, "+15551000");
    owner.http().set_read_timeout(60s);
    if (envelopeOf(owner.postForm("/ppst/v1/auth/login", kOwnerLogin)->body).status != "ok")
        return 1;
    const std::string picture = megabytePicture();

    // Pictures made to exhaust the thumbnail maker, stored by a logged-in handset of their own.
    HandsetClient bomber(port, "+15552000");
    (void)bomber.postForm("/ppst/v1/auth/login", kOwnerLogin); // the attack's answer is not measured
    const std::string bombs[] = { fixtures::progressiveJpeg(fixtures::quadrants(6000, 6000)),
        fixtures::progressiveJpeg(fixtures::quadrants(3400, 3400)) };
    for (int i = 0; i < 2; ++i)
        (void)bomber.upload(uploadFields("lenspool", "20270101000000", i + 1, 2), "photo", "/p/bomb.jpg", "image/jpeg", bombs[i]); // the attack's answer is not measured

    const std::string slowUpload = "POST /ppst/v1/upload HTTP/1.1\r\nHost: relay\r\n" + identity("+1555{n}")
        + "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 400000000\r\n\r\n";
    const std::string repeatedTitle = "--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" + std::string(440, 't') + "\r\n";
    const std::string filler = "X-Filler: " + std::string(2000, 'f') + "\r\n";
    const std::vector<Attack> attacks {
        { "none (reference)", 0, nullptr },
        { "slow anonymous uploads, repeated fields at 5 KB/s", 8,
            [&](int t, const std::atomic<bool>& going) { trickle(port, t, 4, slowUpload, repeatedTitle, going); } },
        { "slow chunked login forms", 8,
            [&](int t, const std::atomic<bool>& going) {
                trickle(port, t, 4, "POST /login HTTP/1.1\r\nHost: relay\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\na\r\n", going);
            } },
        { "half-sent heads filling every connection", 8,
            [&](int t, const std::atomic<bool>& going) { trickle(port, t, 64, "GET / HTTP/1.1\r\nHost: relay\r\n", "", going); } },
        { "password guessing from ever-new handsets", 8,
            [&](int t, const std::atomic<bool>& going) {
                for (int i = 0; going; ++i) {
                    RawConnection guess(port, attackerAddress(t).c_str());
                    const std::string body = "site=lenspool&userId=demo&password=guess";
                    guess.send("POST /ppst/v1/auth/login HTTP/1.1\r\nHost: relay\r\n" + identity("+1556" + std::to_string(t * 1000000 + i))
                        + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size())
                        + "\r\nConnection: close\r\n\r\n" + body);
                    (void)guess.receive(10s); // the attack's answer is not measured
                }
            } },
        { "browser-login tickets with 2 KB heads", 8,
            [&](int t, const std::atomic<bool>& going) {
                for (int i = 0; going; ++i) {
                    RawConnection ask(port, attackerAddress(t).c_str());
                    ask.send("GET /ppst/v1/oauth/login?site=inkwell HTTP/1.1\r\nHost: relay\r\n" + identity("+1557" + std::to_string(t * 1000000 + i))
                        + filler + "Connection: close\r\n\r\n");
                    (void)ask.receive(10s); // the attack's answer is not measured
                }
            } },
        { "gallery viewers of pictures that exhaust the decoder", 8,
            [&](int t, const std::atomic<bool>& going) {
                while (going) {
                    RawConnection view(port, attackerAddress(t).c_str());
                    view.send("GET /thumbs/" + std::to_string(1 + t % 2) + " HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n\r\n");
                    (void)view.receive(10s); // the attack's answer is not measured
                }
            } },
    };

    std::printf("%-55s %21s %21s %10s\n", "attack from 8 addresses", "upload 1 MB p50/p99", "gallery p50/p99", "relay RSS");
    int stored = 0;
    bool allKept = true;
    for (const Attack& attack : attacks) {
        std::atomic<bool> going { true };
        std::vector<std::thread> attackers;
        for (int t = 0; t < attack.threads; ++t)
            attackers.emplace_back([&, t] { attack.run(t, going); });
        Figures figures;
        std::atomic<bool> sampling { true };
        std::thread sampler([&] {
            while (sampling) {
                figures.peakKiB = std::max(figures.peakKiB, residentKiB(relay.pid()));
                std::this_thread::sleep_for(50ms);
            }
        });
        if (attack.threads)
            std::this_thread::sleep_for(2s);
        httplib::Client viewer("127.0.0.1", port);
        viewer.set_read_timeout(60s);
        for (int round = 0; round < rounds; ++round) {
            auto started = Clock::now();
            auto fields = uploadFields("lenspool", "2027020" + std::to_string(1000000 + stored), 1, 1, "Measured");
            fields.emplace_back("albumId", "1");
            auto answer = owner.upload(fields, "photo", "/p/measured.jpg", "image/jpeg", picture);
            bool uploaded = answer && envelopeOf(answer->body).status == "ok";
            stored += uploaded ? 1 : 0;
            figures.upload.push_back(uploaded ? std::chrono::duration<double, std::milli>(Clock::now() - started).count() : 60000);
            started = Clock::now();
            auto page = viewer.Get("/");
            figures.gallery.push_back(page && page->status == 200 ? std::chrono::duration<double, std::milli>(Clock::now() - started).count() : 60000);
        }
        going = false;
        for (std::thread& attacker : attackers)
            attacker.join();
        sampling = false;
        sampler.join();
        std::printf("%-55s %9.1f / %7.1f ms %9.1f / %7.1f ms %7lld MB\n", attack.name, percentile(figures.upload, 0.5),
            percentile(figures.upload, 0.99), percentile(figures.gallery, 0.5), percentile(figures.gallery, 0.99),
            (long long)(figures.peakKiB / 1024));
        std::fflush(stdout);
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.path() / "files"))
            ++files;
        // The owner's files and the two pictures of the thumbnail attack.
        if (files != size_t(stored) + 2) {
            allKept = false;
            std::printf("  files on disk: %zu, stored: %d\n", files, stored + 2);
        }
    }
    std::printf("every received file still there: %s (%d uploads of the handset)\n", allKept ? "yes" : "NO", stored);
    return allKept ? 0 : 1;
}
