#pragma once

// The site list check of every start: asks the relay server for a newer site list, lets
// the user take or refuse it, then loads sites.xml into the catalogue. Runs on the UI
// thread; the request blocks it.

#include <filesystem>

class DeviceIdentity;
class FrameHost;
class SettingsStore;
class SiteCatalogue;
class UpdateQuestion;
class WaitCursor;

struct SiteListCheckParts {
    SettingsStore& settings;
    const DeviceIdentity& identity;
    SiteCatalogue& catalogue;
    FrameHost& frame;
    WaitCursor& waitCursor;
    UpdateQuestion& question;
};

// True when a catalogue was loaded. No server, a failed request or a refused first list
// load nothing; an answer that offers nothing newer loads the stored file unchanged.
bool runSiteListCheck(const SiteListCheckParts& parts, const std::filesystem::path& sitesFile);
