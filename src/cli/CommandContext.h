#pragma once

// What the commands of pictapost-send share: the relay of this run, the settings, the
// handset's identity and a frame for owners and timers; and the way every command tells a
// failure of the relay, a login or the folders, with its exit status.

#include "cli/CommandFrame.h"
#include "cli/CommandLine.h"
#include "data/DataFolderLock.h"
#include "data/FileStatus.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "engine/KeptGroups.h"
#include "protocol/AlbumListAnswer.h"
#include "protocol/SiteLogin.h"
#include "protocol/TransportFailure.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class DeviceIdentity;
class HttpClient;
class UploadRunner;

class CommandContext {
public:
    // `builtInHost` stands in for an empty "server_url".
    explicit CommandContext(const WString& builtInHost);

    // From stopOnInterrupt() on, Ctrl-C makes interrupted() true: a run stops, a wait ends.
    static void stopOnInterrupt();
    static bool interrupted();

    // The relay of this run: --server, else "server_url", else the built-in host.
    void useServer(const CommandLine& line);
    const WString& server() const { return m_server; }
    SettingsStore& settings() { return m_settings; }
    const DeviceIdentity& identity() const { return m_identity; }
    CommandFrame& frame() { return m_frame; }

    // Before a command changes anything: whether the data and settings folders take a write
    // (else kExitFolderUnwritable, and why); then the data folder's leftover temporaries go.
    static int checkFolders();
    // kExitFolderUnwritable when a folder took no write after all (the disk filled while
    // the command ran), else `otherwise`.
    static int unwritableOr(int otherwise);
    // The data folder's lock; null (and a message) when another program keeps it.
    static std::optional<FileLock> lockFolder();

    // The stored catalogue; null (and a message) when there is none or the site is unknown.
    SiteInfo* loadSite(const std::string& id);
    // Logs in with the stored login when the relay says the site is not logged in.
    int ensureLogin(const WString& site);
    // Says what the relay did; the exit status of a relay that failed us.
    int relayFailed(TransportFailure why);
    // Says why a login failed; its exit status.
    int loginFailed(const WString& site, const LoginFailure& why);
    // 4 (and what the relay did) when it fails a probe, else `otherwise`.
    int unreachableOr(int otherwise);
    // The preset of --size, else the setting "image_size"; none (and a message) when wrong.
    std::optional<uint32_t> presetOption(const CommandLine& line);
    // The site's albums (or blogs) as the editor asks for them; an exit status on failure.
    int fetchAlbums(const SiteInfo& site, const WString& type, AlbumListAnswer& answer);

    // The groups of the data folder.
    static KeptGroups keptGroups();
    // The group of `key` (empty: the last one) with the server's history, as the detail
    // screen shows it; an exit status when it cannot be shown.
    int lookAt(const WString& key, UploadQueue& group, GroupLook& look);
    // The optional GROUPKEY of retry and discard; none (and `usage` said) when wrong.
    static std::optional<WString> groupKeyArgument(const CommandLine& line, const char* usage);
    // Says on standard error how many groups other than `shownKey` wait in the outbox.
    static void tellUnsentGroups(const WString& shownKey);

    // Follows the run to its end (Ctrl-C stops it) and prints each file's state; kExitDone
    // when every file is done.
    static int waitForRun(UploadRunner& runner);
    static const char* stateName(FileStatus status);

private:
    // Tells the trouble, when there is one.
    static bool told(const std::optional<std::string>& trouble);
    // "the relay at HOST could not be reached", with the certificate check that failed.
    WString unreachableText(const HttpClient& client) const;
    static void printRun(const UploadRunner& runner);

    WString m_builtInHost;
    WString m_server;
    SettingsStore m_settings;
    const DeviceIdentity& m_identity;
    CommandFrame m_frame { false };
    std::unique_ptr<SiteCatalogue> m_catalogue;
};
