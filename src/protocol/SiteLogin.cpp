/*
 * Logs in to a site through the relay and asks whether it is logged in already. siteLogin() reads
 * the site's stored method, then either posts the ID and password or starts the browser login and
 * waits for its outcome. Each request gets a ServiceClient of its own, which is connected first
 * and asked for its failure afterwards.
 */
#include "protocol/SiteLogin.h"

#include "data/SettingsStore.h"
#include "protocol/LoginWaiter.h"
#include "protocol/ServiceClient.h"
#include "protocol/StatusAnswer.h"

namespace {

constexpr uint16_t kServerPort = 80;

// The account answers count only when they say "ok" exactly.
bool answerSaysOk(const WString& answer)
{
    StatusAnswer reader;
    return reader.parseSource(answer, XmlSource::Text) == 1 && reader.status == WString(u"ok");
}

} // namespace

bool siteLogin(HWND owner, const WString& site, const std::optional<WString>& userId,
    const std::optional<WString>& password, const SettingsStore& settings, const DeviceIdentity& identity,
    LoginFailure* failure)
{
    LoginFailure ignored;
    // With a local stand-by for a null `failure`, the code below can write to `why` without
    // testing it each time.
    LoginFailure& why = failure ? *failure : ignored;
    why = {};
    SiteLogin stored;
    // The store is read when either value is missing, but a given value still wins: a given ID can
    // go with the stored password.
    if (!userId || !password)
        stored = settings.readLogin(site);
    WString host = settings.relayHost();
    uint32_t authType = settings.readNumber(site, kAuthType, 0);

    if (authType == kAuthTypePassword) {
        ServiceClient client(identity);
        client.connect(owner, kNoWindow, host, kServerPort);
        HttpError error = client.authLogin(site, userId.value_or(stored.loginName), password.value_or(stored.password));
        // Filled in before the early return, so a failed request is reported with its cause.
        why.transport = client.lastFailure();
        why.certificateProblem = client.certificateProblem();
        if (error != HTTPERROR_NONE)
            return false;
        StatusAnswer reader;
        if (reader.parseSource(client.answer(), XmlSource::Text) != 1)
            return false;
        if (reader.code == WString(kTooManyAttemptsCode))
            why.heldBack = reader.message;
        return reader.status == WString(u"ok");
    }
    if (authType == kAuthTypeBrowser) {
        ServiceClient client(identity);
        client.connect(owner, kNoWindow, host, kServerPort);
        if (client.oauthLogin(site) != HTTPERROR_NONE) {
            why.transport = client.lastFailure();
            why.certificateProblem = client.certificateProblem();
            return false;
        }
        if (!client.browserFailure().empty()) {
            why.browserNotOpened = client.browserFailure();
            return false;
        }
        LoginWaiter* waiter = loginWaiter();
        const WString outcome = waiter ? waiter->waitForLogin(owner, client.loginTicket()) : WString();
        // "result ok" and "result fail" both count as a hand-over, so a refused login returns
        // false with noHandOver false. Any other text sets it, including the empty one used when
        // there is no waiter.
        why.noHandOver = !outcome.equalsNoCase(u"result ok") && !outcome.equalsNoCase(u"result fail");
        return outcome.equalsNoCase(u"result ok");
    }
    // A stored method that is neither of the two ends here without a request, and the failure
    // report stays empty.
    return false;
}

bool siteLoginCheck(HWND owner, const WString& site, const SettingsStore& settings, const DeviceIdentity& identity,
    TransportFailure* transport)
{
    ServiceClient client(identity);
    client.connect(owner, kNoWindow, settings.relayHost(), kServerPort);
    // The answer is parsed only after a request that went through.
    const bool ok = client.loginCheck(site) == HTTPERROR_NONE && answerSaysOk(client.answer());
    if (transport)
        *transport = client.lastFailure();
    return ok;
}
