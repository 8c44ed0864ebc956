// Forwarding overhead to WordPress: a 20 MB clip sent by the engine's upload (as pictapost-send's
// worker sends it, the handset logged in by pictapost-send) through the relay to a real blog
// (Debian's WordPress on Apache and MariaDB, as in the tests), beside curl posting the same file
// straight to the blog's media endpoint, in the same run. Prints the best of each over the
// rounds and their ratio; beside them the whole `pictapost-send send` command (start, the
// prepared copy of the clip, the upload) and the engine's upload to the relay's own gallery.
//
//   bench_wordpress_forward [--size-mib N] [--rounds N]   (default: 20 MiB, 3 rounds)

#include "EngineUpload.h"
#include "RelayProcess.h"
#include "WordPressServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    int status = -1;
    std::string output;
    double seconds = 0;
};

// `argv` with `environment` added to this one's, `input` on its standard input.
Run run(std::vector<std::string> argv, const std::vector<std::string>& environment = {}, const std::string& input = "")
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const auto start = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        for (const std::string& variable : environment)
            ::putenv(const_cast<char*>(variable.c_str()));
        std::vector<char*> pointers;
        for (std::string& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    (void)!::write(in[1], input.data(), input.size()); // a child that reads nothing is judged by its output
    ::close(in[1]);
    Run result;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, size_t(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    int sizeMib = 20, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMib = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }
    WordPressServer blog;
    if (!blog.error().empty()) {
        std::fprintf(stderr, "the blog did not start: %s\n", blog.error().c_str());
        return 1;
    }
    TempFolder work;
    const fs::path clip = work.path() / "clip.mp4";
    // A real clip of the size asked for: ffmpeg stops writing at it.
    Run made = run({ "ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "600", "-c:v", "mpeg4",
        "-q:v", "1", "-fs", std::to_string(int64_t(sizeMib) << 20), clip.string() });
    if (made.status != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", made.output.c_str());
        return 1;
    }
    const std::string icons = std::string(PICTAPOST_SOURCE_DIR) + "/relay/sample/icons/";
    const fs::path sites = work.path() / "sites.xml";
    std::FILE* catalogue = std::fopen(sites.c_str(), "w");
    std::fprintf(catalogue,
        "<relay><site id=\"myblog\" name=\"My Blog\" login=\"password\"><destination kind=\"wordpress\" url=\"%s\"/>"
        "<icon file=\"%sinkwell.png\"/><wideicon file=\"%sinkwell-wide.png\"/>"
        "<item><blog required=\"T\" draft=\"T\"/><title required=\"T\"/><video required=\"T\"/><photo required=\"T\"/></item></site>"
        // The same through the relay to its own gallery: what the relay's part of the forwarding costs.
        "<site id=\"gallery\" name=\"Gallery\" login=\"password\"><icon file=\"%sreelbox.png\"/><wideicon file=\"%sreelbox-wide.png\"/>"
        "<item><album required=\"T\" type=\"V\"/><title required=\"T\"/><video required=\"T\"/></item>"
        "<account user=\"bench\" password=\"bench-only\"><album title=\"Clips\"/></account></site></relay>\n",
        blog.url().c_str(), icons.c_str(), icons.c_str(), icons.c_str(), icons.c_str());
    std::fclose(catalogue);
    RelayProcess relay(work.path() / "relay", { "--sites", sites.string() });
    if (relay.port() == 0) {
        std::fprintf(stderr, "the relay did not start: %s\n", relay.log().c_str());
        return 1;
    }
    const std::string server = "127.0.0.1:" + std::to_string(relay.port());
    const std::vector<std::string> environment { "PICTAPOST_DATA_DIR=" + (work.path() / "data").string(),
        "PICTAPOST_CONFIG_DIR=" + (work.path() / "config").string(), "PICTAPOST_RUNTIME_DIR=" + (work.path() / "run").string(),
        "PICTAPOST_KEYRING=off", "PICTAPOST_DEBUG=off" };
    Run sitesRun = run({ PICTAPOST_SEND_PROGRAM, "sites", "--yes", "--server", server }, environment);
    Run login = run({ PICTAPOST_SEND_PROGRAM, "login", "myblog", "--user", blog.user(), "--server", server }, environment,
        blog.applicationPassword() + "\n");
    Run galleryLogin = run({ PICTAPOST_SEND_PROGRAM, "login", "gallery", "--user", "bench", "--server", server }, environment, "bench-only\n");
    if (sitesRun.status != 0 || login.status != 0 || galleryLogin.status != 0) {
        std::fprintf(stderr, "pictapost-send could not log in: %s%s\n", sitesRun.output.c_str(), login.output.c_str());
        return 1;
    }

    // The engine in this process is the handset pictapost-send logged in.
    for (const std::string& variable : environment) {
        const size_t equals = variable.find('=');
        ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }

    const std::string media = blog.url() + "?rest_route=/wp/v2/media";
    double bestCurl = 1e9, bestRelay = 1e9, bestCommand = 1e9, bestGallery = 1e9;
    for (int round = 0; round < rounds; ++round) {
        Run direct = run({ "curl", "-s", "-S", "-f", "-o", "/dev/null", "-u", blog.user() + ":" + blog.applicationPassword(), "-H",
            "Content-Type: video/mp4", "-H", "Content-Disposition: attachment; filename=\"direct.mp4\"", "--data-binary",
            "@" + clip.string(), media });
        std::string failure;
        const double forwarded = engineUpload(relay.port(), "myblog", clip, "2027010312" + std::to_string(1000 + round), failure) / 1000;
        Run command = run({ PICTAPOST_SEND_PROGRAM, "send", "myblog", clip.string(), "--title", "Round " + std::to_string(round), "--server", server },
            environment);
        const double kept = engineUpload(relay.port(), "gallery", clip, "2027010313" + std::to_string(1000 + round), failure) / 1000;
        if (direct.status != 0 || forwarded < 0 || command.status != 0 || kept < 0) {
            std::fprintf(stderr, "a round failed:\ncurl: %s\nengine: %s\npictapost-send: %s\n", direct.output.c_str(), failure.c_str(),
                command.output.c_str());
            return 1;
        }
        bestCurl = std::min(bestCurl, direct.seconds);
        bestRelay = std::min(bestRelay, forwarded);
        bestCommand = std::min(bestCommand, command.seconds);
        bestGallery = std::min(bestGallery, kept);
        std::printf("round %d: curl straight to WordPress %.3f s, the engine's upload through the relay %.3f s (pictapost-send send as a whole "
                    "%.3f s; the engine's upload to the relay's own gallery %.3f s)\n",
            round + 1, direct.seconds, forwarded, command.seconds, kept);
    }
    std::printf("%lld bytes, best of %d: curl -> WordPress %.3f s; engine's upload -> relay -> WordPress %.3f s; ratio %.2f (goal: 1.3 or less);"
                " pictapost-send send -> relay -> WordPress %.3f s; engine's upload -> relay's own gallery %.3f s\n",
        static_cast<long long>(fs::file_size(clip)), rounds, bestCurl, bestRelay, bestRelay / bestCurl, bestCommand, bestGallery);
    return 0;
}
