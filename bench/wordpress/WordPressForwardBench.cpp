// Forwarding overhead to WordPress: a 20 MB clip sent by pictapost-send through the relay to a
// real blog (Debian's WordPress on Apache and MariaDB, as in the tests), beside curl posting the
// same file straight to the blog's media endpoint, in the same run. Prints the best of each
// over the rounds and their ratio.
//
//   bench_wordpress_forward [--size-mib N] [--rounds N]   (default: 20 MiB, 3 rounds)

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

// A status of -1 means that the pipes could not be made or that the child did not exit normally.
// The output holds standard output and standard error together, in the order they were written.
struct Run {
    int status = -1;
    std::string output;
    double seconds = 0;
};

// `argv` with `environment` added to this one's, `input` on its standard input.
Run run(std::vector<std::string> argv, const std::vector<std::string>& environment = {}, const std::string& input = "")
{
    // Close-on-exec keeps the pipe ends themselves out of the new program; the copies made by dup2
    // lose that flag and stay open. If the child kept the write end of its own input, it would
    // never see the end of that input.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const auto start = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // putenv keeps the pointer instead of copying the text, which is fine here: the strings
        // live in the child's copy of memory until exec replaces it. A variable of the same name
        // is overridden.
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
    // Reads until every holder of the write end has closed it. This has to come before waitpid,
    // because a child that filled the pipe would block and never exit.
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, size_t(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A program that could not be started shows up as 127, from the _exit in the child.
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
    // Declared after the blog and before the relay, so on return the relay is destroyed first,
    // then this folder, then the blog.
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
    // The arguments fill the placeholders in order: the blog's address, then the icon folder four
    // times. That folder path ends in a slash, so the file names follow it directly.
    std::fprintf(catalogue,
        "<relay><site id=\"myblog\" name=\"My Blog\" login=\"password\"><destination kind=\"wordpress\" url=\"%s\"/>"
        "<icon file=\"%sinkwell.png\"/><wideicon file=\"%sinkwell-wide.png\"/>"
        "<item><blog required=\"T\" draft=\"T\"/><title required=\"T\"/><video required=\"T\"/><photo required=\"T\"/></item></site>"
        // The same through the relay to its own gallery: what the relay's part of the forwarding costs.
        "<site id=\"gallery\" name=\"Gallery\" login=\"password\"><icon file=\"%sreelbox.png\"/><wideicon file=\"%sreelbox-wide.png\"/>"
        "<item><album required=\"T\" type=\"V\"/><title required=\"T\"/><video required=\"T\"/></item>"
        "<account user=\"bench\" password=\"bench-only\"><album title=\"Clips\"/></account></site></relay>\n",
        blog.url().c_str(), icons.c_str(), icons.c_str(), icons.c_str(), icons.c_str());
    // Closing writes out the buffered text, so it must happen before the relay is started with
    // this path.
    std::fclose(catalogue);
    RelayProcess relay(work.path() / "relay", { "--sites", sites.string() });
    if (relay.port() == 0) {
        std::fprintf(stderr, "the relay did not start: %s\n", relay.log().c_str());
        return 1;
    }
    const std::string server = "127.0.0.1:" + std::to_string(relay.port());
    // Every pictapost-send run is a separate process, so all get the same folders: what the sites
    // and login runs leave there is what the later sends rely on. The folders lie inside the
    // scratch folder, apart from the user's own.
    const std::vector<std::string> environment { "PICTAPOST_DATA_DIR=" + (work.path() / "data").string(),
        "PICTAPOST_CONFIG_DIR=" + (work.path() / "config").string(), "PICTAPOST_RUNTIME_DIR=" + (work.path() / "run").string(),
        "PICTAPOST_KEYRING=off", "PICTAPOST_DEBUG=off" };
    // The order matters: the server's sites are fetched before logging in to two of them by id.
    // Passwords go in on standard input with a line end, and the gallery's must match the account
    // in the catalogue above.
    Run sitesRun = run({ PICTAPOST_SEND_PROGRAM, "sites", "--yes", "--server", server }, environment);
    Run login = run({ PICTAPOST_SEND_PROGRAM, "login", "myblog", "--user", blog.user() }, environment, blog.applicationPassword() + "\n");
    Run galleryLogin = run({ PICTAPOST_SEND_PROGRAM, "login", "gallery", "--user", "bench" }, environment, "bench-only\n");
    if (sitesRun.status != 0 || login.status != 0 || galleryLogin.status != 0) {
        std::fprintf(stderr, "pictapost-send could not log in: %s%s\n", sitesRun.output.c_str(), login.output.c_str());
        return 1;
    }

    const std::string media = blog.url() + "?rest_route=/wp/v2/media";
    // The start values are far above any real round, so the first round replaces all three.
    double bestCurl = 1e9, bestRelay = 1e9, bestGallery = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // With -f curl exits with an error when the blog answers 400 or above; without it a
        // refused upload would count as a very fast one. The body is the bare file, so the file
        // name travels in the Content-Disposition header.
        Run direct = run({ "curl", "-s", "-S", "-f", "-o", "/dev/null", "-u", blog.user() + ":" + blog.applicationPassword(), "-H",
            "Content-Type: video/mp4", "-H", "Content-Disposition: attachment; filename=\"direct.mp4\"", "--data-binary",
            "@" + clip.string(), media });
        Run forwarded = run({ PICTAPOST_SEND_PROGRAM, "send", "myblog", clip.string(), "--title", "Round " + std::to_string(round) },
            environment);
        // The same clip and command without the WordPress leg, so the gap between this time and
        // the forwarded one shows roughly what passing the clip on to the blog adds.
        Run kept = run({ PICTAPOST_SEND_PROGRAM, "send", "gallery", clip.string(), "--title", "Round " + std::to_string(round) }, environment);
        // One failure ends the benchmark, so the best times come only from rounds in which all
        // three uploads worked.
        if (direct.status != 0 || forwarded.status != 0 || kept.status != 0) {
            std::fprintf(stderr, "a round failed:\ncurl: %s\npictapost-send: %s\n", direct.output.c_str(), forwarded.output.c_str());
            return 1;
        }
        bestCurl = std::min(bestCurl, direct.seconds);
        bestRelay = std::min(bestRelay, forwarded.seconds);
        bestGallery = std::min(bestGallery, kept.seconds);
        std::printf("round %d: curl straight to WordPress %.3f s, pictapost-send through the relay %.3f s (to the relay's own gallery %.3f s)\n",
            round + 1, direct.seconds, forwarded.seconds, kept.seconds);
    }
    // The ratio compares the two best times, which may come from different rounds: 0.60 s through
    // the relay against 0.50 s direct gives 1.20. The size printed is the clip's real one, which
    // need not equal the size asked for.
    std::printf("%lld bytes, best of %d: curl -> WordPress %.3f s; pictapost-send -> relay -> WordPress %.3f s; ratio %.2f (goal: 1.3 or less);"
                " pictapost-send -> relay's own gallery %.3f s\n",
        static_cast<long long>(fs::file_size(clip)), rounds, bestCurl, bestRelay, bestRelay / bestCurl, bestGallery);
    return 0;
}
