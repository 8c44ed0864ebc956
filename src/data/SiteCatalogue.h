#pragma once

// The sites the relay server supports, preferred sites first. The held document is the
// server's last site-list answer, kept so that an accepted update can be saved as
// sites.xml. A site is preferred across restarts exactly when a login name is stored for it.
//
// The start-up check that asks the server lives in the engine (SiteListCheck); this class
// judges the answer, saves it and loads the file. Everything runs on the UI thread: the
// load takes one waiting message before each child element, as a request's wait does
// (painting goes on, input is dropped, everything else waits for the loop).

#include "data/SiteInfo.h"
#include "data/XmlDocument.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class ProgressPopup;
class SettingsStore;

enum class SiteFilter : int32_t {
    All = 0,
    Preferred = 1,
    NotPreferred = 2,
};

// What a site-list answer offers.
enum class SiteListOffer {
    Newer,        // a later list with at least one usable site
    NotNewer,     // a good answer whose version is not later than the stored one
    Unreadable,   // not a well-formed XML document (or more than a document may hold)
    Refused,      // its status is not "ok"
    NoUsableSite, // a later version that declares no site that could be used
    TooManySites, // more sites than kMaxSites
};

enum class SiteLoad {
    Full,   // icons written, the sites' settings kept up, preferred sites first
    Lookup, // the sites and their fields only: nothing is written, no login is looked up
};

class SiteCatalogue : public XmlDocument {
public:
    // A list is read, and loaded at every start, on the UI thread: more sites than this are
    // not taken, and a stored file's sites past it are not read.
    static constexpr int32_t kMaxSites = 2000;

    // `iconsFolder` receives the decoded icons; `popup` may be null (no progress shown).
    SiteCatalogue(SettingsStore& settings, std::filesystem::path iconsFolder, ProgressPopup* popup = nullptr);
    ~SiteCatalogue() override;

    static std::filesystem::path defaultFile(); // sites.xml in the data folder
    static std::filesystem::path defaultIconsFolder();

    // Holds a site-list answer and tells whether it offers a list newer than
    // `storedVersion` (SiteListOffer::Newer): it loads, its status is "ok" (any case), its
    // "sitever" sorts after the stored one, code unit by code unit ("10" is not after "9"),
    // and it declares from one to kMaxSites sites with a usable id.
    SiteListOffer holdAnswer(const WString& answerText, const WString& storedVersion);
    // The user said yes: progress is shown at the next load, "site_ver" takes the offered
    // version and the held answer is saved to `file`. False when the save failed.
    [[nodiscard]] bool acceptUpdate(const std::filesystem::path& file);
    // The subscriber changed: the next load clears every site's login.
    void setClearLogins() { m_clearLogins = true; }
    // True while a login is still to be cleared: set, or a full load could not clear one.
    bool clearsLogins() const { return m_clearLogins; }

    // Rebuilds the list from the file; gives the loaded flag. A command that only looks a
    // site up loads it with SiteLoad::Lookup: the file was loaded in full when it was taken.
    [[nodiscard]] bool load(const std::filesystem::path& file, SiteLoad mode = SiteLoad::Full);
    bool loaded() const { return m_loaded; }
    const WString& version() const { return m_version; }

    int32_t filteredCount(SiteFilter filter) const;
    // Null when index is outside the filter's range.
    SiteInfo* filteredSite(SiteFilter filter, int32_t index) const;
    int32_t siteCount() const { return int32_t(m_sites.size()); }
    int32_t preferredCount() const { return m_preferredCount; }
    SiteInfo* site(int32_t index) const { return filteredSite(SiteFilter::All, index); }
    SiteInfo* findSite(const WString& id) const;
    // Null when no listed site has the key (it was dropped by a later load).
    SiteInfo* findByKey(uint32_t key) const;

    // Preferred-list edits; each keeps the list preferred-first.
    void toggle(SiteInfo& site);
    void addAll();
    void removeAll();
    void dropSitesWithoutLogin();

    // The progress popup of an accepted update, when it comes after construction.
    void setProgressPopup(ProgressPopup* popup) { m_popup = popup; }

    // A site id from the server that can serve as a settings sub key.
    static bool isUsableSiteId(const WString& id);

private:
    void walk(const XmlNode& element);
    // The "site" elements with a usable id that load() would read, counted up to `limit` + 1.
    static int32_t countUsableSites(const XmlNode& element, int32_t limit);
    void readSite(const XmlNode& element);
    void writeIcon(const WString& name, const WString& base64, SiteInfo& site, bool isListIcon);
    void notifyPopup(uint32_t code, int32_t value) const;
    int32_t indexOf(const SiteInfo& site) const;

    SettingsStore& m_settings;
    std::filesystem::path m_iconsFolder;
    ProgressPopup* m_popup;
    std::vector<std::unique_ptr<SiteInfo>> m_sites;
    int32_t m_preferredCount = 0;
    WString m_version;
    WString m_offeredVersion;
    std::string m_heldAnswer; // UTF-8, saved as received
    bool m_clearLogins = false;
    bool m_loginLeft = false; // a login this load had to clear stayed
    bool m_showProgress = false;
    bool m_loaded = false;
    SiteLoad m_mode = SiteLoad::Full; // of the load under way
    uint32_t m_nextKey = 1; // never reused, so a key posted before a reload finds nothing
};
