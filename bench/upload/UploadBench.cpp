// Streams one large file as a multipart upload to a receiver on 127.0.0.1 that reads and
// discards the body: with `curl -F`, with our transport posting its progress to a window on
// a second thread that pumps (as the progress popup does), and with our transport telling
// no window. Prints the throughputs side by side, and the peak memory growth of our client
// beside curl's peak memory.
//
//   bench_upload [--size-mib N] [--rounds N] [--file PATH]   (default: 1024 MiB, 2 rounds)

#include "platform/win/Window.h"
#include "protocol/HttpClient.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Times the same file going to a receiver inside this process, through curl and through
// HttpClient, and keeps the fastest rate of each way. The main function makes or takes the file,
// starts the receiver and progress threads, then runs one upload at a time, because the receiver
// serves connections in turn and holds a single last body size. The rates are worked out from that
// size, so it is read after one upload ends and before the next begins. Results pass from both
// threads to main through atomics, and destructors join the threads when main returns.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Accepts connections one after another, reads each request's head and exactly its
// Content-Length of body into a small buffer, answers, and closes.
class DiscardingReceiver {
public:
    // The socket is already listening when the thread starts, so a client may connect as soon as
    // the constructor returns. A failure in bind, listen or getsockname ends the whole process,
    // since no round could run without a port.
    DiscardingReceiver()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which asks the kernel for a free one; getsockname then writes the
        // chosen port back into the same structure.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("receiver");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DiscardingReceiver()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // The join can finish because shutting down the listener makes a blocked accept4 fail,
        // which is the way out of the loop in serve().
        m_thread.join();
    }
    uint16_t port() const { return m_port; }
    uint64_t lastBodySize() const { return m_lastBody.load(); }

private:
    void serve()
    {
        while (true) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            handle(connection);
            ::close(connection);
        }
    }
    void handle(int connection)
    {
        std::vector<char> buffer(256 * 1024);
        std::string head;
        size_t end = std::string::npos;
        uint64_t body = 0;
        // The head may arrive in pieces. The search runs over everything gathered so far, so a
        // blank line split between two reads is still found.
        while (end == std::string::npos) {
            ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return;
            head.append(buffer.data(), size_t(got));
            end = head.find("\r\n\r\n");
        }
        // The read that completed the head may have brought body bytes with it. With 1000 bytes
        // read and the blank line at offset 200, 1000 - 200 - 4 = 796 bytes of body are already
        // here.
        body = head.size() - end - 4;
        std::string lower = head.substr(0, end);
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // The leading line break keeps the match at the start of a header line, and 17 is the
        // length of the searched text, so strtoull begins right after the colon and skips the
        // space. Without the header the length is 0 and no more is read.
        size_t at = lower.find("\r\ncontent-length:");
        uint64_t length = at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
        while (body < length) {
            ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return;
            body += uint64_t(got);
        }
        // Stored before the answer is sent, so a client that has received its answer finds its own
        // upload's size here. The count covers the whole multipart body, with boundaries and other
        // fields, not just the file.
        m_lastBody.store(body);
        const std::string answer = "<response status=\"ok\"/>";
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer;
        (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL); // the peer under test may have closed
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<uint64_t> m_lastBody { 0 };
};

// The window that hears the upload's progress, on its own pumping thread.
class ProgressThread {
public:
    ProgressThread()
    {
        m_thread = std::thread([this] {
            struct Counter : Window {
                std::atomic<uint64_t>* count;
                LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
                {
                    if (message == WM_UPLOAD_NOTIFY)
                        count->fetch_add(1);
                    return Window::windowProc(message, wParam, lParam);
                }
            } window;
            // The counter must be set before the handle is published, because windowProc follows
            // this pointer at the first upload message.
            window.count = &m_notifications;
            m_window.store(window.handle());
            while (!m_stop.load()) {
                // The 20 ms limit lets the loop notice m_stop even when no message arrives.
                waitForMessage(std::chrono::milliseconds(20));
                pumpPendingMessages();
            }
            // Handles what was still queued when the stop flag was seen, while the window still
            // exists.
            pumpPendingMessages();
        });
        // Waits until the thread has published its handle, so window() gives a usable one from the
        // moment the constructor returns.
        while (!m_window.load())
            std::this_thread::yield();
    }
    ~ProgressThread()
    {
        m_stop.store(true);
        m_thread.join();
    }
    HWND window() const { return m_window.load(); }
    uint64_t notifications() const { return m_notifications.load(); }

private:
    std::atomic<HWND> m_window { kNoWindow };
    std::atomic<bool> m_stop { false };
    std::atomic<uint64_t> m_notifications { 0 };
    std::thread m_thread;
};

// Peak resident memory of this process so far, in KiB.
long peakResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// For example, 536870912 bytes in 0.5 s are 512 MiB in half a second, so 1024 MiB/s.
double mibPerSecond(uint64_t bytes, Clock::duration elapsed)
{
    return double(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(elapsed).count();
}

struct CurlRun {
    bool ok = false;
    Clock::duration elapsed {};
    long peakKib = 0;
};

CurlRun runCurl(const fs::path& file, uint16_t port)
{
    // The empty "Expect:" header stops curl from asking for a "100 Continue" reply, which the
    // receiver never sends; curl would otherwise pause before the body and look slower.
    std::vector<std::string> arguments = { "curl", "-s", "-S", "-o", "/dev/null", "-H", "Expect:", "-F",
        "photo=@" + file.string(), "http://127.0.0.1:" + std::to_string(port) + "/ppst/v1/upload" };
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    CurlRun run;
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.elapsed = Clock::now() - start;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // wait4 reports this one child's usage, and Linux gives the peak in KiB, the same unit as
    // peakResidentKib().
    run.peakKib = usage.ru_maxrss;
    return run;
}

struct Measured {
    bool ok = true;
    double rate = 0;
    // One failure marks the whole series as failed for good, while the rate still comes from the
    // rounds that succeeded.
    void keepBest(bool succeeded, uint64_t bytes, Clock::duration elapsed)
    {
        ok = ok && succeeded;
        if (succeeded)
            rate = std::max(rate, mibPerSecond(bytes, elapsed));
    }
};

// The clock covers setting up the client and opening it as well as the transfer, much as curl's
// time includes starting its process.
std::pair<bool, Clock::duration> uploadOnce(const fs::path& file, uint16_t port, HWND notify)
{
    auto start = Clock::now();
    HttpClient client;
    HttpError result = client.open(kNoWindow, notify, WString::fromUtf8("127.0.0.1:" + std::to_string(port)), 80, u"bench", true, 1000);
    client.addField(u"site", u"bench");
    client.addField(u"photo", WString::fromUtf8(file.string()), true);
    std::string answer;
    if (result == HTTPERROR_NONE)
        result = client.postMultipart(u"/ppst/v1/upload", answer);
    return { result == HTTPERROR_NONE, Clock::now() - start };
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t sizeMib = 1024;
    int rounds = 2;
    long curlPeakKib = 0;
    fs::path file;
    // Options are read in pairs of name and value; an unknown pair is skipped and a last argument
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--file") == 0)
            file = argv[i + 1];
    }
    bool temporary = file.empty();
    // Only a file made here is removed at the end; one given with --file is left alone. The stream
    // closes with this block, so the size taken below is that of the complete file.
    if (temporary) {
        file = fs::temp_directory_path() / ("pictapost-bench-upload-" + std::to_string(::getpid()) + ".jpg");
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1024 * 1024);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        for (uint64_t i = 0; i < sizeMib; ++i)
            out.write(block.data(), std::streamsize(block.size()));
    }
    uint64_t fileBytes = fs::file_size(file);

    DiscardingReceiver receiver;
    ProgressThread progress;
    Measured curl;
    Measured withProgress;
    Measured alone;
    long peakGrowthKib = 0;
    // Rounds alternate the three so that a passing load on the machine hits all of them.
    for (int round = 0; round < rounds; ++round) {
        CurlRun run = runCurl(file, receiver.port());
        curl.keepBest(run.ok, receiver.lastBodySize(), run.elapsed);
        curlPeakKib = std::max(curlPeakKib, run.peakKib);
        for (bool reported : { true, false }) {
            // The kernel's peak never falls, so the difference shows only what an upload added
            // above all earlier ones. If the first goes from 20000 to 23000 KiB and the next stays
            // below that, they give 3000 and 0, and the maximum keeps 3000.
            long before = peakResidentKib();
            auto [ok, elapsed] = uploadOnce(file, receiver.port(), reported ? progress.window() : kNoWindow);
            peakGrowthKib = std::max(peakGrowthKib, peakResidentKib() - before);
            (reported ? withProgress : alone).keepBest(ok, receiver.lastBodySize(), elapsed);
        }
    }

    if (temporary)
        fs::remove(file);

    std::printf("upload of a %.1f MiB file to a receiver on 127.0.0.1, best of %d rounds\n", double(fileBytes) / (1024.0 * 1024.0), rounds);
    std::printf("  %-34s %9.1f MiB/s%s\n", "curl -F (reference)", curl.rate, curl.ok ? "" : "   FAILED");
    std::printf("  %-34s %9.1f MiB/s%s   ratio %.2f (goal: at least 0.95)\n", "pictapost, progress to a window", withProgress.rate,
        withProgress.ok ? "" : "   FAILED", curl.rate > 0 ? withProgress.rate / curl.rate : 0.0);
    std::printf("  %-34s %9.1f MiB/s%s   ratio %.2f\n", "pictapost, no window to tell", alone.rate, alone.ok ? "" : "   FAILED",
        curl.rate > 0 ? alone.rate / curl.rate : 0.0);
    std::printf("  peak memory: pictapost grew by %.1f MiB (goal: at most 16 MiB); curl's whole process peaked at %.1f MiB\n",
        double(peakGrowthKib) / 1024.0, double(curlPeakKib) / 1024.0);
    std::printf("  %llu progress messages reached the window\n", static_cast<unsigned long long>(progress.notifications()));
    // The exit status tells whether every upload succeeded; missing a printed goal does not change
    // it.
    return curl.ok && withProgress.ok && alone.ok ? 0 : 1;
}
