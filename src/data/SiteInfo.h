#pragma once

// One destination site of the catalogue.

#include "data/SiteCapability.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// loginKind: no "loginType" seen, a browser login, an ID and password login.
enum : int32_t {
    kLoginKindNone = 0,
    kLoginKindBrowser = 1,
    kLoginKindPassword = 2,
};

struct SiteInfo {
    // Names the site in posted messages; unique within the run, never reused (0 is none).
    uint32_t key = 0;
    WString id;
    WString name;
    WString iconName;
    WString icon2Name;
    int32_t loginKind = kLoginKindNone;
    std::vector<SiteCapability> capabilities; // in document order
    bool preferred = false;
    bool loggedIn = false;
    // The small icon as written to the icons folder; the list row decodes it. Empty when
    // the catalogue gave none.
    std::filesystem::path listIconPath;
};
