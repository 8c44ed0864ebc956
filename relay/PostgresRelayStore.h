#pragma once

// The relay's store in one PostgreSQL database that any number of relay processes share:
// every statement commits before it returns; what must not interleave between processes
// (a throttle count, a ticket cap, an upload group, the catalogue) is held under an advisory
// lock of the database. The relay makes its tables itself and upgrades them in steps, under
// a lock, so that relays starting at once do it once.

#include "relay/PostgresDatabase.h"
#include "relay/RelayStore.h"

class SqliteRelayStore;

class PostgresRelayStore final : public RelayStore {
public:
    // `url` is a libpq connection address (postgresql://...); the tables are made or upgraded.
    static Result<std::unique_ptr<PostgresRelayStore>> open(const std::string& url);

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

    // Copies every row of a SQLite store into this one, which must hold no upload yet; in one
    // transaction, so that a failed copy leaves nothing half done.
    Status copyFrom(SqliteRelayStore& source);

protected:
    Result<CatalogueRecord> catalogue() override;
    Status setCatalogue(const CatalogueRecord& record) override;
    Result<int64_t> setAccountHash(const std::string& site, const std::string& user, const std::string& hash) override;
    std::optional<AccountHash> accountHash(const std::string& site, const std::string& user) override;
    Result<bool> addTicket(const std::string& digest, const Handset& handset, const std::string& site, const std::string& model,
        const std::string& address, int64_t now) override;
    std::optional<Ticket> ticketOf(const std::string& digest, int64_t since, TicketUse use) override;
    Result<std::vector<std::pair<int64_t, std::string>>> filesWithoutDigest() override;
    Status setFileDigest(int64_t id, const std::string& digest) override;

private:
    explicit PostgresRelayStore(std::unique_ptr<PostgresDatabase> database) : m_database(std::move(database)) {}
    Status upgradeSchema();

    std::unique_ptr<PostgresDatabase> m_database;
};
