/*
 * Turns secrets into what may be stored and decides when the catalogue counts as changed, leaving
 * reads and writes to the virtual methods of the concrete store. prepare() has to succeed first:
 * it starts libsodium and makes the hash that verifyAccount() falls back on. Passwords go through
 * hashPassword() and passwordMatches(), which share the slots of g_hashingSlots. Ticket tokens go
 * through digestOf(), and a lookup digests the presented token again to find its row.
 */
#include "relay/RelayStore.h"

#include "relay/SiteConfig.h"

#include <ctime>
#include <functional>
#include <semaphore>
#include <sodium.h>

namespace {

// Each hash takes 64 MiB; a burst of logins must not take them all at once, and what they
// hold together stays well below the relay's other needs.
std::counting_semaphore<3> g_hashingSlots(3);

// Ties a slot to a scope, so that the error return in hashPassword() gives it back too. With three
// hashes running, a fourth caller blocks here until one ends.
struct HashingSlot {
    HashingSlot() { g_hashingSlots.acquire(); }
    ~HashingSlot() { g_hashingSlots.release(); }
};

Result<std::string> hashPassword(const std::string& password)
{
    HashingSlot slot;
    char hash[crypto_pwhash_STRBYTES];
    // The text written here carries its own random salt and cost settings, so verifying needs
    // nothing else stored. Two hashes of one password differ, so they can't be compared as
    // strings.
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return Error { "out of memory while hashing a password" };
    return std::string(hash);
}

bool passwordMatches(const std::string& hash, const std::string& password)
{
    HashingSlot slot;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Tokens are long random values, so a fast unsalted hash is enough, unlike for passwords. It has
// to give the same digest each time, because the digest is the key a ticket is looked up by.
std::string digestOf(const std::string& token)
{
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// Versions are compared by the handset as plain text, so every version has the same
// width: the time of the change as YYYYMMDDhhmmss, moved on by one when the clock did not.
std::string nextVersion(const std::string& previous, int64_t now)
{
    std::time_t seconds = std::time_t(now);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    std::string version = text;
    // Adds one to the number, not to the time: a previous version ending in 59 becomes one ending
    // in 60, which is no clock time but still compares higher. A previous text of another width,
    // such as the empty one, is not compared at all.
    if (previous.size() == version.size() && previous >= version)
        version = std::to_string(std::stoll(previous) + 1);
    return version;
}

} // namespace

Status RelayStore::prepare()
{
    if (sodium_init() < 0)
        return Error { "libsodium failed to start" };
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    // The random bytes are kept nowhere but in this hash, which costs as much to check as a real
    // account's.
    auto unknownUserHash = hashPassword(std::string(reinterpret_cast<char*>(secret), sizeof secret));
    if (!unknownUserHash)
        return Error { unknownUserHash.error() };
    m_unknownUserHash = std::move(unknownUserHash.value());
    return {};
}

// The parameter hides the file's own digestOf(), which is for tokens. The first failure ends the
// run, but digests already set stay, so another call goes on with the rows still lacking one.
Status RelayStore::fillMissingDigests(const std::function<Result<std::string>(const std::string&)>& digestOf)
{
    auto missing = filesWithoutDigest();
    if (!missing)
        return Error { missing.error() };
    for (const auto& [id, storedName] : *missing) {
        auto digest = digestOf(storedName);
        if (!digest)
            return Error { digest.error() };
        if (Status status = setFileDigest(id, *digest); !status)
            return status;
    }
    return {};
}

Result<std::string> RelayStore::syncCatalogue(const SiteConfig& config, int64_t now)
{
    // Relays starting at once with one file must not each number it.
    auto held = hold("catalogue");
    if (!held)
        return Error { held.error() };
    auto previous = catalogue();
    if (!previous)
        return Error { previous.error() };
    // An unchanged file leaves the accounts alone, so a password set by other means lasts until
    // the file or an icon changes.
    if (previous->digest == config.digest())
        return previous->version;

    for (const ConfiguredSite& site : config.sites()) {
        for (const DemoAccount& account : site.accounts) {
            // An account that already has the file's password keeps its hash; a missing account or
            // a differing password goes to setAccount(). Accounts dropped from the file are not
            // removed here.
            std::optional<int64_t> id = verifyAccount(site.id, account.user, account.password);
            if (!id) {
                auto created = setAccount(site.id, account.user, account.password);
                if (!created)
                    return Error { created.error() };
                id = *created;
            }
            for (const DemoCollection& collection : account.collections) {
                if (auto created = findOrCreateCollection(*id, collection.kind, collection.title); !created)
                    return Error { created.error() };
            }
        }
    }
    // Recorded last: if an account or collection fails above, the old digest remains and the next
    // call goes through them all again.
    CatalogueRecord record { config.digest(), nextVersion(previous->version, now) };
    if (Status status = setCatalogue(record); !status)
        return Error { status.error() };
    return record.version;
}

Result<int64_t> RelayStore::setAccount(const std::string& site, const std::string& user, const std::string& password)
{
    auto hash = hashPassword(password);
    if (!hash)
        return Error { hash.error() };
    return setAccountHash(site, user, *hash);
}

std::optional<int64_t> RelayStore::verifyAccount(const std::string& site, const std::string& user, const std::string& password)
{
    std::optional<AccountHash> account = accountHash(site, user);
    // Empty for an unknown user and also for an account whose destination checks its passwords.
    // The emptiness test below comes after the hashing, so both cases take the full time and are
    // refused whatever the comparison said.
    const std::string hash = account ? account->hash : std::string();
    // An unknown user is checked against a hash of nothing, so that the answer takes as
    // long as for a known one and does not tell which users exist.
    if (!passwordMatches(hash.empty() ? m_unknownUserHash : hash, password) || hash.empty())
        return std::nullopt;
    return account->id;
}

Result<std::optional<std::string>> RelayStore::createTicket(const Handset& handset, const std::string& site, const std::string& model,
    const std::string& address, int64_t now)
{
    // 24 random bytes become a token of 48 hex digits. The caller gets the only copy, as the store
    // is handed just the digest.
    unsigned char secret[24];
    randombytes_buf(secret, sizeof secret);
    char token[sizeof secret * 2 + 1];
    sodium_bin2hex(token, sizeof token, secret, sizeof secret);
    auto added = addTicket(digestOf(token), handset, site, model, address, now);
    if (!added)
        return Error { added.error() };
    // A refusal is no failure: the result succeeds and holds an empty optional, so callers must
    // test both layers.
    if (!*added)
        return std::optional<std::string>();
    return std::optional<std::string>(token);
}

std::optional<RelayStore::Ticket> RelayStore::findTicket(const std::string& token, int64_t now)
{
    // With the lifetime of 300 seconds, a ticket made at 1000 is still found at 1300 (since =
    // 1000) but not at 1301.
    return ticketOf(digestOf(token), now - kTicketLifetimeSeconds, TicketUse::Look);
}

std::optional<RelayStore::Ticket> RelayStore::claimTicket(const std::string& token, int64_t now)
{
    return ticketOf(digestOf(token), now - kTicketLifetimeSeconds, TicketUse::Claim);
}

bool UploadEntry::isPublic() const
{
    // The comparisons are exact, so "public" in small letters counts as private.
    return isDraft != "true" && (privacy.empty() || privacy == "Public" || privacy == "false");
}
