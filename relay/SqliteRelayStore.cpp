#include "relay/SqliteRelayStore.h"

namespace {

// Made-up names must not grow the throttle's table without end.
constexpr size_t kMostThrottleRecords = 20000;
constexpr int64_t kForgetThrottleAfterMs = 15 * 60 * 1000;

UploadEntry readEntry(const Database::Statement& row)
{
    UploadEntry entry;
    int column = 0;
    entry.id = row.integer(column++);
    entry.handset.userNo = row.text(column++);
    entry.handset.imeiNo = row.text(column++);
    entry.site = row.text(column++);
    entry.account = row.integer(column++);
    entry.groupKey = row.text(column++);
    entry.groupCount = row.integer(column++);
    entry.itemNumber = row.integer(column++);
    entry.type = row.text(column++);
    entry.title = row.text(column++);
    entry.content = row.text(column++);
    entry.tags = row.text(column++);
    entry.collection = row.integer(column++);
    entry.collectionTitle = row.text(column++);
    entry.privacy = row.text(column++);
    entry.isDraft = row.text(column++);
    entry.status = row.text(column++);
    entry.errorCode = row.text(column++);
    entry.errorMessage = row.text(column++);
    entry.storedName = row.text(column++);
    entry.contentType = row.text(column++);
    entry.size = row.integer(column++);
    entry.receivedAt = row.integer(column++);
    entry.destinationRef = row.text(column++);
    return entry;
}

// The columns kept from before the digest, in the order of the table.
constexpr const char* kUploadCopiedColumns =
    "id, user_no, imei_no, site, account, group_key, group_cnt, item_num, type, title, content, tags, collection, "
    "album_name, privacy, is_draft, status, error_code, error_message, stored_name, content_type, size, received_at";

// A repeat is the same file with the same texts under the same handset, group and position;
// anything else under that group and position is another file.
constexpr const char* kUploadColumns =
    "id INTEGER PRIMARY KEY, user_no TEXT NOT NULL, imei_no TEXT NOT NULL, site TEXT NOT NULL, "
    "account INTEGER NOT NULL, group_key TEXT NOT NULL, group_cnt INTEGER NOT NULL, "
    "item_num INTEGER NOT NULL, type TEXT NOT NULL, title TEXT NOT NULL, content TEXT NOT NULL, "
    "tags TEXT NOT NULL, collection INTEGER REFERENCES collections(id), album_name TEXT NOT NULL, "
    "privacy TEXT NOT NULL, is_draft TEXT NOT NULL, status TEXT NOT NULL, error_code TEXT NOT NULL, "
    "error_message TEXT NOT NULL, stored_name TEXT NOT NULL, content_type TEXT NOT NULL, "
    "size INTEGER NOT NULL, received_at INTEGER NOT NULL, file_digest TEXT NOT NULL DEFAULT '', "
    "destination_ref TEXT NOT NULL DEFAULT '', destination_memo TEXT NOT NULL DEFAULT '', "
    "UNIQUE (user_no, imei_no, group_key, item_num, file_digest, title, content, tags)";

constexpr const char* kEntryColumns =
    "SELECT u.id, u.user_no, u.imei_no, u.site, u.account, u.group_key, u.group_cnt, u.item_num, u.type, "
    "u.title, u.content, u.tags, IFNULL(u.collection, 0), IFNULL(c.title, u.album_name), u.privacy, u.is_draft, "
    "u.status, u.error_code, u.error_message, u.stored_name, u.content_type, u.size, u.received_at, u.destination_ref "
    "FROM uploads u LEFT JOIN collections c ON c.id = u.collection ";

} // namespace

Result<std::unique_ptr<SqliteRelayStore>> SqliteRelayStore::open(const std::filesystem::path& databasePath)
{
    auto database = Database::open(databasePath);
    if (!database)
        return Error { database.error() };
    // A damaged file is left as it is for its owner to recover: nothing is written to it, and
    // no received file is judged by what it still tells.
    if (Status intact = database->check(); !intact)
        return Error { "the database " + databasePath.string() + " is damaged (" + intact.error()
            + "); nothing was changed and no file was removed. Recover it (sqlite3 .recover) or restore a copy, then start again" };
    std::unique_ptr<SqliteRelayStore> store(new SqliteRelayStore(std::move(database.value())));
    if (Status prepared = store->prepare(); !prepared)
        return Error { prepared.error() };
    if (Status status = store->createSchema(); !status)
        return Error { "cannot prepare " + databasePath.string() + ": " + status.error() };
    auto reader = Database::open(databasePath);
    if (!reader)
        return Error { reader.error() };
    if (Status readOnly = reader->execute("PRAGMA query_only = ON;"); !readOnly)
        return Error { "cannot prepare " + databasePath.string() + ": " + readOnly.error() };
    store->m_reader.emplace(std::move(reader.value()));
    return store;
}

Status SqliteRelayStore::createSchema()
{
    Status status = m_database.execute(R"sql(
        PRAGMA journal_mode = WAL;
        PRAGMA synchronous = FULL;
        PRAGMA foreign_keys = ON;
        CREATE TABLE IF NOT EXISTS catalogue (
            id INTEGER PRIMARY KEY CHECK (id = 1), digest TEXT NOT NULL, version TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS accounts (
            id INTEGER PRIMARY KEY, site TEXT NOT NULL, user TEXT NOT NULL, password_hash TEXT NOT NULL,
            UNIQUE (site, user));
        CREATE TABLE IF NOT EXISTS collections (
            id INTEGER PRIMARY KEY, account INTEGER NOT NULL REFERENCES accounts(id), kind TEXT NOT NULL,
            title TEXT NOT NULL, UNIQUE (account, kind, title));
        CREATE TABLE IF NOT EXISTS logins (
            user_no TEXT NOT NULL, imei_no TEXT NOT NULL, site TEXT NOT NULL,
            account INTEGER NOT NULL REFERENCES accounts(id), logged_in_at INTEGER NOT NULL,
            PRIMARY KEY (user_no, imei_no, site));
    )sql");
    if (!status)
        return status;
    // Tickets live minutes: a table from before they named the handset's model and the
    // address that asked is dropped rather than converted.
    bool ticketsHaveModel = false;
    for (auto column = m_database.prepare("PRAGMA table_info(tickets)"); column.step();)
        ticketsHaveModel = ticketsHaveModel || column.text(1) == "model";
    status = m_database.execute(std::string(ticketsHaveModel ? "" : "DROP TABLE IF EXISTS tickets;") + R"sql(
        CREATE TABLE IF NOT EXISTS tickets (
            digest TEXT PRIMARY KEY, user_no TEXT NOT NULL, imei_no TEXT NOT NULL, site TEXT NOT NULL,
            model TEXT NOT NULL, address TEXT NOT NULL, created_at INTEGER NOT NULL);
        CREATE INDEX IF NOT EXISTS tickets_by_age ON tickets (created_at);
        CREATE INDEX IF NOT EXISTS tickets_by_handset ON tickets (user_no, imei_no);
        CREATE INDEX IF NOT EXISTS tickets_by_address ON tickets (address);
        CREATE TABLE IF NOT EXISTS credentials (
            user_no TEXT NOT NULL, imei_no TEXT NOT NULL, site TEXT NOT NULL, sealed TEXT NOT NULL,
            PRIMARY KEY (user_no, imei_no, site));
        CREATE TABLE IF NOT EXISTS sessions (
            digest TEXT PRIMARY KEY, account INTEGER NOT NULL REFERENCES accounts(id), expires_at INTEGER NOT NULL);
        CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions (expires_at);
        CREATE TABLE IF NOT EXISTS destination_groups (
            user_no TEXT NOT NULL, imei_no TEXT NOT NULL, site TEXT NOT NULL, group_key TEXT NOT NULL,
            memo TEXT NOT NULL, PRIMARY KEY (user_no, imei_no, site, group_key));
    )sql");
    if (!status)
        return status;
    if (status = migrateUploads(); !status)
        return status;
    // Tables made before destinations get their columns.
    bool hasDestination = false;
    for (auto column = m_database.prepare("PRAGMA table_info(uploads)"); column.step();)
        hasDestination = hasDestination || column.text(1) == "destination_ref";
    if (hasDestination)
        return {};
    return m_database.execute("ALTER TABLE uploads ADD COLUMN destination_ref TEXT NOT NULL DEFAULT ''; "
                              "ALTER TABLE uploads ADD COLUMN destination_memo TEXT NOT NULL DEFAULT '';");
}

Status SqliteRelayStore::migrateUploads()
{
    // Databases made before files were told apart by their digest: the old table's rows move
    // into the new one with an empty digest, which fillMissingDigests then completes.
    bool hasDigest = false;
    bool hasTable = false;
    for (auto column = m_database.prepare("PRAGMA table_info(uploads)"); column.step();) {
        hasTable = true;
        hasDigest = hasDigest || column.text(1) == "file_digest";
    }
    if (hasDigest)
        return {};
    std::string create = std::string("CREATE TABLE uploads (") + kUploadColumns + ");";
    if (!hasTable)
        return m_database.execute(create);
    return m_database.execute("BEGIN; ALTER TABLE uploads RENAME TO uploads_without_digest; " + create
        + " INSERT INTO uploads (" + kUploadCopiedColumns + ", file_digest) SELECT " + kUploadCopiedColumns
        + ", '' FROM uploads_without_digest; DROP TABLE uploads_without_digest; COMMIT;");
}

Status SqliteRelayStore::recordLogin(const Handset& handset, const std::string& site, int64_t account, int64_t now)
{
    std::lock_guard guard(m_lock);
    return m_database.prepare("INSERT INTO logins (user_no, imei_no, site, account, logged_in_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                              "ON CONFLICT (user_no, imei_no, site) DO UPDATE SET account = ?4, logged_in_at = ?5")
        .bind(1, handset.userNo)
        .bind(2, handset.imeiNo)
        .bind(3, site)
        .bind(4, account)
        .bind(5, now)
        .run();
}

std::optional<int64_t> SqliteRelayStore::loginAccount(const Handset& handset, const std::string& site)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare("SELECT account FROM logins WHERE user_no = ?1 AND imei_no = ?2 AND site = ?3");
    row.bind(1, handset.userNo).bind(2, handset.imeiNo).bind(3, site);
    if (!row.step())
        return std::nullopt;
    return row.integer(0);
}

bool SqliteRelayStore::hasLoggedIn(const Handset& handset, const std::string& site, const std::string& user)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare("SELECT 1 FROM logins l JOIN accounts a ON a.id = l.account "
                                  "WHERE l.user_no = ?1 AND l.imei_no = ?2 AND l.site = ?3 AND a.user = ?4");
    row.bind(1, handset.userNo).bind(2, handset.imeiNo).bind(3, site).bind(4, user);
    return row.step();
}

bool SqliteRelayStore::hasLoggedIn(const Handset& handset)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare("SELECT 1 FROM logins WHERE user_no = ?1 AND imei_no = ?2 LIMIT 1");
    row.bind(1, handset.userNo).bind(2, handset.imeiNo);
    return row.step();
}

Result<int64_t> SqliteRelayStore::accountOf(const std::string& site, const std::string& user)
{
    std::lock_guard guard(m_lock);
    Status inserted = m_database.prepare("INSERT INTO accounts (site, user, password_hash) VALUES (?1, ?2, '') ON CONFLICT DO NOTHING")
                          .bind(1, site)
                          .bind(2, user)
                          .run();
    if (!inserted)
        return Error { inserted.error() };
    auto row = m_database.prepare("SELECT id FROM accounts WHERE site = ?1 AND user = ?2");
    row.bind(1, site).bind(2, user);
    if (!row.step())
        return Error { "the account vanished" };
    return row.integer(0);
}

Status SqliteRelayStore::keepCredential(const Handset& handset, const std::string& site, const std::string& sealed)
{
    std::lock_guard guard(m_lock);
    return m_database.prepare("INSERT INTO credentials (user_no, imei_no, site, sealed) VALUES (?1, ?2, ?3, ?4) "
                              "ON CONFLICT (user_no, imei_no, site) DO UPDATE SET sealed = ?4")
        .bind(1, handset.userNo)
        .bind(2, handset.imeiNo)
        .bind(3, site)
        .bind(4, sealed)
        .run();
}

std::optional<std::string> SqliteRelayStore::credential(const Handset& handset, const std::string& site)
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT sealed FROM credentials WHERE user_no = ?1 AND imei_no = ?2 AND site = ?3");
    row.bind(1, handset.userNo).bind(2, handset.imeiNo).bind(3, site);
    if (!row.step())
        return std::nullopt;
    return row.text(0);
}

std::vector<Collection> SqliteRelayStore::collections(int64_t account, const std::string& kind)
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT c.id, c.title, (SELECT COUNT(*) FROM uploads u WHERE u.collection = c.id AND u.status = 'ok') "
                                  "FROM collections c WHERE c.account = ?1 AND c.kind = ?2 ORDER BY c.id");
    row.bind(1, account).bind(2, kind);
    std::vector<Collection> list;
    while (row.step())
        list.push_back({ row.integer(0), row.text(1), row.integer(2) });
    return list;
}

std::optional<int64_t> SqliteRelayStore::collection(int64_t account, const std::string& kind, int64_t id)
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT id FROM collections WHERE id = ?1 AND account = ?2 AND kind = ?3");
    row.bind(1, id).bind(2, account).bind(3, kind);
    if (!row.step())
        return std::nullopt;
    return row.integer(0);
}

Result<int64_t> SqliteRelayStore::findOrCreateCollection(int64_t account, const std::string& kind, const std::string& title)
{
    std::lock_guard guard(m_lock);
    Status inserted = m_database.prepare("INSERT INTO collections (account, kind, title) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING")
                          .bind(1, account)
                          .bind(2, kind)
                          .bind(3, title)
                          .run();
    if (!inserted)
        return Error { inserted.error() };
    auto row = m_database.prepare("SELECT id FROM collections WHERE account = ?1 AND kind = ?2 AND title = ?3");
    row.bind(1, account).bind(2, kind).bind(3, title);
    if (!row.step())
        return Error { "collection vanished" };
    return row.integer(0);
}

bool SqliteRelayStore::hasStored(const UploadEntry& entry)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare("SELECT 1 FROM uploads WHERE user_no = ?1 AND imei_no = ?2 AND group_key = ?3 AND item_num = ?4 "
                                  "AND file_digest = ?5 AND title = ?6 AND content = ?7 AND tags = ?8 AND status = 'ok'");
    row.bind(1, entry.handset.userNo).bind(2, entry.handset.imeiNo).bind(3, entry.groupKey).bind(4, entry.itemNumber);
    row.bind(5, entry.fileDigest).bind(6, entry.title).bind(7, entry.content).bind(8, entry.tags);
    return row.step();
}

namespace {

constexpr const char* kUpsertUpload =
    "INSERT INTO uploads (user_no, imei_no, site, account, group_key, group_cnt, item_num, type, title, content, tags, "
    "collection, album_name, privacy, is_draft, status, error_code, error_message, stored_name, content_type, size, received_at, "
    "file_digest) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULLIF(?12, 0), ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23) "
    "ON CONFLICT (user_no, imei_no, group_key, item_num, file_digest, title, content, tags) DO UPDATE SET "
    "site = ?3, account = ?4, group_cnt = ?6, type = ?8, collection = NULLIF(?12, 0), "
    "album_name = ?13, privacy = ?14, is_draft = ?15, status = ?16, error_code = ?17, error_message = ?18, stored_name = ?19, "
    "content_type = ?20, size = ?21, received_at = ?22 WHERE status <> 'ok'";

void bindEntry(Database::Statement& statement, const UploadEntry& e)
{
    statement.bind(1, e.handset.userNo).bind(2, e.handset.imeiNo).bind(3, e.site).bind(4, e.account);
    statement.bind(5, e.groupKey).bind(6, e.groupCount).bind(7, e.itemNumber).bind(8, e.type);
    statement.bind(9, e.title).bind(10, e.content).bind(11, e.tags).bind(12, e.collection);
    statement.bind(13, e.collectionTitle).bind(14, e.privacy).bind(15, e.isDraft).bind(16, e.status);
    statement.bind(17, e.errorCode).bind(18, e.errorMessage).bind(19, e.storedName).bind(20, e.contentType);
    statement.bind(21, e.size).bind(22, e.receivedAt).bind(23, e.fileDigest);
}

} // namespace

Result<StoreOutcome> SqliteRelayStore::recordUpload(const UploadEntry& entry)
{
    std::lock_guard guard(m_lock);
    auto statement = m_database.prepare(kUpsertUpload);
    bindEntry(statement, entry);
    if (Status status = statement.run(); !status)
        return Error { status.error() };
    return m_database.changes() == 0 ? StoreOutcome::AlreadyStored : StoreOutcome::Stored;
}

Result<UploadAttempt> SqliteRelayStore::beginUpload(const UploadEntry& entry)
{
    std::lock_guard guard(m_lock);
    auto find = [&] {
        auto row = m_database.prepare("SELECT id, destination_memo FROM uploads WHERE user_no = ?1 AND imei_no = ?2 AND group_key = ?3 "
                                      "AND item_num = ?4 AND file_digest = ?5 AND title = ?6 AND content = ?7 AND tags = ?8");
        row.bind(1, entry.handset.userNo).bind(2, entry.handset.imeiNo).bind(3, entry.groupKey).bind(4, entry.itemNumber);
        row.bind(5, entry.fileDigest).bind(6, entry.title).bind(7, entry.content).bind(8, entry.tags);
        std::optional<UploadAttempt> attempt;
        if (row.step())
            attempt = UploadAttempt { row.integer(0), true, row.text(1) };
        return attempt;
    };
    std::optional<UploadAttempt> earlier = find();
    UploadEntry sending = entry;
    sending.status = "sending";
    sending.errorCode.clear();
    sending.errorMessage.clear();
    auto statement = m_database.prepare(kUpsertUpload);
    bindEntry(statement, sending);
    if (Status status = statement.run(); !status)
        return Error { status.error() };
    if (earlier)
        return *earlier;
    std::optional<UploadAttempt> made = find();
    if (!made)
        return Error { "the upload's row vanished" };
    made->retried = false;
    return *made;
}

Status SqliteRelayStore::rememberForFile(int64_t id, const std::string& memo)
{
    std::lock_guard guard(m_lock);
    return m_database.prepare("UPDATE uploads SET destination_memo = ?1 WHERE id = ?2").bind(1, memo).bind(2, id).run();
}

Status SqliteRelayStore::finishUpload(int64_t id, const UploadEntry& entry)
{
    std::lock_guard guard(m_lock);
    return m_database
        // A file sent while it arrived gets its digest only now; an older failed row of the same
        // bytes, if one is left from a relay that kept digests from the start, gives way.
        .prepare("UPDATE OR REPLACE uploads SET status = ?1, error_code = ?2, error_message = ?3, stored_name = ?4, "
                 "collection = NULLIF(?5, 0), destination_ref = ?6, file_digest = ?8, size = ?9 WHERE id = ?7")
        .bind(1, entry.status)
        .bind(2, entry.errorCode)
        .bind(3, entry.errorMessage)
        .bind(4, entry.storedName)
        .bind(5, entry.collection)
        .bind(6, entry.destinationRef)
        .bind(7, id)
        .bind(8, entry.fileDigest)
        .bind(9, entry.size)
        .run();
}

std::string SqliteRelayStore::groupMemo(const Handset& handset, const std::string& site, const std::string& groupKey)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare("SELECT memo FROM destination_groups WHERE user_no = ?1 AND imei_no = ?2 AND site = ?3 AND group_key = ?4");
    row.bind(1, handset.userNo).bind(2, handset.imeiNo).bind(3, site).bind(4, groupKey);
    return row.step() ? row.text(0) : std::string();
}

Status SqliteRelayStore::rememberForGroup(const Handset& handset, const std::string& site, const std::string& groupKey, const std::string& memo)
{
    std::lock_guard guard(m_lock);
    return m_database
        .prepare("INSERT INTO destination_groups (user_no, imei_no, site, group_key, memo) VALUES (?1, ?2, ?3, ?4, ?5) "
                 "ON CONFLICT (user_no, imei_no, site, group_key) DO UPDATE SET memo = ?5")
        .bind(1, handset.userNo)
        .bind(2, handset.imeiNo)
        .bind(3, site)
        .bind(4, groupKey)
        .bind(5, memo)
        .run();
}

std::vector<UploadEntry> SqliteRelayStore::history(const Handset& handset, int64_t groupCount, const std::string& groupKey)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare(std::string(kEntryColumns) +
                                  "JOIN (SELECT group_key, MAX(id) AS newest FROM uploads WHERE user_no = ?1 AND imei_no = ?2 "
                                  "      AND (?4 = '' OR group_key = ?4) "
                                  "      GROUP BY group_key ORDER BY newest DESC LIMIT ?3) g ON g.group_key = u.group_key "
                                  "WHERE u.user_no = ?1 AND u.imei_no = ?2 ORDER BY g.newest DESC, u.item_num, u.id");
    row.bind(1, handset.userNo).bind(2, handset.imeiNo).bind(3, groupCount).bind(4, groupKey);
    std::vector<UploadEntry> list;
    while (row.step())
        list.push_back(readEntry(row));
    return list;
}

std::vector<UploadEntry> SqliteRelayStore::gallery(int64_t skip, int64_t count)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare(std::string(kEntryColumns)
        + "WHERE u.status = 'ok' AND u.stored_name <> '' ORDER BY u.site, u.id DESC LIMIT ?1 OFFSET ?2");
    row.bind(1, count).bind(2, skip);
    std::vector<UploadEntry> list;
    while (row.step())
        list.push_back(readEntry(row));
    return list;
}

Result<std::set<std::string>> SqliteRelayStore::storedNames()
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT stored_name FROM uploads WHERE stored_name <> ''");
    std::set<std::string> names;
    while (row.step())
        names.insert(row.text(0));
    if (Status read = row.status(); !read)
        return Error { read.error() };
    return names;
}

std::optional<UploadEntry> SqliteRelayStore::upload(int64_t id)
{
    std::lock_guard guard(m_readLock);
    auto row = m_reader->prepare(std::string(kEntryColumns) + "WHERE u.id = ?1 AND u.status = 'ok' AND u.stored_name <> ''");
    row.bind(1, id);
    if (!row.step())
        return std::nullopt;
    return readEntry(row);
}


Result<RelayStore::CatalogueRecord> SqliteRelayStore::catalogue()
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT digest, version FROM catalogue WHERE id = 1");
    CatalogueRecord record;
    if (row.step())
        record = { row.text(0), row.text(1) };
    if (Status read = row.status(); !read)
        return Error { read.error() };
    return record;
}

Status SqliteRelayStore::setCatalogue(const CatalogueRecord& record)
{
    std::lock_guard guard(m_lock);
    return m_database
        .prepare("INSERT INTO catalogue (id, digest, version) VALUES (1, ?1, ?2) ON CONFLICT (id) DO UPDATE SET digest = ?1, version = ?2")
        .bind(1, record.digest)
        .bind(2, record.version)
        .run();
}

Result<int64_t> SqliteRelayStore::setAccountHash(const std::string& site, const std::string& user, const std::string& hash)
{
    std::lock_guard guard(m_lock);
    Status status = m_database.prepare("INSERT INTO accounts (site, user, password_hash) VALUES (?1, ?2, ?3) "
                                       "ON CONFLICT (site, user) DO UPDATE SET password_hash = ?3")
                        .bind(1, site)
                        .bind(2, user)
                        .bind(3, hash)
                        .run();
    if (!status)
        return Error { status.error() };
    auto row = m_database.prepare("SELECT id FROM accounts WHERE site = ?1 AND user = ?2");
    row.bind(1, site).bind(2, user);
    if (!row.step())
        return Error { "the account vanished" };
    return row.integer(0);
}

std::optional<RelayStore::AccountHash> SqliteRelayStore::accountHash(const std::string& site, const std::string& user)
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT id, password_hash FROM accounts WHERE site = ?1 AND user = ?2");
    row.bind(1, site).bind(2, user);
    if (!row.step())
        return std::nullopt;
    return AccountHash { row.integer(0), row.text(1) };
}

Result<bool> SqliteRelayStore::addTicket(const std::string& digest, const Handset& handset, const std::string& site, const std::string& model,
    const std::string& address, int64_t now)
{
    std::lock_guard guard(m_lock);
    m_database.prepare("DELETE FROM tickets WHERE created_at < ?1").bind(1, now - kTicketLifetimeSeconds).run().ok();
    auto fromAddress = m_database.prepare("SELECT COUNT(*) FROM tickets WHERE address = ?1");
    fromAddress.bind(1, address);
    if (fromAddress.step() && fromAddress.integer(0) >= kTicketsPerAddress)
        return false;
    Status status = m_database.prepare("INSERT INTO tickets (digest, user_no, imei_no, site, model, address, created_at) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
                        .bind(1, digest)
                        .bind(2, handset.userNo)
                        .bind(3, handset.imeiNo)
                        .bind(4, site)
                        .bind(5, model)
                        .bind(6, address)
                        .bind(7, now)
                        .run();
    if (!status)
        return Error { status.error() };
    // Only the handset's newest tickets stay usable.
    m_database.prepare("DELETE FROM tickets WHERE user_no = ?1 AND imei_no = ?2 AND rowid NOT IN "
                       "(SELECT rowid FROM tickets WHERE user_no = ?1 AND imei_no = ?2 ORDER BY created_at DESC, rowid DESC LIMIT ?3)")
        .bind(1, handset.userNo)
        .bind(2, handset.imeiNo)
        .bind(3, kTicketsPerHandset)
        .run()
        .ok();
    return true;
}

std::optional<RelayStore::Ticket> SqliteRelayStore::ticketOf(const std::string& digest, int64_t since, TicketUse use)
{
    // One statement finds and deletes: of two claims at once, only one gets the row.
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare(use == TicketUse::Claim
            ? "DELETE FROM tickets WHERE digest = ?1 AND created_at >= ?2 RETURNING user_no, imei_no, site, model, created_at"
            : "SELECT user_no, imei_no, site, model, created_at FROM tickets WHERE digest = ?1 AND created_at >= ?2");
    row.bind(1, digest).bind(2, since);
    if (!row.step())
        return std::nullopt;
    Ticket ticket { { row.text(0), row.text(1) }, row.text(2), row.text(3), row.integer(4) };
    // Runs a deleting statement to its end.
    (void)row.run();
    return ticket;
}

Status SqliteRelayStore::addSession(const std::string& digest, int64_t account, int64_t expiresAt, int64_t now)
{
    std::lock_guard guard(m_lock);
    m_database.prepare("DELETE FROM sessions WHERE expires_at <= ?1").bind(1, now).run().ok();
    return m_database.prepare("INSERT INTO sessions (digest, account, expires_at) VALUES (?1, ?2, ?3)")
        .bind(1, digest)
        .bind(2, account)
        .bind(3, expiresAt)
        .run();
}

std::optional<RelayStore::SignedIn> SqliteRelayStore::sessionOf(const std::string& digest, int64_t now)
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT a.id, a.site, a.user FROM sessions s JOIN accounts a ON a.id = s.account "
                                  "WHERE s.digest = ?1 AND s.expires_at > ?2");
    row.bind(1, digest).bind(2, now);
    if (!row.step())
        return std::nullopt;
    return SignedIn { row.integer(0), row.text(1), row.text(2) };
}

Status SqliteRelayStore::removeSession(const std::string& digest)
{
    std::lock_guard guard(m_lock);
    return m_database.prepare("DELETE FROM sessions WHERE digest = ?1").bind(1, digest).run();
}

Result<std::vector<std::pair<int64_t, std::string>>> SqliteRelayStore::filesWithoutDigest()
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare("SELECT id, stored_name FROM uploads WHERE file_digest = '' AND stored_name <> ''");
    std::vector<std::pair<int64_t, std::string>> missing;
    while (row.step())
        missing.emplace_back(row.integer(0), row.text(1));
    if (Status read = row.status(); !read)
        return Error { read.error() };
    return missing;
}

Status SqliteRelayStore::setFileDigest(int64_t id, const std::string& digest)
{
    std::lock_guard guard(m_lock);
    return m_database.prepare("UPDATE uploads SET file_digest = ?1 WHERE id = ?2").bind(1, digest).bind(2, id).run();
}

Status SqliteRelayStore::changeThrottle(const std::vector<std::string>& names, int64_t now,
    const std::function<void(std::vector<ThrottleRecord>&)>& change)
{
    std::lock_guard guard(m_throttleLock);
    if (m_throttle.size() + names.size() > kMostThrottleRecords) {
        std::erase_if(m_throttle, [now](const auto& entry) {
            return entry.second.checking == 0 && now - entry.second.last > kForgetThrottleAfterMs;
        });
        // Still full: the least recently tried of those not being checked go first.
        while (m_throttle.size() >= kMostThrottleRecords) {
            auto oldest = m_throttle.end();
            for (auto entry = m_throttle.begin(); entry != m_throttle.end(); ++entry) {
                if (entry->second.checking == 0 && (oldest == m_throttle.end() || entry->second.last < oldest->second.last))
                    oldest = entry;
            }
            if (oldest == m_throttle.end())
                break;
            m_throttle.erase(oldest);
        }
    }
    std::vector<ThrottleRecord> records;
    for (const std::string& name : names) {
        auto found = m_throttle.find(name);
        records.push_back(found == m_throttle.end() ? ThrottleRecord {} : found->second);
    }
    change(records);
    for (size_t i = 0; i < names.size(); ++i) {
        if (records[i].failures == 0 && records[i].checking == 0)
            m_throttle.erase(names[i]);
        else
            m_throttle[names[i]] = records[i];
    }
    return {};
}

namespace {

class HeldKey final : public RelayStore::Held {
public:
    HeldKey(KeyedLocks& locks, std::string key) : m_held(locks, std::move(key)) {}

private:
    KeyedLocks::Held m_held;
};

} // namespace

Result<std::unique_ptr<RelayStore::Held>> SqliteRelayStore::hold(const std::string& name)
{
    return std::unique_ptr<Held>(std::make_unique<HeldKey>(m_locks, name));
}

Result<std::vector<std::vector<std::string>>> SqliteRelayStore::rows(std::string_view select)
{
    std::lock_guard guard(m_lock);
    auto row = m_database.prepare(select);
    std::vector<std::vector<std::string>> table;
    while (row.step()) {
        std::vector<std::string>& values = table.emplace_back();
        for (int column = 0; column < row.columns(); ++column)
            values.push_back(row.text(column));
    }
    if (Status read = row.status(); !read)
        return Error { read.error() };
    return table;
}
