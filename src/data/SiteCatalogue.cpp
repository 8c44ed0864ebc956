#include "data/SiteCatalogue.h"

#include "data/Base64.h"
#include "data/ProgressPopup.h"
#include "data/SettingsStore.h"
#include "data/UploadNotify.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

XmlNode firstChildNamed(const XmlNode& node, std::u16string_view name)
{
    for (auto& child : node.childNodes()) {
        if (child.isElement() && XmlDocument::nodeName(child).equalsNoCase(name))
            return child;
    }
    return {};
}

} // namespace

SiteCatalogue::SiteCatalogue(SettingsStore& settings, fs::path iconsFolder, ProgressPopup* popup)
    : m_settings(settings)
    , m_iconsFolder(std::move(iconsFolder))
    , m_popup(popup)
{
}

SiteCatalogue::~SiteCatalogue() = default;

fs::path SiteCatalogue::defaultFile()
{
    return paths::dataFolder() / "sites.xml";
}

fs::path SiteCatalogue::defaultIconsFolder()
{
    return paths::dataFolder() / "icons";
}

SiteListOffer SiteCatalogue::holdAnswer(const WString& answerText, const WString& storedVersion)
{
    m_heldAnswer = answerText.toUtf8();
    m_offeredVersion = {};
    if (!loadDocument(answerText, XmlSource::Text))
        return SiteListOffer::Unreadable;
    XmlNode response = documentElement();
    if (!nodeName(response).equalsNoCase(u"response") || !attributeValue(response, u"status").equalsNoCase(u"ok"))
        return SiteListOffer::Refused;
    m_offeredVersion = attributeValue(firstChildNamed(response, u"sites"), u"sitever");
    if (!(m_offeredVersion > storedVersion))
        return SiteListOffer::NotNewer;
    // Stored, such a list would be what every later command has to read.
    const int32_t sites = countUsableSites(response, kMaxSites);
    if (sites == 0)
        return SiteListOffer::NoUsableSite;
    return sites > kMaxSites ? SiteListOffer::TooManySites : SiteListOffer::Newer;
}

int32_t SiteCatalogue::countUsableSites(const XmlNode& element, int32_t limit)
{
    int32_t count = 0;
    for (const auto& child : element.childNodes()) {
        if (count > limit)
            break;
        if (!child.isElement())
            continue;
        if (nodeName(child).equalsNoCase(u"site"))
            count += isUsableSiteId(attributeValue(child, u"id")) ? 1 : 0;
        else
            count += countUsableSites(child, limit - count);
    }
    return count;
}

bool SiteCatalogue::acceptUpdate(const fs::path& file)
{
    m_showProgress = true;
    // The version goes first: a failed save then is not offered again at the next start.
    (void)m_settings.writeText(u"", kSiteVersion, m_offeredVersion); // unwritten, the list is offered again
    return writeFileAtomically(file, m_heldAnswer).ok();
}

bool SiteCatalogue::load(const fs::path& file, SiteLoad mode)
{
    m_mode = mode;
    m_sites.clear();
    m_preferredCount = 0;
    m_version = {};
    m_loaded = false;
    m_loginLeft = false;
    if (!loadDocument(WString::fromUtf8(file.string()), XmlSource::File))
        return false;
    std::error_code ignored;
    if (mode == SiteLoad::Full)
        fs::create_directories(m_iconsFolder, ignored);
    walk(documentElement());
    m_loaded = true;
    // A lookup leaves what the next full load owes for it.
    if (mode == SiteLoad::Full) {
        m_clearLogins = m_loginLeft;
        m_showProgress = false;
    }
    return m_loaded;
}

void SiteCatalogue::walk(const XmlNode& element)
{
    if (nodeName(element).equalsNoCase(u"sites")) {
        m_version = attributeValue(element, u"sitever");
        if (m_showProgress && m_popup)
            m_popup->showSiteListUpdate();
    }
    XmlNodeList children;
    for (auto& child : element.childNodes()) {
        if (child.isElement())
            children.push_back(child);
    }
    notifyPopup(UN_UPDATE_TOTAL, int32_t(children.size()));
    for (size_t i = 0; i < children.size(); ++i) {
        pumpDuringWait(1);
        if (nodeName(children[i]).equalsNoCase(u"site")) {
            if (siteCount() >= kMaxSites)
                continue;
            readSite(children[i]);
            notifyPopup(UN_UPDATE_PROGRESS, int32_t(i + 1));
        } else {
            walk(children[i]);
        }
    }
    if (m_popup)
        m_popup->hide();
}

void SiteCatalogue::readSite(const XmlNode& element)
{
    auto site = std::make_unique<SiteInfo>();
    site->id = attributeValue(element, u"id");
    site->name = attributeValue(element, u"name");
    // The id becomes a settings key and a value sent back to the server.
    if (!isUsableSiteId(site->id))
        return;
    const bool full = m_mode == SiteLoad::Full;
    if (m_clearLogins && full && !m_settings.clearLogin(site->id))
        m_loginLeft = true;

    for (const auto& child : element.childNodes()) {
        if (!child.isElement())
            continue;
        WString name = nodeName(child);
        if (name.equalsNoCase(u"iconname") || name.equalsNoCase(u"icon2name")) {
            bool small = name.equalsNoCase(u"iconname");
            WString fileName = nodeText(child);
            // The name is joined to the icons folder: only a plain name is taken.
            if (!isPlainFileName(fileName.view()))
                continue;
            (small ? site->iconName : site->icon2Name) = fileName;
            const char16_t* setting = small ? kShortIcon : kLongIcon;
            if (full && m_settings.readText(site->id, setting, u"") != fileName)
                (void)m_settings.writeText(site->id, setting, fileName); // written again at the next load
        } else if (name.equalsNoCase(u"iconfile") && full) {
            writeIcon(site->iconName, nodeText(child), *site, true);
        } else if (name.equalsNoCase(u"icon2file") && full) {
            writeIcon(site->icon2Name, nodeText(child), *site, false);
        } else if (name.equalsNoCase(u"loginType")) {
            site->loginKind = int32_t(full ? m_settings.setLoginKind(site->id, nodeText(child)) : SettingsStore::loginKindOf(nodeText(child)));
        } else if (name.equalsNoCase(u"item")) {
            for (const auto& field : child.childNodes()) {
                if (auto capability = SiteCapability::fromElement(field))
                    site->capabilities.push_back(*capability);
            }
        }
    }

    site->key = m_nextKey++;
    if (full && m_settings.hasLogin(site->id)) {
        site->preferred = true;
        site->loggedIn = true;
        m_sites.insert(m_sites.begin() + m_preferredCount, std::move(site));
        ++m_preferredCount;
    } else {
        m_sites.push_back(std::move(site));
    }
}

void SiteCatalogue::writeIcon(const WString& name, const WString& base64, SiteInfo& site, bool isListIcon)
{
    // An icon is a few kilobytes; a larger one is skipped (the site loads without it) before
    // it is decoded. The first test leaves room for line breaks in the text.
    constexpr size_t kMaxIconBytes = 1024 * 1024;
    // Four characters carry three bytes, so 1048576 bytes need 1398104 characters; texts of up to
    // 2097153 pass this test, and the exact size is checked after decoding.
    if (name.empty() || base64.view().size() / 2 > kMaxIconBytes)
        return;
    std::string bytes = decodeBase64(base64.view());
    if (bytes.empty() || bytes.size() > kMaxIconBytes)
        return;
    fs::path file = m_iconsFolder / name.toUtf8();
    // Every start loads the same list again: an icon already on disk is not written anew.
    std::error_code ignored;
    bool same = false;
    // On failure file_size returns the largest uintmax_t, which no icon here can equal, so a
    // missing file goes straight to the write.
    if (fs::file_size(file, ignored) == bytes.size()) {
        auto stored = readFile(file);
        same = stored.ok() && stored.value() == bytes;
    }
    if (!same && !writeFileAtomically(file, bytes).ok())
        return;
    if (isListIcon)
        site.listIconPath = file;
}

void SiteCatalogue::notifyPopup(uint32_t code, int32_t value) const
{
    if (m_popup)
        sendMessage(m_popup->window(), WM_UPLOAD_NOTIFY, code, value);
}

int32_t SiteCatalogue::filteredCount(SiteFilter filter) const
{
    switch (filter) {
    case SiteFilter::Preferred:
        return m_preferredCount;
    case SiteFilter::NotPreferred:
        return siteCount() - m_preferredCount;
    case SiteFilter::All:
        break;
    }
    return siteCount();
}

SiteInfo* SiteCatalogue::filteredSite(SiteFilter filter, int32_t index) const
{
    if (index < 0 || index >= filteredCount(filter))
        return nullptr;
    // With 5 sites, 2 of them preferred, index 0 of NotPreferred is element 2.
    int32_t offset = filter == SiteFilter::NotPreferred ? m_preferredCount : 0;
    return m_sites[size_t(offset + index)].get();
}

SiteInfo* SiteCatalogue::findSite(const WString& id) const
{
    for (const auto& site : m_sites) {
        if (site->id == id)
            return site.get();
    }
    return nullptr;
}

SiteInfo* SiteCatalogue::findByKey(uint32_t key) const
{
    for (const auto& site : m_sites) {
        if (site->key == key)
            return site.get();
    }
    return nullptr;
}

int32_t SiteCatalogue::indexOf(const SiteInfo& site) const
{
    for (size_t i = 0; i < m_sites.size(); ++i) {
        if (m_sites[i].get() == &site)
            return int32_t(i);
    }
    return -1;
}

void SiteCatalogue::toggle(SiteInfo& site)
{
    int32_t index = indexOf(site);
    if (index < 0)
        return;
    auto moved = std::move(m_sites[size_t(index)]);
    if (site.preferred && m_preferredCount > 0) {
        site.preferred = false;
        site.loggedIn = false;
        (void)m_settings.clearLogin(site.id); // a login left is unused until the site is chosen again
        m_sites.erase(m_sites.begin() + index);
        m_sites.push_back(std::move(moved));
        --m_preferredCount;
    } else if (!site.preferred && m_preferredCount < siteCount()) {
        site.loggedIn = m_settings.hasLogin(site.id);
        site.preferred = true;
        m_sites.erase(m_sites.begin() + index);
        m_sites.insert(m_sites.begin() + m_preferredCount, std::move(moved));
        ++m_preferredCount;
    } else {
        m_sites[size_t(index)] = std::move(moved);
    }
}

void SiteCatalogue::addAll()
{
    for (auto& site : m_sites) {
        site->preferred = true;
        site->loggedIn = m_settings.hasLogin(site->id);
        if (!site->loggedIn)
            (void)m_settings.writeText(site->id, kLoginId, u""); // only marks the site; its reads answer "" without it
    }
    m_preferredCount = siteCount();
}

void SiteCatalogue::removeAll()
{
    for (auto& site : m_sites) {
        site->preferred = false;
        site->loggedIn = false;
        (void)m_settings.clearLogin(site->id); // a login left is unused until the site is chosen again
    }
    m_preferredCount = 0;
}

void SiteCatalogue::dropSitesWithoutLogin()
{
    // toggle and addAll can make a site preferred without a login; this takes it back where none
    // was stored. From A, B, C preferred and D not, a B without login gives A, C, B, D.
    for (auto& site : m_sites) {
        if (site->preferred && !m_settings.hasLogin(site->id)) {
            site->preferred = false;
            site->loggedIn = false;
            --m_preferredCount;
        }
    }
    // Dropped sites may sit between preferred ones; a stable partition keeps every other
    // order while the list stays preferred-first, as the filters rely on.
    std::stable_partition(m_sites.begin(), m_sites.end(), [](const auto& site) { return site->preferred; });
}

bool SiteCatalogue::isUsableSiteId(const WString& id)
{
    // An empty id would address the product key itself in the settings, mixing a site's login with
    // the application's own values.
    if (id.empty() || id == u"." || id == u"..")
        return false;
    for (char16_t c : id.view()) {
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/')
            return false;
    }
    return true;
}
