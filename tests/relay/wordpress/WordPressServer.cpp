/*
 * Brings up a private WordPress blog for the tests and talks to it over HTTP. The constructor runs
 * its stages in a fixed order (database, document root, upload limit, Apache, then the PHP
 * installation script), and a stage that fails ends the sequence. The stages share one temporary
 * folder, which holds the database socket, the generated PHP and Apache configuration and the
 * logs. The helpers at the top start child processes, wait for them against a deadline and end
 * them. Afterwards rest() and page() open a fresh HTTP client for each call, and a new upload
 * limit takes effect through a restart of Apache.
 */
#include "WordPressServer.h"

#include "platform/base/Files.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kWordPress = "/usr/share/wordpress";

bool runningAsRoot() { return ::geteuid() == 0; }

// Starts `argv` as a child that dies with the test, its output going to `log`.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log)
{
    // execvp takes a null-terminated array of mutable pointers. They borrow the strings in `argv`
    // and are gathered before the fork, so the child allocates nothing between fork and exec.
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    // Taken before the fork so that the child has a pid to compare its parent with.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between the fork
        // and prctl, the child already has another parent and ends itself here.
        if (::getppid() != parent)
            ::_exit(127);
        // O_APPEND lets several writers share one log, as mysql.log is also the server's own
        // --log-error file. O_CLOEXEC drops this descriptor at exec, while the two dup2 copies
        // stay open.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    // Reached by the parent only. -1 means that the fork failed; a program that could not be
    // executed shows up later as exit code 127.
    return pid;
}

// Waits up to `limit` for `pid`; its exit code, or -1 when it still runs.
int waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. A child ended by a signal is reported as 128 plus
        // the signal, so SIGKILL (9) gives 137 and cannot be mistaken for the -1 of a child still
        // running.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Tested after waitpid, so a limit of 0 ms still polls once; waitForListener relies on
        // that.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(20ms);
    }
}

// SIGTERM, then SIGKILL when it has not ended within the servers' own shutdown time.
void stop(pid_t& pid)
{
    // kill() with 0 or a negative pid would address whole process groups, so a server that never
    // started must be left out here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (waitFor(pid, 30s) == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Makes a second stop() of the same variable do nothing.
    pid = -1;
}

// Runs a command to its end and gives its exit code. -1 stands both for a failed fork and for a
// command killed after two minutes, so callers compare with 0.
int run(const std::vector<std::string>& argv, const fs::path& log)
{
    pid_t pid = spawn(argv, log);
    if (pid < 0)
        return -1;
    int code = waitFor(pid, 120s);
    if (code == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return code;
}

// A log's text; "" when there is none yet.
std::string logText(const fs::path& path)
{
    Result<std::string> text = readFile(path);
    return text ? std::move(text).value() : std::string();
}

std::string randomWord()
{
    // The alphabet has 32 characters, so the remainder favours none of them. It has no quotes or
    // backslashes, which lets the word go unescaped into the SQL and PHP strings below.
    std::random_device device;
    std::string word;
    for (int i = 0; i < 20; ++i)
        word += "abcdefghijkmnpqrstuvwxyz23456789"[device() % 32];
    return word;
}

// Probes a server by connecting and closing at once without sending anything. The address family
// picks the kind of socket.
bool accepts(const sockaddr* address, socklen_t length)
{
    int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool connected = ::connect(fd, address, length) == 0;
    ::close(fd);
    return connected;
}

// Until something listens at the address or `pid` ends, at most a minute.
bool waitForListener(pid_t pid, const sockaddr* address, socklen_t length)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(address, length))
            return true;
        // A server that has already ended will never listen, so this ends the wait early instead
        // of using up the minute.
        if (waitFor(pid, 0ms) != -1)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace

WordPressServer::WordPressServer()
{
    // Replaces the default given in the class, so each blog has a login password of its own.
    m_password = randomWord();
    m_databasePassword = randomWord();
    // As root, Apache serves as another user: it must reach the folder and its database socket.
    if (runningAsRoot())
        fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
    // The order matters: Apache's configuration includes limits.conf and the installation needs
    // the database. On a failure m_web stays null, which makes port() 0 and stopWeb() a no-op.
    if (!startDatabase() || !buildDocumentRoot() || !writeUploadLimit())
        return;
    const fs::path root = m_folder.path();
    // Access is denied for the whole file system and then granted for the site folder.
    // FollowSymLinks is needed because most of that folder is links to the installed WordPress.
    m_web = std::make_unique<ApacheServer>(ApacheServer::Setup { { "dir", "mime" },
        "LoadModule php_module /usr/lib/apache2/modules/libphp8.2.so\n"
        "TypesConfig /etc/mime.types\n"
        "DocumentRoot \"" + (root / "site").string() + "\"\n"
        "<Directory />\n  Require all denied\n  AllowOverride None\n</Directory>\n"
        "<Directory \"" + (root / "site").string() + "\">\n  Require all granted\n  Options FollowSymLinks\n</Directory>\n"
        "DirectoryIndex index.php\n"
        "<FilesMatch \"\\.php$\">\n  SetHandler application/x-httpd-php\n</FilesMatch>\n"
        // WordPress's own files, reached through the links, load this blog's wp-config.php.
        "php_admin_value auto_prepend_file \"" + (root / "abspath.php").string() + "\"\n"
        "php_admin_value memory_limit 256M\n"
        "Include \"" + (root / "limits.conf").string() + "\"\n",
        "prefork" });
    if (m_web->port() == 0) {
        m_error = "apache2 did not start\n" + logs();
        return;
    }
    m_web->handOver(root / "site" / "wp-content" / "uploads");
    install();
}

WordPressServer::~WordPressServer()
{
    // Apache goes first, so that no PHP request is left using the database when that ends.
    // m_folder is a member and outlives this body, so both servers still have their files while
    // they shut down.
    m_web.reset();
    stop(m_database);
}

bool WordPressServer::startDatabase()
{
    const fs::path root = m_folder.path();
    const fs::path data = root / "mysql";
    std::vector<std::string> user;
    // MariaDB refuses to run as root unless the user is named explicitly.
    if (runningAsRoot())
        user = { "--user=root" };
    // --no-defaults keeps the machine's own MariaDB configuration out, and must be the first
    // option.
    std::vector<std::string> installDb { "mariadb-install-db", "--no-defaults", "--datadir=" + data.string(),
        "--auth-root-authentication-method=normal", "--skip-test-db" };
    installDb.insert(installDb.end(), user.begin(), user.end());
    if (run(installDb, root / "mariadb-install.log") != 0) {
        m_error = "mariadb-install-db failed\n" + logText(root / "mariadb-install.log");
        return false;
    }
    (void)writeFileAtomically(root / "init.sql",
        "CREATE DATABASE IF NOT EXISTS wordpress;\n"
        "CREATE USER IF NOT EXISTS 'wordpress'@'localhost' IDENTIFIED BY '"
            + m_databasePassword + "';\nGRANT ALL ON wordpress.* TO 'wordpress'@'localhost';\n"); // the test's fixture: a failed write shows in its checks
    const fs::path socket = root / "mysql.sock";
    // The server reads the init file at its start, which creates the database and account before
    // WordPress connects. --skip-networking leaves the unix socket as the only way in.
    std::vector<std::string> server { "mariadbd", "--no-defaults", "--datadir=" + data.string(), "--socket=" + socket.string(),
        "--skip-networking", "--init-file=" + (root / "init.sql").string(), "--pid-file=" + (root / "mysql.pid").string(),
        "--log-error=" + (root / "mysql.log").string(), "--innodb-buffer-pool-size=32M", "--skip-log-bin" };
    server.insert(server.end(), user.begin(), user.end());
    m_database = spawn(server, root / "mysql.log");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    if (m_database < 0 || !waitForListener(m_database, reinterpret_cast<sockaddr*>(&address), sizeof address)) {
        m_error = "mariadbd did not start\n" + logs();
        return false;
    }
    return true;
}

bool WordPressServer::buildDocumentRoot()
{
    const fs::path root = m_folder.path();
    const fs::path site = root / "site";
    std::error_code error;
    fs::create_directories(site / "wp-content" / "uploads", error);
    for (const fs::directory_entry& entry : fs::directory_iterator(kWordPress, error)) {
        const std::string name = entry.path().filename().string();
        // These three are left out because the site has its own: a generated configuration and a
        // real wp-content folder, in which uploads can be written while themes and plugins stay
        // links.
        if (name != "wp-config.php" && name != "wp-content" && name != ".htaccess")
            fs::create_symlink(entry.path(), site / name, error);
    }
    for (const char* shared : { "themes", "plugins" })
        fs::create_symlink(fs::path(kWordPress) / "wp-content" / shared, site / "wp-content" / shared, error);
    const std::string socket = (root / "mysql.sock").string();
    bool written = bool(writeFileAtomically(site / "wp-config.php",
        "<?php\n"
        "define('DB_NAME', 'wordpress');\n"
        "define('DB_USER', 'wordpress');\n"
        "define('DB_PASSWORD', '" + m_databasePassword + "');\n"
        "define('DB_HOST', 'localhost:" + socket + "');\n"
        "define('DB_CHARSET', 'utf8mb4');\n"
        // Application passwords and the authorisation page over plain http on loopback.
        "define('WP_ENVIRONMENT_TYPE', 'local');\n"
        "define('WP_CONTENT_DIR', ABSPATH . 'wp-content');\n"
        "define('AUTOMATIC_UPDATER_DISABLED', true);\n"
        "define('DISABLE_WP_CRON', true);\n"
        "define('WP_HTTP_BLOCK_EXTERNAL', true);\n"
        "$table_prefix = 'wp_';\n"
        "require_once ABSPATH . 'wp-settings.php';\n"));
    // ABSPATH ends in a slash because wp-config.php appends 'wp-content' to it directly. The file
    // lies beside the site folder, not in it, so it is not served.
    written = written && writeFileAtomically(root / "abspath.php", "<?php define('ABSPATH', '" + site.string() + "/');\n");
    if (!written || error) {
        m_error = "the document root could not be built: " + error.message();
        return false;
    }
    return true;
}

bool WordPressServer::writeUploadLimit()
{
    // One number in bytes goes to Apache and to both PHP limits; the default is written as
    // 1073741824.
    const std::string bytes = std::to_string(m_uploadLimit);
    return bool(writeFileAtomically(m_folder.path() / "limits.conf",
        "LimitRequestBody " + bytes + "\nphp_admin_value upload_max_filesize " + bytes + "\nphp_admin_value post_max_size " + bytes + "\n"));
}

bool WordPressServer::startWeb() { return m_web && m_web->start(); }

void WordPressServer::stopWeb()
{
    if (m_web)
        m_web->stop();
}

bool WordPressServer::setUploadLimit(int64_t bytes)
{
    m_uploadLimit = bytes;
    // Apache reads limits.conf as it starts, so the new value is written between the stop and the
    // start.
    stopWeb();
    return writeUploadLimit() && startWeb();
}

bool WordPressServer::install()
{
    const fs::path root = m_folder.path();
    std::vector<std::string> command { "php", std::string(PICTAPOST_SOURCE_DIR) + "/tests/relay/wordpress/WordPressSite.php",
        (root / "site").string(), url(), m_user, m_password };
    const int code = run(command, root / "install.log");
    const std::string output = logText(root / "install.log");
    // PHP may print other text before the result, so the last occurrence of the JSON object's
    // beginning is taken.
    const size_t line = output.rfind("{\"applicationPassword\"");
    if (code != 0 || line == std::string::npos) {
        m_error = "the WordPress installation failed\n" + output + logs();
        return false;
    }
    m_applicationPassword = nlohmann::json::parse(output.substr(line), nullptr, false).value("applicationPassword", "");
    return !m_applicationPassword.empty();
}

WordPressServer::Reply WordPressServer::rest(
    const std::string& method, const std::string& route, const std::string& query, const nlohmann::json& body) const
{
    return rest(method, route, query, body, m_applicationPassword);
}

WordPressServer::Reply WordPressServer::rest(const std::string& method, const std::string& route, const std::string& query,
    const nlohmann::json& body, const std::string& applicationPassword) const
{
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(60, 0);
    client.set_basic_auth(m_user, applicationPassword);
    httplib::Request request;
    request.method = method;
    // The route is itself a query parameter, so further parameters follow with "&":
    // "/?rest_route=/wp/v2/posts&context=edit". Neither part is escaped here; callers pass them
    // encoded.
    request.path = "/?rest_route=" + route + (query.empty() ? "" : "&" + query);
    if (!body.is_null()) {
        request.body = body.dump();
        request.set_header("Content-Type", "application/json");
    }
    Reply reply;
    // Without an answer the reply keeps its defaults, status 0 and total -1.
    if (httplib::Result result = client.send(request)) {
        reply.status = result->status;
        reply.text = result->body;
        // Parsing without exceptions leaves a discarded value for a page that is not JSON; the raw
        // answer stays in `text`.
        reply.body = nlohmann::json::parse(result->body, nullptr, false);
        if (result->has_header("X-WP-Total"))
            reply.total = std::stoll(result->get_header_value("X-WP-Total"));
    }
    return reply;
}

std::string WordPressServer::page(const std::string& path) const
{
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(60, 0);
    httplib::Result result = client.Get(path);
    return result ? result->body : std::string();
}

std::string WordPressServer::logs() const
{
    return "--- apache2 ---\n" + (m_web ? m_web->errorLog() : std::string()) + "--- mariadb ---\n" + logText(m_folder.path() / "mysql.log");
}
