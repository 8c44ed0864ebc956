#pragma once

// Everything the relay keeps besides the received files: accounts (passwords hashed),
// the logins of each handset (with the sealed destination login where one is needed),
// browser-login tickets, the gallery's sign-in sessions (only their digests), albums and blogs, one row per received file and what the
// destinations' kinds keep per file and per group. One SQLite database in the data folder, written with full
// synchronisation so that an answered request survives the process being killed.
// Safe from any thread: one lock guards the connection.

#include "relay/Database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

class RelayStore {
public:
    static Result<std::unique_ptr<RelayStore>> open(const std::filesystem::path& databasePath);

    // Records the catalogue's digest; a changed digest gets a new, higher version text,
    // and the demo accounts of the file are created or given the file's password.
    Result<std::string> syncCatalogue(const SiteConfig& config, int64_t now);

    // Creates the account or gives it a new password; gives its id.
    Result<int64_t> setAccount(const std::string& site, const std::string& user, const std::string& password);
    std::optional<int64_t> verifyAccount(const std::string& site, const std::string& user, const std::string& password);
    Status recordLogin(const Handset& handset, const std::string& site, int64_t account, int64_t now);
    std::optional<int64_t> loginAccount(const Handset& handset, const std::string& site);
    // Whether the handset is logged in to the site as that user: one of the account's own.
    bool hasLoggedIn(const Handset& handset, const std::string& site, const std::string& user);
    // Whether the handset is logged in anywhere.
    bool hasLoggedIn(const Handset& handset);
    // The account row of a user; one whose destination checks passwords itself gets it on
    // first use, with no password of the relay's (so it never logs in to the relay's gallery).
    Result<int64_t> accountOf(const std::string& site, const std::string& user);
    // A handset's sealed destination login (SecretBox), kept with its login of the site.
    Status keepCredential(const Handset& handset, const std::string& site, const std::string& sealed);
    std::optional<std::string> credential(const Handset& handset, const std::string& site);

    // A browser login ticket for one handset and site, asked for from `address`; only its
    // digest is stored. A handset keeps its newest few tickets; nullopt when the address has
    // started too many that still live.
    Result<std::optional<std::string>> createTicket(const Handset& handset, const std::string& site, const std::string& model,
        const std::string& address, int64_t now);
    struct Ticket {
        Handset handset;
        std::string site;
        std::string model; // the handset's model header, shown on the login page
        int64_t createdAt = 0;
    };
    std::optional<Ticket> findTicket(const std::string& token, int64_t now);
    // Finds the ticket and retires it in one step; nullopt when it was gone already.
    std::optional<Ticket> claimTicket(const std::string& token, int64_t now);

    // A browser's signed-in session of an account for the gallery; only the token's digest is
    // stored, and the session ends kSessionLifetimeSeconds after it began.
    static constexpr int64_t kSessionLifetimeSeconds = 24 * 60 * 60;
    Result<std::string> createSession(int64_t account, int64_t now);
    struct SignedIn {
        int64_t account = 0;
        std::string site;
        std::string user;
    };
    std::optional<SignedIn> session(const std::string& token, int64_t now);
    Status endSession(const std::string& token);

    std::vector<Collection> collections(int64_t account, const std::string& kind);
    std::optional<int64_t> collection(int64_t account, const std::string& kind, int64_t id);
    Result<int64_t> findOrCreateCollection(int64_t account, const std::string& kind, const std::string& title);

    // Whether the entry's upload is stored already: the same handset, group, position, file
    // digest, title, note and tags.
    bool hasStored(const UploadEntry& entry);
    // Stores a received file or a failed attempt; a repeat of a stored upload (as hasStored
    // tells) is kept as it was. A different file under the same group and position is a
    // file of its own.
    Result<StoreOutcome> recordUpload(const UploadEntry& entry);
    // Records the intent before a file goes to its destination: the row, status "sending".
    // The entry's upload must not be stored (hasStored).
    Result<UploadAttempt> beginUpload(const UploadEntry& entry);
    Status rememberForFile(int64_t id, const std::string& memo);
    // Ends an attempt with the entry's status, error, stored name, collection and destination reference.
    Status finishUpload(int64_t id, const UploadEntry& entry);
    // What a destination's kind kept for a whole upload group ("" when nothing yet).
    std::string groupMemo(const Handset& handset, const std::string& site, const std::string& groupKey);
    Status rememberForGroup(const Handset& handset, const std::string& site, const std::string& groupKey, const std::string& memo);
    // Completes the digests of files stored before the relay kept them.
    Status fillMissingDigests(const std::function<Result<std::string>(const std::string& storedName)>& digestOf);

    // The files of the handset's most recent groups, newest group first; with a group key,
    // the files of that group alone.
    std::vector<UploadEntry> history(const Handset& handset, int64_t groupCount, const std::string& groupKey = {});
    // The stored files by site, newest first: `count` of them (all for -1) after the first `skip`.
    std::vector<UploadEntry> gallery(int64_t skip = 0, int64_t count = -1);
    std::optional<UploadEntry> upload(int64_t id);
    // The names of every file a row names; an error unless every row was read.
    Result<std::set<std::string>> storedNames();

private:
    RelayStore(Database database, std::string unknownUserHash)
        : m_database(std::move(database)), m_unknownUserHash(std::move(unknownUserHash))
    {
    }
    Status createSchema();
    Status migrateUploads();
    std::optional<Ticket> ticketBy(std::string_view sql, const std::string& token, int64_t now);

    std::mutex m_lock;
    Database m_database; // guarded by m_lock
    const std::string m_unknownUserHash;
};
