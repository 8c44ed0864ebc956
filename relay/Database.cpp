/*
 * Wraps a SQLite connection and its prepared statements so that both are released by their
 * destructors. A statement from prepare() is bound, then walked with step() or run(); the last
 * result code stays in it, and status() turns that code into an Error. Statements hold the raw
 * connection pointer, so the connection must stay open longer than they do.
 */
#include "relay/Database.h"

#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

Database::Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_lastCode(other.m_lastCode)
{
    // Finalizing a null statement does nothing, so the moved-from object can be destroyed without
    // releasing the statement twice.
    other.m_stmt = nullptr;
}

Database::Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Database::Statement& Database::Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before
    // step().
    sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Database::Statement& Database::Statement::bind(int index, int64_t number)
{
    sqlite3_bind_int64(m_stmt, index, number);
    return *this;
}

bool Database::Statement::step()
{
    m_lastCode = sqlite3_step(m_stmt);
    return m_lastCode == SQLITE_ROW;
}

Status Database::Statement::run()
{
    while (step()) { }
    return status();
}

Status Database::Statement::status() const
{
    // Code 0 means that no step was taken yet. The message belongs to the connection, so read the
    // status before another call on it replaces the text.
    if (m_lastCode != SQLITE_DONE && m_lastCode != SQLITE_ROW && m_lastCode != 0)
        return Error { sqlite3_errmsg(m_db) };
    return {};
}

std::string Database::Statement::text(int column) const
{
    const unsigned char* value = sqlite3_column_text(m_stmt, column);
    // The text is fetched before its length, because the fetch may convert the value and so change
    // its byte count. NULL becomes an empty string; isNull() tells the two apart.
    return value ? std::string(reinterpret_cast<const char*>(value), size_t(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

int64_t Database::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool Database::Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int Database::Statement::columns() const
{
    return sqlite3_column_count(m_stmt);
}

Result<Database> Database::open(const std::filesystem::path& path)
{
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // The message is copied before the close, which frees the connection that owns it. A
        // failed open can still leave a handle to close.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        sqlite3_close(db);
        return Error { "cannot open " + path.string() + ": " + message };
    }
    sqlite3_busy_timeout(db, 10000);
    return Database(db);
}

Database::Database(Database&& other) noexcept : m_db(other.m_db)
{
    other.m_db = nullptr;
}

Database::~Database()
{
    sqlite3_close(m_db);
}

Database::Statement Database::prepare(std::string_view sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "pictapost-relay: bad statement %.*s: %s\n", int(sql.size()), sql.data(), sqlite3_errmsg(m_db));
        std::abort();
    }
    return Statement(m_db, stmt);
}

Status Database::execute(std::string_view sql)
{
    std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        Error error { message ? message : "sqlite error" };
        sqlite3_free(message);
        return error;
    }
    return {};
}

Status Database::check()
{
    sqlite3_stmt* stmt = nullptr;
    // Not through prepare(), which aborts: a damaged file can already fail here, and that has to
    // reach the caller as an Error.
    if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK)
        return Error { sqlite3_errmsg(m_db) };
    Statement check(m_db, stmt);
    std::string problems;
    // A sound database gives the single row "ok"; otherwise each row describes a problem.
    while (check.step()) {
        if (std::string line = check.text(0); line != "ok")
            problems += (problems.empty() ? "" : "; ") + line;
    }
    if (Status walked = check.status(); !walked)
        return walked;
    if (!problems.empty())
        return Error { problems.size() > 400 ? problems.substr(0, 400) + " ..." : problems };
    return {};
}

int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}
