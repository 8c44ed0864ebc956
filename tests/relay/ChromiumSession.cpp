/*
 * Starts Chromium with two pipes and talks to it in JSON messages that end in a NUL. Everything
 * goes through command(), which writes one message and reads until the answer with the same id
 * arrives; opening, evaluating, waiting and taking pictures are built on it. The constructor first
 * has to create a tab and attach to it, since the session id it gets is put into each later
 * command to the tab. Bytes read beyond an answer stay in a shared buffer for the next call, so an
 * object serves one command at a time and needs a lock if threads share it.
 */
#include "ChromiumSession.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr auto kAnswerLimit = std::chrono::seconds(30);

std::string jsonQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += char(c);
        }
    }
    return quoted + "\"";
}

// Writes one to three bytes, as the caller's four hex digits give at most 0xFFFF. For 0xE9 the
// upper bits are 3 and the lower six 0x29, which gives the bytes C3 A9.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

// Searches the text and does not parse it: the first match at any depth counts, there must be no
// space around the colon, and a value that is not a string gives "".
std::string jsonString(const std::string& message, const std::string& name)
{
    const std::string key = "\"" + name + "\":\"";
    size_t at = message.find(key);
    if (at == std::string::npos)
        return {};
    std::string value;
    for (size_t i = at + key.size(); i < message.size() && message[i] != '"'; ++i) {
        if (message[i] != '\\' || i + 1 >= message.size()) {
            value += message[i];
            continue;
        }
        char escaped = message[++i];
        switch (escaped) {
        case 'n':
            value += '\n';
            break;
        case 't':
            value += '\t';
            break;
        case 'r':
            value += '\r';
            break;
        case 'u':
            // Here i stands on the "u", so four more characters must follow. Adding 4 leaves i on
            // the last digit, and the loop's own step moves past it.
            if (i + 4 < message.size()) {
                appendUtf8(value, unsigned(std::stoul(message.substr(i + 1, 4), nullptr, 16)));
                i += 4;
            }
            break;
        default:
            value += escaped; // \" \\ \/
        }
    }
    return value;
}

ChromiumSession::ChromiumSession(const fs::path& profile, int width, int height)
{
    int commands[2], answers[2];
    // Close-on-exec keeps the parent's ends out of the browser. If it held a copy of the writing
    // end of its own command pipe, it would never see that pipe close.
    if (::pipe2(commands, O_CLOEXEC) != 0)
        return;
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return;
    }
    std::vector<std::string> arguments { "/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync", "--hide-scrollbars",
        "--remote-debugging-pipe", "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "--user-data-dir=" + profile.string() };
    // Chromium refuses to start as root while its sandbox is on.
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.push_back("about:blank");
    // The pointers lead into the strings of arguments, so that vector must not change from here
    // until the spawn is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 gives copies without the close-on-exec flag, so descriptors 3 and 4 stay open in the
    // browser while the originals close.
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that its helper processes end with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is why the destructor can
    // signal -m_pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(commands[0]);
    ::close(answers[1]);
    // The parent has given up its copies of the child's ends. With the writing end of the answers
    // still open here, a read would never report that the browser has gone.
    m_commands = commands[1];
    m_answers = answers[0];
    if (spawned != 0) {
        // After a failed spawn the pid has no defined value; -1 keeps command() and the destructor
        // from using it.
        m_pid = -1;
        return;
    }
    // Both commands go to the browser itself, as there is no session yet. If either fails,
    // m_session stays empty and ok() is false.
    const std::string target = jsonString(command("Target.createTarget", R"({"url":"about:blank"})", true), "targetId");
    if (!target.empty())
        m_session = jsonString(command("Target.attachToTarget", R"({"targetId":")" + target + R"(","flatten":true})", true), "sessionId");
}

ChromiumSession::~ChromiumSession()
{
    if (m_commands >= 0)
        ::close(m_commands);
    if (m_answers >= 0)
        ::close(m_answers);
    // SIGKILL goes to the whole group; waitpid then collects the browser so that no zombie is
    // left.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Returns the whole answering message, from which callers pick a field with jsonString(), or ""
// when writing, waiting or reading fails.
std::string ChromiumSession::command(const std::string& method, const std::string& params, bool toBrowser)
{
    if (m_pid <= 0)
        return {};
    const int id = m_nextId++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
    if (!toBrowser)
        message += ",\"sessionId\":\"" + m_session + "\"";
    message += "}";
    message.push_back('\0');
    // A pipe may take just part of a long message, so writing goes on from where it stopped.
    for (size_t sent = 0; sent < message.size();) {
        ssize_t wrote = ::write(m_commands, message.data() + sent, message.size() - sent);
        if (wrote <= 0)
            return {};
        sent += size_t(wrote);
    }
    // Events come in between; the answer is the message that begins with the command's id.
    const std::string answerStart = "{\"id\":" + std::to_string(id) + ",";
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    for (;;) {
        // Whole messages already in the buffer are used up before waiting for more; otherwise an
        // answer that came with an earlier read would be waited for in vain.
        for (size_t end = m_pending.find('\0'); end != std::string::npos; end = m_pending.find('\0')) {
            std::string whole = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            // The comma in the expected start keeps id 1 from matching id 12. Events and late
            // answers to earlier commands are dropped here.
            if (whole.starts_with(answerStart))
                return whole;
        }
        pollfd waiting { m_answers, POLLIN, 0 };
        // Waiting in steps of half a second lets the deadline be checked even when nothing
        // arrives.
        if (std::chrono::steady_clock::now() > deadline || ::poll(&waiting, 1, 500) < 0)
            return {};
        if (waiting.revents == 0)
            continue;
        char buffer[65536];
        ssize_t got = ::read(m_answers, buffer, sizeof buffer);
        if (got <= 0)
            return {};
        m_pending.append(buffer, size_t(got));
    }
}

bool ChromiumSession::open(const std::string& url)
{
    if (command("Page.navigate", "{\"url\":" + jsonQuoted(url) + "}").empty())
        return false;
    // The address must be written as the browser reports it, with the slash after a bare host,
    // say. After a redirect the two differ and the wait runs out.
    return waitFor("document.readyState === 'complete' && location.href === " + jsonQuoted(url));
}

std::string ChromiumSession::evaluate(const std::string& expression)
{
    // String() turns numbers and booleans into text, which is the one kind of value jsonString()
    // reads: 1+1 gives "2". The wrapping also means that the script must be a single expression.
    const std::string answer = command("Runtime.evaluate", "{\"expression\":" + jsonQuoted("String(" + expression + ")") + ",\"returnByValue\":true}");
    return jsonString(answer, "value");
}

bool ChromiumSession::waitFor(const std::string& expression, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // An evaluation that fails gives "" and is tried again, as may happen while a page is
        // being replaced. One slow evaluation can carry the wait past its limit.
        if (evaluate(expression) == "true")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool ChromiumSession::screenshot(const fs::path& file)
{
    const std::string data = jsonString(command("Page.captureScreenshot", R"({"format":"png"})"), "data");
    // Base64 makes 4 characters of 3 bytes, so a buffer as long as the text is large enough; it is
    // cut to the decoded length afterwards.
    std::string bytes(data.size(), '\0');
    size_t length = 0;
    if (data.empty()
        || sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), data.data(), data.size(), nullptr, &length,
               nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0)
        return false;
    bytes.resize(length);
    // The unnamed stream is closed at the end of this statement, so the size read next is that of
    // the finished file.
    std::ofstream(file, std::ios::binary) << bytes;
    return fs::file_size(file) == length;
}
