#pragma once
// The edits database `edits.sqlite`: the studio's edits of recordings (with their history) and of
// pictures, each kept as the exact JSON text a page sent.
//
// `EditsDb` is one connection behind one lock; whoever uses the connection holds the lock for the
// whole of its database work. The lock is never held together with a lock of the settings store.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/result/result.hpp"
#include "desktop/src/sqlite/sqlite.hpp"

namespace vx::store {
class Store;
}

namespace vx::edits {

enum class EditsKind { recording, picture };

// The kind named by a page's word, matched exactly.
std::optional<EditsKind> kind_from_word(std::string_view word);
// The table of a kind: table names come from this fixed mapping, never from received text.
std::string_view table_name(EditsKind kind);

struct EditsDb {
    explicit EditsDb(sqlite::Database connection) : db(std::move(connection)) {}
    std::mutex mutex;
    sqlite::Database db;
};

// Creates the data folder when missing, opens `edits.sqlite` in WAL mode and makes sure of its schema.
Result<std::shared_ptr<EditsDb>> open_edits_db(const std::filesystem::path& data_folder);

struct Migrated {
    std::uint64_t recordings = 0;
    std::uint64_t pictures = 0;
    std::uint64_t skipped = 0;
};

// Moves the edits that earlier versions kept in the settings store into the database, once; logs
// its outcome.
void migrate_legacy_edits(store::Store& store, EditsDb& edits);

// Milliseconds since the Unix epoch; 0 when the clock is earlier.
std::int64_t now_ms();

// A capture's file name: 1 to 200 bytes of ASCII letters, digits, `-`, `.` and `_`, not starting with a dot.
bool is_media_name(std::string_view name);

}  // namespace vx::edits
