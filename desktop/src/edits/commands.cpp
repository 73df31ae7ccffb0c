/*
 * Answers the page's four edit commands from the edits database. Each body checks its arguments
 * first, then takes the database mutex for its statements, and refuses with a command failure when
 * either stage fails. Edits travel as raw JSON text from the request into the table and back out,
 * without being rebuilt from a parsed tree. Saving and deleting announce the changed ids after the
 * write went through and the mutex is released.
 */
#include "desktop/src/edits/commands.hpp"

#include <fmt/format.h>

#include "common/json/raw_json.hpp"
#include "desktop/src/edits/edits_db.hpp"

namespace vx::edits {
namespace {

constexpr std::size_t kMaxIds = 500;
// 8 MiB for the whole raw body, edits and history together; a body of exactly this size is still
// accepted.
constexpr std::size_t kMaxBodyBytes = 8'388'608;

// For plain message text. Database errors are already command failures and go to vx::refuse, which
// keeps their own kind.
Outcome refuse(std::string message) { return std::unexpected(failure(FailureKind::invalid, std::move(message))); }

// Returns the text of the first problem, or nothing when the list can be used; an empty list
// passes. One bad name refuses the whole call before the database is touched.
std::optional<std::string> check_ids(const std::vector<std::string>& ids) {
    if (ids.size() > kMaxIds) return fmt::format("at most {} ids at once", kMaxIds);
    for (const auto& id : ids) {
        if (!is_media_name(id)) return fmt::format("not a media file name: {}", id);
    }
    return std::nullopt;
}

// Both members are views into the text given to parse_body, so that text must outlive this struct.
struct PutBody {
    std::string_view edits;
    std::optional<std::string_view> history;
};

// `{"edits": …, "history": …}`, or `[edits, history?]`; other members are ignored.
std::optional<PutBody> parse_body(std::string_view text) {
    json::raw::Reader reader(text);
    reader.skip_whitespace();
    std::optional<std::string_view> edits, history;
    if (reader.peek() == '[') {
        reader.consume('[');
        std::vector<std::string_view> items;
        reader.skip_whitespace();
        // The empty array is handled before the loop, because each round of the loop starts by
        // reading a value.
        if (!reader.consume(']')) {
            while (true) {
                auto item = reader.value();
                if (!item) return std::nullopt;
                items.push_back(*item);
                reader.skip_whitespace();
                if (reader.consume(']')) break;
                if (!reader.consume(',')) return std::nullopt;
            }
        }
        // `[{}]` gives edits alone and `[{}, {}]` gives both, while `[]` and three items are
        // refused.
        if (items.empty() || items.size() > 2) return std::nullopt;
        edits = items[0];
        if (items.size() == 2) history = items[1];
    } else {
        bool seen_history = false;
        auto read = json::raw::read_members(
            reader, "struct Body",
            [&](const std::string& key, json::raw::Reader& at) -> std::expected<void, std::string> {
                // Read for ignored members too, since the reader has to move past the value to
                // reach the next member.
                auto raw = at.value();
                if (!raw) return std::unexpected(raw.error());
                if (key == "edits") {
                    if (edits) return std::unexpected(std::string("duplicate field `edits`"));
                    edits = *raw;
                } else if (key == "history") {
                    if (seen_history) return std::unexpected(std::string("duplicate field `history`"));
                    seen_history = true;
                    history = *raw;
                }
                return {};
            });
        if (!read || !edits) return std::nullopt;
    }
    if (!reader.finish()) return std::nullopt;
    // An explicit null counts as no history, so the column receives SQL NULL and not the
    // four-letter text.
    if (history == "null") history.reset();
    return PutBody{*edits, history};
}

Outcome edits_ids(Invocation& in, EditsDb& edits) {
    const auto word = in.text("kind");
    const auto kind = kind_from_word(word);
    if (!kind) return refuse(fmt::format("no edits are kept for {}", word));
    std::lock_guard lock(edits.mutex);
    // VX_TRY returns from the function around it. Inside this lambda it ends only the database
    // work, and the failure can then be turned into a refusal below. The other commands use the
    // same pattern.
    auto listed = [&]() -> Result<Json> {
        // A table name cannot be a bound parameter, so it is formatted in; it is one of the two
        // constants of table_name, not the caller's word.
        auto select = VX_TRY(edits.db.prepare(fmt::format("SELECT id FROM {} ORDER BY id", table_name(*kind))));
        Json ids = Json::array();
        while (VX_TRY(select.step())) ids.push_back(std::string(select.column_text(0)));
        return ids;
    }();
    if (!listed) return refuse(listed.error());
    return *listed;
}

Outcome edits_get(Invocation& in, EditsDb& edits) {
    const auto word = in.text("kind");
    const auto kind = kind_from_word(word);
    if (!kind) return refuse(fmt::format("no edits are kept for {}", word));
    const auto ids = in.text_list("ids");
    if (auto problem = check_ids(ids)) return refuse(*problem);
    std::lock_guard lock(edits.mutex);
    auto answer = [&]() -> Result<std::string> {
        // Pictures have no history column. The constant NULL gives both queries the same two
        // columns, so the loop below serves either kind.
        auto select = VX_TRY(edits.db.prepare(*kind == EditsKind::recording
                                                  ? "SELECT edits, history FROM recording_edits WHERE id = ?1"
                                                  : "SELECT edits, NULL FROM picture_edits WHERE id = ?1"));
        std::string text = "{";
        for (const auto& id : ids) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            select.reset();
            VX_TRY_VOID(select.bind(1, id));
            // An id without a row is left out, so the answer can hold fewer entries than were
            // asked for, down to `{}`.
            if (!VX_TRY(select.step())) continue;
            // The text starts as `{`, one character long, so a comma is added only once an entry
            // has been written. Going by the loop position instead would put a stray comma first
            // when the first id has no row.
            if (text.size() > 1) text += ',';
            json::raw::append_string(text, id);
            text += ":{\"edits\":";
            text += select.column_text(0);
            if (!select.column_is_null(1)) {
                text += ",\"history\":";
                text += select.column_text(1);
            }
            text += '}';
        }
        text += '}';
        return text;
    }();
    if (!answer) return refuse(answer.error());
    return RawBytes{std::move(*answer)};
}

Outcome edits_put(Invocation& in, EditsDb& edits) {
    // A call with JSON arguments has no body at all, while a raw body, even an empty one, has bytes.
    if (!in.has_raw_body()) return refuse("edits_put takes a raw JSON body");
    auto word = visible_header(in, "x-edits-kind");
    if (!word) return refuse("edits_put needs an x-edits-kind header");
    const auto kind = kind_from_word(*word);
    if (!kind) return refuse(fmt::format("no edits are kept for {}", *word));
    auto id = visible_header(in, "x-edits-id");
    if (!id) return refuse("edits_put needs an x-edits-id header");
    if (!is_media_name(*id)) return refuse(fmt::format("not a media file name: {}", *id));
    // A view into the call's own payload, and the parsed members point into it as well. The bytes
    // must stay in the call until the statement has run, so take_body has no place here.
    const std::string_view body = in.body();
    if (body.size() > kMaxBodyBytes) return refuse("those edits are too large to keep");
    auto parsed = parse_body(body);
    if (!parsed) return refuse("edits are saved as { edits, history }");
    if (!json::raw::begins_object(parsed->edits)) return refuse("a capture's edits are an object");

    {
        std::lock_guard lock(edits.mutex);
        auto written = [&]() -> Result<void> {
            const std::int64_t now = now_ms();
            if (*kind == EditsKind::recording) {
                // The update replaces the history along with the edits: saving without a history
                // clears the one stored before.
                auto upsert = VX_TRY(edits.db.prepare(
                    "INSERT INTO recording_edits (id, edits, history, updated_at) VALUES (?1, ?2, ?3, ?4) " "ON CONFLICT(id) DO UPDATE SET edits = ?2, history = ?3, updated_at = ?4"));
                VX_TRY_VOID(upsert.bind(1, *id));
                VX_TRY_VOID(upsert.bind(2, parsed->edits));
                VX_TRY_VOID(upsert.bind_optional(3, parsed->history));
                VX_TRY_VOID(upsert.bind(4, now));
                return upsert.run();
            }
            // Only the edits are written for a picture; a history sent along with them is not
            // kept.
            auto upsert = VX_TRY(edits.db.prepare(
                "INSERT INTO picture_edits (id, edits, updated_at) VALUES (?1, ?2, ?3) " "ON CONFLICT(id) DO UPDATE SET edits = ?2, updated_at = ?3"));
            VX_TRY_VOID(upsert.bind(1, *id));
            VX_TRY_VOID(upsert.bind(2, parsed->edits));
            VX_TRY_VOID(upsert.bind(3, now));
            return upsert.run();
        }();
        if (!written) return refuse(written.error());
    }
    // Outside the lock's block, so the event is sent without the database mutex held.
    emit_edits_changed(in.app(), *word, {std::string(*id)});
    return Json(nullptr);
}

Outcome edits_delete(Invocation& in, EditsDb& edits) {
    const auto word = in.text("kind");
    const auto kind = kind_from_word(word);
    if (!kind) return refuse(fmt::format("no edits are kept for {}", word));
    const auto ids = in.text_list("ids");
    if (auto problem = check_ids(ids)) return refuse(*problem);
    std::vector<std::string> deleted;
    {
        std::lock_guard lock(edits.mutex);
        auto& db = edits.db;
        auto done = [&]() -> Result<void> {
            // One transaction for the whole list: either each requested row that exists is
            // removed, or none is.
            VX_TRY_VOID(db.exec("BEGIN DEFERRED"));
            auto remove = VX_TRY(db.prepare(fmt::format("DELETE FROM {} WHERE id = ?1", table_name(*kind))));
            for (const auto& id : ids) {
                remove.reset();
                VX_TRY_VOID(remove.bind(1, id));
                VX_TRY_VOID(remove.run());
                // Only ids that had a row are reported. With `a.png` given twice, the second
                // delete changes no rows, so the id is listed once.
                if (db.changes() > 0) deleted.push_back(id);
            }
            return db.exec("COMMIT");
        }();
        // A transaction is still open here only when a step after BEGIN failed, COMMIT included.
        // It has to end before the mutex is released, or the next command would run inside it.
        if (db.in_transaction()) (void)db.exec("ROLLBACK");
        if (!done) return refuse(done.error());
    }
    emit_edits_changed(in.app(), word, deleted);
    return Json(deleted);
}

}  // namespace

// A delete that matched no rows arrives here with an empty list and sends no event. Otherwise the
// text looks like `{"kind":"picture","ids":["a.png"]}`.
void emit_edits_changed(App& app, std::string_view kind, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    app.emit_text("edits://changed", nlohmann::ordered_json{{"kind", kind}, {"ids", ids}}.dump());
}

// Call once per App: binding a name a second time throws std::logic_error.
void bind_edits_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("edits_ids", with_state<EditsDb>("edits", edits_ids));
    commands.bind("edits_get", with_state<EditsDb>("edits", edits_get));
    commands.bind("edits_put", with_state<EditsDb>("edits", edits_put));
    commands.bind("edits_delete", with_state<EditsDb>("edits", edits_delete));
}

}  // namespace vx::edits
