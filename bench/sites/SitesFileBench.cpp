// Whole processes: `pictapost-send login nosuchsite` reads the stored sites.xml and says the
// site is unknown, as every `send` and `login` reads it first. Measured on a list of 2,000
// sites (the most the client takes, each with its icons, login kind and fields) beside the
// same command on a list of one site, the floor of starting the program. The goal: the
// 2,000 sites add under 50 ms and 32 MB to the floor. The first command after a new list
// also writes every icon and setting; it is counted apart. Wall time is the median of the
// runs, memory the peak resident size.
//
//   bench_sites_file [--runs N]   (default: 15 runs)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A 2 x 2 PNG, as the relay sends small icons.
constexpr char kIcon[] = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

void writeSiteList(const fs::path& file, int sites)
{
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response status=\"ok\"><sites sitever=\"9\">\n";
    for (int i = 0; i < sites; ++i) {
        out << "<site id=\"site" << i << "\" name=\"Photo site number " << i << "\">\n<iconname>site" << i << ".png</iconname><iconfile>"
            << kIcon << "</iconfile>\n<icon2name>site" << i << "-wide.png</icon2name><icon2file>" << kIcon
            << "</icon2file>\n<loginType>" << (i % 3 == 0 ? "oAuth" : "password") << "</loginType>\n<item>"
            << "<title required=\"T\" maxlenth=\"100\"/><content required=\"F\" maxlenth=\"2000\"/><tag required=\"T\" maxlenth=\"200\"/>"
            << "<album required=\"M\" type=\"P\" generatable=\"T\"/><photo required=\"M\"/><video required=\"F\"/><privacy required=\"F\"/>"
            << "</item>\n</site>\n";
    }
    out << "</sites></response>\n";
}

struct Run {
    double milliseconds = 0;
    double peakMiB = 0;
};

// The command must end with status 2 ("unknown site"): anything else is not what is measured.
Run runOnce(const fs::path& home)
{
    std::string program = PICTAPOST_SEND_PROGRAM;
    std::vector<std::string> arguments { program, "login", "nosuchsite" };
    std::vector<std::string> variables { "PICTAPOST_DATA_DIR=" + (home / "data").string(), "PICTAPOST_CONFIG_DIR=" + (home / "config").string(),
        "PICTAPOST_RUNTIME_DIR=" + (home / "run").string(), "PICTAPOST_KEYRING=off", "PICTAPOST_DEBUG=off", "PATH=/usr/bin:/bin" };
    std::vector<char*> argv, envp;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = -1;
    rusage usage {};
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) {
        std::fprintf(stderr, "%s login nosuchsite ended with %d, not 2\n", program.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::exit(1);
    }
    return { std::chrono::duration<double, std::milli>(end - start).count(), double(usage.ru_maxrss) / 1024.0 };
}

struct Measured {
    const char* label;
    fs::path home;
    Run first;
    std::vector<double> milliseconds;
    double peakMiB = 0;

    double median()
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds[milliseconds.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
        runs = std::max(1, std::atoi(argv[2]));
    char pattern[] = "/tmp/bench-sites-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    Measured measured[] = { { "1 site (reference)", root / "one", {}, {}, 0 }, { "2000 sites", root / "many", {}, {}, 0 } };
    const int counts[] = { 1, 2000 };
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(measured[i].home / "data" / "icons");
        fs::create_directories(measured[i].home / "config");
        fs::create_directories(measured[i].home / "run");
        writeSiteList(measured[i].home / "data" / "sites.xml", counts[i]);
        measured[i].first = runOnce(measured[i].home);
    }
    // Taking turns, so that a passing load hits both alike.
    for (int run = 0; run < runs; ++run) {
        for (auto& m : measured) {
            Run r = runOnce(m.home);
            m.milliseconds.push_back(r.milliseconds);
            m.peakMiB = std::max(m.peakMiB, r.peakMiB);
        }
    }
    std::printf("%-20s %12s %12s %14s\n", "sites.xml", "median ms", "peak MiB", "first run ms");
    for (auto& m : measured)
        std::printf("%-20s %12.1f %12.1f %14.1f\n", m.label, m.median(), m.peakMiB, m.first.milliseconds);
    std::printf("2000 sites add %.1f ms and %.1f MiB to the reference (goal: under 50 ms and 32 MiB)\n",
        measured[1].median() - measured[0].median(), measured[1].peakMiB - measured[0].peakMiB);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
