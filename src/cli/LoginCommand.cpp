/*
 * Logs in to the one site named on the command line and stores the login only after siteLogin has
 * succeeded, so a failed attempt leaves the stored login alone. The site's kAuthType setting
 * decides whether an ID and password are asked for on the terminal or the login goes through the
 * browser.
 */
#include "cli/LoginCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/TerminalLogin.h"

#include <cstdio>

int LoginCommand::run(const CommandLine& line)
{
    if (line.positional().size() != 1) {
        fail(u"usage: pictapost-send login SITE [--user ID]");
        return kExitUsage;
    }
    SiteInfo* site = m_context.loadSite(line.positional()[0]);
    if (!site)
        return kExitUsage;
    uint32_t kind = m_context.settings().readNumber(site->id, kAuthType, 0);
    std::optional<WString> userId;
    std::optional<WString> password;
    if (kind == kAuthTypeBrowser) {
        // The browser login keeps no ID of its own; a login name marks the site as preferred.
        userId = line.value("--user") ? text(*line.value("--user")) : site->id;
        password = WString();
    } else {
        userId = line.value("--user") ? text(*line.value("--user")) : TerminalLogin::askLine("ID: ");
        password = TerminalLogin::askPassword("Password: ");
    }
    LoginFailure why;
    // A browser login passes neither ID nor password; the values set for it above serve only
    // storeLogin and the closing message.
    bool ok = siteLogin(m_context.frame().handle(), site->id, kind == kAuthTypeBrowser ? std::nullopt : userId,
        kind == kAuthTypeBrowser ? std::nullopt : password, m_context.settings(), m_context.identity(), &why);
    if (!ok)
        return m_context.loginFailed(site->id, why);
    if (!m_context.settings().storeLogin(site->id, *userId, *password)) {
        fail(u"the login could not be stored");
        return m_context.unwritableOr(kExitLoginFailed);
    }
    std::printf("logged in to %s as %s\n", site->id.toUtf8().c_str(), userId->toUtf8().c_str());
    return kExitDone;
}
