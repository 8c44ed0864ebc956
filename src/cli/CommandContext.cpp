/*
 * Carries out the steps that commands have in common and turns their outcome into an exit status,
 * with the message already told on standard error. useServer() has to come first, since the
 * connections made here go to m_server, which is empty until then. A request builds its own
 * ServiceClient on the shared identity and frame. Failures of the relay during login, album and
 * history requests come together in relayFailed(). The interrupt flag lives outside the object
 * because a signal handler has no context to reach.
 */
#include "cli/CommandContext.h"

#include "cli/ExitStatus.h"
#include "cli/Failure.h"
#include "cli/PrepareCommand.h"
#include "data/Outbox.h"
#include "engine/MediaPreparer.h"
#include "engine/UploadRunner.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/ServiceClient.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Written by the signal handler and read by ordinary code, hence atomic. Nothing sets it back, so
// one Ctrl-C counts for the rest of the process.
std::atomic<bool> gInterrupted { false };

std::string fileNameOf(const WString& path)
{
    return toPath(path).filename().string();
}

} // namespace

CommandContext::CommandContext(const WString& builtInHost) : m_builtInHost(builtInHost), m_identity(DeviceIdentity::process()) {}

bool CommandContext::interrupted()
{
    return gInterrupted.load();
}

void CommandContext::stopOnInterrupt()
{
    // The zeroed flags leave SA_RESTART off, so a blocking system call can return early on Ctrl-C
    // instead of being restarted.
    struct sigaction action {};
    action.sa_handler = [](int) { gInterrupted.store(true); };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

KeptGroups CommandContext::keptGroups()
{
    return KeptGroups(paths::dataFolder());
}

std::optional<FileLock> CommandContext::lockFolder()
{
    auto folderLock = lockDataFolder(paths::dataFolder());
    if (!folderLock) {
        fail(text(folderLock.error()));
        return std::nullopt;
    }
    return std::move(folderLock).value();
}

int CommandContext::checkFolders()
{
    return told(startOnFolders(paths::dataFolder(), paths::configFolder())) ? kExitFolderUnwritable : kExitDone;
}

int CommandContext::unwritableOr(int otherwise)
{
    // The folders' trouble outranks the command's own status: a command that passes 1 gets 7 back
    // when there is trouble, and 1 when there is none.
    return told(foldersTrouble(paths::dataFolder(), paths::configFolder())) ? kExitFolderUnwritable : otherwise;
}

bool CommandContext::told(const std::optional<std::string>& trouble)
{
    if (trouble)
        fail(text(*trouble));
    return trouble.has_value();
}

void CommandContext::useServer(const CommandLine& line)
{
    WString stored = m_settings.readText(u"", kServerUrl, u"");
    // An option on the command line beats the setting, and the built-in host fills in for an empty
    // setting.
    m_server = line.value("--server") ? text(*line.value("--server")) : stored.empty() ? m_builtInHost : stored;
    // For this run only: a one-off --server never moves later commands or the due timer.
    m_settings.setRelayHostForRun(m_server);
}

SiteInfo* CommandContext::loadSite(const std::string& id)
{
    // The context owns the catalogue, so a SiteInfo pointer handed out lasts only until the next
    // loadSite() replaces it.
    m_catalogue = std::make_unique<SiteCatalogue>(m_settings, SiteCatalogue::defaultIconsFolder());
    std::error_code error;
    // Looked up before loading, so that the message can tell a missing file from one that does not
    // load. The error_code form gives false instead of throwing.
    const bool stored = fs::exists(SiteCatalogue::defaultFile(), error);
    if (!m_catalogue->load(SiteCatalogue::defaultFile(), SiteLoad::Lookup)) {
        fail(stored ? u"the stored site list cannot be read; run 'pictapost-send sites' to take the relay's again"
                    : u"no site list yet; run 'pictapost-send sites' first");
        return nullptr;
    }
    SiteInfo* site = m_catalogue->findSite(text(id));
    if (!site)
        fail(text("unknown site '" + id + "'"));
    return site;
}

WString CommandContext::unreachableText(const HttpClient& client) const
{
    std::string certificate = client.certificateProblem();
    return u"the relay at " + m_server + u" could not be reached" + (certificate.empty() ? WString() : u": " + text(certificate));
}

int CommandContext::unreachableOr(int otherwise)
{
    ServiceClient probe(m_identity);
    probe.connect(m_frame.handle(), kNoWindow, m_server, UploadRunner::kServerPort);
    if (probe.loginCheck(u"") != HTTPERROR_NONE)
        return relayFailed(probe.lastFailure());
    return otherwise;
}

int CommandContext::ensureLogin(const WString& site)
{
    // siteLoginCheck() gives false both for a site that is not logged in and for a relay that
    // failed; checkFailure tells the two apart.
    TransportFailure checkFailure = TransportFailure::None;
    if (siteLoginCheck(m_frame.handle(), site, m_settings, m_identity, &checkFailure))
        return kExitDone;
    // A relay that did not answer the check is not asked again.
    if (checkFailure != TransportFailure::None)
        return relayFailed(checkFailure);
    LoginFailure why;
    if (siteLogin(m_frame.handle(), site, std::nullopt, std::nullopt, m_settings, m_identity, &why))
        return kExitDone;
    // These causes have texts of their own in loginFailed(); what remains gets the hint to run the
    // login command.
    if (why.transport != TransportFailure::None || !why.browserNotOpened.empty() || why.noHandOver)
        return loginFailed(site, why);
    fail(u"login to " + site + u" failed; run 'pictapost-send login " + site + u"'");
    return kExitLoginFailed;
}

int CommandContext::relayFailed(TransportFailure why)
{
    // A relay over TLS that could not be reached may have had its certificate refused: one
    // more request says which check failed.
    if (why == TransportFailure::Unreachable && m_server.startsWith(u"https://")) {
        ServiceClient probe(m_identity);
        probe.connect(m_frame.handle(), kNoWindow, m_server, UploadRunner::kServerPort);
        // A probe that succeeds, or fails without a certificate problem, falls through to the
        // plain transport text. The status is kExitUnreachable either way.
        if (probe.loginCheck(u"") != HTTPERROR_NONE && !probe.certificateProblem().empty()) {
            fail(unreachableText(probe));
            return kExitUnreachable;
        }
    }
    fail(transportFailureText(why, m_server));
    return kExitUnreachable;
}

int CommandContext::loginFailed(const WString& site, const LoginFailure& why)
{
    // The order of the tests is their precedence: a transport failure comes first and gives
    // kExitUnreachable, while the other causes give kExitLoginFailed. The password text is what is
    // left when no other cause is set.
    if (why.transport != TransportFailure::None)
        return relayFailed(why.transport);
    if (!why.browserNotOpened.empty())
        fail(text("the relay's login address was not opened: " + why.browserNotOpened));
    else if (!why.heldBack.empty())
        fail(why.heldBack);
    else if (why.noHandOver)
        fail(u"the browser login to " + site + u" ended before its hand-over came; nothing changed");
    else
        fail(u"Incorrect password (or ID)");
    return kExitLoginFailed;
}

int CommandContext::fetchAlbums(const SiteInfo& site, const WString& type, AlbumListAnswer& answer)
{
    ServiceClient client(m_identity);
    client.connect(m_frame.handle(), kNoWindow, m_server, UploadRunner::kServerPort);
    AlbumListResult result = requestAlbumList(client, site.id, type, answer);
    if (result == AlbumListResult::Unreachable)
        return relayFailed(client.lastFailure());
    if (result == AlbumListResult::Refused) {
        // The relay's own words are quoted when the result is 1 and the message is not empty;
        // another refusal is told as an answer that is no album list.
        const bool said = answer.result() == 1 && !answer.message.empty();
        fail(said ? u"Can't receive album list: " + answer.message : WString(u"Can't receive album list: the relay's answer is not an album list"));
        return kExitLoginFailed;
    }
    return kExitDone;
}

std::optional<uint32_t> CommandContext::presetOption(const CommandLine& line)
{
    // The stored number is returned as it is; sizePreset() deals with a --size given on the
    // command line.
    if (!line.value("--size"))
        return m_settings.readNumber(kOptionsKey, kImageSize, kDefaultImageSizePreset);
    return sizePreset(line);
}

int CommandContext::waitForRun(UploadRunner& runner)
{
    // Keeps stop() to a single call, since interrupted() stays true. The loop goes on after it
    // until the runner is no longer busy, so the states printed are final.
    bool stopped = false;
    while (runner.isBusy()) {
        if (interrupted() && !stopped) {
            runner.stop();
            stopped = true;
        }
        waitForMessage(std::chrono::milliseconds(100));
        pumpPendingMessages();
    }
    // Handles messages that arrived after the last pump in the loop, before the states are read.
    pumpPendingMessages();
    printRun(runner);
    // One job that is not UFS_DONE, be it failed, stopped or not sent, makes the whole run
    // kExitFileFailed. A runner without jobs gives kExitDone.
    for (int i = 0; i < runner.count(); ++i) {
        if (runner.job(i)->status() != UFS_DONE)
            return kExitFileFailed;
    }
    return kExitDone;
}

void CommandContext::printRun(const UploadRunner& runner)
{
    for (int i = 0; i < runner.count(); ++i) {
        const UploadJob& job = *runner.job(i);
        const UploadRecord& record = job.record();
        // The second of five files reads like "2/5 b.jpg failed (reason)". A record without a
        // photo is named after its video.
        std::printf("%s/%s %s %s", record.groupItemNum.toUtf8().c_str(), record.groupCnt.toUtf8().c_str(),
            fileNameOf(record.photo.empty() ? record.video : record.photo).c_str(), stateName(job.status()));
        if (job.status() == UFS_FAILED && !job.failureReason().empty())
            std::printf(" (%s)", job.failureReason().toUtf8().c_str());
        std::printf("\n");
    }
}

int CommandContext::lookAt(const WString& key, UploadQueue& group, GroupLook& look)
{
    ServiceClient client(m_identity);
    client.connect(m_frame.handle(), kNoWindow, m_server, UploadRunner::kServerPort);
    look = keptGroups().look(key, group, client);
    switch (look.outcome) {
    case GroupLook::Outcome::Unreachable:
        return relayFailed(look.transport);
    case GroupLook::Outcome::NoGroup:
        fail(key.empty() ? WString(u"no upload yet") : u"no group " + key + u" is kept");
        return kExitUsage;
    case GroupLook::Outcome::Shown:
        break;
    }
    // Trouble with the history is told but leaves the status at kExitDone, because the group
    // itself was found and can still be shown.
    if (look.historyUnreadable)
        fail(u"the relay at " + m_server + u" sent an upload history that is not a readable XML document; the states shown are the stored ones");
    else if (look.historyFailed)
        fail(WString::format(u"Failed to get history\n%s\n[errcode : %s", group.message, group.code));
    return kExitDone;
}

std::optional<WString> CommandContext::groupKeyArgument(const CommandLine& line, const char* usage)
{
    // Gives three kinds of result: nullopt after a wrong argument, an empty key when no argument
    // was given, which lookAt() takes as the last group, or the key itself.
    if (line.positional().size() > 1 || (line.positional().size() == 1 && !Outbox::isGroupKey(line.positional()[0]))) {
        fail(text(usage));
        return std::nullopt;
    }
    return line.positional().empty() ? WString() : text(line.positional()[0]);
}

void CommandContext::tellUnsentGroups(const WString& shownKey)
{
    std::vector<WString> unsent = keptGroups().unsentKeys();
    // With three unsent keys, one of them shownKey, the message says 2. A shownKey that is not
    // among them takes nothing off the count.
    std::erase(unsent, shownKey);
    if (!unsent.empty())
        fail(WString::format(u"%d other group(s) not wholly sent wait in the outbox; see 'pictapost-send status'", int(unsent.size())));
}

const char* CommandContext::stateName(FileStatus status)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // status added later.
    switch (status) {
    case UFS_DONE:
        return "done";
    case UFS_FAILED:
        return "failed";
    case UFS_STOPPED:
        return "stopped";
    case UFS_NOW:
        return "sending";
    case UFS_BEFORE:
        break;
    }
    return "not sent";
}
