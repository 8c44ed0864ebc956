/*
 * Keeps a tree of keys with named values, text or 32-bit numbers, in an SQLite database and tells
 * watchers in this process about writes. Reads and writes normalise the key and run cached
 * statements under m_dbLock; writes do so inside a Transaction. After a successful commit
 * setValues releases that lock and passes each name to notify, which calls the matching watchers
 * on the writing thread. m_watchLock guards the list of watchers, and each watcher's callLock is
 * held while its callback runs.
 */
#include "platform/registry/Registry.h"

#include "platform/base/Paths.h"

#include <algorithm>
#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The handset's value type numbers, kept so the database reads like the registry it replaces.
constexpr int kTypeText = 1;
constexpr int kTypeNumber = 4;

// A statement prepared once per database and kept in `cache` (a settings read is a few
// microseconds; preparing it again each time cost more than the read). Reset after each use.
class Statement {
public:
    // The cache is keyed by the address of `sql`, not its text, so pass a string literal. A failed
    // prepare leaves a null entry, which the next use tries again. Two live Statements on one
    // entry would share a cursor and bindings, so let one end before making the next.
    Statement(sqlite3* db, std::map<const char*, sqlite3_stmt*>& cache, const char* sql)
    {
        sqlite3_stmt*& cached = cache[sql];
        if (!cached && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr) != SQLITE_OK)
            cached = nullptr;
        m_statement = cached;
    }
    ~Statement()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which callers need because they pass
    // temporaries such as toUtf8() results. Indexes start at 1.
    void bindText(int index, const std::string& text)
    {
        sqlite3_bind_text(m_statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    int step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Reads the connection's latest message, so call it before anything else runs on `db`, closing
// included.
Error databaseError(sqlite3* db, const char* what)
{
    return Error { std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "registry database is not open") };
}

bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Rolls back unless committed, so every early return leaves the database unchanged.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so a wait for another writer happens here,
    // under the busy timeout, and not halfway through the changes.
    explicit Transaction(sqlite3* db) : m_db(db), m_open(execute(db, "BEGIN IMMEDIATE")) {}
    ~Transaction()
    {
        if (m_open)
            execute(m_db, "ROLLBACK");
    }
    bool begun() const { return m_open; }
    bool commit()
    {
        if (!execute(m_db, "COMMIT"))
            return false;
        m_open = false;
        return true;
    }

private:
    sqlite3* m_db;
    bool m_open;
};

// Low byte first, two bytes a unit: u'A' (0x0041) becomes 41 00 and U+20AC becomes AC 20.
std::string textBytes(const WString& text)
{
    std::string bytes;
    bytes.reserve(text.length() * 2);
    for (char16_t unit : text.units()) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

// An odd last byte is dropped. With size 0 the loop never touches `data`, which SQLite gives as
// null for an empty blob.
WString textFromBytes(const void* data, int size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::u16string units;
    for (int i = 0; i + 1 < size; i += 2)
        units += char16_t(bytes[i] | (bytes[i + 1] << 8));
    return WString(std::move(units));
}

// Inserts every prefix of the key; tells whether the key itself was new.
Result<KeyDisposition> insertKeyAndParents(sqlite3* db, std::map<const char*, sqlite3_stmt*>& statements, const WString& key)
{
    if (key.empty())
        return KeyDisposition::OpenedExisting;
    Statement insert(db, statements, "INSERT OR IGNORE INTO keys(path) VALUES (?)");
    if (!insert)
        return databaseError(db, "cannot create key");
    size_t end = 0;
    for (;;) {
        // For A\B\C the rounds insert A, A\B and A\B\C; in the last, find gives npos and substr
        // takes the whole key. The key must be normalised, or empty parts would become rows.
        end = key.find(u'\\', end);
        insert.bindText(1, key.substr(0, end).toUtf8());
        if (insert.step() != SQLITE_DONE)
            return databaseError(db, "cannot create key");
        // SQLite refuses new bindings on a stepped statement until it is reset.
        sqlite3_reset(insert.get());
        if (end == WString::npos)
            break;
        ++end;
    }
    // Counts the last insert alone, which is the key itself: 0 when OR IGNORE found it already
    // present.
    return sqlite3_changes(db) > 0 ? KeyDisposition::CreatedNew : KeyDisposition::OpenedExisting;
}

} // namespace

struct Registry::Watcher {
    uint64_t id;
    WString key;
    ChangeCallback onChange;
    // Held while the callback runs, so an ended watch is never called afterwards; recursive
    // so that a callback may end its own watch.
    std::recursive_mutex callLock;
    bool active = true; // guarded by callLock
};

RegistryWatch::RegistryWatch(RegistryWatch&& other) noexcept
    : m_registry(std::exchange(other.m_registry, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
}

RegistryWatch& RegistryWatch::operator=(RegistryWatch&& other) noexcept
{
    if (this != &other) {
        if (m_registry)
            m_registry->unwatch(m_id);
        m_registry = std::exchange(other.m_registry, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

RegistryWatch::~RegistryWatch()
{
    if (m_registry)
        m_registry->unwatch(m_id);
}

Registry& Registry::currentUser()
{
    // Never destroyed: watches and other threads may outlive static destruction order.
    static Registry* registry = openForProcess(paths::configFolder() / "registry.sqlite");
    return *registry;
}

namespace {
std::atomic<Registry*> gMachineReplacement { nullptr };
}

// When the file cannot be opened, the process gets a Registry without a database: its value reads
// and its writes return errors, and callers need no null check.
Registry* Registry::openForProcess(const std::filesystem::path& databaseFile)
{
    auto opened = open(databaseFile);
    return opened ? opened.value().release() : new Registry(nullptr);
}

Registry& Registry::localMachine()
{
    // Looked up on each call, so a replacement can be set or cleared with nullptr later;
    // references handed out before keep pointing at the former registry. The replacement is not
    // owned here.
    if (Registry* replacement = gMachineReplacement.load())
        return *replacement;
    static Registry* registry = openForProcess(paths::configFolder() / "machine.sqlite");
    return *registry;
}

void Registry::setLocalMachine(Registry* replacement)
{
    gMachineReplacement.store(replacement);
}

Result<std::unique_ptr<Registry>> Registry::open(const std::filesystem::path& databaseFile)
{
    std::error_code ignored;
    std::filesystem::create_directories(databaseFile.parent_path(), ignored);
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so calls from several threads rely
    // on m_dbLock.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(databaseFile.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        Error error = databaseError(db, "cannot open registry");
        sqlite3_close(db);
        return error;
    }
    // Stored logins are in here: only the user may read it (WAL files copy this mode).
    ::chmod(databaseFile.c_str(), 0600);
    sqlite3_busy_timeout(db, 10000);
    // NOCASE makes lookups ignore the case of ASCII letters, and INSERT OR IGNORE keeps a key's
    // first spelling. `data` has no declared type, so a number stays an integer and text stays a
    // blob, which queryValue checks.
    bool ready = execute(db, "PRAGMA journal_mode=WAL")
        && execute(db, "PRAGMA synchronous=FULL")
        && execute(db,
            "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID;"
            "CREATE TABLE IF NOT EXISTS key_values(key TEXT NOT NULL COLLATE NOCASE,"
            " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data,"
            " PRIMARY KEY(key, name)) WITHOUT ROWID;");
    if (!ready) {
        Error error = databaseError(db, "cannot prepare registry");
        sqlite3_close(db);
        return error;
    }
    return std::unique_ptr<Registry>(new Registry(db));
}

Registry::Registry(sqlite3* db) : m_db(db) {}

Registry::~Registry()
{
    // sqlite3_close refuses a connection that still has statements, so they go first.
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

WString Registry::normalizedKey(const WString& key)
{
    WString out;
    size_t start = 0;
    while (start <= key.length()) {
        size_t end = key.find(u'\\', start);
        if (end == WString::npos)
            end = key.length();
        if (end > start) {
            if (!out.empty())
                out += u'\\';
            out += key.substr(start, end - start);
        }
        start = end + 1;
    }
    return out;
}

Result<KeyDisposition> Registry::createKey(const WString& key)
{
    std::lock_guard lock(m_dbLock);
    if (!m_db)
        return databaseError(m_db, "cannot create key");
    Transaction transaction(m_db);
    if (!transaction.begun())
        return databaseError(m_db, "cannot create key");
    auto disposition = insertKeyAndParents(m_db, m_statements, normalizedKey(key));
    if (disposition && !transaction.commit())
        return databaseError(m_db, "cannot create key");
    return disposition;
}

bool Registry::keyExists(const WString& key)
{
    WString path = normalizedKey(key);
    if (path.empty())
        return true;
    std::lock_guard lock(m_dbLock);
    if (!m_db)
        return false;
    Statement select(m_db, m_statements, "SELECT 1 FROM keys WHERE path = ?");
    if (!select)
        return false;
    select.bindText(1, path.toUtf8());
    return select.step() == SQLITE_ROW;
}

Result<RegistryValue> Registry::queryValue(const WString& key, const WString& name)
{
    std::lock_guard lock(m_dbLock);
    if (!m_db)
        return databaseError(m_db, "cannot query value");
    Statement select(m_db, m_statements, "SELECT type, data FROM key_values WHERE key = ? AND name = ?");
    if (!select)
        return databaseError(m_db, "cannot query value");
    select.bindText(1, normalizedKey(key).toUtf8());
    select.bindText(2, name.toUtf8());
    int step = select.step();
    if (step == SQLITE_DONE)
        return Error { "no such value" };
    if (step != SQLITE_ROW)
        return databaseError(m_db, "cannot query value");
    sqlite3_stmt* row = select.get();
    int type = sqlite3_column_int(row, 0);
    int storage = sqlite3_column_type(row, 1);
    if (type == kTypeText && storage == SQLITE_BLOB)
        return RegistryValue(textFromBytes(sqlite3_column_blob(row, 1), sqlite3_column_bytes(row, 1)));
    if (type != kTypeNumber || storage != SQLITE_INTEGER)
        return Error { "value has an unknown type" };
    return RegistryValue(uint32_t(sqlite3_column_int64(row, 1)));
}

Status Registry::setValue(const WString& key, const WString& name, const RegistryValue& value)
{
    return setValues(key, { { name, value } });
}

// Stores all values or none. The key and its parents are created too, even when `values` is empty.
// With a name given twice the later value wins, and watchers are called for both.
Status Registry::setValues(const WString& key, const std::vector<NamedValue>& values)
{
    WString path = normalizedKey(key);
    {
        std::lock_guard lock(m_dbLock);
        if (!m_db)
            return databaseError(m_db, "cannot set value");
        Transaction transaction(m_db);
        if (!transaction.begun() || !insertKeyAndParents(m_db, m_statements, path))
            return databaseError(m_db, "cannot set value");
        for (const auto& [name, value] : values) {
            Statement insert(m_db, m_statements, "INSERT OR REPLACE INTO key_values(key, name, type, data) VALUES (?, ?, ?, ?)");
            if (!insert)
                return databaseError(m_db, "cannot set value");
            insert.bindText(1, path.toUtf8());
            insert.bindText(2, name.toUtf8());
            if (const uint32_t* number = value.number()) {
                sqlite3_bind_int(insert.get(), 3, kTypeNumber);
                // 64 bits keep a large number positive: 4294967295 would turn into -1 as a 32-bit
                // int.
                sqlite3_bind_int64(insert.get(), 4, *number);
            } else {
                std::string bytes = textBytes(*value.text());
                sqlite3_bind_int(insert.get(), 3, kTypeText);
                // An empty text is bound as a blob of length 0, not as NULL, since data() is never
                // null; so it reads back as text.
                sqlite3_bind_blob(insert.get(), 4, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
            }
            if (insert.step() != SQLITE_DONE)
                return databaseError(m_db, "cannot set value");
        }
        if (!transaction.commit())
            return databaseError(m_db, "cannot set value");
    }
    // This comes after the commit, with m_dbLock released, so a callback that reads finds the new
    // values stored. A failed write has returned before this point.
    for (const auto& [name, value] : values)
        notify(path, name);
    return {};
}

RegistryWatch Registry::watch(const WString& key, ChangeCallback onChange)
{
    std::lock_guard lock(m_watchLock);
    uint64_t id = m_nextWatchId++;
    auto watcher = std::make_shared<Watcher>();
    watcher->id = id;
    watcher->key = normalizedKey(key);
    watcher->onChange = std::move(onChange);
    m_watchers.push_back(std::move(watcher));
    return RegistryWatch(this, id);
}

void Registry::unwatch(uint64_t id)
{
    std::shared_ptr<Watcher> ended;
    {
        std::lock_guard lock(m_watchLock);
        auto it = std::find_if(m_watchers.begin(), m_watchers.end(), [id](const auto& watcher) { return watcher->id == id; });
        if (it == m_watchers.end())
            return;
        // Moved out so the watcher outlives the list entry and m_watchLock can be released first:
        // waiting on callLock with it held would deadlock with a running callback that calls
        // watch() or unwatch().
        ended = std::move(*it);
        m_watchers.erase(it);
    }
    // Waits for a callback another thread is running right now.
    std::lock_guard call(ended->callLock);
    // notify may already have copied this watcher into its own list; it then sees the flag and
    // skips the call.
    ended->active = false;
}

void Registry::notify(const WString& key, const WString& name)
{
    // The shared pointers keep a watcher alive while its callback ends its own watch. The list is
    // fixed before the calls, so a watch added by a callback does not hear of this change.
    std::vector<std::shared_ptr<Watcher>> matching;
    {
        std::lock_guard lock(m_watchLock);
        for (const auto& watcher : m_watchers) {
            const WString& watched = watcher->key;
            // An empty watched key matches every key. A watch on Software matches Software\App but
            // not SoftwareX, because the character at index 8 must be a backslash.
            bool below = watched.empty()
                || key.equalsNoCase(watched)
                || (key.length() > watched.length() && key[watched.length()] == u'\\'
                    && key.substr(0, watched.length()).equalsNoCase(watched));
            if (below)
                matching.push_back(watcher);
        }
    }
    // Called without the lock so a callback may read or write the registry.
    for (const auto& watcher : matching) {
        std::lock_guard call(watcher->callLock);
        if (watcher->active)
            watcher->onChange(key, name);
    }
}
