#pragma once

// The site list check of every start: asks the relay server for a newer site list, lets
// the user take or refuse it, then loads sites.xml into the catalogue. Runs on the UI
// thread; the request blocks it.

#include "data/SiteCatalogue.h"
#include "protocol/TransportFailure.h"

#include <filesystem>

class DeviceIdentity;
class FrameHost;
class SettingsStore;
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

enum class SiteListResult {
    Loaded,
    NoServer,      // "server_url" is empty
    RequestFailed, // the request failed (the report says how)
    NotLoaded,     // no usable sites.xml: a refused first list, a failed save, a damaged file
    FolderBusy,    // the data folder stayed locked by another process; nothing was changed
};

// How the request went and what its answer offered, for a caller that tells the user.
struct SiteListReport {
    TransportFailure transport = TransportFailure::None;
    SiteListOffer offer = SiteListOffer::NotNewer;
};

// No server or a failed request load nothing; an answer that offers nothing newer (or is
// refused, or unusable) loads the stored file unchanged. Saving and loading sites.xml (which
// writes the icons) happen under the lock of the data folder that holds it.
SiteListResult runSiteListCheck(const SiteListCheckParts& parts, const std::filesystem::path& sitesFile, SiteListReport* report = nullptr);
