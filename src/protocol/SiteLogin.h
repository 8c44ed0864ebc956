#pragma once

// Logging in to a destination site through the relay server, by the method the catalogue
// stored for it ("auth_type"): ID and password, or the site's own page in the browser.
// Both run on the user-interface thread; the browser login returns only once the user has
// closed the login-waiting window.

#include "data/SettingsStore.h"
#include "platform/base/WString.h"
#include "platform/win/Message.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/TransportFailure.h"

#include <optional>
#include <string>

// The relay's error code for a password attempt it held back without checking it (too many
// attempts); its message tells how long to wait.
inline constexpr char16_t kTooManyAttemptsCode[] = u"107";

// Why a login did not succeed, beyond a refusal by the relay.
struct LoginFailure {
    TransportFailure transport = TransportFailure::None; // the request did not go through
    std::string certificateProblem; // why the relay's certificate was refused, when it was
    std::string browserNotOpened; // why the call-back address was not opened
    bool noHandOver = false;      // the wait ended before this login's hand-over came
    WString heldBack;             // the relay held the attempt back: its own message
};

// A missing userId or password is taken from the stored login of the site. A browser login
// whose call-back address cannot be opened fails at once, without waiting for a hand-over
// that cannot come. `failure`, when given, says why a login failed.
bool siteLogin(HWND owner, const WString& site, const std::optional<WString>& userId,
    const std::optional<WString>& password, const SettingsStore& settings = SettingsStore(),
    const DeviceIdentity& identity = DeviceIdentity::process(), LoginFailure* failure = nullptr);
// True when the relay server says the site is logged in (status "ok", case counting);
// `transport` tells when the request itself failed.
bool siteLoginCheck(HWND owner, const WString& site, const SettingsStore& settings = SettingsStore(),
    const DeviceIdentity& identity = DeviceIdentity::process(), TransportFailure* transport = nullptr);
