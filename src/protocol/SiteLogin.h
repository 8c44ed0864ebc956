#pragma once

// Logging in to a destination site through the relay server, by the method the catalogue
// stored for it ("auth_type"): ID and password, or the site's own page in the browser.
// Both run on the user-interface thread; the browser login returns only once the user has
// closed the login-waiting window.

#include "data/SettingsStore.h"
#include "platform/base/WString.h"
#include "platform/win/Message.h"
#include "protocol/DeviceIdentity.h"

#include <optional>

// The relay's error code for a password attempt it held back without checking it (too many
// attempts); its message tells how long to wait.
inline constexpr char16_t kTooManyAttemptsCode[] = u"107";

// Why a login failed, where the cause was not a wrong ID or password.
struct LoginFailure {
    // The call-back address of a browser login could not be opened.
    std::string browser;
    // The relay held the attempt back; its own message ("Too many attempts; try again in N s").
    WString heldBack;
};

// A missing userId or password is taken from the stored login of the site. A browser login
// whose call-back address cannot be opened fails at once, without waiting for a hand-over
// that cannot come. `failure` then says why, as it does for an attempt the relay held back.
bool siteLogin(HWND owner, const WString& site, const std::optional<WString>& userId,
    const std::optional<WString>& password, const SettingsStore& settings = SettingsStore(),
    const DeviceIdentity& identity = DeviceIdentity::process(), LoginFailure* failure = nullptr);
// True when the relay server says the site is logged in (status "ok", case counting).
bool siteLoginCheck(HWND owner, const WString& site, const SettingsStore& settings = SettingsStore(),
    const DeviceIdentity& identity = DeviceIdentity::process());
