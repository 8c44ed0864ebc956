#pragma once

// A small RAII face over libpq: connections to one PostgreSQL database, lent out one at a
// time to the thread that runs a statement. Every value reaches SQL as a bound parameter
// ($1, $2 ...); statement text is always a constant of the caller. Connections are made when
// needed and kept for reuse while they are used now and then; one that broke is made again on
// its next use.
// Safe from any thread.

#include "platform/base/Result.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

class PostgresDatabase {
public:
    // A parameter's text; numbers are sent in decimal.
    struct Param {
        Param(std::string_view value) : text(value) {}
        Param(const std::string& value) : text(value) {}
        Param(const char* value) : text(value) {}
        Param(int64_t value) : text(std::to_string(value)) {}
        Param(int value) : text(std::to_string(value)) {}
        std::string text;
    };

    // What a statement gave: its rows (all of them, read at once) and how many it changed.
    class Rows {
    public:
        explicit Rows(pg_result* result);
        Rows(Rows&& other) noexcept;
        Rows& operator=(Rows&&) = delete;
        ~Rows();

        int count() const;
        bool empty() const { return count() == 0; }
        std::string text(int row, int column) const;
        int64_t integer(int row, int column) const;
        int64_t changed() const;

    private:
        pg_result* m_result;
    };

    // One connection, held by its user until it is dropped.
    class Session {
    public:
        Session(Session&& other) noexcept;
        Session& operator=(Session&&) = delete;
        ~Session();

        [[nodiscard]] Result<Rows> run(std::string_view sql, const std::vector<Param>& params = {});
        // Several statements of the caller's own text, none with parameters.
        [[nodiscard]] Status execute(std::string_view sql);

    private:
        friend class PostgresDatabase;
        Session(PostgresDatabase& database, pg_conn* connection) : m_database(&database), m_connection(connection) {}
        PostgresDatabase* m_database;
        pg_conn* m_connection;
    };

    // Connects once to tell at start whether the database can be reached.
    static Result<std::unique_ptr<PostgresDatabase>> connect(const std::string& url);
    ~PostgresDatabase();

    // Waits while every allowed connection is lent out; an error when none can be made.
    [[nodiscard]] Result<Session> session();
    // One statement on a connection of its own.
    [[nodiscard]] Result<Rows> run(std::string_view sql, const std::vector<Param>& params = {});

    // The address without its password, for messages.
    static std::string redacted(const std::string& url);

private:
    explicit PostgresDatabase(std::string url) : m_url(std::move(url)) {}
    Result<pg_conn*> open();
    void giveBack(pg_conn* connection);

    const std::string m_url;
    std::mutex m_lock;
    std::condition_variable m_returned;
    using Clock = std::chrono::steady_clock;
    struct Idle {
        pg_conn* connection;
        Clock::time_point since; // given back
    };
    std::vector<Idle> m_idle;     // guarded by m_lock; the one given back last at the end
    size_t m_lent = 0;            // guarded by m_lock
};
