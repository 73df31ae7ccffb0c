/*
 * Opens the SQLite database that keeps edits, and moves edits found in the key-value store into
 * it. Recordings carry edits and an optional history, pictures edits alone, and ids in both tables
 * follow the rules of is_media_name. The move reads the store's raw JSON, inserts the usable
 * entries in one transaction and removes the store keys only after the commit. A failure before
 * that leaves the store as it was, so a later call can try again.
 */
#include "desktop/src/edits/edits_db.hpp"

#include <chrono>
#include <map>
#include <set>

#include <fmt/format.h>

#include "common/json/raw_json.hpp"
#include "common/log/log.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::edits {
namespace {

// Each picture has a store key of its own, with the id after this prefix. Recordings share the two
// keys below, each holding an object from id to value.
constexpr std::string_view kPictureKeyPrefix = "vestrolux_picture_edits:";
constexpr std::string_view kVideoEditsKey = "vestrolux_video_edits";
constexpr std::string_view kVideoHistoryKey = "vestrolux_video_history";

// Runs at every open, so each statement must be harmless on a database that already has the
// tables.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS recording_edits ("
    "id TEXT PRIMARY KEY, edits TEXT NOT NULL, history TEXT, updated_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS picture_edits ("
    "id TEXT PRIMARY KEY, edits TEXT NOT NULL, updated_at INTEGER NOT NULL) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

// Member name to raw text; a later duplicate wins.
Result<std::map<std::string, std::string_view>> members_by_name(std::string_view object_text) {
    auto members = json::raw::object_members(object_text);
    if (!members) return std::unexpected(failure(FailureKind::json, members.error()));
    // The values are views into object_text, which must outlive the map; only the names are owned.
    std::map<std::string, std::string_view> by_name;
    for (auto& member : *members) by_name.insert_or_assign(std::move(member.key), member.raw);
    return by_name;
}

// The members of an object value, or none when the value is not an object.
Result<std::vector<json::raw::Member>> object_or_empty(const std::map<std::string, std::string_view>& values,
                                                       std::string_view key) {
    auto found = values.find(std::string(key));
    if (found == values.end() || !json::raw::begins_object(found->second)) return std::vector<json::raw::Member>{};
    auto members = json::raw::object_members(found->second);
    // Text that starts as an object but cannot be read is a failure, not an empty list, and stops
    // the whole move.
    if (!members) return std::unexpected(failure(FailureKind::json, members.error()));
    return std::move(*members);
}

Result<Migrated> insert_legacy(EditsDb& edits, const std::map<std::string, std::string_view>& values,
                               const std::vector<std::string>& picture_keys) {
    // Later duplicates win in both maps.
    std::map<std::string, std::string_view> recordings, histories;
    // Both objects are read before the lock and the transaction, so unreadable JSON returns with
    // nothing to undo.
    for (auto& member : VX_TRY(object_or_empty(values, kVideoEditsKey)))
        recordings.insert_or_assign(member.key, member.raw);
    for (auto& member : VX_TRY(object_or_empty(values, kVideoHistoryKey)))
        histories.insert_or_assign(member.key, member.raw);

    const std::int64_t now = now_ms();
    Migrated report;
    std::lock_guard lock(edits.mutex);
    auto& db = edits.db;
    VX_TRY_VOID(db.exec("BEGIN DEFERRED"));
    auto inserted = [&]() -> Result<void> {
        // OR IGNORE keeps a row that is already there, so edits saved in the database since are
        // not overwritten by the store's copy. Such an entry still counts as moved in the report.
        auto recording = VX_TRY(db.prepare(
            "INSERT OR IGNORE INTO recording_edits (id, edits, history, updated_at) VALUES (?1, ?2, ?3, ?4)"));
        // With edits for `a.mp4` and `b c` and histories for `a.mp4` and `d.mp4`, the report has
        // one recording and two skipped: `b c` has a space, and `d.mp4` has a history but no
        // edits.
        for (const auto& [id, text] : recordings) {
            if (!is_media_name(id) || !json::raw::begins_object(text)) {
                ++report.skipped;
                continue;
            }
            std::optional<std::string_view> history;
            // A history that is not an object is left out and the edits are still moved, with NULL
            // in its place.
            if (auto found = histories.find(id); found != histories.end() && json::raw::begins_object(found->second))
                history = found->second;
            recording.reset();
            VX_TRY_VOID(recording.bind(1, id));
            VX_TRY_VOID(recording.bind(2, text));
            VX_TRY_VOID(recording.bind_optional(3, history));
            VX_TRY_VOID(recording.bind(4, now));
            VX_TRY_VOID(recording.run());
            ++report.recordings;
        }
        for (const auto& [id, text] : histories) {
            if (!recordings.contains(id)) ++report.skipped;
        }
        auto picture =
            VX_TRY(db.prepare("INSERT OR IGNORE INTO picture_edits (id, edits, updated_at) VALUES (?1, ?2, ?3)"));
        for (const auto& key : picture_keys) {
            // Each key must begin with the prefix, as those from store_keys_with_prefix do:
            // `vestrolux_picture_edits:shot.png` gives `shot.png`.
            const std::string_view id = std::string_view(key).substr(kPictureKeyPrefix.size());
            auto found = values.find(key);
            if (found == values.end() || !json::raw::begins_object(found->second) || !is_media_name(id)) {
                ++report.skipped;
                continue;
            }
            picture.reset();
            VX_TRY_VOID(picture.bind(1, id));
            VX_TRY_VOID(picture.bind(2, found->second));
            VX_TRY_VOID(picture.bind(3, now));
            VX_TRY_VOID(picture.run());
            ++report.pictures;
        }
        VX_TRY_VOID(db.exec("COMMIT"));
        return {};
    }();
    // After a successful COMMIT no transaction is open and this does nothing. After a failure it
    // drops the rows inserted so far, and the counts are discarded with them.
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
    if (!inserted) return std::unexpected(inserted.error());
    return report;
}

}  // namespace

std::optional<EditsKind> kind_from_word(std::string_view word) {
    if (word == "recording") return EditsKind::recording;
    if (word == "picture") return EditsKind::picture;
    return std::nullopt;
}

std::string_view table_name(EditsKind kind) {
    return kind == EditsKind::recording ? "recording_edits" : "picture_edits";
}

std::int64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0 instead of a negative time.
    return ms < 0 ? 0 : ms;
}

// Accepts 1 to 200 bytes of ASCII letters, digits, `-`, `.` and `_`, not starting with a dot.
// `clip-01.mp4` passes; `../x` fails on its first character and `a/b` on the slash. The character
// set also means an id needs no escaping in JSON.
bool is_media_name(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

Result<std::shared_ptr<EditsDb>> open_edits_db(const std::filesystem::path& data_folder) {
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(data_folder, error);
    if (error) return std::unexpected(os_failure(error.value()));
    auto db = VX_TRY(sqlite::Database::open(data_folder / "edits.sqlite"));
    // Before the first statement: switching to WAL takes a lock that another reader may hold a moment.
    VX_TRY_VOID(db.busy_timeout(2000));
    auto wal = VX_TRY(db.prepare("PRAGMA journal_mode = WAL"));
    VX_TRY_VOID(wal.run());
    // The journal mode is stored in the database file, but this setting belongs to the connection
    // and has to be made at each open.
    VX_TRY_VOID(db.exec("PRAGMA synchronous = NORMAL"));
    VX_TRY_VOID(db.exec(kSchema));
    return std::make_shared<EditsDb>(std::move(db));
}

void migrate_legacy_edits(store::Store& store, EditsDb& edits) {
    auto logger = log::get("vestrolux_lib");
    const auto picture_keys = store::store_keys_with_prefix(store, kPictureKeyPrefix);
    std::vector<std::string> keys = {std::string(kVideoEditsKey), std::string(kVideoHistoryKey)};
    keys.insert(keys.end(), picture_keys.begin(), picture_keys.end());

    auto answer = store::store_read_keys(store, keys);
    if (!answer) {
        logger->error("edits: not moved into the database yet: {}", answer.error().message);
        return;
    }
    // The map's views point into the text held by answer, which therefore stays alive to the end
    // of the function.
    auto values = members_by_name(*answer);
    if (!values) {
        logger->error("edits: not moved into the database yet: {}", values.error().message);
        return;
    }
    // With none of the keys in the store there is nothing to move, and the database is not
    // touched.
    if (values->empty()) return;
    auto report = insert_legacy(edits, *values, picture_keys);
    if (!report) {
        logger->error("edits: not moved into the database yet: {}", report.error().message);
        return;
    }
    // Every key that was read is removed, including those whose entries were skipped; for these,
    // the count in the log is what remains.
    std::vector<std::string> present;
    for (const auto& key : keys) {
        if (values->contains(key)) present.push_back(key);
    }
    // Must follow the commit made in insert_legacy. If the program stops between the two, the next
    // run finds the rows in place, ignores the store's copies and removes the keys then.
    store::store_remove_keys(store, present);
    if (report->recordings || report->pictures || report->skipped) {
        logger->info("edits: moved into the database: Migrated {{ recordings: {}, pictures: {}, skipped: {} }}",
                     report->recordings, report->pictures, report->skipped);
    }
}

}  // namespace vx::edits
