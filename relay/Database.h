#pragma once

// A small RAII face over one SQLite connection. Every value reaches SQL through a bound
// parameter; statement text is always a constant of the caller.

#include "platform/base/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class Database {
public:
    class Statement {
    public:
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&&) = delete;
        ~Statement();

        Statement& bind(int index, std::string_view text);
        Statement& bind(int index, int64_t number);
        // True while a row is available; errors end the walk and show in status().
        bool step();
        // The error that ended the walk, if one did; a walk that reached its end is fine.
        Status status() const;
        // Runs to the end; the connection's error when it failed.
        Status run();
        std::string text(int column) const;
        int64_t integer(int column) const;
        bool isNull(int column) const;
        int columns() const;

    private:
        friend class Database;
        Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
        sqlite3* m_db;
        sqlite3_stmt* m_stmt;
        int m_lastCode = 0;
    };

    static Result<Database> open(const std::filesystem::path& path);
    Database(Database&& other) noexcept;
    Database& operator=(Database&&) = delete;
    ~Database();

    // A statement that fails to compile is a programming error: it aborts with the message.
    Statement prepare(std::string_view sql);
    Status execute(std::string_view sql);
    // Whether every page of the file reads as a well-formed database; what is wrong when not.
    Status check();
    int64_t lastInsertId() const;
    int changes() const;

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
};
