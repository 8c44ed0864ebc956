/*
 * Runs a password-protected Apache WebDAV server for the relay tests and writes relay catalogues
 * that point at such servers. The constructor hands the configuration to the ApacheServer member,
 * creates the folders it names below root(), adds the first user and then gives the folders to the
 * server. Both locations read the same htpasswd file, so one setPassword() call changes the login
 * of "/dav/" and "/small/" together. The catalogue writer is independent of the class: it takes
 * plain id and address pairs.
 */
#include "WebDavServer.h"

#include "platform/base/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

WebDavServer::WebDavServer()
    : m_apache({ { "alias", "dav", "dav_fs", "auth_basic", "authn_core", "authn_file", "authz_user" },
        "DavLockDB \"@ROOT@/davlock/lock\"\n"
        "Alias /dav/ \"@ROOT@/dav/\"\n"
        "Alias /small/ \"@ROOT@/small/\"\n"
        "<Directory \"@ROOT@/dav/\">\n  Dav On\n  AuthType Basic\n  AuthName photos\n  AuthUserFile \"@ROOT@/htpasswd\"\n"
        "  Require valid-user\n</Directory>\n"
        "<Directory \"@ROOT@/small/\">\n  Dav On\n  AuthType Basic\n  AuthName photos\n  AuthUserFile \"@ROOT@/htpasswd\"\n"
        "  Require valid-user\n  LimitRequestBody 4096\n</Directory>\n" })
{
    for (const char* folder : { "dav/Holidays", "dav/Family", "davlock", "small" })
        fs::create_directories(m_apache.root() / folder);
    // The htpasswd file stays out of the hand-over below; setPassword() makes it readable for the
    // workers instead.
    setPassword("alice", "alice-secret");
    for (const char* folder : { "dav", "davlock", "small" })
        m_apache.handOver(m_apache.root() / folder);
}

void WebDavServer::setPassword(const std::string& user, const std::string& password)
{
    const fs::path file = m_apache.root() / "htpasswd";
    std::vector<std::string> argv { "/usr/bin/htpasswd", "-b", "-B", "-C", "4" };
    // The -c flag starts a new file and would drop the users already in it, so it is passed on the
    // first call only.
    if (!fs::exists(file))
        argv.push_back("-c");
    argv.insert(argv.end(), { file.string(), user, password });
    std::vector<char*> pointers;
    // The pointers refer into the strings of argv, so argv must not change from here until the
    // exec.
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        // It tells of each change it makes; the exit status is what counts.
        int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    // A failed exec ends the child with 127, so a missing htpasswd program fails the expectation
    // just like a refused change.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "htpasswd failed";
    // The server's workers read it (as nobody, when the tests run as root).
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

fs::path writeWebDavSites(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& sites)
{
    const fs::path icons = fs::path(PICTAPOST_SOURCE_DIR) / "relay/sample/icons";
    fs::create_directories(folder);
    std::string text = "<relay>\n";
    for (size_t n = 0; n < sites.size(); ++n) {
        // The handset keeps every site's icons in one folder: each site has its own names.
        const std::string icon = "icon" + std::to_string(n) + ".png", wide = "wide" + std::to_string(n) + ".png";
        fs::copy_file(icons / "lenspool.png", folder / icon, fs::copy_options::overwrite_existing);
        fs::copy_file(icons / "lenspool-wide.png", folder / wide, fs::copy_options::overwrite_existing);
        // The id and the address go into the XML unescaped, so callers must pass values without
        // quotes, ampersands or angle brackets.
        text += "<site id=\"" + sites[n].first + "\" name=\"My Photos\" login=\"password\"><destination kind=\"webdav\" url=\""
            + sites[n].second + "\"/><icon file=\"" + icon + "\"/><wideicon file=\"" + wide
            + "\"/><item><title required=\"T\"/><album required=\"T\" type=\"P\" generatable=\"T\"/><photo required=\"M\"/>"
              "<video required=\"T\"/><tag required=\"T\"/><content required=\"T\"/></item></site>\n";
    }
    text += "</relay>\n";
    const fs::path file = folder / "sites.xml";
    EXPECT_TRUE(writeFileAtomically(file, text));
    return file;
}
