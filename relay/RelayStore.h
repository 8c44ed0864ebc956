#pragma once

// Everything the relay keeps besides the received files: accounts (passwords hashed),
// the logins of each handset (with the sealed destination login where one is needed),
// browser-login tickets, the login throttle's counts, albums and blogs, one row per received
// file and what the destinations' kinds keep per file and per group. Two kinds of store
// stand behind this one face: one SQLite database in the data folder for a single relay
// process (SqliteRelayStore), or one PostgreSQL database that any number of relay processes
// share (PostgresRelayStore). Either writes durably before it returns, so that an answered
// request survives the process being killed. What is policy (hashing passwords, making
// tickets, numbering the catalogue) is written once here; the kinds hold only their
// statements. Safe from any thread.

#include "platform/base/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class SiteConfig;

struct Handset {
    std::string userNo;
    std::string imeiNo;
};

struct Collection {
    int64_t id = 0;
    std::string title;
    int64_t itemCount = 0;
};

// One file of an upload group as received (or, for a failed one, as attempted).
struct UploadEntry {
    int64_t id = 0;
    Handset handset;
    std::string site;
    int64_t account = 0;
    std::string groupKey;
    int64_t groupCount = 0;
    int64_t itemNumber = 0;
    std::string type;
    std::string title;
    std::string content;
    std::string tags;
    int64_t collection = 0; // album or blog, 0 for none
    std::string collectionTitle;
    std::string privacy;
    std::string isDraft;
    std::string status = "ok";
    std::string errorCode;
    std::string errorMessage;
    std::string storedName;
    std::string contentType;
    std::string fileDigest; // of the received bytes
    std::string destinationRef; // the destination's id or address of the file
    int64_t size = 0;
    int64_t receivedAt = 0;

    // Whether anyone may see the file in the gallery: neither a draft nor marked private. A
    // privacy text other than the public ones ("Public", "false", none) counts as private.
    bool isPublic() const;
};

enum class StoreOutcome { Stored, AlreadyStored };

// A file being sent to its destination: its row, and what an earlier attempt left.
struct UploadAttempt {
    int64_t id = 0;
    bool retried = false; // an earlier attempt began (and may have reached the destination)
    std::string memo;     // what the destination's kind kept for the file
};

// What the login throttle keeps per key (see LoginThrottle.h); times in milliseconds of
// the wall clock, which every relay process shares.
struct ThrottleRecord {
    int failures = 0;
    int checking = 0;
    int64_t last = 0;
    int64_t nextAllowed = 0;
};

class RelayStore {
public:
    struct Ticket {
        Handset handset;
        std::string site;
        std::string model; // the handset's model header, shown on the login page
        int64_t createdAt = 0;
    };

    // Held until dropped: a lock every relay process on the store honours.
    class Held {
    public:
        virtual ~Held() = default;
    };

    virtual ~RelayStore() = default;

    // Records the catalogue's digest; a changed digest gets a new, higher version text,
    // and the demo accounts of the file are created or given the file's password. Relays
    // that start at once with the same file agree on one version.
    Result<std::string> syncCatalogue(const SiteConfig& config, int64_t now);

    // Creates the account or gives it a new password; gives its id.
    Result<int64_t> setAccount(const std::string& site, const std::string& user, const std::string& password);
    std::optional<int64_t> verifyAccount(const std::string& site, const std::string& user, const std::string& password);
    virtual Status recordLogin(const Handset& handset, const std::string& site, int64_t account, int64_t now) = 0;
    virtual std::optional<int64_t> loginAccount(const Handset& handset, const std::string& site) = 0;
    // Whether the handset is logged in to the site as that user: one of the account's own.
    virtual bool hasLoggedIn(const Handset& handset, const std::string& site, const std::string& user) = 0;
    // Whether the handset is logged in anywhere.
    virtual bool hasLoggedIn(const Handset& handset) = 0;
    // The account row of a user; one whose destination checks passwords itself gets it on
    // first use, with no password of the relay's (so it never logs in to the relay's gallery).
    virtual Result<int64_t> accountOf(const std::string& site, const std::string& user) = 0;
    // A handset's sealed destination login (SecretBox), kept with its login of the site.
    virtual Status keepCredential(const Handset& handset, const std::string& site, const std::string& sealed) = 0;
    virtual std::optional<std::string> credential(const Handset& handset, const std::string& site) = 0;

    // A browser login ticket for one handset and site, asked for from `address`; only its
    // digest is stored. A handset keeps its newest few tickets; nullopt when the address has
    // started too many that still live.
    Result<std::optional<std::string>> createTicket(const Handset& handset, const std::string& site, const std::string& model,
        const std::string& address, int64_t now);
    std::optional<Ticket> findTicket(const std::string& token, int64_t now);
    // Finds the ticket and retires it in one step; nullopt when it was gone already.
    std::optional<Ticket> claimTicket(const std::string& token, int64_t now);

    // Runs `change` over the throttle's records of `names` (a fresh record for a name it does
    // not hold) with no other change to them in between, in any relay process, and keeps what
    // it made of them; a record back at its fresh state is forgotten. `now` tells which
    // records are old enough to be forgotten anyway.
    virtual Status changeThrottle(const std::vector<std::string>& names, int64_t now,
        const std::function<void(std::vector<ThrottleRecord>&)>& change) = 0;

    // Takes the named lock, waiting while another holder has it.
    virtual Result<std::unique_ptr<Held>> hold(const std::string& name) = 0;

    virtual std::vector<Collection> collections(int64_t account, const std::string& kind) = 0;
    virtual std::optional<int64_t> collection(int64_t account, const std::string& kind, int64_t id) = 0;
    virtual Result<int64_t> findOrCreateCollection(int64_t account, const std::string& kind, const std::string& title) = 0;

    // Whether the entry's upload is stored already: the same handset, group, position, file
    // digest, title, note and tags.
    virtual bool hasStored(const UploadEntry& entry) = 0;
    // Stores a received file or a failed attempt; a repeat of a stored upload (as hasStored
    // tells) is kept as it was. A different file under the same group and position is a
    // file of its own.
    virtual Result<StoreOutcome> recordUpload(const UploadEntry& entry) = 0;
    // Records the intent before a file goes to its destination: the row, status "sending".
    // The entry's upload must not be stored (hasStored), and its group's lock must be held.
    virtual Result<UploadAttempt> beginUpload(const UploadEntry& entry) = 0;
    virtual Status rememberForFile(int64_t id, const std::string& memo) = 0;
    // Ends an attempt with the entry's status, error, stored name, collection and destination reference.
    virtual Status finishUpload(int64_t id, const UploadEntry& entry) = 0;
    // What a destination's kind kept for a whole upload group ("" when nothing yet).
    virtual std::string groupMemo(const Handset& handset, const std::string& site, const std::string& groupKey) = 0;
    virtual Status rememberForGroup(const Handset& handset, const std::string& site, const std::string& groupKey, const std::string& memo) = 0;
    // Completes the digests of files stored before the relay kept them.
    Status fillMissingDigests(const std::function<Result<std::string>(const std::string& storedName)>& digestOf);

    // The files of the handset's most recent groups, newest group first; with a group key,
    // the files of that group alone.
    virtual std::vector<UploadEntry> history(const Handset& handset, int64_t groupCount, const std::string& groupKey = {}) = 0;
    // The stored files by site, newest first: `count` of them (all for -1) after the first `skip`.
    virtual std::vector<UploadEntry> gallery(int64_t skip = 0, int64_t count = -1) = 0;
    virtual std::optional<UploadEntry> upload(int64_t id) = 0;
    // The names of every file a row names; an error unless every row was read.
    virtual Result<std::set<std::string>> storedNames() = 0;

protected:
    // A browser login is typed at once: a ticket that waits long is one sent to someone else.
    static constexpr int64_t kTicketLifetimeSeconds = 5 * 60;
    // Live tickets: a handset keeps only its newest few; an address may start only so many.
    static constexpr int64_t kTicketsPerHandset = 3;
    static constexpr int64_t kTicketsPerAddress = 30;

    struct CatalogueRecord {
        std::string digest;
        std::string version;
    };
    struct AccountHash {
        int64_t id = 0;
        std::string hash; // empty for an account whose destination checks its passwords
    };

    // Makes what every kind needs before its first use: libsodium started, the hash unknown
    // users are checked against.
    Status prepare();

    virtual Result<CatalogueRecord> catalogue() = 0;
    virtual Status setCatalogue(const CatalogueRecord& record) = 0;
    virtual Result<int64_t> setAccountHash(const std::string& site, const std::string& user, const std::string& hash) = 0;
    virtual std::optional<AccountHash> accountHash(const std::string& site, const std::string& user) = 0;
    // Drops expired tickets, then keeps the new one unless the address holds too many live
    // ones (false then), and keeps only the handset's newest.
    virtual Result<bool> addTicket(const std::string& digest, const Handset& handset, const std::string& site, const std::string& model,
        const std::string& address, int64_t now) = 0;
    // The live ticket of that digest made at `since` or later; claiming it also removes it.
    enum class TicketUse { Look, Claim };
    virtual std::optional<Ticket> ticketOf(const std::string& digest, int64_t since, TicketUse use) = 0;
    // Rows with a stored file but no digest yet: id and stored name.
    virtual Result<std::vector<std::pair<int64_t, std::string>>> filesWithoutDigest() = 0;
    virtual Status setFileDigest(int64_t id, const std::string& digest) = 0;

private:
    std::string m_unknownUserHash;
};
