#pragma once
// A thin owner of SQLite connections and statements. SQL text is always fixed by the program; every
// value from outside goes in through a bound parameter. Failures carry kind `database` and SQLite's
// message.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::sqlite {

class Statement {
public:
    // Parameters count from 1, as in the SQL text (?1, ?2, ...).
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, std::int64_t number);
    Result<void> bind_null(int index);
    Result<void> bind_optional(int index, std::optional<std::string_view> text) {
        return text ? bind(index, *text) : bind_null(index);
    }

    // True while a row is ready; false when the statement is done.
    Result<bool> step();
    // Runs a statement that answers no rows to its end.
    Result<void> run();
    // Makes the statement ready to run again with new parameters.
    void reset();

    bool column_is_null(int column) const;
    std::string_view column_text(int column) const;
    std::int64_t column_int(int column) const;
    // For readers that find columns by name, so the order of a table's columns does not matter.
    int column_count() const;
    std::string_view column_name(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int column_type(int column) const;

private:
    friend class Database;
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    Result<void> check(int code) const;

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

class Database {
public:
    // Opens for reading and writing, creating the file when missing.
    static Result<Database> open(const std::filesystem::path& path);

    Result<void> exec(const char* sql);
    Result<Statement> prepare(std::string_view sql);
    Result<void> busy_timeout(int milliseconds);

    // Inside an explicit transaction (BEGIN without its COMMIT or ROLLBACK yet).
    bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
    // Rows changed by the last finished statement.
    int changes() const { return sqlite3_changes(db_.get()); }

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit Database(sqlite3* db) : db_(db) {}

    std::unique_ptr<sqlite3, Close> db_;
};

// `database` failure with the connection's last message.
CommandFailure database_failure(sqlite3* db);

}  // namespace vx::sqlite
