#pragma once

// The application's settings and stored site logins, kept in the current user's registry
// under the product key. Every call opens the key, reads or writes and closes it again, so
// any thread may call it; the only state is a relay host set for one run. Reads never fail
// (every failure answers the default); writes answer false on failure. Passwords are stored protected for the user.

#include "platform/base/WString.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <functional>
#include <optional>

class DataProtection;

inline constexpr char16_t kProductKey[] = u"Software\\Corvane\\Pictapost";

// Sub keys and value names.
inline constexpr char16_t kOptionsKey[] = u"options";
inline constexpr char16_t kServerUrl[] = u"server_url";
// A PEM file of authorities trusted for an https relay besides the system's; the
// environment's PICTAPOST_CA_FILE wins over it.
inline constexpr char16_t kCaFile[] = u"ca_file";
inline constexpr char16_t kSiteVersion[] = u"site_ver";
inline constexpr char16_t kSubscriberNumber[] = u"sim_num";
inline constexpr char16_t kLoginId[] = u"id";
inline constexpr char16_t kLoginPassword[] = u"password";
inline constexpr char16_t kAuthType[] = u"auth_type";
inline constexpr char16_t kShortIcon[] = u"short icon";
inline constexpr char16_t kLongIcon[] = u"long icon";
inline constexpr char16_t kShowDisclaimer[] = u"show disclaimer";
inline constexpr char16_t kImageSize[] = u"image_size";

// "auth_type" values.
inline constexpr uint32_t kAuthTypeBrowser = 1;
inline constexpr uint32_t kAuthTypePassword = 2;

// Text values are read into 256 UTF-16 units, terminator included.
inline constexpr size_t kTextReadLimit = 256;

struct SiteLogin {
    WString loginName;
    WString password;
};

class SettingsStore {
public:
    // The current user's registry and data protection.
    SettingsStore();
    // For tests: another registry and protection.
    SettingsStore(Registry& registry, DataProtection& protection);

    // `subKey` is "" (the product key itself), "options" or a site id. A sub key that
    // contains "\" is refused: reads answer the default, writes false.
    uint32_t readNumber(const WString& subKey, const WString& name, uint32_t defaultValue) const;
    WString readText(const WString& subKey, const WString& name, const WString& defaultValue) const;
    [[nodiscard]] bool writeNumber(const WString& subKey, const WString& name, uint32_t value) const;
    [[nodiscard]] bool writeText(const WString& subKey, const WString& name, const WString& value) const;

    bool hasLogin(const WString& siteId) const;
    // Writes "id" and the protected "password" together, in one transaction; false (and
    // nothing changed) when they could not be stored. Never the password in the clear.
    [[nodiscard]] bool storeLogin(const WString& siteId, const WString& loginName, const WString& password) const;
    // Empties "id" and "password" together.
    [[nodiscard]] bool clearLogin(const WString& siteId) const;
    // A password that cannot be unprotected reads as "".
    SiteLogin readLogin(const WString& siteId) const;
    // "oAuth" (exactly) gives 1, anything else 2; answers the number written.
    uint32_t setLoginKind(const WString& siteId, const WString& loginType) const;
    static uint32_t loginKindOf(const WString& loginType);

    // The relay host every request of this store's users goes to: the one set for this run,
    // else "server_url". A host for the run is never written to the settings.
    WString relayHost() const;
    // Before the store is shared with other threads.
    void setRelayHostForRun(const WString& host);

    // True when `subscriberNumber` differs from "sim_num". The new number is stored only once
    // the old subscriber's logins are gone (storeSubscriber), so that a run ended in between
    // finds the change again rather than the old logins under the new number.
    bool subscriberChanged(const WString& subscriberNumber) const;
    // Writes "sim_num" when it differs; false when that write failed.
    [[nodiscard]] bool storeSubscriber(const WString& subscriberNumber) const;

    // The full key path of a sub key: "Software\Corvane\Pictapost\<subKey>".
    static WString keyPath(const WString& subKey);

    // Calls `onChange` after every write in this process to a value in `fullKeyPath` or a
    // key below it (for example "ControlPanel\VibeTonz"). It runs on the writing thread:
    // post a message to reach a window. The watch ends when the returned object dies.
    RegistryWatch watch(const WString& fullKeyPath, std::function<void()> onChange) const;

private:
    Registry& m_registry;
    DataProtection& m_protection;
    std::optional<WString> m_relayHostForRun; // set before other threads use the store
};
