#pragma once

// The relay's store in one SQLite database of its data folder, for one relay process: written
// with full synchronisation, one lock guarding the connection. What only this process needs
// to agree on (the login throttle's counts, the locks) stays in its memory.

#include "relay/Database.h"
#include "relay/KeyedLocks.h"
#include "relay/RelayStore.h"

#include <map>
#include <mutex>
#include <optional>

class SqliteRelayStore final : public RelayStore {
public:
    static Result<std::unique_ptr<SqliteRelayStore>> open(const std::filesystem::path& databasePath);

    Status recordLogin(const Handset& handset, const std::string& site, int64_t account, int64_t now) override;
    std::optional<int64_t> loginAccount(const Handset& handset, const std::string& site) override;
    bool hasLoggedIn(const Handset& handset, const std::string& site, const std::string& user) override;
    bool hasLoggedIn(const Handset& handset) override;
    Result<int64_t> accountOf(const std::string& site, const std::string& user) override;
    Status keepCredential(const Handset& handset, const std::string& site, const std::string& sealed) override;
    std::optional<std::string> credential(const Handset& handset, const std::string& site) override;
    Status changeThrottle(const std::vector<std::string>& names, int64_t now,
        const std::function<void(std::vector<ThrottleRecord>&)>& change) override;
    Result<std::unique_ptr<Held>> hold(const std::string& name) override;
    std::vector<Collection> collections(int64_t account, const std::string& kind) override;
    std::optional<int64_t> collection(int64_t account, const std::string& kind, int64_t id) override;
    Result<int64_t> findOrCreateCollection(int64_t account, const std::string& kind, const std::string& title) override;
    bool hasStored(const UploadEntry& entry) override;
    Result<StoreOutcome> recordUpload(const UploadEntry& entry) override;
    Result<UploadAttempt> beginUpload(const UploadEntry& entry) override;
    Status rememberForFile(int64_t id, const std::string& memo) override;
    Status finishUpload(int64_t id, const UploadEntry& entry) override;
    std::string groupMemo(const Handset& handset, const std::string& site, const std::string& groupKey) override;
    Status rememberForGroup(const Handset& handset, const std::string& site, const std::string& groupKey, const std::string& memo) override;
    std::vector<UploadEntry> history(const Handset& handset, int64_t groupCount, const std::string& groupKey = {}) override;
    std::vector<UploadEntry> gallery(int64_t skip = 0, int64_t count = -1) override;
    std::optional<UploadEntry> upload(int64_t id) override;
    Result<std::set<std::string>> storedNames() override;

    // Every row a query of the caller's gives, as text (NULL as ""), for copying elsewhere.
    Result<std::vector<std::vector<std::string>>> rows(std::string_view select);

protected:
    Result<CatalogueRecord> catalogue() override;
    Status setCatalogue(const CatalogueRecord& record) override;
    Result<int64_t> setAccountHash(const std::string& site, const std::string& user, const std::string& hash) override;
    std::optional<AccountHash> accountHash(const std::string& site, const std::string& user) override;
    Result<bool> addTicket(const std::string& digest, const Handset& handset, const std::string& site, const std::string& model,
        const std::string& address, int64_t now) override;
    std::optional<Ticket> ticketOf(const std::string& digest, int64_t since, TicketUse use) override;
    Status addSession(const std::string& digest, int64_t account, int64_t expiresAt, int64_t now) override;
    std::optional<SignedIn> sessionOf(const std::string& digest, int64_t now) override;
    Status removeSession(const std::string& digest) override;
    Result<std::vector<std::pair<int64_t, std::string>>> filesWithoutDigest() override;
    Status setFileDigest(int64_t id, const std::string& digest) override;

private:
    explicit SqliteRelayStore(Database database) : m_database(std::move(database)) {}
    Status createSchema();
    Status migrateUploads();

    std::mutex m_lock;
    Database m_database; // guarded by m_lock
    // A second connection for the reads an upload makes: with the write-ahead log they see
    // every commit made before them without waiting for the one being flushed.
    std::mutex m_readLock;
    std::optional<Database> m_reader; // guarded by m_readLock
    std::mutex m_throttleLock;
    std::map<std::string, ThrottleRecord> m_throttle; // guarded by m_throttleLock
    KeyedLocks m_locks;
};
