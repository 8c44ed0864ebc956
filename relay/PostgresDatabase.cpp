#include "relay/PostgresDatabase.h"

#include <cstdlib>
#include <utility>
#include <libpq-fe.h>

namespace {

// Every worker of the gate may hold a group's lock on one connection and run a statement on
// another, beside the gate thread and the thumbnail maker.
constexpr size_t kMostConnections = 80;
// Connections are kept for the next statement: making one costs the server a process of its
// own, more than most statements. Beyond these few, one unused this long is closed.
constexpr size_t kAlwaysKept = 8;
constexpr auto kIdleTime = std::chrono::seconds(60);

std::string messageOf(pg_conn* connection)
{
    std::string message = PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

} // namespace

PostgresDatabase::Rows::Rows(pg_result* result) : m_result(result) { }

PostgresDatabase::Rows::Rows(Rows&& other) noexcept : m_result(other.m_result)
{
    other.m_result = nullptr;
}

PostgresDatabase::Rows::~Rows()
{
    PQclear(m_result);
}

int PostgresDatabase::Rows::count() const
{
    return PQntuples(m_result);
}

std::string PostgresDatabase::Rows::text(int row, int column) const
{
    return std::string(PQgetvalue(m_result, row, column), size_t(PQgetlength(m_result, row, column)));
}

int64_t PostgresDatabase::Rows::integer(int row, int column) const
{
    return std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10);
}

int64_t PostgresDatabase::Rows::changed() const
{
    return std::strtoll(PQcmdTuples(m_result), nullptr, 10);
}

PostgresDatabase::Session::Session(Session&& other) noexcept : m_database(other.m_database), m_connection(other.m_connection)
{
    other.m_connection = nullptr;
}

PostgresDatabase::Session::~Session()
{
    if (m_connection)
        m_database->giveBack(m_connection);
}

Result<PostgresDatabase::Rows> PostgresDatabase::Session::run(std::string_view sql, const std::vector<Param>& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& param : params)
        values.push_back(param.text.c_str());
    const std::string text(sql);
    pg_result* result = PQexecParams(m_connection, text.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    Rows rows(result);
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return Error { messageOf(m_connection) };
    return rows;
}

Status PostgresDatabase::Session::execute(std::string_view sql)
{
    const std::string text(sql);
    pg_result* result = PQexec(m_connection, text.c_str());
    Rows rows(result);
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return Error { messageOf(m_connection) };
    return {};
}

Result<std::unique_ptr<PostgresDatabase>> PostgresDatabase::connect(const std::string& url)
{
    std::unique_ptr<PostgresDatabase> database(new PostgresDatabase(url));
    auto first = database->open();
    if (!first)
        return Error { first.error() };
    database->m_idle.push_back({ *first, Clock::now() });
    return database;
}

PostgresDatabase::~PostgresDatabase()
{
    for (const Idle& idle : m_idle)
        PQfinish(idle.connection);
}

Result<pg_conn*> PostgresDatabase::open()
{
    pg_conn* connection = PQconnectdb(m_url.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        // libpq's message names the host and the user, never the password.
        std::string message = "cannot connect to " + redacted(m_url) + ": " + messageOf(connection);
        PQfinish(connection);
        return Error { message };
    }
    // The server's notices ("already exists, skipping") tell nothing the relay acts on.
    PQsetNoticeProcessor(connection, [](void*, const char*) { }, nullptr);
    return connection;
}

Result<PostgresDatabase::Session> PostgresDatabase::session()
{
    pg_conn* connection = nullptr;
    {
        std::unique_lock guard(m_lock);
        m_returned.wait(guard, [this] { return !m_idle.empty() || m_lent < kMostConnections; });
        ++m_lent;
        // The one used last: those longest unused are the ones to close.
        if (!m_idle.empty()) {
            connection = m_idle.back().connection;
            m_idle.pop_back();
        }
    }
    // A connection the server closed (a restart, an idle timeout) is made again.
    if (connection && PQstatus(connection) != CONNECTION_OK)
        PQreset(connection);
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        if (connection)
            PQfinish(connection);
        auto opened = open();
        if (!opened) {
            std::lock_guard guard(m_lock);
            --m_lent;
            m_returned.notify_one();
            return Error { opened.error() };
        }
        connection = *opened;
    }
    return Session(*this, connection);
}

Result<PostgresDatabase::Rows> PostgresDatabase::run(std::string_view sql, const std::vector<Param>& params)
{
    auto lent = session();
    if (!lent)
        return Error { lent.error() };
    return lent->run(sql, params);
}

void PostgresDatabase::giveBack(pg_conn* connection)
{
    // A connection left inside a transaction (a statement failed half way) is not lent again.
    const bool reusable = PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_IDLE;
    std::vector<pg_conn*> closing;
    {
        std::lock_guard guard(m_lock);
        --m_lent;
        const auto now = Clock::now();
        if (reusable)
            m_idle.push_back({ std::exchange(connection, nullptr), now });
        auto unused = m_idle.begin();
        while (m_idle.end() - unused > ptrdiff_t(kAlwaysKept) && now - unused->since > kIdleTime)
            closing.push_back((unused++)->connection);
        m_idle.erase(m_idle.begin(), unused);
    }
    m_returned.notify_one();
    if (connection)
        PQfinish(connection);
    for (pg_conn* unused : closing)
        PQfinish(unused);
}

std::string PostgresDatabase::redacted(const std::string& url)
{
    // postgresql://user:password@host/...: what lies between the first ':' after the scheme
    // and the '@' is the password.
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return "the database";
    const size_t at = url.find('@', scheme + 3);
    const size_t colon = url.find(':', scheme + 3);
    std::string shown = at == std::string::npos || colon == std::string::npos || colon > at ? url
                                                                                           : url.substr(0, colon) + ":***" + url.substr(at);
    // ... or a parameter of the query.
    for (size_t named = shown.find("password="); named != std::string::npos; named = shown.find("password=", named + 1)) {
        const size_t value = named + std::string_view("password=").size();
        shown.replace(value, shown.find('&', value) == std::string::npos ? std::string::npos : shown.find('&', value) - value, "***");
    }
    return shown;
}
