#include "data/SettingsStore.h"

#include "platform/protect/DataProtection.h"

#include <optional>

namespace {

// A sub key is one component below the product key: "\" would let a site id name another
// key.
std::optional<WString> subKeyPath(const WString& subKey)
{
    if (subKey.find(u'\\') != WString::npos)
        return std::nullopt;
    return SettingsStore::keyPath(subKey);
}

// Opens the key (creating it, as reads do) and queries one value; nullopt for every failure,
// a key that had to be created included.
std::optional<RegistryValue> readValue(Registry& registry, const WString& subKey, const WString& name)
{
    auto key = subKeyPath(subKey);
    if (!key)
        return std::nullopt;
    // Checked first so that an ordinary read stays a read.
    if (!registry.keyExists(*key)) {
        (void)registry.createKey(*key); // the read answers the default either way
        return std::nullopt;
    }
    auto value = registry.queryValue(*key, name);
    if (!value)
        return std::nullopt;
    return std::move(value).value();
}

} // namespace

SettingsStore::SettingsStore() : SettingsStore(Registry::currentUser(), DataProtection::currentUser()) {}

SettingsStore::SettingsStore(Registry& registry, DataProtection& protection)
    : m_registry(registry)
    , m_protection(protection)
{
}

WString SettingsStore::keyPath(const WString& subKey)
{
    return WString::format(u"%s\\%s", kProductKey, subKey);
}

uint32_t SettingsStore::readNumber(const WString& subKey, const WString& name, uint32_t defaultValue) const
{
    auto value = readValue(m_registry, subKey, name);
    const uint32_t* number = value ? value->number() : nullptr;
    return number ? *number : defaultValue;
}

WString SettingsStore::readText(const WString& subKey, const WString& name, const WString& defaultValue) const
{
    auto value = readValue(m_registry, subKey, name);
    const WString* text = value ? value->text() : nullptr;
    if (!text || text->length() + 1 > kTextReadLimit)
        return defaultValue;
    return *text;
}

bool SettingsStore::writeNumber(const WString& subKey, const WString& name, uint32_t value) const
{
    auto key = subKeyPath(subKey);
    return key && m_registry.setValue(*key, name, value).ok();
}

bool SettingsStore::writeText(const WString& subKey, const WString& name, const WString& value) const
{
    auto key = subKeyPath(subKey);
    return key && m_registry.setValue(*key, name, value).ok();
}

bool SettingsStore::hasLogin(const WString& siteId) const
{
    return !readText(siteId, kLoginId, u"").empty();
}

bool SettingsStore::storeLogin(const WString& siteId, const WString& loginName, const WString& password) const
{
    auto key = subKeyPath(siteId);
    auto sealed = m_protection.protect(password.toUtf8());
    WString stored = sealed ? WString::fromAscii(sealed.value()) : WString();
    // A protected text too long to be read back would lose the password silently.
    if (!key || !sealed || stored.length() + 1 > kTextReadLimit)
        return false;
    // One transaction: a new ID never stands beside the password of the old one.
    return m_registry.setValues(*key, { { kLoginId, loginName }, { kLoginPassword, stored } }).ok();
}

bool SettingsStore::clearLogin(const WString& siteId) const
{
    auto key = subKeyPath(siteId);
    return key && m_registry.setValues(*key, { { kLoginId, WString() }, { kLoginPassword, WString() } }).ok();
}

SiteLogin SettingsStore::readLogin(const WString& siteId) const
{
    SiteLogin login { readText(siteId, kLoginId, u""), {} };
    WString sealed = readText(siteId, kLoginPassword, u"");
    if (sealed.empty())
        return login;
    if (auto plain = m_protection.unprotect(sealed.toUtf8()))
        login.password = WString::fromUtf8(plain.value());
    return login;
}

uint32_t SettingsStore::loginKindOf(const WString& loginType)
{
    return loginType == u"oAuth" ? kAuthTypeBrowser : kAuthTypePassword;
}

uint32_t SettingsStore::setLoginKind(const WString& siteId, const WString& loginType) const
{
    uint32_t kind = loginKindOf(loginType);
    // Written only when it changes (every start reads the same list).
    if (readNumber(siteId, kAuthType, 0) != kind)
        (void)writeNumber(siteId, kAuthType, kind); // tried again at the next load; the kind is answered either way
    return kind;
}

bool SettingsStore::subscriberChanged(const WString& subscriberNumber) const
{
    return readText(u"", kSubscriberNumber, u"") != subscriberNumber;
}

bool SettingsStore::storeSubscriber(const WString& subscriberNumber) const
{
    return !subscriberChanged(subscriberNumber) || writeText(u"", kSubscriberNumber, subscriberNumber);
}

void SettingsStore::setRelayHostForRun(const WString& host)
{
    m_relayHostForRun = host;
}

WString SettingsStore::relayHost() const
{
    return m_relayHostForRun ? *m_relayHostForRun : readText(u"", kServerUrl, u"");
}

RegistryWatch SettingsStore::watch(const WString& fullKeyPath, std::function<void()> onChange) const
{
    return m_registry.watch(fullKeyPath, [onChange = std::move(onChange)](const WString&, const WString&) { onChange(); });
}
