// pictapost-relay: the reference relay server (see relay/RelayOptions.h for the command line).

#include "relay/DataFolder.h"
#include "relay/Migration.h"
#include "relay/RelayOptions.h"
#include "relay/RelayServer.h"
#include "relay/SiteConfig.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Goes to standard output with exit code 0 for --help, and to standard error with exit code 2
// after arguments that do not parse.
const char kUsage[] = R"(usage: pictapost-relay [--listen HOST:PORT] [--public-url URL] [--data DIR] [--sites FILE] [--max-body BYTES]
                       [--tls-cert FILE --tls-key FILE] [--insecure-plain-http] [--gallery on|off]
       pictapost-relay [--data DIR] [--database URL] [--sites FILE] account add SITE USER   (password on standard input)
       pictapost-relay --database postgresql://... [--files DIR] [--key-file FILE] migrate-from DATA_FOLDER
       pictapost-relay --help | --version
Serves on 127.0.0.1:8780 by default; data under ~/.local/share/pictapost-relay/.
With --tls-cert and --tls-key (PEM; the certificate file may hold its chain) it serves
HTTPS and may listen on any address; SIGHUP reads both files again. Without them it
speaks plain HTTP: an address beyond this machine then needs --insecure-plain-http, or a
TLS front such as nginx before it (relay/deploy/). The gallery at / shows public files
only (no drafts, nothing marked private); --gallery off turns it off.
With --database postgresql://... any number of relays share one PostgreSQL database, and
the folder --files names for received files (see relay/README.md).
)";

// The password never appears on the command line; a terminal does not echo it.
std::string readPassword()
{
    termios saved {};
    // With piped input isatty fails, so there is no prompt and no terminal setting is touched. The
    // settings saved here are the ones put back after the read.
    bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fprintf(stderr, "Password: ");
        termios quiet = saved;
        // Only the echo bit is cleared; line editing keeps working while the password is typed.
        // TCSAFLUSH also drops anything typed before the prompt.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter that ended the password was not echoed either, so the cursor is still on the
        // prompt's line.
        std::fprintf(stderr, "\n");
    }
    // getline removes only the line feed, so "abc\r\n" from a file with Windows line ends arrives
    // as "abc\r" and becomes "abc".
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// Checks the site before asking for the password, so a mistyped site fails without a prompt. The
// store is opened only after the data folder is prepared. Each failure prints its reason and gives
// exit code 1.
int addAccount(const RelayOptions& options)
{
    auto config = SiteConfig::load(options.sitesFile);
    if (!config) {
        std::fprintf(stderr, "pictapost-relay: %s\n", config.error().c_str());
        return 1;
    }
    if (!config->site(options.accountSite)) {
        std::fprintf(stderr, "pictapost-relay: no site \"%s\" in %s\n", options.accountSite.c_str(), options.sitesFile.c_str());
        return 1;
    }
    std::string password = readPassword();
    // End of input without any text ends up here too, since getline then leaves the string empty.
    if (password.empty()) {
        std::fprintf(stderr, "pictapost-relay: the password is empty\n");
        return 1;
    }
    if (Status prepared = prepareDataFolder(options.dataFolder); !prepared) {
        std::fprintf(stderr, "pictapost-relay: %s\n", prepared.error().c_str());
        return 1;
    }
    auto store = RelayServer::openStore(options);
    if (!store) {
        std::fprintf(stderr, "pictapost-relay: %s\n", store.error().c_str());
        return 1;
    }
    if (auto account = (*store)->setAccount(options.accountSite, options.accountUser, password); !account) {
        std::fprintf(stderr, "pictapost-relay: %s\n", account.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "pictapost-relay: account %s of %s is ready\n", options.accountUser.c_str(), options.accountSite.c_str());
    return 0;
}

// On success the result holds the text to report, on failure the error; both go to standard error,
// and only the exit code tells them apart.
int migrate(const RelayOptions& options)
{
    auto copied = migrateDataFolder(options);
    if (!copied) {
        std::fprintf(stderr, "pictapost-relay: %s\n", copied.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "pictapost-relay: %s\n", copied->c_str());
    return 0;
}

// Blocks the signals, creates and binds the server, then runs it on this thread while the watcher
// waits for signals. Gives 0 only when a signal asked for the stop and run() reported success.
int serve(const RelayOptions& options)
{
    // Ctrl-C and SIGTERM are taken by one thread that stops the server, and SIGHUP, when the
    // relay serves HTTPS, by the same thread to reload the certificate; every other thread (the
    // server's pool included) inherits the blocked mask. A plain relay ends on SIGHUP as before.
    sigset_t watchedSignals;
    sigemptyset(&watchedSignals);
    sigaddset(&watchedSignals, SIGINT);
    sigaddset(&watchedSignals, SIGTERM);
    if (options.servesTls())
        sigaddset(&watchedSignals, SIGHUP);
    // Has to come before create() and the watcher: a thread takes its mask when it starts, and one
    // started earlier could still receive SIGTERM and end the process by the default action.
    // sigwait also needs these signals blocked.
    pthread_sigmask(SIG_BLOCK, &watchedSignals, nullptr);
    // Writing to a connection the other side has closed then fails with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A file grown past the size limit fails its write; it must not end the relay.
    std::signal(SIGXFSZ, SIG_IGN);

    auto server = RelayServer::create(options);
    if (!server) {
        std::fprintf(stderr, "pictapost-relay: %s\n", server.error().c_str());
        return 1;
    }
    // The lines printed below use the port that bind() gives back, not one read from the options.
    auto port = (*server)->bind();
    if (!port) {
        std::fprintf(stderr, "pictapost-relay: %s\n", port.error().c_str());
        return 1;
    }
    const char* scheme = options.servesTls() ? "https" : "http";
    std::fprintf(stderr, "pictapost-relay: listening on %s://%s:%d/ (catalogue %s, data %s)\n", scheme, options.host.c_str(), *port,
        (*server)->catalogueVersion().c_str(), options.dataFolder.c_str());
    if (options.servesTls())
        std::fprintf(stderr, "pictapost-relay: certificate %s\n", (*server)->certificateDescription().c_str());
    // These two addresses mean every interface of the machine, so they are no address a phone
    // could open.
    if (options.publicUrl.empty() && (options.host == "0.0.0.0" || options.host == "::"))
        std::fprintf(stderr, "pictapost-relay: browser logins send phones to %s://%s:%d/; give --public-url with the address "
                             "phones reach\n", scheme, options.host.c_str(), *port);
    std::fflush(stderr);

    RelayServer* running = server->get();
    // Written by the watcher and read by this thread after run() returns, hence atomic.
    std::atomic<bool> signalled { false };
    std::thread watcher([running, watchedSignals, &signalled] {
        int signal = 0;
        // SIGHUP reloads and waits again; SIGINT, SIGTERM or a failing sigwait leaves the loop.
        // SIGHUP, SIGHUP, SIGTERM thus gives two reloads and then the stop.
        while (sigwait(&watchedSignals, &signal) == 0 && signal == SIGHUP) {
            if (Status reloaded = running->reloadCertificate(); reloaded)
                std::fprintf(stderr, "pictapost-relay: certificate reloaded: %s\n", running->certificateDescription().c_str());
            else
                std::fprintf(stderr, "pictapost-relay: the certificate was not reloaded, the one in use stays: %s\n",
                    reloaded.error().c_str());
            std::fflush(stderr);
        }
        // Set before stop(), because run() may return as soon as stop() is called and the check
        // after it must already see true.
        signalled = true;
        running->stop();
    });
    bool served = running->run();
    // The server may also end on its own; the watcher then needs a signal to finish.
    if (!signalled) {
        std::fprintf(stderr, "pictapost-relay: the server stopped unexpectedly\n");
        served = false;
        // Sent to the watcher alone, where the signal is blocked, so its sigwait returns it. The
        // watcher then calls stop() although run() has already returned.
        pthread_kill(watcher.native_handle(), SIGTERM);
    }
    // The watcher uses the server and the flag, both owned by this function, so it must end before
    // they go.
    watcher.join();
    std::fprintf(stderr, "pictapost-relay: stopped\n");
    return served ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Recognised only as the first argument; in a later place it goes to the parser like the rest.
    if (!arguments.empty() && arguments[0] == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!arguments.empty() && arguments[0] == "--version") {
        std::printf("pictapost-relay %s\n", PICTAPOST_VERSION);
        return 0;
    }
    auto options = RelayOptions::parse(arguments);
    if (!options) {
        std::fprintf(stderr, "pictapost-relay: %s\n", options.error().c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options->addAccount)
        return addAccount(*options);
    // Reached only when no account is to be added, so that request wins over a migration. An empty
    // folder name means serving.
    return options->migrateFrom.empty() ? serve(*options) : migrate(*options);
}
