/*
 * Sends the files of one kept group that are not done yet and waits for the run to end. Each step
 * must pass before the next: the group is found, one already uploaded ends the command at once, a
 * site without a stored login ID is refused, the login is made, and only then does the run start.
 */
#include "cli/RetryCommand.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/TerminalProgress.h"
#include "engine/UploadRunner.h"

#include <cstdio>

int RetryCommand::run(const CommandLine& line)
{
    auto key = m_context.groupKeyArgument(line, "usage: pictapost-send retry [GROUPKEY]");
    if (!key)
        return kExitUsage;
    UploadQueue group;
    GroupLook look;
    if (int looked = m_context.lookAt(*key, group, look); looked != kExitDone)
        return looked;
    const UploadGroupTexts& texts = group.texts;
    if (KeptGroups::stateOf(group) == UDS_UPLOADED) {
        std::printf("every file of group %s is done\n", texts.groupKey.toUtf8().c_str());
        m_context.tellUnsentGroups(texts.groupKey);
        return kExitDone;
    }
    if (m_context.settings().readText(texts.site, kLoginId, u"").empty()) {
        fail(u"Can't upload to this site.\r\nBecause deleted in preferred list");
        return kExitLoginFailed;
    }
    // No ID or password is handed over; the settings passed along hold the stored login.
    if (LoginFailure why;
        !siteLogin(m_context.frame().handle(), texts.site, std::nullopt, std::nullopt, m_context.settings(), m_context.identity(), &why))
        return m_context.loginFailed(texts.site, why);
    UploadRunner runner;
    // Built on the runner and so declared after it: locals go in reverse order, which ends the
    // progress before the runner.
    TerminalProgress progress(runner, stdout);
    RetryStart started
        = m_context.keptGroups().startRetry(group, runner, { m_context.frame().handle(), progress.handle(), kNoWindow }, m_context.server());
    // Told before the outcome is looked at, so the skipped files are named even when no run was
    // started.
    for (int64_t number : started.gone) {
        std::fprintf(stderr, "%lld %s skipped: %s\n", (long long)number, group.files.at(number).fileName.toUtf8().c_str(),
            WString(KeptGroups::kCopyGone).toUtf8().c_str());
    }
    switch (started.outcome) {
    case RetryStart::Outcome::Started:
        break;
    case RetryStart::Outcome::NothingLeft:
        std::printf("every file of group %s is done\n", texts.groupKey.toUtf8().c_str());
        return kExitDone;
    case RetryStart::Outcome::CopiesGone:
        return kExitFileFailed;
    case RetryStart::Outcome::FolderBusy:
        fail(text(started.problem));
        return kExitFolderBusy;
    case RetryStart::Outcome::Busy:
    case RetryStart::Outcome::SaveFailed:
        fail(text(started.problem.empty() ? "the retry could not be started" : started.problem));
        return kExitFileFailed;
    }
    const int status = m_context.waitForRun(runner);
    // A skipped file spoils an otherwise good run: with three files, one copy gone and two sent,
    // waitForRun gives kExitDone and the command kExitFileFailed. Another status from the run is
    // passed on unchanged.
    return !started.gone.empty() && status == kExitDone ? kExitFileFailed : status;
}
