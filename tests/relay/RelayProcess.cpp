/*
 * Runs the relay as a child process for the tests and gives them ways to talk to it. RelayProcess
 * starts the program, learns its port from the first line of its standard error and lets a thread
 * collect the rest as the log; stopping it reaps the child and joins that thread. HandsetClient
 * sends requests with a handset's identity headers, and RawConnection works on the bare socket for
 * what an HTTP client would not do. The free functions build upload bodies and take answers apart,
 * and runRelay() runs the program once to its end.
 */
#include "RelayProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <pugixml.hpp>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

// Returns once the relay has announced its port or has failed to; there is no exception, and the
// port then keeps its initial value. The argument list is built before the fork, as little more
// than system calls may be made in the child of a program with several threads.
RelayProcess::RelayProcess(const fs::path& data, std::vector<std::string> arguments, const fs::path& program)
{
    // Port 0 lets the system choose a free port, so several relays can run side by side.
    std::vector<std::string> argv { program.empty() ? PICTAPOST_RELAY_PROGRAM : program.string(), "--listen", "127.0.0.1:0", "--data", data.string() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // execve() wants a null-terminated array of pointers. They point into the strings of argv,
    // which must not change from here on.
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    // Taken before the fork: if the test dies before the child has asked for its death signal,
    // that signal would not come, and the changed parent pid is the only sign of it.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test that crashes must not leave its relay running: the child dies with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execve(argv[0].c_str(), pointers.data(), environ);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The test's own copy of the write end is closed by now, so reading reports the end once the
    // relay's side has closed. Both the loop below and the reader thread rely on that to finish.
    m_stderr = pipeFds[0];
    if (m_pid < 0)
        return;

    // The relay names its port in its first line; the rest of its log is kept for failures.
    std::string firstLine;
    // Reads byte by byte so as not to take anything beyond the first line. The 20 seconds apply to
    // each byte, not to the whole line. A relay that exits early ends the loop at once, and what
    // it wrote is still in the log.
    for (;;) {
        pollfd waiting { m_stderr, POLLIN, 0 };
        if (::poll(&waiting, 1, 20000) <= 0)
            break;
        char c;
        if (::read(m_stderr, &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        firstLine += c;
    }
    m_log = firstLine + "\n";
    for (const std::string scheme : { "http", "https" }) {
        const std::string announced = "listening on " + scheme + "://127.0.0.1:";
        if (size_t at = firstLine.find(announced); at != std::string::npos) {
            m_port = std::atoi(firstLine.c_str() + at + announced.size());
            m_tls = scheme == "https";
        }
    }
    // Keeps the pipe empty as well as filling the log: once a pipe is full, the relay would block
    // on its next log line. The lock is held only for the append, not during the read, so log()
    // does not wait for the relay to write.
    m_reader = std::thread([this] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_stderr, buffer, sizeof buffer)) > 0) {
            std::lock_guard guard(m_lock);
            m_log.append(buffer, size_t(got));
        }
    });
}

RelayProcess::~RelayProcess()
{
    if (m_pid > 0)
        interrupt();
    if (m_reader.joinable())
        m_reader.join();
    // Closed last, since the reader thread uses this descriptor until it has been joined.
    if (m_stderr >= 0)
        ::close(m_stderr);
}

// Waits for the child in steps of 10 ms and gives its raw wait status, to be read with WIFEXITED
// and the like. A relay still running after 60 s is a test failure and is killed, so a hanging
// relay cannot hang the whole run.
int RelayProcess::waitForExit(int signal)
{
    constexpr auto kLimit = std::chrono::seconds(60);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "pictapost-relay (pid " << m_pid << ") was still running " << kLimit.count() << " s after SIG"
                          << sigabbrev_np(signal) << "; it is killed now. Its log:\n"
                          << log();
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The pid is forgotten once the child is reaped, because the system may give the number to
    // another process. Joining the reader then makes the log complete for the caller.
    m_pid = -1;
    if (m_reader.joinable())
        m_reader.join();
    return status;
}

// Sends the signal and waits for the end; gives the wait status, or -1 when no relay is running,
// so a second call does nothing.
int RelayProcess::interrupt(int signal)
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, signal);
    return waitForExit(signal);
}

// Ends the relay with a signal it cannot catch, so none of its own shutdown code runs, as in a
// crash.
void RelayProcess::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitForExit(SIGKILL);
}

// Gives a copy made under the lock, as the reader thread may be appending at the same time.
std::string RelayProcess::log() const
{
    std::lock_guard guard(m_lock);
    return m_log;
}

HandsetClient::HandsetClient(int port, std::string userNo, std::string imeiNo)
    : m_client("127.0.0.1", port), m_port(port), m_userNo(std::move(userNo)), m_imeiNo(std::move(imeiNo))
{
    m_client.set_read_timeout(30, 0);
}

// For a relay reached by its full origin: the server's certificate is checked against the given
// authority, so a test certificate can be used without installing it.
HandsetClient::HandsetClient(const std::string& origin, const fs::path& authority, std::string userNo)
    : m_client(origin), m_userNo(std::move(userNo)), m_imeiNo("356938035643809")
{
    m_client.set_read_timeout(30, 0);
    m_client.set_ca_cert_path(authority.c_str());
    m_client.enable_server_certificate_verification(true);
}

// The number and the serial say which handset is asking; the other headers are the same for each
// client.
httplib::Headers HandsetClient::identity() const
{
    return { { "userNo", m_userNo }, { "imeiNo", m_imeiNo }, { "model", "PP-1.0" }, { "nation", "US" }, { "language", "en" } };
}

httplib::Result HandsetClient::get(const std::string& path, const httplib::Params& params)
{
    return m_client.Get(path, params, identity());
}

httplib::Result HandsetClient::postForm(const std::string& path, const httplib::Params& params)
{
    return m_client.Post(path, identity(), params);
}

httplib::Result HandsetClient::upload(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileField,
    const std::string& filePath, const std::string& contentType, const std::string& fileBytes)
{
    // The "::" picks the free function that builds the body; inside the class the plain name means
    // the member that sends it.
    return uploadBody(::uploadBody(fields, fileField, filePath, contentType, fileBytes));
}

// Sends the body as it is, so a test can pass a damaged one. The body has to use kUploadBoundary,
// which is what the header names.
httplib::Result HandsetClient::uploadBody(const std::string& body)
{
    httplib::Headers headers = identity();
    headers.emplace("Accept", "*/*");
    return m_client.Post("/ppst/v1/upload", headers, body, "multipart/form-data; boundary=" + kUploadBoundary);
}

// Plays a phone that loses its connection in the middle of an upload. The header announces the
// full length but only the first sentBytes follow: for a body of 1000 bytes and a cut at 300, the
// relay waits for 700 more and meets the end of the connection.
void HandsetClient::uploadCutOff(const std::string& body, size_t sentBytes)
{
    std::string request = "POST /ppst/v1/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + kUploadBoundary
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : identity())
        request += name + ": " + value + "\r\n";
    request += "\r\n" + body.substr(0, sentBytes);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the relay into an error instead of a SIGPIPE that would end the test program.
    for (size_t sent = 0; sent < request.size();) {
        ssize_t got = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(got, 0);
        sent += size_t(got);
    }
    ::close(fd);
}

// Writes the fields in the given order and the file last. Values and the path go in unescaped,
// which lets tests send odd names; a value must not contain the boundary itself.
std::string uploadBody(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileField,
    const std::string& filePath, const std::string& contentType, const std::string& fileBytes)
{
    const std::string& boundary = kUploadBoundary;
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileField + "\"; filename=\"" + filePath
        + "\"\r\nContent-Type: " + contentType + "\r\n\r\n";
    body += fileBytes;
    // The line break before the closing boundary belongs to the delimiter, so it does not become
    // part of the file.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

std::vector<std::pair<std::string, std::string>> uploadFields(const std::string& site, const std::string& groupKey, int position,
    int count, const std::string& title)
{
    return { { "site", site }, { "title", title }, { "content", "A note" }, { "tags", "one two" }, { "groupKey", groupKey },
        { "groupCnt", std::to_string(count) }, { "groupItemNum", std::to_string(position) }, { "type", "P" },
        { "isDraft", "false" }, { "privacy", "Public" } };
}

// Text that is not an XML response gets a status that equals neither "ok" nor "failure", so either
// expectation fails visibly. Without an error element pugixml gives empty texts, which is why a
// success has an empty code and message.
Envelope envelopeOf(const std::string& body)
{
    pugi::xml_document document;
    if (!document.load_string(body.c_str()) || !document.child("response"))
        return { "(not xml)", "", "" };
    pugi::xml_node response = document.child("response");
    pugi::xml_node error = response.child("error");
    return { response.attribute("status").value(), error.attribute("code").value(), error.text().get() };
}

std::string envelopeStatus(const httplib::Result& answer)
{
    return answer ? envelopeOf(answer->body).status : "(no answer)";
}

// Connects from a chosen local address, so that the relay sees different peers from one machine;
// the source port is left at 0 for the system to pick. If a step fails, m_fd is -1: send() then
// gives false, and readable() gives false after its wait, as poll() skips negative descriptors.
RawConnection::RawConnection(int port, const char* from)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source {};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0
        && (::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// True means that the system has taken all the bytes, not that the relay has read them.
bool RawConnection::send(const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t written = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += size_t(written);
    }
    return true;
}

// Also true when the peer has closed or the connection has failed, since the next recv() returns
// at once then too.
bool RawConnection::readable(std::chrono::milliseconds limit)
{
    // A limit already past is no wait at all (poll() takes a negative one as forever).
    pollfd waiting { m_fd, POLLIN, 0 };
    return ::poll(&waiting, 1, int(std::max<int64_t>(limit.count(), 0))) > 0;
}

// Collects until the relay closes or the time is up, so on a connection that is kept open it takes
// the full limit. The end is fixed once, and data arriving slowly does not extend it.
std::string RawConnection::receive(std::chrono::milliseconds limit)
{
    std::string answer;
    auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (readable(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()))) {
        ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, size_t(got));
    }
    return answer;
}

// Tells whether the relay closes the connection within the limit. Whatever arrives before that is
// read and thrown away, so receive() must come first if the answer matters.
bool RawConnection::closed(std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    do {
        if (!readable(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
            return false;
    } while (::recv(m_fd, buffer, sizeof buffer, 0) > 0);
    return true;
}

int statusOf(const std::string& answer)
{
    // "HTTP/1.1 " takes 9 characters and the code the next three, so 12 is the shortest usable
    // answer. "HTTP/1.1 413 ..." gives 413; an empty or other text gives 0.
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12)
        return 0;
    return std::atoi(answer.c_str() + 9);
}

std::string solidPng(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), { red, green, blue });
    // libpng is called twice: without a buffer it only reports the size needed, then it writes
    // into a string of that size. The 0 for the row stride means rows without gaps, three bytes
    // per pixel, so a 2 by 1 picture has 6 bytes.
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

// Runs pictapost-relay with `arguments`, `input` on its standard input; gives its exit code.
int runRelay(std::vector<std::string> arguments, const std::string& input)
{
    arguments.insert(arguments.begin(), PICTAPOST_RELAY_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return -1;
    // A relay that refuses its arguments exits before reading its input: the write below must
    // then fail with EPIPE instead of ending the test. The child keeps the default action.
    ::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // An ignored signal stays ignored in a program started from here, so SIGPIPE is set back to
    // its default for the child.
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made as standard input stays open in the relay, while both original ends close
    // there by O_CLOEXEC. So the relay sees the end of its input as soon as this side closes.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(in[1]);
        return -1;
    }
    [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A relay ended by a signal has no exit code and gives -1, the same as one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
