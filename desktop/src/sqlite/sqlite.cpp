/*
 * Wraps SQLite's C calls so that each failure comes back as a Result carrying the connection's own
 * message. A Database prepares Statements; each is bound, stepped and read, then reset for another
 * round. A Statement owns its compiled statement but only borrows the connection, which it needs
 * to read error text, so the Database has to outlive it.
 */
#include "desktop/src/sqlite/sqlite.hpp"

namespace vx::sqlite {

CommandFailure database_failure(sqlite3* db) {
    // SQLite keeps the message on the connection until a later call replaces it, so read it
    // straight after the failing call. A null connection means SQLite could not even allocate one.
    return failure(FailureKind::database, db ? sqlite3_errmsg(db) : "out of memory");
}

Result<void> Statement::check(int code) const {
    if (code == SQLITE_OK) return {};
    return std::unexpected(database_failure(db_));
}

Result<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's view may end
    // before the statement runs.
    return check(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::int64_t number) {
    return check(sqlite3_bind_int64(statement_.get(), index, number));
}

Result<void> Statement::bind_null(int index) { return check(sqlite3_bind_null(statement_.get(), index)); }

Result<bool> Statement::step() {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // A lock held by another connection also ends up here, as a failure and not as "no row".
    return std::unexpected(database_failure(db_));
}

Result<void> Statement::run() {
    while (VX_TRY(step())) {
    }
    return {};
}

void Statement::reset() {
    // The returned code is dropped because it only repeats a failure that the last step already
    // reported. Resetting alone would keep the old parameters, hence the second call.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

bool Statement::column_is_null(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

std::string_view Statement::column_text(int column) const {
    // The text is fetched before its length, since this call may convert the value to UTF-8 and so
    // change the byte count. The view lasts only until the next step, reset or the statement's
    // end; NULL reads as empty text, and column_is_null tells the two apart.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    const int bytes = sqlite3_column_bytes(statement_.get(), column);
    return text ? std::string_view(text, static_cast<std::size_t>(bytes)) : std::string_view();
}

std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(statement_.get(), column); }

int Statement::column_count() const { return sqlite3_column_count(statement_.get()); }

std::string_view Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(statement_.get(), column);
    return name ? std::string_view(name) : std::string_view();
}

int Statement::column_type(int column) const { return sqlite3_column_type(statement_.get(), column); }

Result<Database> Database::open(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out the connection's own lock, so two threads must not use one connection at
    // the same time.
    const int code =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Takes ownership before the code is checked, because SQLite usually hands back a connection
    // even when opening fails, and it must still be closed.
    Database db(raw);
    if (code != SQLITE_OK) return std::unexpected(database_failure(raw));
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

Result<void> Database::exec(const char* sql) {
    // Runs semicolon-separated statements in turn and stops at the first failure; the ones before
    // it keep their effect unless a transaction is open.
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(database_failure(db_.get()));
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed, so the text needs no terminator. Only the first statement in it is
    // compiled.
    if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        return std::unexpected(database_failure(db_.get()));
    }
    return Statement(db_.get(), statement);
}

Result<void> Database::busy_timeout(int milliseconds) {
    if (sqlite3_busy_timeout(db_.get(), milliseconds) != SQLITE_OK) return std::unexpected(database_failure(db_.get()));
    return {};
}

}  // namespace vx::sqlite
