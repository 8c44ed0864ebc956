/*
 * Has the site list checked against the relay's and prints it, one line a site. A single frame
 * plays three parts in the check and can afterwards tell whether an update was refused. Results
 * without a list end the command inside the switch. With a list loaded, a refused update still
 * ends it before anything is listed, while an unusable offer only adds a message and changes the
 * exit status.
 */
#include "cli/SitesCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "platform/base/Paths.h"

#include <cstdio>
#include <string>

int SitesCommand::run(const CommandLine& line)
{
    CommandFrame frame(line.has("--yes"));
    SiteCatalogue catalogue(m_context.settings(), SiteCatalogue::defaultIconsFolder());
    SiteListReport report;
    switch (
        runSiteListCheck({ m_context.settings(), m_context.identity(), catalogue, frame, frame, frame }, SiteCatalogue::defaultFile(), &report)) {
    case SiteListResult::Loaded:
        break;
    case SiteListResult::NoServer:
        return m_context.relayFailed(TransportFailure::Unreachable);
    case SiteListResult::RequestFailed:
        return m_context.relayFailed(report.transport);
    case SiteListResult::NotLoaded:
        // Two different causes meet here: an offer that could not be used counts as an unreachable
        // relay, while a refused or unsaved update is a usage error unless unwritableOr finds
        // otherwise.
        if (WString unusable = unusableListText(report.offer); !unusable.empty()) {
            fail(unusable + u"; there is no stored list to fall back on");
            return kExitUnreachable;
        }
        fail(u"no site list: the update was refused or could not be saved");
        return m_context.unwritableOr(kExitUsage);
    case SiteListResult::FolderBusy:
        fail(text("the data folder " + paths::dataFolder().string() + " stayed locked by another program; nothing was changed"));
        return kExitFolderBusy;
    }
    // The check counts as Loaded here too, since the stored list is there; only the frame knows
    // that the newer one was turned down.
    if (frame.refusedUpdate()) {
        fail(u"a newer site list was offered and not taken; the stored list stays (take it with --yes)");
        return kExitUsage;
    }
    // The stored list is shown all the same; the status says it is not the relay's.
    const WString unusable = unusableListText(report.offer);
    if (!unusable.empty())
        fail(unusable + u"; the stored list stays");
    // Both tables are indexed by the numeric values of a capability, so their order must follow
    // those values, and a new kind needs its word here or the index runs past the end. Kind 1 with
    // required 2 prints as "title:M".
    static const char* const kKinds[] = { "", "title", "content", "tag", "blog", "album", "photo", "video", "privacy" };
    static const char* const kLetters[] = { "", "F", "M", "T", "" };
    std::printf("site list version %s\n", catalogue.version().toUtf8().c_str());
    for (int i = 0; i < catalogue.siteCount(); ++i) {
        const SiteInfo& site = *catalogue.site(i);
        std::string capabilities;
        for (const auto& capability : site.capabilities) {
            capabilities += capabilities.empty() ? "" : " ";
            capabilities += kKinds[int(capability.kind)];
            // The first character of an empty entry is its terminator, so the values 0 and 4 add
            // no colon and letter.
            if (*kLetters[capability.required])
                capabilities += std::string(":") + kLetters[capability.required];
        }
        const char* login = site.loginKind == kLoginKindBrowser ? "browser" : site.loginKind == kLoginKindPassword ? "password" : "none";
        std::printf("%-12s %-24s %-8s %s%s [%s]\n", site.id.toUtf8().c_str(), site.name.toUtf8().c_str(), login,
            site.preferred ? "preferred" : "", site.loggedIn ? " logged-in" : "", capabilities.c_str());
    }
    return unusable.empty() ? kExitDone : kExitUnreachable;
}

// Empty text means that the offer itself was usable, newer or not, and both callers test for just
// that. The switch names its cases without a default, which lets a compiler warn when an offer is
// added and not handled here.
WString SitesCommand::unusableListText(SiteListOffer offer) const
{
    switch (offer) {
    case SiteListOffer::Unreadable:
        return u"the relay at " + m_context.server() + u" sent a site list that is not a readable XML document";
    case SiteListOffer::Refused:
        return u"the relay at " + m_context.server() + u" did not give its site list (its answer's status is not \"ok\")";
    case SiteListOffer::NoUsableSite:
        return u"the relay at " + m_context.server() + u" sent a newer site list that declares no usable site";
    case SiteListOffer::TooManySites:
        return u"the relay at " + m_context.server() + WString::format(u" sent a site list of more than %d sites", SiteCatalogue::kMaxSites);
    case SiteListOffer::Newer:
    case SiteListOffer::NotNewer:
        break;
    }
    return {};
}
