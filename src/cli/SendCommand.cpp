#include "cli/SendCommand.h"

#include "cli/CommandLine.h"
#include "cli/Failure.h"
#include "cli/PrepareCommand.h"
#include "cli/SendUsage.h"
#include "cli/TerminalLogin.h"
#include "cli/TerminalProgress.h"
#include "data/DataFolderLock.h"
#include "data/ReservationStore.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "data/Outbox.h"
#include "data/UploadQueue.h"
#include "engine/CommandRowFolder.h"
#include "engine/DueTimer.h"
#include "engine/FrameHost.h"
#include "engine/KeptGroups.h"
#include "engine/ClipThumbnail.h"
#include "engine/NewGroup.h"
#include "engine/MediaPreparer.h"
#include "engine/PictureCopy.h"
#include "engine/PreparedCopies.h"
#include "engine/ReservationScheduler.h"
#include "engine/SiteListCheck.h"
#include "engine/UpdateQuestion.h"
#include "engine/WaitCursor.h"
#include "engine/UploadGroupBuilder.h"
#include "engine/UploadRunner.h"
#include "engine/UploadSize.h"
#include "platform/base/Debug.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/shell/ProcessPaths.h"
#include "platform/win/Window.h"
#include "protocol/AlbumListAnswer.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/LoginWaiter.h"
#include "protocol/ServiceClient.h"
#include "protocol/SiteLogin.h"
#include "protocol/StatusAnswer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <iostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> gInterrupted { false };

void onInterrupt(int)
{
    gInterrupted.store(true);
}

// The main frame's part for a command line: a window for owners and timers, no input to
// lock, and the update question on the terminal.
class CommandFrame : public Window, public FrameHost, public WaitCursor, public UpdateQuestion {
public:
    explicit CommandFrame(bool alwaysYes) : m_alwaysYes(alwaysYes) {}

    HWND window() const override { return handle(); }
    void setBusy(bool) override {}
    void bringToFront() override {}
    void sitesChanged() override {}
    void reservationsChanged() override {}
    void show() override {}
    void hide() override {}
    bool askToUpdate(const WString& question, const WString&, uint32_t) override
    {
        if (m_alwaysYes)
            return true;
        WString oneLine;
        for (char16_t c : question.view())
            oneLine += c == u'\r' ? u'\0' : c == u'\n' ? u' ' : c;
        std::string line = oneLine.toUtf8();
        std::erase(line, '\0');
        std::fprintf(stderr, "%s [y/N] ", line.c_str());
        std::string answer;
        std::getline(std::cin, answer);
        const bool taken = answer == "y" || answer == "Y" || answer == "yes";
        m_refusedUpdate = !taken;
        return taken;
    }
    // A newer site list was offered and the answer was no.
    bool refusedUpdate() const { return m_refusedUpdate; }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && onTimer)
            onTimer(uint32_t(wParam));
        return Window::windowProc(message, wParam, lParam);
    }

    std::function<void(uint32_t)> onTimer;

private:
    bool m_alwaysYes;
    bool m_refusedUpdate = false;
};

const char* stateName(FileStatus status)
{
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

std::string fileNameOf(const WString& path)
{
    return toPath(path).filename().string();
}

class SendCommand {
public:
    SendCommand(const WString& builtInHost) : m_builtInHost(builtInHost) {}

    int run(const std::vector<std::string>& arguments);

private:
    static int help();
    static int usageError();
    int sites(const CommandLine& line);
    int login(const CommandLine& line);
    int albums(const CommandLine& line);
    int prepare(const CommandLine& line);
    int send(const CommandLine& line);
    // The texts, choices and time of `send`, checked against what the site offers.
    int readInput(const CommandLine& line, const UploadGroupBuilder& builder, GroupInput& input, std::optional<int64_t>& at);
    int status(const CommandLine& line);
    int retry(const CommandLine& line);
    int discard(const CommandLine& line);
    int reservations(const CommandLine& line);
    int runDue(const CommandLine& line);
    int schedule(const CommandLine& line);

    void useServer(const CommandLine& line);
    // Before a command changes anything: whether the data and settings folders take a write
    // (else kExitFolderUnwritable, and why); then the data folder's leftover temporaries go.
    static int checkFolders();
    // kExitFolderUnwritable when a folder took no write after all (the disk filled while
    // the command ran), else `otherwise`.
    static int unwritableOr(int otherwise);
    // Tells the trouble, when there is one.
    static bool told(const std::optional<std::string>& trouble);
    // The data folder's lock; null (and a message) when another program keeps it.
    static std::optional<FileLock> lockFolder();
    // The stored catalogue; null (and a message) when there is none or the site is unknown.
    SiteInfo* loadSite(const std::string& id);
    // Logs in with the stored login when the relay says the site is not logged in.
    int ensureLogin(const WString& site);
    // Says what the relay did; the exit status of a relay that failed us.
    int relayFailed(TransportFailure why);
    // What was wrong with a site-list answer that was not taken; empty for a good one.
    WString unusableListText(SiteListOffer offer) const;
    // Says why a login failed; its exit status.
    int loginFailed(const WString& site, const LoginFailure& why);
    // 4 (and what the relay did) when it fails a probe, else `otherwise`.
    int unreachableOr(int otherwise);
    // "the relay at HOST could not be reached", with the certificate check that failed.
    WString unreachableText(const HttpClient& client) const;
    // The preset of --size, else the setting "image_size"; none (and a message) when wrong.
    std::optional<uint32_t> presetOption(const CommandLine& line);
    // The site's albums (or blogs) as the editor asks for them; an exit status on failure.
    int fetchAlbums(const SiteInfo& site, const WString& type, AlbumListAnswer& answer);
    static KeptGroups keptGroups() { return KeptGroups(paths::dataFolder()); }
    // The group of `key` (empty: the last one) with the server's history, as the detail
    // screen shows it; an exit status when it cannot be shown.
    int lookAt(const WString& key, UploadQueue& group, GroupLook& look);
    // The optional GROUPKEY of retry and discard; none (and `usage` said) when wrong.
    static std::optional<WString> groupKeyArgument(const CommandLine& line, const char* usage);
    static void printGroup(const UploadQueue& group, const GroupLook& look, bool isLast);
    // Says on standard error how many groups other than `shownKey` wait in the outbox.
    static void tellUnsentGroups(const WString& shownKey);
    int waitForRun(UploadRunner& runner);
    static void printRun(const UploadRunner& runner);

    WString m_builtInHost;
    WString m_server;
    SettingsStore m_settings;
    const DeviceIdentity& m_identity = DeviceIdentity::process();
    CommandFrame m_frame { false };
    std::unique_ptr<SiteCatalogue> m_catalogue;
};

int SendCommand::run(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return usageError();
    struct Command {
        const char* name;
        std::set<std::string> values;
        std::set<std::string> flags;
        int (SendCommand::*handler)(const CommandLine&);
    };
    const Command commands[] = {
        { "sites", {}, { "--yes" }, &SendCommand::sites },
        { "login", { "--user" }, {}, &SendCommand::login },
        { "albums", { "--type" }, {}, &SendCommand::albums },
        { "prepare", kPrepareOptions, {}, &SendCommand::prepare },
        { "send", { "--title", "--tags", "--note", "--album", "--size", "--at" }, { "--private", "--draft" }, &SendCommand::send },
        { "status", {}, {}, &SendCommand::status },
        { "retry", {}, {}, &SendCommand::retry },
        { "discard", {}, {}, &SendCommand::discard },
        { "reservations", { "--delete" }, {}, &SendCommand::reservations },
        { "run-due", {}, {}, &SendCommand::runDue },
        { "schedule", {}, {}, &SendCommand::schedule },
    };
    for (const auto& command : commands) {
        if (arguments[0] != command.name)
            continue;
        auto line = CommandLine::parseCommand({ arguments.begin() + 1, arguments.end() }, command.values, command.flags);
        if (!line) {
            fail(text(line.error()));
            return usageError();
        }
        if (line->has("--help"))
            return help();
        showDebugLinesIfAsked(*line);
        // Preparing files reaches no relay and leaves the settings and data folder alone.
        if (command.handler != &SendCommand::prepare) {
            useServer(*line);
            if (int trouble = checkFolders(); trouble != kExitDone)
                return trouble;
        }
        // A browser login, from `login` or from a send that has to log in again, waits for
        // the hand-over as the login-waiting window does.
        TerminalLogin waiter([] { return gInterrupted.load(); });
        setLoginWaiter(&waiter);
        int result = (this->*command.handler)(*line);
        setLoginWaiter(nullptr);
        return result;
    }
    fail(text((arguments[0].starts_with("-") ? "unknown option " : "unknown command ") + arguments[0]));
    return usageError();
}

int SendCommand::help()
{
    std::fputs(kSendUsage, stdout);
    return kExitDone;
}

int SendCommand::usageError()
{
    std::fputs(kSendUsage, stderr);
    return kExitUsage;
}

std::optional<FileLock> SendCommand::lockFolder()
{
    auto folderLock = lockDataFolder(paths::dataFolder());
    if (!folderLock) {
        fail(text(folderLock.error()));
        return std::nullopt;
    }
    return std::move(folderLock).value();
}

int SendCommand::checkFolders()
{
    return told(startOnFolders(paths::dataFolder(), paths::configFolder())) ? kExitFolderUnwritable : kExitDone;
}

int SendCommand::unwritableOr(int otherwise)
{
    return told(foldersTrouble(paths::dataFolder(), paths::configFolder())) ? kExitFolderUnwritable : otherwise;
}

bool SendCommand::told(const std::optional<std::string>& trouble)
{
    if (trouble)
        fail(text(*trouble));
    return trouble.has_value();
}

void SendCommand::useServer(const CommandLine& line)
{
    WString stored = m_settings.readText(u"", kServerUrl, u"");
    m_server = line.value("--server") ? text(*line.value("--server")) : stored.empty() ? m_builtInHost : stored;
    // For this run only: a one-off --server never moves later commands or the due timer.
    m_settings.setRelayHostForRun(m_server);
}

SiteInfo* SendCommand::loadSite(const std::string& id)
{
    m_catalogue = std::make_unique<SiteCatalogue>(m_settings, SiteCatalogue::defaultIconsFolder());
    std::error_code error;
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

WString SendCommand::unreachableText(const HttpClient& client) const
{
    std::string certificate = client.certificateProblem();
    return u"the relay at " + m_server + u" could not be reached" + (certificate.empty() ? WString() : u": " + text(certificate));
}

int SendCommand::unreachableOr(int otherwise)
{
    ServiceClient probe(m_identity);
    probe.connect(m_frame.handle(), kNoWindow, m_server, UploadRunner::kServerPort);
    if (probe.loginCheck(u"") != HTTPERROR_NONE)
        return relayFailed(probe.lastFailure());
    return otherwise;
}

int SendCommand::ensureLogin(const WString& site)
{
    TransportFailure checkFailure = TransportFailure::None;
    if (siteLoginCheck(m_frame.handle(), site, m_settings, m_identity, &checkFailure))
        return kExitDone;
    // A relay that did not answer the check is not asked again.
    if (checkFailure != TransportFailure::None)
        return relayFailed(checkFailure);
    LoginFailure why;
    if (siteLogin(m_frame.handle(), site, std::nullopt, std::nullopt, m_settings, m_identity, &why))
        return kExitDone;
    if (why.transport != TransportFailure::None || !why.browserNotOpened.empty() || why.noHandOver)
        return loginFailed(site, why);
    fail(u"login to " + site + u" failed; run 'pictapost-send login " + site + u"'");
    return kExitLoginFailed;
}

int SendCommand::relayFailed(TransportFailure why)
{
    // A relay over TLS that could not be reached may have had its certificate refused: one
    // more request says which check failed.
    if (why == TransportFailure::Unreachable && m_server.startsWith(u"https://")) {
        ServiceClient probe(m_identity);
        probe.connect(m_frame.handle(), kNoWindow, m_server, UploadRunner::kServerPort);
        if (probe.loginCheck(u"") != HTTPERROR_NONE && !probe.certificateProblem().empty()) {
            fail(unreachableText(probe));
            return kExitUnreachable;
        }
    }
    fail(transportFailureText(why, m_server));
    return kExitUnreachable;
}

int SendCommand::loginFailed(const WString& site, const LoginFailure& why)
{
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

int SendCommand::sites(const CommandLine& line)
{
    CommandFrame frame(line.has("--yes"));
    m_catalogue = std::make_unique<SiteCatalogue>(m_settings, SiteCatalogue::defaultIconsFolder());
    SiteListReport report;
    switch (runSiteListCheck({ m_settings, m_identity, *m_catalogue, frame, frame, frame }, SiteCatalogue::defaultFile(), &report)) {
    case SiteListResult::Loaded:
        break;
    case SiteListResult::NoServer:
        return relayFailed(TransportFailure::Unreachable);
    case SiteListResult::RequestFailed:
        return relayFailed(report.transport);
    case SiteListResult::NotLoaded:
        if (WString unusable = unusableListText(report.offer); !unusable.empty()) {
            fail(unusable + u"; there is no stored list to fall back on");
            return kExitUnreachable;
        }
        fail(u"no site list: the update was refused or could not be saved");
        return unwritableOr(kExitUsage);
    case SiteListResult::FolderBusy:
        fail(text("the data folder " + paths::dataFolder().string() + " stayed locked by another program; nothing was changed"));
        return kExitFolderBusy;
    }
    if (frame.refusedUpdate()) {
        fail(u"a newer site list was offered and not taken; the stored list stays (take it with --yes)");
        return kExitUsage;
    }
    // The stored list is shown all the same; the status says it is not the relay's.
    const WString unusable = unusableListText(report.offer);
    if (!unusable.empty())
        fail(unusable + u"; the stored list stays");
    static const char* const kKinds[] = { "", "title", "content", "tag", "blog", "album", "photo", "video", "privacy" };
    static const char* const kLetters[] = { "", "F", "M", "T", "" };
    std::printf("site list version %s\n", m_catalogue->version().toUtf8().c_str());
    for (int i = 0; i < m_catalogue->siteCount(); ++i) {
        const SiteInfo& site = *m_catalogue->site(i);
        std::string capabilities;
        for (const auto& capability : site.capabilities) {
            capabilities += capabilities.empty() ? "" : " ";
            capabilities += kKinds[int(capability.kind)];
            if (*kLetters[capability.required])
                capabilities += std::string(":") + kLetters[capability.required];
        }
        const char* login = site.loginKind == kLoginKindBrowser ? "browser" : site.loginKind == kLoginKindPassword ? "password" : "none";
        std::printf("%-12s %-24s %-8s %s%s [%s]\n", site.id.toUtf8().c_str(), site.name.toUtf8().c_str(), login,
            site.preferred ? "preferred" : "", site.loggedIn ? " logged-in" : "", capabilities.c_str());
    }
    return unusable.empty() ? kExitDone : kExitUnreachable;
}

WString SendCommand::unusableListText(SiteListOffer offer) const
{
    switch (offer) {
    case SiteListOffer::Unreadable:
        return u"the relay at " + m_server + u" sent a site list that is not a readable XML document";
    case SiteListOffer::Refused:
        return u"the relay at " + m_server + u" did not give its site list (its answer's status is not \"ok\")";
    case SiteListOffer::NoUsableSite:
        return u"the relay at " + m_server + u" sent a newer site list that declares no usable site";
    case SiteListOffer::TooManySites:
        return u"the relay at " + m_server + WString::format(u" sent a site list of more than %d sites", SiteCatalogue::kMaxSites);
    case SiteListOffer::Newer:
    case SiteListOffer::NotNewer:
        break;
    }
    return {};
}

int SendCommand::login(const CommandLine& line)
{
    if (line.positional().size() != 1) {
        fail(u"usage: pictapost-send login SITE [--user ID]");
        return kExitUsage;
    }
    SiteInfo* site = loadSite(line.positional()[0]);
    if (!site)
        return kExitUsage;
    uint32_t kind = m_settings.readNumber(site->id, kAuthType, 0);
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
    bool ok = siteLogin(m_frame.handle(), site->id, kind == kAuthTypeBrowser ? std::nullopt : userId,
        kind == kAuthTypeBrowser ? std::nullopt : password, m_settings, m_identity, &why);
    if (!ok)
        return loginFailed(site->id, why);
    if (!m_settings.storeLogin(site->id, *userId, *password)) {
        fail(u"the login could not be stored");
        return unwritableOr(kExitLoginFailed);
    }
    std::printf("logged in to %s as %s\n", site->id.toUtf8().c_str(), userId->toUtf8().c_str());
    return kExitDone;
}

int SendCommand::albums(const CommandLine& line)
{
    if (line.positional().size() != 1) {
        fail(u"usage: pictapost-send albums SITE [--type P|V|B]");
        return kExitUsage;
    }
    SiteInfo* site = loadSite(line.positional()[0]);
    if (!site)
        return kExitUsage;
    WString type = line.value("--type") ? text(*line.value("--type")) : UploadGroupBuilder(*site).albumListType();
    if (type != u"P" && type != u"V" && type != u"B") {
        fail(u"--type is P, V or B");
        return kExitUsage;
    }
    AlbumListAnswer answer;
    if (int fetched = fetchAlbums(*site, type, answer); fetched != kExitDone)
        return fetched;
    for (const auto& album : answer.albums)
        std::printf("%s\t%s\t%d\n", album.id.toUtf8().c_str(), album.title.toUtf8().c_str(), album.photoCount);
    return kExitDone;
}

int SendCommand::fetchAlbums(const SiteInfo& site, const WString& type, AlbumListAnswer& answer)
{
    ServiceClient client(m_identity);
    client.connect(m_frame.handle(), kNoWindow, m_server, UploadRunner::kServerPort);
    AlbumListResult result = requestAlbumList(client, site.id, type, answer);
    if (result == AlbumListResult::Unreachable)
        return relayFailed(client.lastFailure());
    if (result == AlbumListResult::Refused) {
        const bool said = answer.result() == 1 && !answer.message.empty();
        fail(said ? u"Can't receive album list: " + answer.message : WString(u"Can't receive album list: the relay's answer is not an album list"));
        return kExitLoginFailed;
    }
    return kExitDone;
}

std::optional<uint32_t> SendCommand::presetOption(const CommandLine& line)
{
    if (!line.value("--size"))
        return m_settings.readNumber(kOptionsKey, kImageSize, kDefaultImageSizePreset);
    return sizePreset(line);
}

int SendCommand::prepare(const CommandLine& line)
{
    std::optional<uint32_t> preset = presetOption(line);
    return preset ? runPrepare(line, *preset) : kExitUsage;
}

int SendCommand::readInput(const CommandLine& line, const UploadGroupBuilder& builder, GroupInput& input, std::optional<int64_t>& at)
{
    struct Offer {
        const char* option;
        CapabilityKind kind;
        const char* name;
    };
    const Offer offers[] = { { "--title", CapabilityKind::Title, "title" }, { "--note", CapabilityKind::Content, "note" },
        { "--tags", CapabilityKind::Tag, "tags" }, { "--album", CapabilityKind::Album, "album" } };
    const SiteInfo& site = builder.site();
    for (const auto& offer : offers) {
        auto value = line.value(offer.option);
        if (!value)
            continue;
        if (!builder.offers(offer.kind)) {
            fail(site.id + text(std::string(" takes no ") + offer.name));
            return kExitUsage;
        }
        int32_t limit = builder.maxLength(offer.kind);
        if (limit > 0 && text(*value).length() > size_t(limit)) {
            fail(WString::format(u"the %s is longer than %d characters", text(offer.name), limit));
            return kExitUsage;
        }
    }
    input.title = text(line.value("--title").value_or(""));
    input.content = text(line.value("--note").value_or(""));
    input.tags = text(line.value("--tags").value_or(""));
    if (line.has("--private")) {
        if (!builder.offers(CapabilityKind::Privacy)) {
            fail(site.id + u" has no privacy choice");
            return kExitUsage;
        }
        input.privacy = u"Private";
    }
    if (line.has("--draft") && !builder.isDraft()) {
        fail(site.id + u" takes no drafts");
        return kExitUsage;
    }
    if (!builder.takesFiles()) {
        fail(site.id + u" takes no files");
        return kExitUsage;
    }
    // Refused before anything is prepared.
    if (size_t count = line.positional().size() - 1; count > UploadGroupBuilder::kMaxFiles) {
        fail(UploadGroupBuilder::tooManyFilesMessage(count));
        return kExitUsage;
    }
    if (auto when = line.value("--at")) {
        std::tm local {};
        char* end = ::strptime(when->c_str(), "%Y-%m-%d %H:%M", &local);
        if (!end || *end) {
            fail(u"--at takes \"YYYY-MM-DD HH:MM\"");
            return kExitUsage;
        }
        local.tm_isdst = -1;
        at = int64_t(std::mktime(&local));
        if (!ReservationStore::isStorableTime(*at)) {
            fail(u"--at must lie between 1970 and 2038-01-19");
            return kExitUsage;
        }
    }
    // Checked against the site's list once the group is complete, as the editor's pick is.
    input.albumId = text(line.value("--album").value_or(""));
    return kExitDone;
}

int SendCommand::send(const CommandLine& line)
{
    if (line.positional().size() < 2) {
        fail(u"usage: pictapost-send send SITE FILE... [options]");
        return kExitUsage;
    }
    SiteInfo* site = loadSite(line.positional()[0]);
    if (!site)
        return kExitUsage;
    UploadGroupBuilder builder(*site);
    GroupInput input;
    std::optional<int64_t> at;
    if (int read = readInput(line, builder, input, at); read != kExitDone)
        return read;

    auto preset = presetOption(line);
    if (!preset)
        return kExitUsage;
    std::vector<PreparedFile> rows;
    // The rows' copies go with the rows, as the editor's do; the group keeps its own links.
    struct Discard {
        std::vector<PreparedFile>& rows;
        ~Discard()
        {
            for (auto& row : rows)
                FilePreparer::discard(row);
        }
    } discard { rows };
    auto rowFolder = CommandRowFolder::create(paths::dataFolder());
    if (!rowFolder) {
        fail(text(rowFolder.error()));
        return unwritableOr(kExitFolderBusy);
    }
    std::vector<std::string> files(line.positional().begin() + 1, line.positional().end());
    if (!prepareFiles(files, [&](const WString& path) { return builder.kindOfFile(path); }, presetLongerSide(*preset), rowFolder->path(),
            rows, input.files))
        return unwritableOr(kExitUsage);
    if (WString problem = builder.validate(input); !problem.empty()) {
        fail(problem);
        return kExitUsage;
    }
    std::vector<WString> copies;
    for (const GroupFile& file : input.files)
        copies.push_back(file.path);
    std::printf("%s to send\n", uploadSizeText(copies.size(), filesBytes(copies)).toUtf8().c_str());
    if (!at) {
        if (int login = ensureLogin(site->id); login != kExitDone)
            return login;
    }
    if (!input.albumId.empty()) {
        AlbumListAnswer answer;
        if (int fetched = fetchAlbums(*site, builder.albumListType(), answer); fetched != kExitDone)
            return fetched;
        auto album = std::find_if(answer.albums.begin(), answer.albums.end(), [&](const auto& a) { return a.id == input.albumId; });
        if (album == answer.albums.end()) {
            fail(u"no album '" + input.albumId + u"' on " + site->id);
            return kExitUsage;
        }
        input.albumName = album->title;
    }
    UploadRunner runner;
    TerminalProgress progress(runner, stdout);
    ReservationStore store;
    NewGroup group = at ? reserveNewGroup(paths::dataFolder(), builder, input, store, *at)
                        : startNewGroup(paths::dataFolder(), builder, input, runner, { m_frame.handle(), progress.handle(), kNoWindow }, m_server);
    if (group.outcome != NewGroup::Outcome::Stored) {
        fail(text(group.problem));
        return group.outcome == NewGroup::Outcome::FolderBusy ? kExitFolderBusy : unwritableOr(kExitFileFailed);
    }
    if (at) {
        std::printf("reserved %zu files for %s: %s\n", group.records.size(), line.value("--at")->c_str(), group.reservationPath.toUtf8().c_str());
        return kExitDone;
    }
    const int result = waitForRun(runner);
    tellUnsentGroups(group.records.front().groupKey);
    return result;
}

int SendCommand::waitForRun(UploadRunner& runner)
{
    bool stopped = false;
    while (runner.isBusy()) {
        if (gInterrupted.load() && !stopped) {
            runner.stop();
            stopped = true;
        }
        waitForMessage(std::chrono::milliseconds(100));
        pumpPendingMessages();
    }
    pumpPendingMessages();
    printRun(runner);
    for (int i = 0; i < runner.count(); ++i) {
        if (runner.job(i)->status() != UFS_DONE)
            return kExitFileFailed;
    }
    return kExitDone;
}

void SendCommand::printRun(const UploadRunner& runner)
{
    for (int i = 0; i < runner.count(); ++i) {
        const UploadJob& job = *runner.job(i);
        const UploadRecord& record = job.record();
        std::printf("%s/%s %s %s", record.groupItemNum.toUtf8().c_str(), record.groupCnt.toUtf8().c_str(),
            fileNameOf(record.photo.empty() ? record.video : record.photo).c_str(), stateName(job.status()));
        if (job.status() == UFS_FAILED && !job.failureReason().empty())
            std::printf(" (%s)", job.failureReason().toUtf8().c_str());
        std::printf("\n");
    }
}

int SendCommand::lookAt(const WString& key, UploadQueue& group, GroupLook& look)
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
    if (look.historyUnreadable)
        fail(u"the relay at " + m_server + u" sent an upload history that is not a readable XML document; the states shown are the stored ones");
    else if (look.historyFailed)
        fail(WString::format(u"Failed to get history\n%s\n[errcode : %s", group.message, group.code));
    return kExitDone;
}

std::optional<WString> SendCommand::groupKeyArgument(const CommandLine& line, const char* usage)
{
    if (line.positional().size() > 1 || (line.positional().size() == 1 && !Outbox::isGroupKey(line.positional()[0]))) {
        fail(text(usage));
        return std::nullopt;
    }
    return line.positional().empty() ? WString() : text(line.positional()[0]);
}

const char* groupStateName(DetailState state)
{
    switch (state) {
    case UDS_FAILED:
        return "Failed";
    case UDS_PARTIALLY_FAILED:
        return "Partially failed";
    case UDS_UPLOADED:
        return "Uploaded";
    case UDS_STOPPED:
        return "Not finished";
    case UDS_UPLOADING:
    case UDS_NONE:
        break;
    }
    return "";
}

// "2026-01-02 09:00:00" of a group key.
std::string groupKeyTime(const WString& key)
{
    std::string k = key.toUtf8();
    if (!Outbox::isGroupKey(k))
        return k;
    return k.substr(0, 4) + "-" + k.substr(4, 2) + "-" + k.substr(6, 2) + " " + k.substr(8, 2) + ":" + k.substr(10, 2) + ":"
        + k.substr(12, 2);
}

void SendCommand::printGroup(const UploadQueue& group, const GroupLook& look, bool isLast)
{
    size_t done = 0;
    for (const auto& [number, entry] : group.files)
        done += entry.status == UFS_DONE;
    std::printf("Group %s of %s%s\nStatus : %s\nUpload to %s (%zu/%zu)\n", group.texts.groupKey.toUtf8().c_str(),
        groupKeyTime(group.texts.groupKey).c_str(), isLast ? ", the last one" : "", groupStateName(KeptGroups::stateOf(group)),
        group.texts.site.toUtf8().c_str(), done, group.files.size());
    for (const auto& [number, entry] : group.files) {
        std::printf("%lld %s %s", (long long)number, entry.fileName.toUtf8().c_str(), stateName(entry.status));
        if (!entry.errorCode.empty() || !entry.errorText.empty())
            std::printf(" [%s] %s", entry.errorCode.toUtf8().c_str(), entry.errorText.toUtf8().c_str());
        if (auto reason = look.reasons.find(number); reason != look.reasons.end() && entry.status != UFS_DONE)
            std::printf(" (%s)", reason->second.toUtf8().c_str());
        std::printf("\n");
    }
}

int SendCommand::status(const CommandLine& line)
{
    if (!line.positional().empty()) {
        fail(u"usage: pictapost-send status");
        return kExitUsage;
    }
    const KeptGroups kept = keptGroups();
    const std::vector<WString> keys = kept.shownKeys();
    if (keys.empty()) {
        fail(u"no upload yet");
        return kExitUsage;
    }
    const WString last = kept.lastKey();
    int result = kExitDone;
    for (size_t i = 0; i < keys.size(); ++i) {
        UploadQueue group;
        GroupLook look;
        if (int looked = lookAt(keys[i], group, look); looked != kExitDone)
            return looked;
        if (i > 0)
            std::printf("\n");
        printGroup(group, look, keys[i] == last);
        if (KeptGroups::stateOf(group) != UDS_UPLOADED)
            result = kExitFileFailed;
    }
    return result;
}

int SendCommand::retry(const CommandLine& line)
{
    auto key = groupKeyArgument(line, "usage: pictapost-send retry [GROUPKEY]");
    if (!key)
        return kExitUsage;
    UploadQueue group;
    GroupLook look;
    if (int looked = lookAt(*key, group, look); looked != kExitDone)
        return looked;
    const UploadGroupTexts& texts = group.texts;
    if (KeptGroups::stateOf(group) == UDS_UPLOADED) {
        std::printf("every file of group %s is done\n", texts.groupKey.toUtf8().c_str());
        tellUnsentGroups(texts.groupKey);
        return kExitDone;
    }
    if (m_settings.readText(texts.site, kLoginId, u"").empty()) {
        fail(u"Can't upload to this site.\r\nBecause deleted in preferred list");
        return kExitLoginFailed;
    }
    if (LoginFailure why; !siteLogin(m_frame.handle(), texts.site, std::nullopt, std::nullopt, m_settings, m_identity, &why))
        return loginFailed(texts.site, why);
    UploadRunner runner;
    TerminalProgress progress(runner, stdout);
    RetryStart started = keptGroups().startRetry(group, runner, { m_frame.handle(), progress.handle(), kNoWindow }, m_server);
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
    const int status = waitForRun(runner);
    return !started.gone.empty() && status == kExitDone ? kExitFileFailed : status;
}

int SendCommand::discard(const CommandLine& line)
{
    auto key = groupKeyArgument(line, "usage: pictapost-send discard GROUPKEY");
    if (!key || key->empty()) {
        if (key)
            fail(u"usage: pictapost-send discard GROUPKEY");
        return kExitUsage;
    }
    // This program sends nothing meanwhile; a group another program sends goes all the same.
    switch (keptGroups().discard(*key, nullptr)) {
    case KeptGroups::Discarded::Deleted:
        std::printf("deleted group %s; its files that were not sent will not be\n", key->toUtf8().c_str());
        return kExitDone;
    case KeptGroups::Discarded::NotKept:
        fail(u"no group " + *key + u" waits to be sent");
        return kExitUsage;
    case KeptGroups::Discarded::Sending:
        fail(u"group " + *key + u" is being sent");
        return kExitFileFailed;
    case KeptGroups::Discarded::Failed:
        fail(u"group " + *key + u" could not be deleted");
        return kExitFileFailed;
    case KeptGroups::Discarded::FolderBusy:
        fail(text("the data folder " + paths::dataFolder().string() + " stayed locked by another program; nothing was changed"));
        return kExitFolderBusy;
    }
    return kExitFileFailed;
}

void SendCommand::tellUnsentGroups(const WString& shownKey)
{
    std::vector<WString> unsent = keptGroups().unsentKeys();
    std::erase(unsent, shownKey);
    if (!unsent.empty())
        fail(WString::format(u"%d other group(s) not wholly sent wait in the outbox; see 'pictapost-send status'", int(unsent.size())));
}

std::string formatTime(int64_t time)
{
    std::time_t t = std::time_t(time);
    std::tm local {};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
    return buffer;
}

int SendCommand::reservations(const CommandLine& line)
{
    ReservationStore store;
    if (auto when = line.value("--delete")) {
        auto folderLock = lockFolder();
        if (!folderLock)
            return kExitFolderBusy;
        (void)store.loadAll(); // an unreadable file stays on disk and out of the list
        for (size_t i = 0; i < store.count(); ++i) {
            if (formatTime(store.at(i).time) == *when || std::to_string(store.at(i).time) == *when) {
                if (!store.deleteAt(i)) {
                    fail(text("the reservation of " + *when + " could not be deleted: its file " + toPath(store.at(i).path).string() + " stays"));
                    return kExitFolderUnwritable;
                }
                preparedCopies::removeUnnamed(preparedCopies::uploadFolder(), paths::dataFolder() / "upload.xml", toPath(store.folder()));
                std::printf("deleted the reservation of %s\n", when->c_str());
                return kExitDone;
            }
        }
        fail(text("no reservation at " + *when));
        return kExitUsage;
    }
    (void)store.loadAll(); // an unreadable file stays on disk and out of the list
    for (size_t i = 0; i < store.count(); ++i) {
        const Reservation& reservation = store.at(i);
        std::printf("%s  %s  %s  %zu files\n", formatTime(reservation.time).c_str(), reservation.texts.site.toUtf8().c_str(),
            reservation.texts.title.toUtf8().c_str(), reservation.files.size());
        for (const auto& file : reservation.files)
            std::printf("    %s %s\n", file.typeLetter().toUtf8().c_str(), file.path().toUtf8().c_str());
    }
    return kExitDone;
}

int SendCommand::runDue(const CommandLine&)
{
    ReservationStore store;
    (void)store.loadAll(); // an unreadable file stays on disk and is not sent
    UploadRunner runner;
    TerminalProgress progress(runner, stdout);
    ReservationScheduler scheduler({ store, runner, m_settings, m_identity, m_frame, progress, m_frame }, paths::dataFolder());
    int result = kExitDone;
    bool folderBusy = false;
    // A group may be sent before the loop below sees the runner busy; it is reported all the same.
    bool handedOver = false;
    m_frame.onTimer = [&](uint32_t timer) {
        if (timer != ReservationScheduler::kDueCheckTimer)
            return;
        DueCheckResult checked = scheduler.dueCheck();
        handedOver = handedOver || checked == DueCheckResult::HandedOver;
        if (checked == DueCheckResult::LoginFailed)
            result = std::max(result, unreachableOr(kExitLoginFailed));
        else if (checked == DueCheckResult::SaveFailed)
            result = std::max(result, unwritableOr(kExitFileFailed));
        else if (checked == DueCheckResult::FolderBusy && !folderBusy) {
            // The next run of the timer tries again; this one ends once its run has ended.
            fail(text("the data folder " + paths::dataFolder().string() + " stayed locked by another program"));
            result = std::max(result, int(kExitFolderBusy));
            folderBusy = true;
        }
    };
    scheduler.arm();
    // One group after the other: the tick after a run has ended hands over the next one.
    while (!gInterrupted.load() && (runner.isBusy() || (!folderBusy && store.findDue(int64_t(std::time(nullptr)))))) {
        waitForMessage(std::chrono::milliseconds(100));
        pumpPendingMessages();
        if (handedOver) {
            // No tick may start the next group before this one's results are read.
            killTimer(m_frame.handle(), ReservationScheduler::kDueCheckTimer);
            handedOver = false;
            if (waitForRun(runner) != kExitDone)
                result = std::max(result, int(kExitFileFailed));
            (void)runner.clear(); // cannot fail: the run has ended
            scheduler.arm();
        }
    }
    killTimer(m_frame.handle(), ReservationScheduler::kDueCheckTimer);
    return result;
}

int SendCommand::schedule(const CommandLine& line)
{
    const std::string choice = line.positional().size() == 1 ? line.positional()[0] : "";
    if (choice != "on" && choice != "off" && choice != "status") {
        fail(u"usage: pictapost-send schedule on|off|status");
        return kExitUsage;
    }
    // A packaged program enables the package's units; a build's writes its own.
    const fs::path program = runningExecutable();
    DueTimer timer(DueTimer::userUnitFolder(), program, m_server.toUtf8(),
        liesInBuildFolder(program) ? std::nullopt : std::optional<fs::path>(PICTAPOST_PACKAGED_USER_UNITS));
    TimerReport report = choice == "on" ? timer.turnOn() : choice == "off" ? timer.turnOff() : timer.status();
    if (report.outcome == TimerReport::Outcome::Done)
        std::printf("%s\n", report.message.c_str());
    else
        fail(text(report.message));
    return report.outcome == TimerReport::Outcome::Done ? kExitDone
        : report.outcome == TimerReport::Outcome::NoUserManager ? kExitNoUserManager
                                                                : kExitFileFailed;
}

} // namespace

int runSendCommand(const std::vector<std::string>& arguments, const WString& builtInHost)
{
    setDebugDefault(DebugDefault::Off);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    // The folders the application makes at its start.
    std::error_code ignored;
    for (const char* folder : { "icons", "Upload", "reservation" })
        fs::create_directories(paths::dataFolder() / folder, ignored);
    SendCommand command(builtInHost);
    return command.run(arguments);
}
